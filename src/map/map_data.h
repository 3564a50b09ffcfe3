// What a run placed, for its map page and its export: the photos with a position, the
// photos skipped or left, and the lines of its tracks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "geotag/geotag.h"

// A photo that got a position.
struct map_photo {
    int number = 0;   // its place in the image order, from 1
    std::string path; // as the run printed it
    latlon position{0, 0};
    std::optional<std::int64_t> altitude_mm;
    std::optional<std::int64_t> time_ms; // milliseconds since the epoch, UTC
    std::string matched;                 // how: "exact point", "DATA.TXT line 3", ...
    std::vector<std::uint8_t> thumbnail; // the EXIF thumbnail (JPEG); empty when none
};

// A photo skipped or left, and why.
struct map_skip {
    std::string path;
    std::string reason;
};

// One segment of a track, as one line.
struct map_line {
    std::string label; // the track's name, else its file's path
    std::vector<latlon> points;
};

struct map_contents {
    std::vector<map_photo> photos; // in image order
    std::vector<map_skip> skipped;
    std::vector<map_line> lines;
};
