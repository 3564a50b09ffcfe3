// The steps of read_track: where the bytes come from, the points and segments of one file,
// and the readers of each format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "points.h"

// A file, or bytes in memory.
struct track_source {
    int fd = -1;
    const unsigned char *data = nullptr;
    std::size_t size = 0;
    std::size_t offset = 0;
    std::size_t piece_limit = 0; // bytes in memory: at most this much a piece, 0 for no limit
    std::size_t room = 0;        // the size of a piece read: piece_size, less for small bytes
};
// The next piece, at most room bytes: the count, 0 at the end, -1 on a read error (errno).
[[nodiscard]] long next_piece(track_source &source, char *buffer, std::size_t room);
constexpr std::size_t piece_size = std::size_t(1) << 20;

// What a fix knows beyond its position, where the file gives it; -1 where not given.
struct fix_extras {
    std::int32_t speed_mm_s = -1;  // speed over ground, millimetres per second
    std::int32_t course_cdeg = -1; // course over ground, hundredths of a degree, 0 to 35999
    std::int32_t hdop_c = -1;      // horizontal dilution of precision, hundredths
    std::int32_t satellites = -1;  // satellites used
};

// One file being read: its points go to into, each in the segment open when it is added.
struct track_file {
    track &into;
    track_report &report;
    bool segment_open = false;
    std::uint32_t segment = 0;
    std::int64_t waypoint_segment = -1;             // none yet
    std::vector<fix_extras> *extras_seen = nullptr; // tests: each point's extras, in order
};
// The next point opens a new segment.
void start_segment(track_file &file);
// Adds a point to the open segment, or to the file's segment of waypoints. The first point
// after start_segment makes the segment, labelled label (or the file's path when empty).
void add_point(track_file &file, std::int64_t time_ms, std::int32_t lat, std::int32_t lon,
               std::int32_t altitude_mm, const std::string &label);
void add_point(track_file &file, std::int64_t time_ms, std::int32_t lat, std::int32_t lon,
               std::int32_t altitude_mm, const std::string &label, const fix_extras &extras);
void add_waypoint(track_file &file, std::int64_t time_ms, std::int32_t lat, std::int32_t lon,
                  std::int32_t altitude_mm);

// A coordinate in decimal degrees into ten-millionths (half away from zero past 7
// decimals), within limit degrees; an altitude in metres into millimetres, no_altitude
// for an empty text or one past 100 km.
[[nodiscard]] bool parse_degrees(const char *p, const char *end, int limit, std::int32_t &e7);
[[nodiscard]] std::int32_t parse_track_altitude(const char *p, const char *end);

// The readers, given the file's first piece (already read into buffer, of source.room).
[[nodiscard]] std::string read_xml_track(track_source &source, char *buffer, long first,
                                         track_file &file);
[[nodiscard]] std::string read_nmea_track(track_source &source, char *buffer, long first,
                                          track_file &file);
[[nodiscard]] std::string read_fit_track(track_source &source, char *buffer, long first,
                                         track_file &file);
[[nodiscard]] std::string read_json_track(track_source &source, char *buffer, long first,
                                          track_file &file);
// Whether a first piece looks like FIT: a header of 12 or 14 bytes with ".FIT" at bytes 8 to 11.
[[nodiscard]] bool looks_like_fit(const char *p, std::size_t n);
// Whether a first piece looks like JSON: "{" or "[" first, after a UTF-8 byte order mark and
// blanks.
[[nodiscard]] bool looks_like_json(const char *p, std::size_t n);
// Whether a first piece looks like NMEA: a line that begins with "$", a talker and RMC or
// GGA.
[[nodiscard]] bool looks_like_nmea(const char *p, std::size_t n);
