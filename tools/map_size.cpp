// Prints the size of the map page of a batch of PHOTOS photos along the tracks read from
// the files given, thumbnails aside: for the benchmark's page-size target.
//
// usage: map_size PHOTOS TRACK...
#include <cstdio>
#include <cstdlib>
#include <string>

#include "map/leaflet.h"
#include "map/map_outputs.h"
#include "map/map_page.h"
#include "track/track.h"

int main(int argc, char **argv) {
    if (argc < 3 || std::atoi(argv[1]) < 1) {
        std::puts("usage: map_size PHOTOS TRACK...");
        return 2;
    }
    track t;
    for (int i = 2; i < argc; ++i) {
        track_report report;
        if (std::string why = read_track(argv[i], t, report); !why.empty()) {
            std::puts(track_error_line(argv[i], why).c_str());
            return 1;
        }
    }
    finish_track(t);
    leaflet_files leaflet;
    if (std::string why = read_leaflet(leaflet); !why.empty()) {
        std::puts(why.c_str());
        return 1;
    }
    map_contents contents;
    contents.lines = track_lines(t);
    const int photos = std::atoi(argv[1]);
    // The photos along the track, as a run by time would place them.
    for (int i = 0; i < photos && !t.points.empty(); ++i) {
        const track_point &p = t.points[t.points.size() * i / photos];
        contents.photos.push_back({i + 1,
                                   "photos/IMG_" + std::to_string(1000 + i) + ".JPG",
                                   {p.lat, p.lon},
                                   p.altitude_mm,
                                   p.time_ms,
                                   "interpolated between points 1 s apart",
                                   {}});
    }
    std::printf("%zu points, %zu lines, %d photos: page %zu bytes\n", t.points.size(),
                contents.lines.size(), photos, make_map_page(contents, leaflet).size());
    return 0;
}
