// Fuzzes the track readers (GPX and KML through expat, NMEA) on arbitrary bytes: read whole
// and again in small pieces, the two must agree; every point kept is in range and in a
// segment, the merge leaves times strictly rising, and a match stays on the globe.
#include <cstdint>
#include <cstring>

#include "fuzz_support.h"
#include "track/match.h"
#include "track/track.h"

namespace {

bool same_points(const track &a, const track &b) {
    if (a.points.size() != b.points.size() || a.segment_labels != b.segment_labels)
        return false;
    for (std::size_t i = 0; i < a.points.size(); ++i)
        if (std::memcmp(&a.points[i], &b.points[i], sizeof a.points[i]) != 0)
            return false;
    return true;
}

void check_points(const track &t) {
    for (const track_point &p : t.points) {
        FUZZ_CHECK(p.lat >= -900000000 && p.lat <= 900000000);
        FUZZ_CHECK(p.lon >= -1800000000 && p.lon <= 1800000000);
        FUZZ_CHECK(p.altitude_mm == no_altitude ||
                   (p.altitude_mm >= -100000000 && p.altitude_mm <= 100000000));
        FUZZ_CHECK(p.segment < t.segment_labels.size());
    }
}

void check_matches(const track &t) {
    for (std::size_t i = 1; i < t.points.size(); ++i)
        FUZZ_CHECK(t.points[i - 1].time_ms < t.points[i].time_ms);
    const std::int64_t first = t.points.front().time_ms, last = t.points.back().time_ms;
    for (std::int64_t time : {first - 1, first, first / 2 + last / 2, last + 1000}) {
        const match_result m = match_time(t, time, {1800000, true});
        FUZZ_CHECK(m.position.lat >= -900000000 && m.position.lat <= 900000000);
        FUZZ_CHECK(m.position.lon >= -1800000000 && m.position.lon <= 1800000000);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    track whole, pieces;
    track_report whole_report, pieces_report;
    const std::string reason = read_track_bytes(data, size, "fuzz", whole, whole_report);
    const std::size_t piece = 1 + (size > 0 ? data[0] % 61 : 0);
    const std::string pieces_reason =
        read_track_bytes(data, size, "fuzz", pieces, pieces_report, piece);
    // A first piece too short to tell the format is the one difference allowed; of a file
    // that is no well-formed XML, expat may name another fault first when it comes in
    // pieces ("junk after document element" for "not well-formed"), but both refuse it.
    const std::string unknown = "not a GPX, NMEA or KML file";
    if (reason.empty() && pieces_reason.empty()) {
        FUZZ_CHECK(same_points(whole, pieces));
        FUZZ_CHECK(whole_report.dropped == pieces_report.dropped);
    } else {
        FUZZ_CHECK((!reason.empty() && !pieces_reason.empty()) || reason == unknown ||
                   pieces_reason == unknown);
    }
    if (!reason.empty()) {
        FUZZ_CHECK(whole.points.empty() && whole.segment_labels.empty());
        return 0;
    }
    FUZZ_CHECK(whole_report.points == whole.points.size() && !whole.points.empty());
    check_points(whole);
    finish_track(whole);
    check_points(whole);
    check_matches(whole);
    return 0;
}
