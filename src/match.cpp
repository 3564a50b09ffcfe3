// Matching a time to the track by binary search, and the texts of the matches, the summary
// and the shift suggestion.
#include "match.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "utc_time.h"

namespace {

// The product of two 64-bit values can need up to 128 bits; __extension__ keeps pedantic builds
// from warning about the type.
__extension__ typedef __int128 wide;

constexpr std::int64_t full_turn = 3600000000; // 360 degrees in ten-millionths
constexpr std::int64_t half_turn = full_turn / 2;

// a * b / c rounded to the nearest, half away from zero; c > 0.
std::int64_t scaled(std::int64_t a, std::int64_t b, std::int64_t c) {
    const wide product = wide(a) * b;
    const wide half = c / 2;
    // Integer division cuts toward zero, so a negative product is rounded as its mirror image: 5 *
    // 1 / 2 gives (5 + 1) / 2 = 3, and -5 * 1 / 2 gives -3.
    const wide q = product >= 0 ? (product + half) / c : -((-product + half) / c);
    return static_cast<std::int64_t>(q);
}

// A negative value in the extras means the point did not give it; zero is a real value, such as
// the speed at a stop.
std::optional<std::int32_t> given(std::int32_t value) {
    return value >= 0 ? std::optional<std::int32_t>(value) : std::nullopt;
}

// The match that takes over one point unchanged. span_ms is the point's time minus the time
// sought, so it is negative for an earlier point and 0 for an exact one.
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
    // One turn is enough, as two longitudes differ by at most 360 degrees. From 179° to -179° the
    // difference of -358° becomes +2°, the short way over the antimeridian.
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
    // Each value is filled in only when both points give it; otherwise that field of m stays
    // unset.
    if (!a || !b)
        return;
    if (a->speed_mm_s >= 0 && b->speed_mm_s >= 0)
        m.speed_mm_s = static_cast<std::int32_t>(
            a->speed_mm_s + scaled(std::int64_t(b->speed_mm_s) - a->speed_mm_s, at, dt));
    if (a->course_cdeg >= 0 && b->course_cdeg >= 0) {
        // From course 35000 to 1000 the plain difference is -34000, which becomes +2000. Halfway
        // that gives 35000 + 1000 = 36000, brought back to 0 below.
        std::int64_t turn = std::int64_t(b->course_cdeg) - a->course_cdeg; // the short way
        if (turn > full_circle_cdeg / 2)
            turn -= full_circle_cdeg;
        else if (turn < -full_circle_cdeg / 2)
            turn += full_circle_cdeg;
        const std::int64_t c = a->course_cdeg + scaled(turn, at, dt);
        // The remainder of a negative number is negative in C++, hence the added circle and the
        // second remainder: -500 becomes 35500.
        m.course_cdeg =
            static_cast<std::int32_t>((c % full_circle_cdeg + full_circle_cdeg) % full_circle_cdeg);
    }
    if (a->hdop_c >= 0 && b->hdop_c >= 0)
        m.dop_c = std::max(a->hdop_c, b->hdop_c);
}

// Needs a strictly before b, since dt is the divisor in scaled. match_on sees to that: its two
// points lie on either side of the time, neither equal to it.
match_result interpolate(const track &t, const track_point &a, const track_point &b,
                         std::int64_t time_ms) {
    const std::int64_t dt = b.time_ms - a.time_ms, at = time_ms - a.time_ms;
    // Widened before subtracting, as the difference of two longitudes can exceed 32 bits. The
    // result is wrapped again: three quarters of the way from 1790000000 to -1790000000 is
    // 1805000000, which becomes -1795000000.
    const std::int64_t dlon = within_half_turn(std::int64_t(b.lon) - a.lon);
    const std::int64_t lon = within_half_turn(a.lon + scaled(dlon, at, dt));
    match_result m;
    m.kind = match_kind::interpolated;
    m.position = {a.lat + scaled(std::int64_t(b.lat) - a.lat, at, dt), lon};
    // no_altitude is a marker and not a height, so mixing it into the sum would give a false
    // altitude.
    if (a.altitude_mm != no_altitude && b.altitude_mm != no_altitude)
        m.altitude_mm = static_cast<std::int32_t>(
            a.altitude_mm + scaled(std::int64_t(b.altitude_mm) - a.altitude_mm, at, dt));
    // Here the span is the time between the two points, not the distance to one as in from_point;
    // match_words words it accordingly.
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
    // Finds the first point not earlier than the time, which requires p to be in ascending time
    // order. Of several points with the same time the first is taken.
    const auto after =
        std::lower_bound(p.begin(), p.end(), time_ms,
                         [](const track_point &q, std::int64_t v) { return q.time_ms < v; });
    if (after != p.end() && after->time_ms == time_ms)
        return from_point(t, *after, match_kind::exact, 0);
    // next is null after the last point and prev before the first. Both cannot be null, as p is
    // not empty, so near below points at something.
    const track_point *next = after != p.end() ? &*after : nullptr;
    const track_point *prev = after != p.begin() ? &*(after - 1) : nullptr;
    // Interpolation stays within one segment and within max_gap_ms, the limit included; otherwise
    // the nearer point is tried alone.
    if (settings.interpolate && prev && next && segment_of(t, *prev) == segment_of(t, *next) &&
        next->time_ms - prev->time_ms <= settings.max_gap_ms)
        return interpolate(t, *prev, *next, time_ms);
    // The nearer, the later of two as near.
    const track_point *near = next;
    // The strict comparison gives a tie to next: with points 4 s before and 4 s after, the later
    // one is used.
    if (!next || (prev && time_ms - prev->time_ms < next->time_ms - time_ms))
        near = prev;
    match_result m = from_point(t, *near, match_kind::nearest, near->time_ms - time_ms);
    const std::int64_t distance = m.span_ms < 0 ? -m.span_ms : m.span_ms;
    // Only the kind is changed: the span and has_nearest stay, so that no_match_reason can still
    // say how far off the nearest point was.
    if (distance > nearest_limit_ms(settings))
        m.kind = match_kind::none;
    return m;
}

constexpr std::int64_t day_ms = 86400000;

} // namespace

// A negative max_extrapolation_ms stands for no limit of its own, and max_gap_ms then serves for
// both; 0 is a real limit that admits no distance at all.
std::int64_t nearest_limit_ms(const match_settings &settings) {
    return settings.max_extrapolation_ms >= 0 ? settings.max_extrapolation_ms : settings.max_gap_ms;
}

// Points with a date go first, and the dateless ones are tried only when no dated point matches.
// Their times count from the start of a day, so the time is reduced to its time of day.
match_result match_time(const track &t, std::int64_t time_ms, const match_settings &settings) {
    const match_result dated = match_on(t, t.points, time_ms, settings);
    if (dated.kind != match_kind::none || t.dateless.empty())
        return dated;
    // Rounds down for times before 1970 too, where plain division would round up: -1 gives day -1,
    // which starts at -86400000, and so a time of day of 86399999.
    const std::int64_t day_start =
        (time_ms >= 0 ? time_ms / day_ms : (time_ms + 1) / day_ms - 1) * day_ms;
    match_result on_the_day = match_on(t, t.dateless, time_ms - day_start, settings);
    if (on_the_day.kind != match_kind::none)
        return on_the_day;
    // Tries one day further along, where the points of a dateless track that ran past midnight
    // would lie: 01:00 is then sought at 90000000 ms.
    const match_result day_before = match_on(t, t.dateless, time_ms - day_start + day_ms, settings);
    if (day_before.kind != match_kind::none)
        return day_before;
    // Nothing matched; the result chosen supplies the nearest point for the message, from the
    // dated points if there are some.
    return t.points.empty() ? on_the_day : dated;
}

altitude altitude_of_mm(std::int32_t altitude_mm) {
    // Widened before the sign is turned, as the most negative 32-bit value has no positive
    // counterpart in 32 bits.
    const std::int64_t mm = altitude_mm < 0 ? -std::int64_t(altitude_mm) : altitude_mm;
    std::uint32_t numerator = static_cast<std::uint32_t>(mm), denominator = 1000;
    // Drops common factors of ten: 20500 mm goes from 20500/1000 to 205/10, and 20000 to 20/1.
    // Zero ends as 0/1.
    while (denominator > 1 && numerator % 10 == 0) {
        numerator /= 10;
        denominator /= 10;
    }
    return {numerator, denominator, altitude_mm < 0, true};
}

std::string match_words(const match_result &m) {
    switch (m.kind) {
    case match_kind::exact:
        return "exact point";
    case match_kind::interpolated:
        return "interpolated between points " + seconds_text(m.span_ms) + " apart";
    case match_kind::nearest:
        return "nearest point, " + seconds_text(m.span_ms) + (m.span_ms < 0 ? " before" : " after");
    case match_kind::none:
        break;
    }
    return "no track point";
}

std::string match_line(std::int64_t time_ms, const match_result &m) {
    return "  " + utc_text(time_ms) + ", " + match_words(m);
}

static std::string gap_text(const match_settings &settings) {
    return seconds_text(nearest_limit_ms(settings));
}

// The limit named is the one match_on applied to the nearest point, so it must be called with the
// same settings as the match.
std::string no_match_reason(std::int64_t time_ms, const match_result &m,
                            const match_settings &settings) {
    std::string reason = "no track point within " + gap_text(settings) + " of " + utc_text(time_ms);
    if (m.has_nearest)
        reason +=
            "; the nearest is " + duration_text(m.span_ms) + (m.span_ms < 0 ? " before" : " after");
    return reason;
}

void count_match(match_counts &counts, match_kind kind) {
    switch (kind) {
    case match_kind::exact:
        ++counts.exact;
        break;
    case match_kind::interpolated:
        ++counts.interpolated;
        break;
    case match_kind::nearest:
        ++counts.nearest;
        break;
    case match_kind::none:
        ++counts.no_point;
        break;
    }
}

static std::string photos_text(int n) {
    return std::to_string(n) + (n == 1 ? " photo" : " photos");
}

std::vector<std::string> summary_lines(const match_counts &c, const match_settings &settings) {
    std::vector<std::string> lines;
    const int matched = c.exact + c.interpolated + c.nearest;
    lines.push_back("Matched " + photos_text(matched) + " by time: " + std::to_string(c.exact) +
                    " exact, " + std::to_string(c.interpolated) + " interpolated, " +
                    std::to_string(c.nearest) + " nearest point.");
    if (c.no_point + c.no_time == 0)
        return lines;
    std::string skipped = "Skipped " + photos_text(c.no_point + c.no_time) + " by time: ";
    // The comma is added only when the photos without a time follow, so either part can stand
    // alone in the sentence.
    if (c.no_point > 0)
        skipped += std::to_string(c.no_point) + " with no track point within " +
                   gap_text(settings) + (c.no_time > 0 ? ", " : "");
    if (c.no_time > 0)
        skipped += std::to_string(c.no_time) + " with no date and time";
    lines.push_back(skipped + ".");
    return lines;
}

namespace {

constexpr std::int64_t half_hour_ms = 1800000;
constexpr int half_hours_a_day = 48;

// How many of the sorted times lie within [first, last] when shift_ms is added to each.
int within_span(const std::vector<std::int64_t> &times, std::int64_t first, std::int64_t last,
                std::int64_t shift_ms) {
    // Moves the bounds instead of every time: t + shift lies in [first, last] just when t lies in
    // [first - shift, last - shift]. upper_bound counts times equal to last as well.
    const auto from = std::lower_bound(times.begin(), times.end(), first - shift_ms);
    const auto to = std::upper_bound(times.begin(), times.end(), last - shift_ms);
    return static_cast<int>(to - from);
}

// The shift in half hours (0 for none) that places the most within the span, by the rule.
int best_shift(const std::vector<std::int64_t> &times, std::int64_t first, std::int64_t last,
               int &count) {
    int best = 0;
    count = within_span(times, first, last, 0);
    // More photos win, then whole hours over half hours, then the smaller shift, then the positive
    // one. At equal counts 4 half hours beat 3, and 2 beat -2.
    auto better = [](int n, int h, int best_n, int best_h) {
        if (n != best_n)
            return n > best_n;
        if ((h % 2 == 0) != (best_h % 2 == 0))
            return h % 2 == 0;
        return std::abs(h) < std::abs(best_h) || (std::abs(h) == std::abs(best_h) && h > best_h);
    };
    const int now = count;
    for (int h = -half_hours_a_day; h <= half_hours_a_day; ++h) {
        const int n = h == 0 ? 0 : within_span(times, first, last, h * half_hour_ms);
        // A shift has to place more photos than no shift does. While best is 0, count still holds
        // the unshifted number, so the first such shift is taken without comparing; h = 0 itself
        // yields 0 and cannot pass.
        if (n > now && (best == 0 || better(n, h, count, best))) {
            best = h;
            count = n;
        }
    }
    return best;
}

std::string zone_text(std::int64_t seconds) {
    char text[16];
    const std::int64_t a = seconds < 0 ? -seconds : seconds;
    // The sign is chosen from the seconds, not the hours, so that -1800 gives "-00:30".
    std::snprintf(text, sizeof text, "%c%02d:%02d", seconds < 0 ? '-' : '+',
                  static_cast<int>(a / 3600), static_cast<int>(a / 60 % 60));
    return text;
}

// The hours are not wrapped at a day, as an offset may be longer than that.
std::string offset_text(std::int64_t ms) {
    const std::int64_t a = ms < 0 ? -ms : ms;
    char text[48];
    std::snprintf(text, sizeof text, "%c%lld:%02d:%02d", ms < 0 ? '-' : '+',
                  static_cast<long long>(a / 3600000), static_cast<int>(a / 60000 % 60),
                  static_cast<int>(a / 1000 % 60));
    return text + fraction_text(static_cast<std::uint64_t>(a));
}

// The option that shifts the photos by shift_ms: --timezone where all took one zone from
// the option or the machine and the shifted zone is one, else --time-offset.
std::string shift_option(const std::vector<timed_photo> &photos, std::int64_t shift_ms,
                         std::int64_t given_offset_ms) {
    // photos[0] is read here and below, so photos must not be empty; shift_suggestion returns
    // earlier in that case.
    bool one_zone = true;
    for (const timed_photo &p : photos)
        one_zone = one_zone && !p.zone_from_exif && p.zone_offset_s == photos[0].zone_offset_s;
    // Subtracted, because local time less the zone's offset is UTC: to move the photos one hour
    // later, +02:00 has to become +01:00.
    const std::int64_t zone_s = photos[0].zone_offset_s - shift_ms / 1000;
    if (one_zone && zone_s > -24 * 3600 && zone_s < 24 * 3600)
        return "--timezone " + zone_text(zone_s);
    // The new option takes the place of the one given, so it has to contain the offset already in
    // effect.
    return "--time-offset " + offset_text(given_offset_ms + shift_ms);
}

} // namespace

std::string shift_suggestion(const std::vector<timed_photo> &photos, const track &t,
                             const match_settings &settings, std::int64_t given_offset_ms) {
    if (photos.empty() || t.points.empty())
        return "";
    // The first and last points bound the track's time span because the points are sorted by time.
    const std::int64_t first = t.points.front().time_ms, last = t.points.back().time_ms;
    std::vector<std::int64_t> times;
    int outside = 0;
    for (const timed_photo &p : photos) {
        times.push_back(p.time_ms);
        const std::int64_t reach = nearest_limit_ms(settings);
        // Photos within reach of either end count as inside, since they can still match the end
        // point. Each comparison adds 0 or 1.
        outside += p.time_ms < first - reach || p.time_ms > last + reach;
    }
    // Speaks up only when more than half of the photos are outside: 5 of 10 give no suggestion, 6
    // of 10 do.
    if (2 * outside <= static_cast<int>(photos.size()))
        return "";
    // The binary searches in within_span need the times in ascending order.
    std::sort(times.begin(), times.end());
    int count = 0;
    const int shift = best_shift(times, first, last, count);
    const int n = static_cast<int>(times.size());
    if (shift == 0)
        return std::to_string(outside) + " of " + photos_text(n) +
               " lie outside the track's time span, " + utc_text(first) + " to " + utc_text(last) +
               ": no shift by whole or half hours within a day places them in it.";
    const std::int64_t shift_ms = shift * half_hour_ms;
    // A positive shift moves the photos later, so their times lay before the track: a shift of 2
    // half hours is 3600000 ms and is worded "before".
    return "The photos' times lie " + duration_text(shift_ms) +
           (shift_ms < 0 ? " after" : " before") + " the track: with " +
           shift_option(photos, shift_ms, given_offset_ms) + " " +
           (count == n ? "all " + std::to_string(n)
                       : std::to_string(count) + " of " + std::to_string(n)) +
           " would lie within it.";
}
