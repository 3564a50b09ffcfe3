// Calendar arithmetic on UTC milliseconds, after Howard Hinnant's days_from_civil.
#include "calendar.h"

// Converts between dates and day or millisecond counts, and reads the digits of time texts.
// days_from_civil and fields_of are inverses built on years that start in March and eras of 400
// years; the digit readers keep no state and report bad input by returning false.
std::int64_t days_from_civil(int year, int month, int day) {
    const std::int64_t y = year - (month <= 2 ? 1 : 0);
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t mp = (month + 9) % 12;
    // Days since 1 March. For 1970-01-01, mp is 10 and doy 306, doe is 135080 in era 4, and the
    // result is 0.
    const std::int64_t doy = (153 * mp + 2) / 5 + day - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// Rounds down where / truncates, so -1 ms falls on day -1.
static std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

utc_fields fields_of(std::int64_t time_ms) {
    const std::int64_t days = floor_div(time_ms, 86400000);
    // From 0 to 86399999 thanks to the floor, so no clock field is negative.
    std::int64_t rest = time_ms - days * 86400000;
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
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

// month must be 1 to 12, as it indexes the table unchecked.
int days_in_month(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

// "5" gives 500, and no digits give 0. "9996" rounds up to 1000, so a caller must add the result
// rather than put it in a three-digit field.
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
    for (int i = digits; i < 3; ++i)
        value *= 10;
    ms = value + (round_up ? 1 : 0);
    return true;
}

// Takes no sign or blanks. value may hold a partial number when a later character fails.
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
