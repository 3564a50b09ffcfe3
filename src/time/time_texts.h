// Times and lengths of time as a user reads them: "2024-06-01 10:00:07.250 UTC", "40 s",
// "3:00:05".
#pragma once

#include <cstdint>
#include <string>

// The milliseconds of a time as a fraction of a second, ".25", or "" for none.
[[nodiscard]] std::string fraction_text(std::uint64_t ms);

// "2024-06-01 10:00:07.250 UTC".
[[nodiscard]] std::string utc_text(std::int64_t time_ms);

// A length of time in seconds: "1800 s", "2.5 s".
[[nodiscard]] std::string seconds_text(std::int64_t ms);
// A length of time: "40 s" or "2.5 s" below a minute, else "3:00:05", "1 day, 2:00:00";
// milliseconds are shown where there are any.
[[nodiscard]] std::string duration_text(std::int64_t ms);
