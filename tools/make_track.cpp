// Writes a GPX 1.1 track of a walk for the benchmark: one point a second from
// 2024-06-01 08:00:00 UTC, with an altitude, about 100 bytes a point (300000 points: 29 MiB).
//
// usage: make_track FILE POINTS
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {
void close_file(std::FILE *f) {
    if (f)
        std::fclose(f);
}
} // namespace

int main(int argc, char **argv) {
    if (argc != 3 || std::atol(argv[2]) < 1) {
        std::puts("usage: make_track FILE POINTS");
        return 2;
    }
    const long points = std::atol(argv[2]);
    std::unique_ptr<std::FILE, void (*)(std::FILE *)> out(std::fopen(argv[1], "w"), close_file);
    if (!out) {
        std::printf("Could not write %s\n", argv[1]);
        return 1;
    }
    std::FILE *f = out.get();
    std::fputs("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<gpx version=\"1.1\" creator=\"make_track\" "
               "xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
               "<trk><name>Benchmark walk</name><trkseg>\n",
               f);
    const long start = 1717228800; // 2024-06-01 08:00:00 UTC
    for (long i = 0; i < points; ++i) {
        const long t = start + i, day = t / 86400, s = t % 86400;
        // Days from 2024-06-01 stay within June for tracks of up to 30 days.
        const long lat = 473769123 + (i * 37) % 90000, lon = 85417456 + (i * 53) % 120000;
        std::fprintf(f,
                     "  <trkpt lat=\"%ld.%07ld\" lon=\"%ld.%07ld\"><ele>%ld.%ld</ele>"
                     "<time>2024-06-%02ldT%02ld:%02ld:%02ldZ</time></trkpt>\n",
                     lat / 10000000, lat % 10000000, lon / 10000000, lon % 10000000, 400 + i % 97,
                     i % 10, 1 + day - 19875, s / 3600, s / 60 % 60, s % 60);
    }
    std::fputs("</trkseg></trk>\n</gpx>\n", f);
    if (std::fflush(f) != 0 || std::ferror(f)) {
        std::printf("Could not write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
