// Decimal numbers as scaled integers, parsed by hand (no strtod, no locale): degrees in
// ten-millionths, metres in millimetres, seconds in milliseconds.
#pragma once

#include <cstdint>

// What a decimal text [p, end) holds: [+-]DIGITS[.DIGITS] (or [+-].DIGITS), at most
// 18 - decimals digits before the point (decimals at most 9), as value * 10^decimals. Digits past
// the given decimals round the value half away from zero, and set rounded. False for anything else,
// blanks too.
struct scaled_value {
    std::int64_t value = 0;
    bool rounded = false;
};
[[nodiscard]] bool parse_scaled(const char *p, const char *end, int decimals, scaled_value &out);
