// The values that the per-image library's steps share: a position, its altitude, and how
// a new Exif segment was made.
#pragma once

#include <cstdint>

// One position, in ten-millionths of a degree; negative is south and west.
struct latlon {
    std::int64_t lat;
    std::int64_t lon;
};

// The altitude written: numerator / denominator metres, below sea level or not. Unless
// given, 20 m, and a GPSAltitudeRef that exists keeps its value (a new one holds 0).
struct altitude {
    std::uint32_t numerator = 20;
    std::uint32_t denominator = 1;
    bool below_sea_level = false;
    bool given = false;
};

// How the new Exif segment was made: the source's block kept, or libexif's serialisation
// of the document (compact) and why.
enum class block_path {
    none,              // no block was made: the image failed before
    kept,              // the source's bytes kept, the GPS IFD appended
    compact_no_exif,   // the source has no Exif segment
    compact_damaged,   // its TIFF header or IFD0 is damaged, or its byte order is not libexif's
    compact_too_large, // the kept block would not fit into one segment
    compact_reads_differently, // libexif would read the kept block otherwise than the source
};
