// A photo's position from the track by its time: the exact point, an interpolation
// between two points, or the nearest point; and the lines a run prints about it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "geotag/geotag.h"
#include "track.h"

struct match_settings {
    std::int64_t max_gap_ms = 1800000;      // --max-gap
    bool interpolate = true;                // false: --no-interpolation
    std::int64_t max_extrapolation_ms = -1; // --max-extrapolation; -1: max_gap_ms
};
// How far the nearest point may lie: --max-extrapolation, else --max-gap.
[[nodiscard]] std::int64_t nearest_limit_ms(const match_settings &settings);

enum class match_kind { exact, interpolated, nearest, none };

struct match_result {
    match_kind kind = match_kind::none;
    latlon position{0, 0};                  // ten-millionths of a degree
    std::int32_t altitude_mm = no_altitude; // from the track, or no_altitude
    // interpolated: the time between the two points; nearest: the point's time less the
    // photo's (negative: before it); none: the same for the nearest point of all, if any.
    std::int64_t span_ms = 0;
    bool has_nearest = false; // none: whether the track has a point at all
    // Where the points give them: the speed over ground in millimetres per second and the
    // course over ground in hundredths of a degree, interpolated as the position is (the
    // course the short way round), and the HDOP in hundredths, of two points the larger.
    std::optional<std::int32_t> speed_mm_s, course_cdeg, dop_c;
};

// The position at time_ms (UTC) on the finished track t (sorted, one point a time). A point
// at that time gives its position. Else, between the last point before and the first after,
// in one segment and at most max_gap_ms apart, the position is interpolated linearly in time
// (longitude the short way across 180 degrees; altitude, speed, course and HDOP only where
// both have one), rounded to the nearest ten-millionth (half away from zero). Else the
// nearer of the two (the later of two as near; the one there is before or after the track)
// within nearest_limit_ms. Without interpolation, the nearest point within it, of two as
// near the later. Where the dated points give no match, the dateless points are placed on
// time_ms's UTC date (their first day that date), and then on the day before (a log that
// runs past midnight), and the first match there is taken.
[[nodiscard]] match_result match_time(const track &t, std::int64_t time_ms,
                                      const match_settings &settings);

// The altitude written for a track's millimetres: numerator / denominator metres, reduced.
[[nodiscard]] altitude altitude_of_mm(std::int32_t altitude_mm);
