// Calendar arithmetic on times as milliseconds since 1970-01-01 UTC, and the digits of
// dates and times as texts write them.
#pragma once

#include <cstdint>

// A UTC time split into its calendar fields.
struct utc_fields {
    int year = 1970, month = 1, day = 1;
    int hour = 0, minute = 0, second = 0, millisecond = 0;
};

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar, and back.
[[nodiscard]] std::int64_t days_from_civil(int year, int month, int day);
[[nodiscard]] utc_fields fields_of(std::int64_t time_ms);
[[nodiscard]] int days_in_month(int year, int month);

// Milliseconds of a fraction of a second written as digits (".250" without its point):
// rounded to the nearest millisecond, half up. False for anything but digits.
[[nodiscard]] bool fraction_ms(const char *p, const char *end, std::int64_t &ms);

// n digits at p as a number; false when any is no digit or p + n passes end.
[[nodiscard]] bool digits_at(const char *p, const char *end, int n, int &value);
