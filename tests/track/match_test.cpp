// Matching times to a track: exact, interpolated, nearest and none, at the gap limit, across
// segments and the antimeridian; the lines and the summary.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "time/calendar.h"
#include "track/match.h"
#include "track/match_text.h"
#include "track/summary.h"

namespace {

// The time is in milliseconds, so the cases add their own offsets in milliseconds straight to it,
// while at() takes seconds and multiplies by 1000.
constexpr std::int64_t t0 = 1717236000000; // 2024-06-01 10:00:00 UTC

// The segment number goes plain into the last field, without extras_bit, which makes this a point
// without speed, course or HDOP. Points that have them are made by carrying() instead.
track_point at(int second, std::int32_t lat, std::int32_t lon, std::int32_t alt = no_altitude,
               std::uint32_t segment = 0) {
    return {t0 + second * 1000LL, lat, lon, alt, segment};
}

// Points at 0 s, 10 s, 20 s (segment 0), then 100 s and 4000 s (segment 1), and 5000 s
// (segment 2, across the antimeridian from 4000 s).
track sample_track() {
    // Segment 1 runs from 100 s through 4000 s to 4200 s and has the antimeridian between its last
    // two points, so that crossing can be interpolated. Segment 2 is the single point at 6000 s.
    track t;
    // Latitudes and longitudes are in units of 1e-7 degrees, so -450000000 is 45 degrees south.
    // The point at 20 s has no altitude, so that the stretch from 10 s to 20 s tests interpolation
    // with an altitude known at one end only.
    t.points = {at(0, 100, 200, 1000),
                at(10, 200, 400, 2000),
                at(20, -300, -600),
                at(100, 0, 0, 0, 1),
                at(4000, -450000000, 1799999000, 5, 1),
                at(4200, -450000000, -1799999000, 7, 1),
                at(6000, 10, -10, no_altitude, 2)};
    t.segment_labels = {"a", "b", "c"};
    return t;
}

struct match_case {
    const char *name;
    std::int64_t time_ms; // after t0
    bool interpolate;
    std::int64_t max_gap_ms;
    // For none, the position, altitude and span are still those of the nearest point, so those
    // cases fill them in too.
    match_kind kind;
    latlon position;
    std::int32_t altitude_mm;
    // The meaning depends on the kind: 0 for exact, the time between the two surrounding points
    // for interpolated, and otherwise the nearest point's time minus the time asked for, negative
    // when the point is earlier.
    std::int64_t span_ms;
};

TEST(MatchTime, FindsTheExactInterpolatedOrNearestPoint) {
    const match_kind exact = match_kind::exact, between = match_kind::interpolated,
                     nearest = match_kind::nearest, none = match_kind::none;
    // At 2500 ms, a quarter of the way from latitude 100 to 200, the result is 125. Rounding
    // applies to the offset from the earlier point, not to the sum: at 10010 ms the offset from
    // 200 is -0.5, which rounds to -1 and gives 199. Longitude takes the short way round: three
    // quarters from 1799999000 to -1799999000 is 1799999000 + 1500 = 1800000500, which wraps to
    // -1799999500. A gap equal to the limit is still interpolated, and of two points equally near
    // the later is taken. Far-apart points are joined linearly in latitude and longitude.
    const match_case cases[] = {
        {"exact", 10000, true, 1800000, exact, {200, 400}, 2000, 0},
        {"exact without interpolation", 20000, false, 0, exact, {-300, -600}, no_altitude, 0},
        {"a quarter between", 2500, true, 1800000, between, {125, 250}, 1250, 10000},
        {"through zero to the south and west",
         15000,
         true,
         1800000,
         between,
         {-50, -100},
         no_altitude,
         10000},
        {"halves round away from zero",
         10010,
         true,
         1800000,
         between,
         {199, 399},
         no_altitude,
         10000},
        {"a millisecond in", 1, true, 1800000, between, {100, 200}, 1000, 10000},
        {"at the gap limit", 5000, true, 10000, between, {150, 300}, 1500, 10000},
        {"a second past the limit: nearest, the later of two as near",
         5000,
         true,
         9000,
         nearest,
         {200, 400},
         2000,
         5000},
        {"a second past the limit, nearer the first",
         4000,
         true,
         9000,
         nearest,
         {100, 200},
         1000,
         -4000},
        {"past the limit and beyond the nearest too",
         5000,
         true,
         4999,
         none,
         {200, 400},
         2000,
         5000},
        {"no interpolation: the later of two as near",
         5000,
         false,
         1800000,
         nearest,
         {200, 400},
         2000,
         5000},
        {"no interpolation: the nearer", 6000, false, 1800000, nearest, {200, 400}, 2000, 4000},
        {"not across segments: the nearer",
         30000,
         true,
         1800000,
         nearest,
         {-300, -600},
         no_altitude,
         -10000},
        {"not across segments: the later of two as near",
         60000,
         true,
         1800000,
         nearest,
         {0, 0},
         0,
         40000},
        {"before the track, within the gap", -60000, true, 60000, nearest, {100, 200}, 1000, 60000},
        {"before the track, a second past the gap",
         -61000,
         true,
         60000,
         none,
         {100, 200},
         1000,
         61000},
        {"after the track", 6030000, true, 1800000, nearest, {10, -10}, no_altitude, -30000},
        {"long after the track", 9000000, true, 1800000, none, {10, -10}, no_altitude, -3000000},
        {"across the antimeridian, west of it",
         4150000,
         true,
         1800000,
         between,
         {-450000000, -1799999500},
         7,
         200000},
        {"across the antimeridian, east of it",
         4050000,
         true,
         1800000,
         between,
         {-450000000, 1799999500},
         6,
         200000},
        {"across the antimeridian, on it",
         4100000,
         true,
         1800000,
         between,
         {-450000000, 1800000000},
         6,
         200000},
        {"far apart within a long gap",
         2000000,
         true,
         4000000,
         between,
         {-219230769, 876922590},
         2,
         3900000},
    };
    const track t = sample_track();
    for (const match_case &c : cases) {
        SCOPED_TRACE(c.name);
        // The third setting, the limit for the nearest point, is left unset, so the gap limit
        // serves for both. That is why a limit of 9000 ms rejects the gap of 10 s but accepts a
        // point 5 s away.
        const match_result m = match_time(t, t0 + c.time_ms, {c.max_gap_ms, c.interpolate});
        EXPECT_EQ(m.kind, c.kind);
        EXPECT_EQ(m.position.lat, c.position.lat);
        EXPECT_EQ(m.position.lon, c.position.lon);
        EXPECT_EQ(m.altitude_mm, c.altitude_mm);
        EXPECT_EQ(m.span_ms, c.span_ms);
        // This holds for the none cases too: a nearest point that is too far away is still
        // reported, and only a track without points has none.
        EXPECT_TRUE(m.has_nearest);
    }
}

// The point at second with the speed, course and HDOP given (-1: not given) kept in t's
// extras.
track_point carrying(track &t, int second, std::int32_t speed, std::int32_t course,
                     std::int32_t hdop, std::uint32_t segment = 0) {
    // The entry has to be added before the index is taken from the size below. It also keeps the
    // segment, because the point's own field is about to hold the index instead.
    t.extras.push_back({segment, speed, course, hdop});
    track_point p = at(second, 0, 0, no_altitude);
    p.segment_or_extras = extras_bit | static_cast<std::uint32_t>(t.extras.size() - 1);
    return p;
}

TEST(MatchTime, SpeedCourseAndDopOfTheFixAsThePositionIs) {
    track t;
    t.segment_labels = {"a", "b"};
    // Elements of a braced list are evaluated left to right, so the extras are stored in the order
    // of the points. The calls change t.extras only, not the t.points being assigned.
    t.points = {carrying(t, 0, 1000, 35000, 120),  carrying(t, 10, 2000, 1000, 300),
                carrying(t, 20, -1, 2000, -1),     at(30, 0, 0),
                carrying(t, 40, 5000, 18000, 50),  carrying(t, 50, 5001, 18000, 40),
                carrying(t, 100, -1, 1000, -1, 1), carrying(t, 110, -1, 35000, -1, 1),
                carrying(t, 200, 7, 9000, 1, 1),   at(210, 0, 0, no_altitude, 1)};
    struct extras_case {
        const char *name;
        std::int64_t time_ms; // after t0
        std::int64_t max_gap_ms;
        match_kind kind;
        std::int32_t speed, course, dop; // -1: none
    };
    const match_kind between = match_kind::interpolated;
    // Courses are in hundredths of a degree and turn the short way: from 35000 to 1000 is +2000,
    // so a quarter gives 35500 and three quarters 36500, which wraps to 500. Speed is linear, with
    // 5000.5 rounded to 5001. DOP isn't averaged: the larger of the two is taken, so 120 and 300
    // give 300. A value missing at either end is missing from the result, without affecting the
    // others.
    const extras_case cases[] = {
        {"a quarter: the course across north, the larger DOP", 2500, 1800000, between, 1250, 35500,
         300},
        {"three quarters: the course past north", 7500, 1800000, between, 1750, 500, 300},
        {"the exact point", 10000, 1800000, match_kind::exact, 2000, 1000, 300},
        {"one without speed and DOP: the course only", 15000, 1800000, between, -1, 1500, -1},
        {"one without extras: none", 25000, 1800000, between, -1, -1, -1},
        {"halves away from zero, the course due south", 45000, 1800000, between, 5001, 18000, 50},
        {"the nearest point's own beyond the gap", 41000, 5000, match_kind::nearest, 5000, 18000,
         50},
        {"the course back across north", 107500, 1800000, between, -1, 35500, -1},
        {"a point without extras nearest", 209000, 5000, match_kind::nearest, -1, -1, -1},
    };
    for (const extras_case &c : cases) {
        SCOPED_TRACE(c.name);
        const match_result m = match_time(t, t0 + c.time_ms, {c.max_gap_ms, true});
        EXPECT_EQ(m.kind, c.kind);
        // An empty optional becomes -1, the same mark the cases use for a value that isn't there.
        EXPECT_EQ(m.speed_mm_s.value_or(-1), c.speed);
        EXPECT_EQ(m.course_cdeg.value_or(-1), c.course);
        EXPECT_EQ(m.dop_c.value_or(-1), c.dop);
    }
}

TEST(MatchTime, MaxExtrapolationBoundsTheNearestPointApartFromTheGap) {
    const track t = sample_track();
    struct limit_case {
        const char *name;
        std::int64_t time_ms; // after t0
        match_settings settings;
        match_kind kind;
        std::int64_t span_ms;
    };
    // Both limits include their own value, as the last case shows with a point exactly 1800000 ms
    // away. The extrapolation limit has no effect between two points that can be interpolated: 200
    // s apart passes with a limit of 1 s. Once the gap is too long, or interpolation is off, it
    // alone decides whether the nearest point is near enough.
    const limit_case cases[] = {
        {"before the track, within it", -60000, {1800000, true, 60000}, match_kind::nearest, 60000},
        {"before the track, a second past it",
         -61000,
         {1800000, true, 60000},
         match_kind::none,
         61000},
        {"the gap still interpolated",
         4100000,
         {1800000, true, 1000},
         match_kind::interpolated,
         200000},
        {"past the gap, nearest within it", 5000, {9000, true, 100000}, match_kind::nearest, 5000},
        {"past the gap and past it", 5000, {9000, true, 4999}, match_kind::none, 5000},
        {"without interpolation", 6000, {1800000, false, 3999}, match_kind::none, 4000},
        {"unset: the gap's", -1800000, {1800000, true}, match_kind::nearest, 1800000},
    };
    for (const limit_case &c : cases) {
        SCOPED_TRACE(c.name);
        const match_result m = match_time(t, t0 + c.time_ms, c.settings);
        EXPECT_EQ(m.kind, c.kind);
        EXPECT_EQ(m.span_ms, c.span_ms);
    }
    const match_settings settings{1800000, true, 60000};
    const match_result none = match_time(t, t0 - 61000, settings);
    // The text names the limit that was applied, 60 s, and not the gap of 1800 s.
    EXPECT_EQ(no_match_reason(t0 - 61000, none, settings),
              "no track point within 60 s of 2024-06-01 09:58:59.000 UTC; the nearest is 0:01:01 "
              "after");
    match_counts counts;
    count_match(counts, none);
    // The line about skipped photos is the second one even though no match was counted.
    EXPECT_EQ(summary_lines(counts, settings)[1],
              "Skipped 1 photo by time: 1 with no track point within 60 s.");
}

TEST(MatchTime, DatelessPointsByTheTimeOfDayOnThePhotosDate) {
    constexpr std::int64_t day = 86400000, h = 3600000;
    // Both are midnights in UTC: t0 is 10:00, so ten hours less is the start of 1 June.
    const std::int64_t june_1 = t0 - 10 * h, june_2 = june_1 + day;
    track t;
    t.segment_labels = {"dated", "log"};
    // Here time_ms counts from midnight rather than from 1970, and the points belong to segment 1,
    // "log".
    auto tod = [](std::int64_t ms, std::int32_t lat) {
        return track_point{ms, lat, 0, no_altitude, 1};
    };
    // A log that runs past midnight goes on counting beyond 86400000 instead of starting again at
    // 0, so its last point, at 00:00:10, is a day and 10 s.
    t.dateless = {tod(10 * h, 100), tod(10 * h + 10000, 200), tod(day - 10000, 300),
                  tod(day + 10000, 500)};
    struct dateless_case {
        const char *name;
        std::int64_t time_ms;
        match_kind kind;
        std::int32_t lat;
    };
    // Midnight of 2 June has to be looked up as 24:00 of a log begun on 1 June; it then lies
    // halfway between 300 and 500, giving 400. The time before 1970 is negative, -50400000 ms, and
    // has to become 10:00 of its day, which a plain remainder in C++ would leave negative.
    const dateless_case cases[] = {
        {"on the photo's date", june_1 + 10 * h + 5000, match_kind::interpolated, 150},
        {"the same time of day on another date", june_2 + 10 * h + 10000, match_kind::exact, 200},
        {"past midnight: the log begun the day before", june_2, match_kind::interpolated, 400},
        {"far from any", june_1 + 12 * h, match_kind::none, 200},
        {"before 1970", -day + 10 * h, match_kind::exact, 100},
    };
    for (const dateless_case &c : cases) {
        SCOPED_TRACE(c.name);
        const match_result m = match_time(t, c.time_ms, {});
        EXPECT_EQ(m.kind, c.kind);
        EXPECT_EQ(m.position.lat, c.lat);
    }
    // A dated point that matches comes first; where none does, the dateless points.
    t.points = {at(5, 900, 0)};
    EXPECT_EQ(match_time(t, t0 + 10 * h + 5000, {}).kind, match_kind::none); // tod 20:00:05
    // The dateless point at 10:00:00 would be exact, yet the dated one 5 s away wins because it is
    // within the gap.
    EXPECT_EQ(match_time(t, t0, {}).position.lat, 900);
    EXPECT_EQ(match_time(t, june_2 + 10 * h + 10000, {}).position.lat, 200);
}

TEST(MatchTime, AnEmptyTrackHasNoNearestPoint) {
    const match_result m = match_time(track{}, t0, {});
    EXPECT_EQ(m.kind, match_kind::none);
    EXPECT_FALSE(m.has_nearest);
    // With no nearest point the sentence ends after the time, without the part that begins "; the
    // nearest is".
    EXPECT_EQ(no_match_reason(t0, m, {}), "no track point within 1800 s of 2024-06-01 "
                                          "10:00:00.000 UTC");
}

TEST(MatchTime, AltitudeInMetresReduced) {
    struct alt_case {
        std::int32_t mm;
        std::uint32_t numerator, denominator;
        bool below;
    };
    // The fraction over 1000 is reduced: 408300/1000 divides by 100 to 4083/10. As the numerator
    // is unsigned, the sign goes into below_sea_level, so -2001 mm is 2001/1000 below. Zero gives
    // 0/1 and doesn't count as below.
    const alt_case cases[] = {{408300, 4083, 10, false},
                              {20000, 20, 1, false},
                              {-2001, 2001, 1000, true},
                              {0, 0, 1, false}};
    for (const alt_case &c : cases) {
        SCOPED_TRACE(c.mm);
        const altitude a = altitude_of_mm(c.mm);
        EXPECT_EQ(a.numerator, c.numerator);
        EXPECT_EQ(a.denominator, c.denominator);
        EXPECT_EQ(a.below_sea_level, c.below);
        EXPECT_TRUE(a.given);
    }
}

TEST(MatchLines, SayHowEachPhotoWasMatched) {
    const std::int64_t t = t0 + 7250;
    match_result m;
    m.kind = match_kind::interpolated;
    // Spans are shown in seconds with up to three decimals and no trailing zeros: 5000 ms is "5
    // s", 2500 is "2.5 s" and 3725001 is "3725.001 s".
    m.span_ms = 5000;
    EXPECT_EQ(match_line(t, m), "  2024-06-01 10:00:07.250 UTC, interpolated between points 5 s "
                                "apart");
    m.span_ms = 2500;
    EXPECT_EQ(match_line(t, m), "  2024-06-01 10:00:07.250 UTC, interpolated between points "
                                "2.5 s apart");
    m.kind = match_kind::exact;
    EXPECT_EQ(match_line(t, m), "  2024-06-01 10:00:07.250 UTC, exact point");
    m.kind = match_kind::nearest;
    // The sign picks the word: a negative span is a point before the photo, a positive one a point
    // after it.
    m.span_ms = -40000;
    EXPECT_EQ(match_line(t, m), "  2024-06-01 10:00:07.250 UTC, nearest point, 40 s before");
    m.span_ms = 3725001;
    EXPECT_EQ(match_line(t, m), "  2024-06-01 10:00:07.250 UTC, nearest point, 3725.001 s after");
    m.kind = match_kind::none;
    m.has_nearest = true;
    // Distances in the reason are split into days and h:mm:ss, so 7205 s beyond the two days reads
    // 2:00:05.
    m.span_ms = -(2 * 86400000LL + 7205000);
    EXPECT_EQ(no_match_reason(t, m, {1800000, true}),
              "no track point within 1800 s of 2024-06-01 10:00:07.250 UTC; the nearest is "
              "2 days, 2:00:05 before");
    m.span_ms = 86400000LL + 1000;
    EXPECT_EQ(no_match_reason(t, m, {45000, true}),
              "no track point within 45 s of 2024-06-01 10:00:07.250 UTC; the nearest is 1 day, "
              "0:00:01 after");
}

TEST(MatchLines, SummaryCountsEachWay) {
    match_counts c;
    // The nearest points 8.7 s after and 1327 s before: the farthest is named.
    const std::pair<match_kind, std::int64_t> matches[] = {
        {match_kind::exact, 0},           {match_kind::interpolated, 5000},
        {match_kind::interpolated, 5000}, {match_kind::nearest, 8700},
        {match_kind::nearest, -1327000},  {match_kind::none, 0}};
    for (const auto &[kind, span] : matches) {
        match_result m;
        m.kind = kind;
        m.span_ms = span;
        count_match(c, m);
    }
    EXPECT_EQ(summary_lines(c, {}),
              (std::vector<std::string>{"Matched 5 photos by time: 1 exact, 2 interpolated, 2 "
                                        "nearest point, up to 0:22:07 away.",
                                        "Skipped 1 photo by time: 1 with no track point within "
                                        "1800 s."}));
    // Photos without a time can't be matched, so they are counted here directly and not through
    // count_match(). They join the skipped total, 1 + 2 = 3.
    c.no_time = 2;
    EXPECT_EQ(summary_lines(c, {60000, true})[1],
              "Skipped 3 photos by time: 1 with no track point within 60 s, 2 with no date "
              "and time.");
}

} // namespace
