// Calendar arithmetic on UTC milliseconds, after Howard Hinnant's days_from_civil, and the
// ISO 8601 times of GPX and KML, parsed by hand: no locale, no allocation.
#include "utc_time.h"

#include <cinttypes>
#include <cstdio>

#include "text/text.h"
#include "utc_offset.h"

// Converts between calendar dates and milliseconds since 1970, and builds the parsing and printing
// of times on that. parse_iso_time checks digits and ranges before days_from_civil, which checks
// nothing itself, turns the date into days; fields_of goes the other way and feeds utc_text. Both
// directions start the year on 1 March, so that a leap day comes last, and work in eras of 400
// years or 146097 days; 719468 is the days from 0000-03-01 to 1970-01-01.
std::int64_t days_from_civil(int year, int month, int day) {
    const std::int64_t y = year - (month <= 2 ? 1 : 0);
    // Division truncates toward zero, so negative years are shifted first: y = -1 gives era -1 and
    // yoe 399, never a negative yoe.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    // March is 0 and February 11; the next line turns that into the days before the month, 155 / 5
    // = 31 for April.
    const std::int64_t mp = (month + 9) % 12;
    const std::int64_t doy = (153 * mp + 2) / 5 + day - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// Rounds down, so that a time before 1970 lands on its own day: -1 ms is day -1 with 86399999 ms
// left over.
static std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

utc_fields fields_of(std::int64_t time_ms) {
    const std::int64_t days = floor_div(time_ms, 86400000);
    std::int64_t rest = time_ms - days * 86400000;
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    // Leap days are taken out before the division: the last day of an era, 146096, gives 145999 /
    // 365 = 399, where a plain division would give 400.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Inverts the month formula of days_from_civil: doy 31 gives 157 / 153 = 1, April, and then
    // day 1.
    const std::int64_t mp = (5 * doy + 2) / 153;
    utc_fields f;
    f.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    f.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    f.year = static_cast<int>(yoe + era * 400 + (f.month <= 2 ? 1 : 0));
    f.hour = static_cast<int>(rest / 3600000);
    rest %= 3600000;
    f.minute = static_cast<int>(rest / 60000);
    rest %= 60000;
    f.second = static_cast<int>(rest / 1000);
    f.millisecond = static_cast<int>(rest % 1000);
    return f;
}

int days_in_month(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // month indexes the table unchecked, so callers must test for 1 to 12 first, as parse_iso_time
    // does.
    return month == 2 && leap ? 29 : days[month - 1];
}

bool fraction_ms(const char *p, const char *end, std::int64_t &ms) {
    std::int64_t value = 0;
    int digits = 0;
    bool round_up = false;
    for (; p < end; ++p, ++digits) {
        if (*p < '0' || *p > '9')
            return false;
        if (digits < 3)
            value = value * 10 + (*p - '0');
        else if (digits == 3)
            round_up = *p >= '5';
    }
    // Scales short fractions up: "5" is 500 ms, and an empty range is 0.
    for (int i = digits; i < 3; ++i)
        value *= 10;
    // "9996" gives 1000, which parse_iso_time adds to the seconds, so that it carries over.
    ms = value + (round_up ? 1 : 0);
    return true;
}

bool digits_at(const char *p, const char *end, int n, int &value) {
    if (end - p < n)
        return false;
    value = 0;
    for (int i = 0; i < n; ++i) {
        if (p[i] < '0' || p[i] > '9')
            return false;
        value = value * 10 + (p[i] - '0');
    }
    return true;
}

bool parse_iso_time(const char *p, const char *end, std::int64_t &time_ms) {
    trim(p, end);
    int year, month, day, hour, minute, second;
    // The length test must come first, since the separators are read by index without a check of
    // their own.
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
        if (p == fraction || !fraction_ms(fraction, p, ms))
            return false;
    }
    std::int32_t zone_s = 0;
    // Z counts only as the last character; with no zone at all zone_s stays 0.
    if (p != end && !(*p == 'Z' && p + 1 == end) && !parse_utc_offset(p, end, zone_s))
        return false;
    const std::int64_t seconds =
        days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - zone_s;
    time_ms = seconds * 1000 + ms;
    return true;
}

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
        for (int i = 3; frac[i] == '0'; --i)
            frac[i] = '\0';
    }
    return frac;
}

static std::uint64_t magnitude(std::int64_t ms) {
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
    const std::uint64_t days = seconds / 86400, rest = seconds % 86400;
    char day_part[40] = "";
    // Left empty below a day, so that the text starts with the hours.
    if (days > 0)
        std::snprintf(day_part, sizeof day_part, "%" PRIu64 " day%s, ", days, days == 1 ? "" : "s");
    std::snprintf(text, sizeof text, "%s%u:%02u:%02u%s", day_part,
                  static_cast<unsigned>(rest / 3600), static_cast<unsigned>(rest / 60 % 60),
                  static_cast<unsigned>(rest % 60), frac.c_str());
    return text;
}
