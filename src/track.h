// GPS tracks read from GPX, TCX, KML, NMEA 0183, IGC and CSV files, told apart by their
// content, and merged into one array sorted by time.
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

// Appends the points of the file at path, in file order, to into, less those the filter
// leaves out. A file's waypoints (GPX wpt, KML Placemarks with a Point) are its points only
// where it has no track or route point. Gives "" or why the file cannot be used ("not a
// regular file", "line 3: mismatched tag", unknown_track_format, "no point with a time"
// with the counts dropped and left out where some were); then into is as it was. FIFOs and
// devices are refused without a read; the file is read in pieces of 1 MiB, never whole.
[[nodiscard]] std::string read_track(const std::string &path, track &into, track_report &report,
                                     const track_filter &filter = {});
extern const char unknown_track_format[]; // "not a GPX, TCX, KML, NMEA, IGC or CSV file"

// The same on bytes in memory (fuzzing), with label standing for the path, in pieces of
// piece_bytes (0: of 1 MiB), so that a fuzzer can check that pieces change nothing.
[[nodiscard]] std::string read_track_bytes(const unsigned char *data, std::size_t size,
                                           const std::string &label, track &into,
                                           track_report &report, std::size_t piece_bytes = 0,
                                           const track_filter &filter = {});

// Sorts the points (and the dateless points) by time, stably (a track written newest first
// is common), and keeps the first read of points of the same time.
void finish_track(track &t);

// The lines a run prints: "Could not read track PATH: REASON", and for each file read
// "Read track PATH: 1200 points" with " (1 waypoint left out)" or " (no dates: matched by
// time of day on each photo's UTC date)", ", 3 dropped (no time, or a time or position that
// does not parse)" and ", 3 left out by --max-dop, 2 by --min-satellites" where it applies.
// Control bytes of the path are shown as "?".
[[nodiscard]] std::string track_error_line(const std::string &path, const std::string &reason);
[[nodiscard]] std::string track_report_line(const track_report &report);
