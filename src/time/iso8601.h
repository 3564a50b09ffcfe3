// ISO 8601 times, as GPX, KML and the location histories write them.
#pragma once

#include <cstdint>

// An ISO 8601 time as GPX and KML write it: YYYY-MM-DDTHH:MM:SS, any fraction of a second,
// then Z, +HH:MM, -HH:MM, +HHMM or +HH, or nothing (UTC); blanks around it are allowed.
[[nodiscard]] bool parse_iso_time(const char *p, const char *end, std::int64_t &time_ms);
