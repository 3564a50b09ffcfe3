// The hint that sees a wrong clock: the photos that piled up at an end of the track, the
// shift by whole or half hours that places the most photos, and the dates of photos and
// track where a shift of the zone would not explain them.
#include "clock_hint.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "text/text.h"
#include "time/time_texts.h"

namespace {

constexpr std::int64_t half_hour_ms = 1800000;
constexpr int half_hours_a_day = 48;
constexpr std::int64_t day_ms = 86400000;

// How many of the sorted times lie within [first, last] when shift_ms is added to each.
int within_span(const std::vector<std::int64_t> &times, std::int64_t first, std::int64_t last,
                std::int64_t shift_ms) {
    const auto from = std::lower_bound(times.begin(), times.end(), first - shift_ms);
    const auto to = std::upper_bound(times.begin(), times.end(), last - shift_ms);
    return static_cast<int>(to - from);
}

// The shift in half hours (0 for none) that places the most within the span, by the rule.
int best_shift(const std::vector<std::int64_t> &times, std::int64_t first, std::int64_t last,
               int &count) {
    int best = 0;
    count = within_span(times, first, last, 0);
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
    std::snprintf(text, sizeof text, "%c%02d:%02d", seconds < 0 ? '-' : '+',
                  static_cast<int>(a / 3600), static_cast<int>(a / 60 % 60));
    return text;
}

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
    bool one_zone = true;
    for (const timed_photo &p : photos)
        one_zone = one_zone && !p.zone_from_exif && p.zone_offset_s == photos[0].zone_offset_s;
    const std::int64_t zone_s = photos[0].zone_offset_s - shift_ms / 1000;
    if (one_zone && zone_s > -24 * 3600 && zone_s < 24 * 3600)
        return "--timezone " + zone_text(zone_s);
    return "--time-offset " + offset_text(given_offset_ms + shift_ms);
}

// "with --timezone +03:00 all 5 would lie within it."
std::string shift_words(const std::vector<timed_photo> &photos, std::int64_t shift_ms, int count,
                        std::int64_t given_offset_ms) {
    const int n = static_cast<int>(photos.size());
    return "with " + shift_option(photos, shift_ms, given_offset_ms) + " " +
           (count == n ? "all " + std::to_string(n)
                       : std::to_string(count) + " of " + std::to_string(n)) +
           " would lie within it.";
}

// The UTC day of a time, for dates before 1970 too.
std::int64_t day_of(std::int64_t time_ms) {
    return time_ms / day_ms - (time_ms % day_ms < 0 ? 1 : 0);
}

std::string date_text(std::int64_t time_ms) { return utc_text(time_ms).substr(0, 10); }

// "2024-06-15", or "2024-06-15 to 2024-06-17" where the times span days.
std::string dates_text(std::int64_t from_ms, std::int64_t to_ms) {
    if (day_of(from_ms) == day_of(to_ms))
        return date_text(from_ms);
    return date_text(from_ms) + " to " + date_text(to_ms);
}

// The dates of the sorted times and of the track, and where one shift in half hours of a
// zone set wrong (whole hours, below 14) would place them, that shift.
std::string dates_line(const std::vector<timed_photo> &photos,
                       const std::vector<std::int64_t> &times, const track &t, int shift, int count,
                       std::int64_t given_offset_ms) {
    std::string line =
        "The photos were taken " + dates_text(times.front(), times.back()) + ", the track covers " +
        dates_text(t.points.front().time_ms, t.points.back().time_ms) + ": is it the right track?";
    if (shift != 0 && shift % 2 == 0 && std::abs(shift) < 28)
        line += " If the camera's zone was set wrong: " +
                shift_words(photos, shift * half_hour_ms, count, given_offset_ms);
    return line;
}

} // namespace

std::vector<std::string> end_point_lines(const std::vector<timed_photo> &photos, const track &t) {
    if (t.points.empty())
        return {};
    const std::int64_t first = t.points.front().time_ms, last = t.points.back().time_ms;
    int before = 0, after = 0;
    for (const timed_photo &p : photos) {
        before += p.placed && p.time_ms < first;
        after += p.placed && p.time_ms > last;
    }
    std::vector<std::string> lines;
    const char *tail = ") and were all placed there: is the camera's clock off?";
    if (before >= 3)
        lines.push_back(photos_text(before) + " lie before the track's first point (" +
                        utc_text(first) + tail);
    if (after >= 3)
        lines.push_back(photos_text(after) + " lie after the track's last point (" +
                        utc_text(last) + tail);
    return lines;
}

std::string shift_suggestion(const std::vector<timed_photo> &photos, const track &t,
                             std::int64_t given_offset_ms) {
    if (photos.empty() || t.points.empty())
        return "";
    const std::int64_t first = t.points.front().time_ms, last = t.points.back().time_ms;
    std::vector<std::int64_t> times;
    int outside = 0;
    for (const timed_photo &p : photos) {
        times.push_back(p.time_ms);
        outside += p.time_ms < first || p.time_ms > last;
    }
    if (2 * outside <= static_cast<int>(photos.size()))
        return "";
    std::sort(times.begin(), times.end());
    int count = 0;
    const int shift = best_shift(times, first, last, count);
    const bool dates_overlap =
        day_of(times.front()) <= day_of(last) && day_of(first) <= day_of(times.back());
    if (std::abs(shift) >= 24 || !dates_overlap)
        return dates_line(photos, times, t, shift, count, given_offset_ms);
    if (shift == 0)
        return std::to_string(outside) + " of " + photos_text(static_cast<int>(times.size())) +
               " lie outside the track's time span, " + utc_text(first) + " to " + utc_text(last) +
               ": no shift by whole or half hours within a day places them in it.";
    const std::int64_t shift_ms = shift * half_hour_ms;
    return "The photos' times lie " + duration_text(shift_ms) +
           (shift_ms < 0 ? " after" : " before") +
           " the track: " + shift_words(photos, shift_ms, count, given_offset_ms);
}
