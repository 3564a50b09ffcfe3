// The summary of a run by time.
#include "summary.h"

#include <algorithm>

#include "match_text.h"
#include "text/text.h"
#include "time/time_texts.h"

// Tallies match results by kind and turns the tallies into the summary's sentences. count_match
// takes one result at a time and leaves no_time and skipped_after_match alone; summary_lines only
// reads the counts, so it belongs after the last count_match.
void count_match(match_counts &counts, const match_result &m) {
    switch (m.kind) {
    case match_kind::exact:
        ++counts.exact;
        break;
    case match_kind::interpolated:
        ++counts.interpolated;
        break;
    case match_kind::nearest:
        ++counts.nearest;
        // Distances are compared without their sign, since a point before the photo has a negative
        // span_ms: -40000 after a farthest of 30000 gives 40000.
        counts.farthest_nearest_ms =
            std::max(counts.farthest_nearest_ms, m.span_ms < 0 ? -m.span_ms : m.span_ms);
        break;
    case match_kind::none:
        ++counts.no_point;
        break;
    }
}

std::vector<std::string> summary_lines(const match_counts &c, const match_settings &settings) {
    std::vector<std::string> lines;
    const int matched = c.exact + c.interpolated + c.nearest;
    lines.push_back("Matched " + photos_text(matched) + " by time: " + std::to_string(c.exact) +
                    " exact, " + std::to_string(c.interpolated) + " interpolated, " +
                    std::to_string(c.nearest) + " nearest point" +
                    (c.nearest > 0 ? ", up to " + duration_text(c.farthest_nearest_ms) + " away"
                                   : std::string()) +
                    ".");
    if (c.skipped_after_match > 0)
        lines.push_back("Skipped " + photos_text(c.skipped_after_match) +
                        " after their match: their lines say why.");
    // Past this return at least one of the two counts is above 0, so the sentence begun below
    // never ends at its colon.
    if (c.no_point + c.no_time == 0)
        return lines;
    std::string skipped = "Skipped " + photos_text(c.no_point + c.no_time) + " by time: ";
    // The comma is added only when both parts follow each other; with one count at 0 the other
    // part stands alone.
    if (c.no_point > 0)
        skipped += std::to_string(c.no_point) + " with no track point within " +
                   gap_text(settings) + (c.no_time > 0 ? ", " : "");
    if (c.no_time > 0)
        skipped += std::to_string(c.no_time) + " with no date and time";
    lines.push_back(skipped + ".");
    return lines;
}
