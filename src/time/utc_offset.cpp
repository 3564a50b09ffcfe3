// An offset from UTC.
#include "utc_offset.h"

// Reads a sign, then the hours, then optional minutes, and sets seconds only when the whole range
// has been accepted.
static bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool parse_utc_offset(const char *p, const char *end, std::int32_t &seconds) {
    if (p == end || (*p != '+' && *p != '-'))
        return false;
    const int sign = *p++ == '-' ? -1 : 1;
    int hours = 0, minutes = 0, hour_digits = 0;
    for (; p < end && is_digit(*p) && hour_digits < 2; ++p, ++hour_digits)
        hours = hours * 10 + (*p - '0');
    if (hour_digits == 0 || hours > 23)
        return false;
    if (p < end && *p == ':' && hour_digits == 2)
        ++p;
    if (p < end) {
        // Minutes need a two-digit hour before them: "+0530" passes, "+1:30" does not.
        if (end - p != 2 || !is_digit(p[0]) || !is_digit(p[1]) || hour_digits != 2)
            return false;
        minutes = (p[0] - '0') * 10 + (p[1] - '0');
        if (minutes > 59)
            return false;
    }
    // The sign covers the minutes too: "-03:30" is -12600.
    seconds = sign * (hours * 3600 + minutes * 60);
    return true;
}
