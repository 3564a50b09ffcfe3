// The values that the per-image library's steps share: a position, its altitude, how a
// new Exif segment was made, and the fix a run decides for a photo.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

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

// A photo's position as the run decides it from the photo's own clock: the point, its
// altitude (none: no GPSAltitude written), the true time of the fix in UTC (GPSDateStamp
// and GPSTimeStamp; none: neither written), how it was found, and the line that tells it.
// A non-empty skip is why the photo gets no position. What a fix does not give, an old
// fix of the photo loses.
struct position_fix {
    latlon point{0, 0};
    std::optional<altitude> height;
    std::optional<std::int64_t> time_ms;
    // Where the track gives them for the fix: speed over ground in millimetres per second
    // (GPSSpeed, in km/h), course over ground in hundredths of a degree true (GPSTrack),
    // horizontal dilution of precision in hundredths (GPSDOP).
    std::optional<std::int32_t> speed_mm_s;
    std::optional<std::int32_t> course_cdeg;
    std::optional<std::int32_t> dop_c;
    std::string matched; // "exact point", "--position"
    std::string note;    // "  2024-06-01 10:00:07.250 UTC, exact point"; empty: none
    std::string skip;
};
