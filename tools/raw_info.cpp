// Reads RAW and HEIF photos as the tool does and prints, one line each, what their metadata
// gives: the three clocks, the position held, the thumbnail's size, and the bytes read of
// the file. For checking the container readers on real files and measuring them.
//
// usage: raw_info FILE...
#include <cstdio>

#include "geotag/geotag.h"

static void print_clock(const char *name, const clock_texts &c) {
    std::printf(" %s=\"%s\" sub=\"%s\" offset=\"%s\"", name, c.date_time.c_str(), c.sub_sec.c_str(),
                c.offset.c_str());
}

int main(int argc, char **argv) {
    geotag_options options;
    options.want_thumbnail = true;
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        const raw_photo photo = read_raw_photo(argv[i], options);
        std::printf("%s:", argv[i]);
        if (!photo.error.empty()) {
            std::printf(" %s (%llu bytes read)\n", photo.error.c_str(),
                        static_cast<unsigned long long>(photo.bytes_read));
            status = 1;
            continue;
        }
        print_clock("original", photo.clock.original);
        print_clock("digitized", photo.clock.digitized);
        print_clock("modified", photo.clock.modified);
        if (photo.held_position)
            std::printf(" held=%.7f,%.7f", photo.held_position->lat / 1e7,
                        photo.held_position->lon / 1e7);
        std::printf(" thumbnail=%zu bytes_read=%llu\n", photo.thumbnail.size(),
                    static_cast<unsigned long long>(photo.bytes_read));
    }
    return status;
}
