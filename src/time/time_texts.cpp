// Times and lengths of time as text.
#include "time_texts.h"

#include <cinttypes>
#include <cstdio>

#include "calendar.h"

// Turns millisecond counts into text: a moment by way of its calendar fields, a length by way of
// its magnitude, split into whole seconds and a fraction. Lengths lose their sign, so -2500 and
// 2500 both read "2.5 s".
std::string utc_text(std::int64_t time_ms) {
    const utc_fields f = fields_of(time_ms);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d UTC", f.year, f.month,
                  f.day, f.hour, f.minute, f.second, f.millisecond);
    return text;
}

std::string fraction_text(std::uint64_t ms) {
    char frac[8] = "";
    if (ms % 1000 != 0) {
        std::snprintf(frac, sizeof frac, ".%03u", static_cast<unsigned>(ms % 1000));
        // Stops at a nonzero digit, which the test above guarantees: 250 goes from ".250" to
        // ".25".
        for (int i = 3; frac[i] == '0'; --i)
            frac[i] = '\0';
    }
    return frac;
}

static std::uint64_t magnitude(std::int64_t ms) {
    // Negating after the cast to unsigned also works for the smallest int64 value, where -ms would
    // overflow.
    return ms < 0 ? 0 - static_cast<std::uint64_t>(ms) : static_cast<std::uint64_t>(ms);
}

std::string seconds_text(std::int64_t ms) {
    return std::to_string(magnitude(ms) / 1000) + fraction_text(magnitude(ms)) + " s";
}

std::string duration_text(std::int64_t ms) {
    const std::uint64_t total = magnitude(ms), seconds = total / 1000;
    const std::string frac = fraction_text(total);
    if (seconds < 60)
        return seconds_text(ms);
    char text[96];
    // 93600 s is 1 day with 7200 s left: "1 day, 2:00:00".
    const std::uint64_t days = seconds / 86400, rest = seconds % 86400;
    char day_part[40] = "";
    if (days > 0)
        std::snprintf(day_part, sizeof day_part, "%" PRIu64 " day%s, ", days, days == 1 ? "" : "s");
    std::snprintf(text, sizeof text, "%s%u:%02u:%02u%s", day_part,
                  static_cast<unsigned>(rest / 3600), static_cast<unsigned>(rest / 60 % 60),
                  static_cast<unsigned>(rest % 60), frac.c_str());
    return text;
}
