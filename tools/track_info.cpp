// Reads track files as the tool does and prints what they hold: each file's line, then the
// merged points, segments and time span. For measuring the readers alone.
//
// usage: track_info FILE...
#include <cstdio>

#include "time/time_texts.h"
#include "track/track.h"

int main(int argc, char **argv) {
    track t;
    for (int i = 1; i < argc; ++i) {
        track_report report;
        if (const std::string reason = read_track(argv[i], t, report); !reason.empty()) {
            std::printf("%s\n", track_error_line(argv[i], reason).c_str());
            return 1;
        }
        std::printf("%s\n", track_report_line(report).c_str());
    }
    finish_track(t);
    std::printf("%zu points in %zu segment%s", t.points.size(), t.segment_labels.size(),
                t.segment_labels.size() == 1 ? "" : "s");
    if (!t.dateless.empty())
        std::printf(", %zu without dates", t.dateless.size());
    if (!t.points.empty())
        std::printf(", %s to %s", utc_text(t.points.front().time_ms).c_str(),
                    utc_text(t.points.back().time_ms).c_str());
    std::printf("\n");
    return 0;
}
