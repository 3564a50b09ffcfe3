// The lines of a photo's match.
#include "match_text.h"

#include "time/time_texts.h"

// Puts a match_result into the words a run prints. match_line sets the photo's time before
// match_words, and no_match_reason names the limit through gap_text, so the text shows the same
// nearest_limit_ms the settings give.
std::string match_words(const match_result &m) {
    switch (m.kind) {
    case match_kind::exact:
        return "exact point";
    case match_kind::interpolated:
        return "interpolated between points " + seconds_text(m.span_ms) + " apart";
    // The sign of span_ms picks the word: -40000 is a point before the photo, 40000 one after it.
    case match_kind::nearest:
        return "nearest point, " + seconds_text(m.span_ms) + (m.span_ms < 0 ? " before" : " after");
    case match_kind::none:
        break;
    }
    return "no track point";
}

std::string match_line(std::int64_t time_ms, const match_result &m) {
    return "  " + utc_text(time_ms) + ", " + match_words(m);
}

std::string gap_text(const match_settings &settings) {
    return seconds_text(nearest_limit_ms(settings));
}

std::string no_match_reason(std::int64_t time_ms, const match_result &m,
                            const match_settings &settings) {
    std::string reason = "no track point within " + gap_text(settings) + " of " + utc_text(time_ms);
    // Without a nearest point span_ms keeps its default 0, which would print as a distance.
    if (m.has_nearest)
        reason +=
            "; the nearest is " + duration_text(m.span_ms) + (m.span_ms < 0 ? " before" : " after");
    return reason;
}
