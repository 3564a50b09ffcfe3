// The points of GPS tracks, what some fixes carry beside their position, and what one
// file gave.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One point of a track, 24 bytes. What only some fixes carry (speed, course, HDOP) is kept
// beside, in track::extras: the point then holds extras_bit and the index of its entry
// there, and the entry holds the segment.
struct track_point {
    std::int64_t time_ms;            // milliseconds since 1970-01-01 UTC
    std::int32_t lat, lon;           // ten-millionths of a degree; negative south and west
    std::int32_t altitude_mm;        // millimetres above sea level, or no_altitude
    std::uint32_t segment_or_extras; // index into track::segment_labels, or extras_bit | index
                                     // into track::extras
};
constexpr std::int32_t no_altitude = INT32_MIN;
constexpr std::uint32_t extras_bit = 0x80000000u;

// A point's speed over ground (millimetres per second), course over ground (hundredths of a
// degree true, 0 to 35999) and horizontal dilution of precision (hundredths); -1 where the
// file does not give it.
struct point_extras {
    std::uint32_t segment;
    std::int32_t speed_mm_s, course_cdeg, hdop_c;
};

// The points of all tracks read; after finish_track, sorted by time with one point a time.
// Interpolation never crosses from one segment to another. Each segment's label is the
// name the file gives its track, else the file's path.
struct track {
    std::vector<track_point> points;
    std::vector<std::string> segment_labels;
    std::vector<point_extras> extras;
    // The points of logs without any date (NMEA of GGA or GLL only): times from 00:00 UTC
    // of the log's first day, matched by the time of day on each photo's UTC date.
    std::vector<track_point> dateless;
};

// The segment of a point, and what it carries beside its position (null for nothing).
[[nodiscard]] std::uint32_t segment_of(const track &t, const track_point &p);
[[nodiscard]] const point_extras *extras_of(const track &t, const track_point &p);

// The fixes left out as they are read: an HDOP above max_dop_c (hundredths; --max-dop), or
// fewer satellites than min_satellites (--min-satellites); -1 for no bound. A fix that does
// not give the value is kept.
struct track_filter {
    std::int32_t max_dop_c = -1;
    std::int32_t min_satellites = -1;
};

// What one file gave: its points kept, and those dropped (no time, a time that does not
// parse, a position out of range or that does not parse, a failed NMEA checksum); those
// left out by the filter; its waypoints left out beside its track or route points; and
// whether its points have no dates.
struct track_report {
    std::string path;
    std::size_t points = 0;
    std::size_t dropped = 0;
    std::size_t left_out_dop = 0, left_out_satellites = 0;
    std::size_t waypoints_left_out = 0;
    bool dateless = false;
};
