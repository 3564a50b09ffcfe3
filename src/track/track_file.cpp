// The points and segments of one track file as its reader gives them, the filter of the
// fixes, and the values the readers parse.
#include "track_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <unistd.h>

#include "text/scaled_decimal.h"

// Supplies bytes to the readers piece by piece, collects the fixes they hand back into a track,
// and turns number texts into scaled integers with range checks. A reader calls start_segment and
// then add_point for each fix; the segment itself comes into being only with the first fix that
// passes the filter. Waypoints are held aside until finish_waypoints, which must come after the
// last point because it decides by the count of points seen. The state shared between these calls
// lives in track_file.
const char unknown_track_format[] = "not a GPX, TCX, KML, NMEA, IGC, CSV, FIT or JSON file";

long next_piece(track_source &source, char *buffer, std::size_t room) {
    // The inner min stops the unsigned subtraction from wrapping when offset is already past end;
    // room then becomes 0 and the call reports the end.
    room = std::min(room, source.end - std::min(source.end, source.offset));
    if (source.fd < 0) {
        if (source.piece_limit > 0)
            room = std::min(room, source.piece_limit);
        const std::size_t n = std::min(room, source.size - std::min(source.size, source.offset));
        if (n > 0)
            std::memcpy(buffer, source.data + source.offset, n);
        source.offset += n;
        return static_cast<long>(n);
    }
    // A read interrupted by a signal is tried again; any other failure leaves errno for the
    // caller. A short read is fine, since offset moves on by what was really read.
    for (;;) {
        const ssize_t n = pread(source.fd, buffer, room, static_cast<off_t>(source.offset));
        if (n >= 0) {
            source.offset += static_cast<std::size_t>(n);
            return static_cast<long>(n);
        }
        if (errno != EINTR)
            return -1;
    }
}

// Only clears flags, so repeated calls, or a segment whose fixes are all filtered out, add no
// label.
void start_segment(track_file &file) {
    file.segment_open = false;
    file.continues = false;
}

static std::uint32_t new_segment(track_file &file, const std::string &label) {
    file.into.segment_labels.push_back(label.empty() ? file.report.path : label);
    return static_cast<std::uint32_t>(file.into.segment_labels.size() - 1);
}

// Whether the filter leaves the fix out, counting it where it does.
static bool left_out(track_file &file, const fix_extras &extras) {
    const track_filter &f = file.filter;
    // A negative threshold turns its test off. A fix without an HDOP (-1) passes by itself, but a
    // missing satellite count needs its own check, as -1 is below every minimum. A fix failing
    // both tests is counted once, under DOP.
    if (f.max_dop_c >= 0 && extras.hdop_c > f.max_dop_c) {
        ++file.report.left_out_dop;
        return true;
    }
    if (f.min_satellites >= 0 && extras.satellites >= 0 && extras.satellites < f.min_satellites) {
        ++file.report.left_out_satellites;
        return true;
    }
    return false;
}

// A value of the extras from 0 to limit, else -1 (not given).
static std::int32_t within(std::int32_t value, std::int32_t limit) {
    return value >= 0 && value <= limit ? value : -1;
}

// The point's segment, or extras_bit and its entry in the extras where it carries any.
static std::uint32_t segment_or_extras(track &into, std::uint32_t segment,
                                       const fix_extras &extras) {
    const point_extras x{segment, within(extras.speed_mm_s, 1000000000), // 1000 km/s
                         within(extras.course_cdeg, 35999), within(extras.hdop_c, 100000000)};
    // The index must stay below extras_bit to be told apart from the flag; once the extras are
    // full, the point is kept without them.
    if ((x.speed_mm_s < 0 && x.course_cdeg < 0 && x.hdop_c < 0) || into.extras.size() >= extras_bit)
        return segment;
    into.extras.push_back(x);
    return extras_bit | static_cast<std::uint32_t>(into.extras.size() - 1);
}

void add_point(track_file &file, std::int64_t time_ms, std::int32_t lat, std::int32_t lon,
               std::int32_t altitude_mm, const std::string &label, const fix_extras &extras) {
    // Counted before the filter, so a file whose track points are all filtered out still doesn't
    // fall back to its waypoints.
    ++file.track_points;
    if (left_out(file, extras))
        return;
    if (!file.segment_open) {
        file.segment = new_segment(file, label);
        file.segment_open = true;
        if (file.continues)
            file.continuing = file.segment;
    }
    auto &points = file.dateless ? file.into.dateless : file.into.points;
    points.push_back(
        {time_ms, lat, lon, altitude_mm, segment_or_extras(file.into, file.segment, extras)});
    ++file.report.points;
}

void add_point(track_file &file, std::int64_t time_ms, std::int32_t lat, std::int32_t lon,
               std::int32_t altitude_mm, const std::string &label) {
    add_point(file, time_ms, lat, lon, altitude_mm, label, fix_extras{});
}

void add_waypoint(track_file &file, std::int64_t time_ms, std::int32_t lat, std::int32_t lon,
                  std::int32_t altitude_mm, const fix_extras &extras) {
    file.waypoints.push_back({time_ms, lat, lon, altitude_mm, extras});
}

// The file's waypoints: its points where it has no other, else left out.
void finish_waypoints(track_file &file) {
    if (file.track_points > 0) {
        file.report.waypoints_left_out = file.waypoints.size();
        return;
    }
    // The waypoints pass through the filter here, and add_point raises track_points, so a second
    // call would count them as left out.
    start_segment(file);
    for (const held_waypoint &w : file.waypoints)
        add_point(file, w.time_ms, w.lat, w.lon, w.altitude_mm, "", w.extras);
}

bool parse_degrees(const char *p, const char *end, int limit, std::int32_t &e7) {
    scaled_value v;
    // With a limit of 180 the bound is 1800000000, which fits the 32-bit result; e7 is untouched
    // on failure.
    if (!parse_scaled(p, end, 7, v) || v.value < -limit * 10000000LL ||
        v.value > limit * 10000000LL)
        return false;
    e7 = static_cast<std::int32_t>(v.value);
    return true;
}

std::int32_t parse_track_altitude(const char *p, const char *end) {
    scaled_value v;
    constexpr std::int64_t limit_mm = 100000000; // 100 km
    if (!parse_scaled(p, end, 3, v) || v.value < -limit_mm || v.value > limit_mm)
        return no_altitude;
    return static_cast<std::int32_t>(v.value);
}

// A decimal of at most 18 - decimals digits before the point, from 0 to limit (in units of
// 10^-decimals), or -1.
static std::int64_t parse_within(const char *p, const char *end, int decimals, std::int64_t limit) {
    scaled_value v;
    if (!parse_scaled(p, end, decimals, v) || v.value < 0 || v.value > limit)
        return -1;
    return v.value;
}

std::int32_t parse_speed(const char *p, const char *end, std::int64_t numerator,
                         std::int64_t denominator) {
    constexpr std::int64_t limit_mm_s = 1000000000;                            // 1000 km/s
    // This bound keeps the product below in 64 bits: 10^14 * 4630 is 4.63 * 10^17.
    const std::int64_t thousandths = parse_within(p, end, 3, 100000000000000); // 10^11 units
    if (thousandths < 0)
        return -1;
    const std::int64_t scale = denominator * 1000;
    // Adding half the divisor rounds to nearest: 10 knots gives (10000 * 4630 + 4500) / 9000 =
    // 5144 mm/s.
    const std::int64_t mm_s = (thousandths * numerator + scale / 2) / scale;
    return mm_s <= limit_mm_s ? static_cast<std::int32_t>(mm_s) : -1;
}

std::int32_t parse_course(const char *p, const char *end) {
    const std::int64_t cdeg = parse_within(p, end, 2, 36000);
    // Both 360 and 359.996, which rounds to 36000, become 0.
    return cdeg < 0 ? -1 : static_cast<std::int32_t>(cdeg % 36000);
}

std::int32_t parse_hdop(const char *p, const char *end) {
    return static_cast<std::int32_t>(parse_within(p, end, 2, 100000000));
}

std::int32_t parse_satellites(const char *p, const char *end) {
    scaled_value v;
    // A count that had to be rounded, such as 7.6, is refused rather than taken as 8.
    if (!parse_scaled(p, end, 0, v) || v.rounded || v.value < 0 || v.value > 1000)
        return -1;
    return static_cast<std::int32_t>(v.value);
}
