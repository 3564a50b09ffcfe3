// Writes a location history as Google Takeout writes Records.json, for the benchmark:
// pretty-printed with 2-space indentation, each location with latitudeE7, longitudeE7,
// accuracy, three in four with an altitude and its verticalAccuracy, one in ten with velocity
// and heading, one in sixteen with an activity array, then source, deviceTag and timestamp.
// One location a minute from 2019-01-01 00:00:00 UTC (plus 0 to 0.9 s), near Zurich; every
// 997th comes before the one it follows, as phones write a few out of order. About 225 bytes
// a location (3,000,000: 675 MB).
//
// usage: make_records FILE LOCATIONS
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "time/calendar.h"

namespace {

void close_file(std::FILE *f) {
    if (f)
        std::fclose(f);
}

constexpr std::int64_t start_ms = 1546300800000; // 2019-01-01 00:00:00 UTC

// The time of location i, in file order: every 997th swapped with the one before it.
std::int64_t time_of(long i) {
    long k = i;
    if (i % 997 == 996)
        k = i - 1;
    else if (i % 997 == 995)
        k = i + 1;
    return start_ms + std::int64_t(k) * 60000 + (k % 10) * 100;
}

void write_location(std::FILE *f, long i) {
    const utc_fields t = fields_of(time_of(i));
    const long lat = 473769123 + (i * 37) % 90000 - 45000, lon = 85417456 + (i * 53) % 120000;
    std::fprintf(f, "    \"latitudeE7\": %ld,\n    \"longitudeE7\": %ld,\n    \"accuracy\": %ld,\n",
                 lat, lon, 3 + i % 40);
    if (i % 10 == 5)
        std::fprintf(f, "    \"velocity\": %ld,\n    \"heading\": %ld,\n", i % 30, i % 360);
    if (i % 4 != 3)
        std::fprintf(f, "    \"altitude\": %ld,\n    \"verticalAccuracy\": %ld,\n", 400 + i % 97,
                     1 + i % 9);
    if (i % 16 == 0)
        std::fprintf(f,
                     "    \"activity\": [{\n      \"activity\": [{\n        \"type\": \"STILL\",\n"
                     "        \"confidence\": %ld\n      }, {\n        \"type\": \"ON_FOOT\",\n"
                     "        \"confidence\": %ld\n      }],\n"
                     "      \"timestamp\": \"%04d-%02d-%02dT%02d:%02d:%02d.%03dZ\"\n    }],\n",
                     60 + i % 40, 40 - i % 40, t.year, t.month, t.day, t.hour, t.minute, t.second,
                     t.millisecond);
    std::fprintf(f,
                 "    \"source\": \"%s\",\n    \"deviceTag\": %ld,\n"
                 "    \"timestamp\": \"%04d-%02d-%02dT%02d:%02d:%02d.%03dZ\"\n",
                 i % 4 == 0 ? "WIFI" : "GPS", 1978796627L - i % 3, t.year, t.month, t.day, t.hour,
                 t.minute, t.second, t.millisecond);
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 3 || std::atol(argv[2]) < 1) {
        std::puts("usage: make_records FILE LOCATIONS");
        return 2;
    }
    const long locations = std::atol(argv[2]);
    std::unique_ptr<std::FILE, void (*)(std::FILE *)> out(std::fopen(argv[1], "w"), close_file);
    if (!out) {
        std::printf("Could not write %s\n", argv[1]);
        return 1;
    }
    std::FILE *f = out.get();
    std::fputs("{\n  \"locations\": [{\n", f);
    for (long i = 0; i < locations; ++i) {
        if (i > 0)
            std::fputs("  }, {\n", f);
        write_location(f, i);
    }
    std::fputs("  }]\n}\n", f);
    if (std::fflush(f) != 0 || std::ferror(f)) {
        std::printf("Could not write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
