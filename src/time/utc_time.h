// Times as milliseconds since 1970-01-01 UTC: calendar arithmetic, the ISO 8601 times of
// tracks, and the text a user reads ("2024-06-01 10:00:07.250 UTC").
#pragma once

#include <cstdint>
#include <string>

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

// The milliseconds of a time as a fraction of a second, ".25", or "" for none.
[[nodiscard]] std::string fraction_text(std::uint64_t ms);

// An ISO 8601 time as GPX and KML write it: YYYY-MM-DDTHH:MM:SS, any fraction of a second,
// then Z, +HH:MM, -HH:MM, +HHMM or +HH, or nothing (UTC); blanks around it are allowed.
[[nodiscard]] bool parse_iso_time(const char *p, const char *end, std::int64_t &time_ms);

// "2024-06-01 10:00:07.250 UTC".
[[nodiscard]] std::string utc_text(std::int64_t time_ms);

// A length of time in seconds: "1800 s", "2.5 s".
[[nodiscard]] std::string seconds_text(std::int64_t ms);
// A length of time: "40 s" or "2.5 s" below a minute, else "3:00:05", "1 day, 2:00:00";
// milliseconds are shown where there are any.
[[nodiscard]] std::string duration_text(std::int64_t ms);
