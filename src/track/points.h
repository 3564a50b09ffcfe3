// The points of GPS tracks, and what one file gave.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One point of a track, 24 bytes.
struct track_point {
    std::int64_t time_ms;     // milliseconds since 1970-01-01 UTC
    std::int32_t lat, lon;    // ten-millionths of a degree; negative south and west
    std::int32_t altitude_mm; // millimetres above sea level, or no_altitude
    std::uint32_t segment;    // index into track::segment_labels
};
constexpr std::int32_t no_altitude = INT32_MIN;

// The points of all tracks read; after finish_track, sorted by time with one point a time.
// Interpolation never crosses from one segment to another. Each segment's label is the
// name the file gives its track, else the file's path.
struct track {
    std::vector<track_point> points;
    std::vector<std::string> segment_labels;
};

// What one file gave: its points kept, and those dropped (no time, a time that does not
// parse, a position out of range or that does not parse, a failed NMEA checksum).
struct track_report {
    std::string path;
    std::size_t points = 0;
    std::size_t dropped = 0;
};
