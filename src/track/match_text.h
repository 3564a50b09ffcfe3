// The lines a run prints of a photo's match: its time and how it was matched, or why
// there was no point to match.
#pragma once

#include <cstdint>
#include <string>

#include "match.h"

// The photo's second line: "  2024-06-01 10:00:07.250 UTC, interpolated between points 5 s
// apart", "..., exact point", "..., nearest point, 40 s before" (lengths within
// --max-extrapolation or --max-gap in seconds, as it is given).
[[nodiscard]] std::string match_line(std::int64_t time_ms, const match_result &m);
// The same without the time: "interpolated between points 5 s apart".
[[nodiscard]] std::string match_words(const match_result &m);
// Why a photo was skipped: "no track point within 1800 s of 2024-06-01 10:00:07.250 UTC;
// the nearest is 2:00:05 before" (a day and more: "2 days, 2:00:05").
[[nodiscard]] std::string no_match_reason(std::int64_t time_ms, const match_result &m,
                                          const match_settings &settings);

// --max-extrapolation (or --max-gap) as the lines name it: "1800 s".
[[nodiscard]] std::string gap_text(const match_settings &settings);
