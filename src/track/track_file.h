// One track file as its reader sees it: where the bytes come from, in pieces, and the points
// and segments it gives, filtered; and the values the readers parse.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "points.h"

// A file, or bytes in memory, read from offset on, up to end (a file: to its end where that
// is SIZE_MAX, as far as it has grown).
struct track_source {
    int fd = -1;
    const unsigned char *data = nullptr;
    std::size_t size = 0;
    std::size_t offset = 0;
    std::size_t end = SIZE_MAX;
    std::size_t piece_limit = 0; // bytes in memory: at most this much a piece, 0 for no limit
    std::size_t room = 0;        // the size of a piece read: piece_size, less for small bytes
};
// The next piece, at most room bytes: the count, 0 at the end, -1 on a read error (errno).
[[nodiscard]] long next_piece(track_source &source, char *buffer, std::size_t room);
constexpr std::size_t piece_size = std::size_t(1) << 20;

struct track_file;
// What a fix knows beyond its position, where the file gives it; -1 where not given.
struct fix_extras {
    std::int32_t speed_mm_s = -1;  // speed over ground, millimetres per second
    std::int32_t course_cdeg = -1; // course over ground, hundredths of a degree, 0 to 35999
    std::int32_t hdop_c = -1;      // horizontal dilution of precision, hundredths
    std::int32_t satellites = -1;  // satellites used
};
void add_point(track_file &file, std::int64_t time_ms, std::int32_t lat, std::int32_t lon,
               std::int32_t altitude_mm, const std::string &label, const fix_extras &extras);

// A waypoint, held until the file's end shows whether it has track or route points.
struct held_waypoint {
    std::int64_t time_ms;
    std::int32_t lat, lon, altitude_mm;
    fix_extras extras;
};

// One file being read: its points go to into (its dateless points, where dateless is set),
// each in the segment open when it is added, unless the filter leaves them out.
struct track_file {
    track &into;
    track_report &report;
    const track_filter &filter;
    bool segment_open = false;
    std::uint32_t segment = 0;
    bool dateless = false;
    std::size_t track_points = 0; // the points given, before the filter
    std::vector<held_waypoint> waypoints = {};
    // A range of a file read on its own (track_xml_ranges): set at its start until the next
    // start_segment; the segment that a point makes meanwhile is the one the range continues
    // (-1 for none), and its points join the one open before the range where one was.
    bool continues = false;
    std::int64_t continuing = -1;
};
// The next point opens a new segment.
void start_segment(track_file &file);
// Adds a point to the open segment. The first point after start_segment makes the segment,
// labelled label (or the file's path when empty). A fix the filter leaves out is counted
// in the report instead. Of the extras, those not given (-1) or out of range (a speed past
// 1000 km/s, a course past 35999, an HDOP past 1000000) are not kept, nor satellites.
void add_point(track_file &file, std::int64_t time_ms, std::int32_t lat, std::int32_t lon,
               std::int32_t altitude_mm, const std::string &label);
// Holds a waypoint: at the end of a file without a track or route point, the waypoints
// become its points, in a segment of their own; else they are counted and left out.
void add_waypoint(track_file &file, std::int64_t time_ms, std::int32_t lat, std::int32_t lon,
                  std::int32_t altitude_mm, const fix_extras &extras = {});
// At the end of a file read: its waypoints made its points, or counted as left out.
void finish_waypoints(track_file &file);

// A coordinate in decimal degrees into ten-millionths (half away from zero past 7
// decimals), within limit degrees; an altitude in metres into millimetres, no_altitude
// for an empty text or one past 100 km.
[[nodiscard]] bool parse_degrees(const char *p, const char *end, int limit, std::int32_t &e7);
[[nodiscard]] std::int32_t parse_track_altitude(const char *p, const char *end);
// A speed in a unit of numerator / denominator millimetres per second (m/s: 1000 / 1, km/h:
// 2500 / 9, knots: 4630 / 9) into millimetres per second, half away from zero; a course in
// degrees into hundredths (360 is 0); an HDOP into hundredths; a count of satellites. Each
// -1 for an empty text, one that does not parse, or one out of range (negative, or past
// 1000 km/s, 1000000 or 1000).
[[nodiscard]] std::int32_t parse_speed(const char *p, const char *end, std::int64_t numerator,
                                       std::int64_t denominator);
[[nodiscard]] std::int32_t parse_course(const char *p, const char *end);
[[nodiscard]] std::int32_t parse_hdop(const char *p, const char *end);
[[nodiscard]] std::int32_t parse_satellites(const char *p, const char *end);

// Why a file cannot be read as a track: none of the formats.
extern const char unknown_track_format[]; // "not a GPX, TCX, KML, NMEA, IGC, CSV, FIT or JSON file"
