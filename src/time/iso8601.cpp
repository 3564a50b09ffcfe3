// ISO 8601 times, parsed by hand: no locale, no allocation.
#include "iso8601.h"

#include "calendar.h"
#include "text/text.h"
#include "utc_offset.h"

// Takes the fixed 19-character date and time first, then an optional fraction, then an optional
// zone, moving p past each part; time_ms is written only once everything has passed, so a failed
// parse leaves it as it was.
bool parse_iso_time(const char *p, const char *end, std::int64_t &time_ms) {
    trim(p, end);
    int year, month, day, hour, minute, second;
    if (end - p < 19 || !digits_at(p, end, 4, year) || p[4] != '-' ||
        !digits_at(p + 5, end, 2, month) || p[7] != '-' || !digits_at(p + 8, end, 2, day) ||
        p[10] != 'T' || !digits_at(p + 11, end, 2, hour) || p[13] != ':' ||
        !digits_at(p + 14, end, 2, minute) || p[16] != ':' || !digits_at(p + 17, end, 2, second))
        return false;
    if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 ||
        minute > 59 || second > 59)
        return false;
    p += 19;
    std::int64_t ms = 0;
    if (p < end && *p == '.') {
        const char *fraction = ++p;
        while (p < end && *p >= '0' && *p <= '9')
            ++p;
        // A point without a digit after it fails here; fraction_ms alone would take the empty
        // range as 0.
        if (p == fraction || !fraction_ms(fraction, p, ms))
            return false;
    }
    std::int32_t zone_s = 0;
    if (p != end && !(*p == 'Z' && p + 1 == end) && !parse_utc_offset(p, end, zone_s))
        return false;
    // Local time less its offset is UTC: 12:00:00+02:00 becomes 10:00:00.
    const std::int64_t seconds =
        days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - zone_s;
    time_ms = seconds * 1000 + ms;
    return true;
}
