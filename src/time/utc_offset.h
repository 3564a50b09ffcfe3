// An offset from UTC as EXIF, ISO 8601 and --timezone write it.
#pragma once

#include <cstdint>

// "+HH:MM", "+HHMM", "+HH" or "+H" (or with "-"), hours 0 to 23 and minutes 0 to 59, and
// nothing else from p to end, into seconds east of UTC; false for anything else.
[[nodiscard]] bool parse_utc_offset(const char *p, const char *end, std::int32_t &seconds);
