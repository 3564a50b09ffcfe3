// The offsets of a camera's clock from photos of a known time, and their texts.
#include "clock_sync.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "calendar.h"
#include "iso8601.h"
#include "text/text.h"
#include "utc_offset.h"

namespace {

__extension__ typedef __int128 wide;

constexpr std::int64_t day_ms = 86400000;

// a * b / c rounded to the nearest, half away from zero; c > 0.
std::int64_t scaled(std::int64_t a, std::int64_t b, std::int64_t c) {
    const wide product = wide(a) * b;
    const wide half = c / 2;
    const wide q = product >= 0 ? (product + half) / c : -((-product + half) / c);
    return static_cast<std::int64_t>(q);
}

// HH:MM:SS at p, the hours 0 to 23, as milliseconds since midnight.
bool parse_clock(const char *p, const char *end, std::int64_t &ms) {
    int h, m, s;
    if (!digits_at(p, end, 2, h) || end - p < 8 || p[2] != ':' || !digits_at(p + 3, end, 2, m) ||
        p[5] != ':' || !digits_at(p + 6, end, 2, s) || h > 23 || m > 59 || s > 59)
        return false;
    ms = ((h * 60 + m) * 60 + s) * std::int64_t(1000);
    return true;
}

// An optional fraction of one to three digits behind a point at p, into ms; p is moved
// past it.
bool parse_fraction(const char *&p, const char *end, std::int64_t &ms) {
    ms = 0;
    if (p == end || *p != '.')
        return true;
    const char *digits = ++p;
    while (p < end && *p >= '0' && *p <= '9' && p - digits < 4)
        ++p;
    return p > digits && p - digits <= 3 && fraction_ms(digits, p, ms);
}

// Floor division, for local days before 1970 too.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    return a / b - (a % b != 0 && (a < 0) != (b < 0));
}

} // namespace

bool parse_sync_time(const char *p, const char *end, sync_time &time) {
    std::int64_t clock_ms = 0, fraction = 0;
    if (end - p >= 8 && p[2] == ':') { // HH:MM:SS[.fff]
        const char *q = p + 8;
        if (!parse_clock(p, end, clock_ms) || !parse_fraction(q, end, fraction) || q != end)
            return false;
        time = {true, clock_ms + fraction};
        return true;
    }
    // YYYY-MM-DDTHH:MM:SS[.fff] and a zone, which the ISO 8601 reader would not require.
    const char *q = p + 19;
    std::int32_t zone_s = 0;
    std::int64_t ms = 0;
    if (end - p < 20 || !parse_fraction(q, end, fraction) ||
        !((q + 1 == end && *q == 'Z') || parse_utc_offset(q, end, zone_s)) ||
        !parse_iso_time(p, end, ms) || is_blank(*p) || is_blank(end[-1]))
        return false;
    time = {false, ms};
    return true;
}

std::string parse_sync_option(const char *text, clock_sync &sync) {
    const char *end = text + std::strlen(text);
    const char *equals = std::strrchr(text, '=');
    sync_time time;
    if (!equals || equals == text || !parse_sync_time(equals + 1, end, time))
        return "Not a sync PHOTO=TIME (TIME as YYYY-MM-DDTHH:MM:SS[.fff] with Z or an offset, "
               "or HH:MM:SS[.fff] on the photo's date): " +
               shown_path(text);
    sync = {std::string(text, equals), time};
    return "";
}

std::int64_t true_time_of(const sync_time &time, std::int64_t read_ms, std::int32_t zone_offset_s) {
    if (!time.time_of_day)
        return time.ms;
    const std::int64_t zone_ms = std::int64_t(zone_offset_s) * 1000;
    const std::int64_t local_day = floor_div(read_ms + zone_ms, day_ms);
    return local_day * day_ms + time.ms - zone_ms;
}

std::int64_t clock_offset_at(const std::vector<clock_point> &points, std::int64_t read_ms) {
    if (points.empty())
        return 0;
    if (read_ms <= points.front().read_ms)
        return points.front().offset_ms;
    for (std::size_t i = 1; i < points.size(); ++i) {
        const clock_point &a = points[i - 1], &b = points[i];
        if (read_ms <= b.read_ms)
            return a.offset_ms +
                   scaled(b.offset_ms - a.offset_ms, read_ms - a.read_ms, b.read_ms - a.read_ms);
    }
    return points.back().offset_ms;
}

// Milliseconds as [sign]H:MM:SS.fff, or S.fff with seconds only.
static std::string signed_ms_text(std::int64_t ms, bool clock, bool with_sign) {
    const std::uint64_t a = ms < 0 ? 0 - static_cast<std::uint64_t>(ms) : std::uint64_t(ms);
    const char *sign = !with_sign ? "" : ms < 0 ? "-" : "+";
    char text[64];
    if (clock)
        std::snprintf(text, sizeof text, "%s%" PRIu64 ":%02u:%02u.%03u", sign, a / 3600000,
                      static_cast<unsigned>(a / 60000 % 60), static_cast<unsigned>(a / 1000 % 60),
                      static_cast<unsigned>(a % 1000));
    else
        std::snprintf(text, sizeof text, "%s%" PRIu64 ".%03u", sign, a / 1000,
                      static_cast<unsigned>(a % 1000));
    return text;
}

std::string clock_offset_text(std::int64_t ms) { return signed_ms_text(ms, true, true); }

std::string drift_text(const clock_point &a, const clock_point &b) {
    const std::int64_t offset_change = b.offset_ms - a.offset_ms;
    const std::int64_t true_span = (b.read_ms - a.read_ms) + offset_change;
    if (true_span <= 0)
        return "the camera's clock cannot be told";
    // The camera's clock counts the true span less the change of the offset.
    const std::int64_t gain_ms = scaled(-offset_change, day_ms, true_span);
    return std::string("the camera's clock ") + (gain_ms < 0 ? "loses " : "gains ") +
           signed_ms_text(gain_ms, false, false) + " s per day";
}
