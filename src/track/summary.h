// The summary of a run by time: how many photos were matched each way, and how many skipped.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "match.h"

// The counts of a run, for its summary.
struct match_counts {
    int exact = 0, interpolated = 0, nearest = 0;
    int no_point = 0;                     // skipped: no track point within --max-gap
    int no_time = 0;                      // skipped: no date and time in the EXIF data
    int skipped_after_match = 0;          // matched, but skipped when its output was written
    std::int64_t farthest_nearest_ms = 0; // of the nearest points taken, the farthest away
};
void count_match(match_counts &counts, const match_result &m);
// "Matched 12 photos by time: 3 exact, 8 interpolated, 1 nearest point, up to 0:22:07
// away." (those whose
// position was written) and, where some were, "Skipped 3 photos by time: 2 with no track
// point within 1800 s, 1 with no date and time." and "Skipped 2 photos after their match:
// their lines say why."
[[nodiscard]] std::vector<std::string> summary_lines(const match_counts &counts,
                                                     const match_settings &settings);
