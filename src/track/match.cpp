// Matching a time to the track by binary search, and the texts of the matches and the
// summary.
#include "match.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "time/time_texts.h"

namespace {

// The product in scaled can pass 64 bits: a longitude difference of 1800000000 times a gap of 60
// days (5184000000 ms) is about 9.33e18, above the 9.22e18 that int64 holds.
__extension__ typedef __int128 wide;

constexpr std::int64_t full_turn = 3600000000; // 360 degrees in ten-millionths
constexpr std::int64_t half_turn = full_turn / 2;

// a * b / c rounded to the nearest, half away from zero; c > 0.
std::int64_t scaled(std::int64_t a, std::int64_t b, std::int64_t c) {
    const wide product = wide(a) * b;
    const wide half = c / 2;
    // Integer division cuts toward zero, so a negative product is rounded as its positive and
    // negated back: 5 * 1 / 2 gives 3 and -5 * 1 / 2 gives -3.
    const wide q = product >= 0 ? (product + half) / c : -((-product + half) / c);
    return static_cast<std::int64_t>(q);
}

// Turns the -1 of a missing value into nullopt; 0 stays a value, as a speed of 0 or a course due
// north is real.
std::optional<std::int32_t> given(std::int32_t value) {
    return value >= 0 ? std::optional<std::int32_t>(value) : std::nullopt;
}

match_result from_point(const track &t, const track_point &p, match_kind kind,
                        std::int64_t span_ms) {
    match_result m;
    m.kind = kind;
    m.position = {p.lat, p.lon};
    m.altitude_mm = p.altitude_mm;
    m.span_ms = span_ms;
    m.has_nearest = true;
    if (const point_extras *x = extras_of(t, p)) {
        m.speed_mm_s = given(x->speed_mm_s);
        m.course_cdeg = given(x->course_cdeg);
        m.dop_c = given(x->hdop_c);
    }
    return m;
}

// A longitude or a difference of two, brought within half a turn either way.
static std::int64_t within_half_turn(std::int64_t lon) {
    // One turn is enough, as two longitudes differ by at most 360 degrees. From 179 to -179
    // degrees the difference -3580000000 becomes 20000000, two degrees east across the
    // antimeridian.
    if (lon > half_turn)
        return lon - full_turn;
    if (lon < -half_turn)
        return lon + full_turn;
    return lon;
}

constexpr std::int64_t full_circle_cdeg = 36000;

// The speed and course between two points, where both give them; the larger HDOP.
void interpolate_extras(const point_extras *a, const point_extras *b, std::int64_t at,
                        std::int64_t dt, match_result &m) {
    if (!a || !b)
        return;
    if (a->speed_mm_s >= 0 && b->speed_mm_s >= 0)
        m.speed_mm_s = static_cast<std::int32_t>(
            a->speed_mm_s + scaled(std::int64_t(b->speed_mm_s) - a->speed_mm_s, at, dt));
    if (a->course_cdeg >= 0 && b->course_cdeg >= 0) {
        std::int64_t turn = std::int64_t(b->course_cdeg) - a->course_cdeg; // the short way
        if (turn > full_circle_cdeg / 2)
            turn -= full_circle_cdeg;
        else if (turn < -full_circle_cdeg / 2)
            turn += full_circle_cdeg;
        // From 350 to 10 degrees the turn is 2000, not -34000, so halfway c is 36000, which wraps
        // to 0. From 10 to 350, three quarters on, c is -500; adding a full circle before the
        // second remainder makes it 35500.
        const std::int64_t c = a->course_cdeg + scaled(turn, at, dt);
        m.course_cdeg =
            static_cast<std::int32_t>((c % full_circle_cdeg + full_circle_cdeg) % full_circle_cdeg);
    }
    if (a->hdop_c >= 0 && b->hdop_c >= 0)
        m.dop_c = std::max(a->hdop_c, b->hdop_c);
}

match_result interpolate(const track &t, const track_point &a, const track_point &b,
                         std::int64_t time_ms) {
    // match_on calls this only with a before and b after the time, so dt is above 0, as scaled
    // needs, and at lies between 0 and dt.
    const std::int64_t dt = b.time_ms - a.time_ms, at = time_ms - a.time_ms;
    const std::int64_t dlon = within_half_turn(std::int64_t(b.lon) - a.lon);
    const std::int64_t lon = within_half_turn(a.lon + scaled(dlon, at, dt));
    match_result m;
    m.kind = match_kind::interpolated;
    m.position = {a.lat + scaled(std::int64_t(b.lat) - a.lat, at, dt), lon};
    // no_altitude is INT32_MIN and would blend in as a huge depth, so one missing end leaves the
    // altitude unset.
    if (a.altitude_mm != no_altitude && b.altitude_mm != no_altitude)
        m.altitude_mm = static_cast<std::int32_t>(
            a.altitude_mm + scaled(std::int64_t(b.altitude_mm) - a.altitude_mm, at, dt));
    m.span_ms = dt;
    m.has_nearest = true;
    interpolate_extras(extras_of(t, a), extras_of(t, b), at, dt, m);
    return m;
}

// The match on the sorted points p (the track's dated or dateless points).
match_result match_on(const track &t, const std::vector<track_point> &p, std::int64_t time_ms,
                      const match_settings &settings) {
    if (p.empty())
        return {};
    const auto after =
        std::lower_bound(p.begin(), p.end(), time_ms,
                         [](const track_point &q, std::int64_t v) { return q.time_ms < v; });
    if (after != p.end() && after->time_ms == time_ms)
        return from_point(t, *after, match_kind::exact, 0);
    // Past either end of the points one of these is null, but never both, since p is not empty.
    const track_point *next = after != p.end() ? &*after : nullptr;
    const track_point *prev = after != p.begin() ? &*(after - 1) : nullptr;
    if (settings.interpolate && prev && next && segment_of(t, *prev) == segment_of(t, *next) &&
        next->time_ms - prev->time_ms <= settings.max_gap_ms)
        return interpolate(t, *prev, *next, time_ms);
    // The nearer, the later of two as near.
    const track_point *near = next;
    if (!next || (prev && time_ms - prev->time_ms < next->time_ms - time_ms))
        near = prev;
    match_result m = from_point(t, *near, match_kind::nearest, near->time_ms - time_ms);
    const std::int64_t distance = m.span_ms < 0 ? -m.span_ms : m.span_ms;
    // Only the kind changes: the nearest point's position and signed span stay in the result, so
    // it still tells how far off the track was.
    if (distance > nearest_limit_ms(settings))
        m.kind = match_kind::none;
    return m;
}

constexpr std::int64_t day_ms = 86400000;

} // namespace

std::int64_t nearest_limit_ms(const match_settings &settings) {
    // A negative max_extrapolation_ms means not set; 0 is a real limit.
    return settings.max_extrapolation_ms >= 0 ? settings.max_extrapolation_ms : settings.max_gap_ms;
}

match_result match_time(const track &t, std::int64_t time_ms, const match_settings &settings) {
    const match_result dated = match_on(t, t.points, time_ms, settings);
    if (dated.kind != match_kind::none || t.dateless.empty())
        return dated;
    // Rounds down to the UTC day before 1970 too: -1 gives -86400000, where plain division would
    // give 0.
    const std::int64_t day_start =
        (time_ms >= 0 ? time_ms / day_ms : (time_ms + 1) / day_ms - 1) * day_ms;
    match_result on_the_day = match_on(t, t.dateless, time_ms - day_start, settings);
    if (on_the_day.kind != match_kind::none)
        return on_the_day;
    // A dateless log that runs past midnight counts on beyond 24 hours, so 00:30 is tried first as
    // 1800000, then as 88200000.
    const match_result day_before = match_on(t, t.dateless, time_ms - day_start + day_ms, settings);
    if (day_before.kind != match_kind::none)
        return day_before;
    // Nothing matched, so the result only reports the nearest point, from the dated points where
    // there are some.
    return t.points.empty() ? on_the_day : dated;
}

altitude altitude_of_mm(std::int32_t altitude_mm) {
    // Widened before negating, as -INT32_MIN does not fit in 32 bits.
    const std::int64_t mm = altitude_mm < 0 ? -std::int64_t(altitude_mm) : altitude_mm;
    std::uint32_t numerator = static_cast<std::uint32_t>(mm), denominator = 1000;
    // Drops shared factors of ten: 1500 mm becomes 15/10, 12000 becomes 12/1 and 0 becomes 0/1,
    // where the denominator ends the loop.
    while (denominator > 1 && numerator % 10 == 0) {
        numerator /= 10;
        denominator /= 10;
    }
    return {numerator, denominator, altitude_mm < 0, true};
}
