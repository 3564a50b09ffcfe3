// Fuzzes the track readers (GPX, TCX and KML through expat, NMEA, IGC, CSV) on arbitrary
// bytes: read whole and again in small pieces, the two must agree; a GPX file read in
// ranges must give exactly what the whole read gives; every point kept is in
// range and in a segment, with extras in range, the merge leaves times strictly rising, and
// a match stays on the globe with a speed, course and DOP in range.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "track/match.h"
#include "track/match_text.h"
#include "track/summary.h"
#include "track/track.h"
#include "track/track_file.h"

namespace {

template <class T> bool same_bytes(const std::vector<T> &a, const std::vector<T> &b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof a[0]) == 0);
}

bool same_points(const track &a, const track &b) {
    return a.segment_labels == b.segment_labels && same_bytes(a.points, b.points) &&
           same_bytes(a.dateless, b.dateless) && same_bytes(a.extras, b.extras);
}

void check_points(const track &t, const std::vector<track_point> &points) {
    for (const track_point &p : points) {
        FUZZ_CHECK(p.lat >= -900000000 && p.lat <= 900000000);
        FUZZ_CHECK(p.lon >= -1800000000 && p.lon <= 1800000000);
        FUZZ_CHECK(p.altitude_mm == no_altitude ||
                   (p.altitude_mm >= -100000000 && p.altitude_mm <= 100000000));
        FUZZ_CHECK(!(p.segment_or_extras & extras_bit) ||
                   (p.segment_or_extras & ~extras_bit) < t.extras.size());
        FUZZ_CHECK(segment_of(t, p) < t.segment_labels.size());
        if (const point_extras *x = extras_of(t, p)) {
            FUZZ_CHECK(x->speed_mm_s >= -1 && x->speed_mm_s <= 1000000000);
            FUZZ_CHECK(x->course_cdeg >= -1 && x->course_cdeg < 36000);
            FUZZ_CHECK(x->hdop_c >= -1 && x->hdop_c <= 100000000);
            FUZZ_CHECK(x->speed_mm_s >= 0 || x->course_cdeg >= 0 || x->hdop_c >= 0);
        }
    }
}

void check_points(const track &t) {
    check_points(t, t.points);
    check_points(t, t.dateless);
}

void check_match(const match_result &m) {
    FUZZ_CHECK(m.position.lat >= -900000000 && m.position.lat <= 900000000);
    FUZZ_CHECK(m.position.lon >= -1800000000 && m.position.lon <= 1800000000);
    FUZZ_CHECK(!m.speed_mm_s || (*m.speed_mm_s >= 0 && *m.speed_mm_s <= 1000000000));
    FUZZ_CHECK(!m.course_cdeg || (*m.course_cdeg >= 0 && *m.course_cdeg < 36000));
    FUZZ_CHECK(!m.dop_c || (*m.dop_c >= 0 && *m.dop_c <= 100000000));
}

void check_matches(const track &t, const std::vector<track_point> &points, std::int64_t day_start) {
    for (std::size_t i = 1; i < points.size(); ++i)
        FUZZ_CHECK(points[i - 1].time_ms < points[i].time_ms);
    if (points.empty())
        return;
    const std::int64_t first = points.front().time_ms, last = points.back().time_ms;
    for (std::int64_t time : {first - 1, first, first / 2 + last / 2, last + 1000})
        check_match(match_time(t, day_start + time, {1800000, true}));
}

void check_matches(const track &t) {
    check_matches(t, t.points, 0);
    // The dateless points placed on a day of 2024.
    check_matches(t, t.dateless, 1717200000000);
}

// The filter leaves out what it counts, and nothing else.
void check_filter(const std::uint8_t *data, std::size_t size, const track_report &whole) {
    track filtered;
    track_report report;
    const track_filter filter{size > 1 ? data[1] * 4 : 100, size > 2 ? data[2] % 16 : 4};
    const std::string reason = read_track_bytes(data, size, "fuzz", filtered, report, 0, filter);
    const std::size_t left_out = report.left_out_dop + report.left_out_satellites;
    FUZZ_CHECK(report.points + left_out == whole.points);
    FUZZ_CHECK(reason.empty() == (report.points > 0));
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
    const std::string unknown = unknown_track_format;
    if (reason.empty() && pieces_reason.empty()) {
        FUZZ_CHECK(same_points(whole, pieces));
        FUZZ_CHECK(whole_report.dropped == pieces_report.dropped);
    } else {
        FUZZ_CHECK((!reason.empty() && !pieces_reason.empty()) || reason == unknown ||
                   pieces_reason == unknown);
    }
    track ranged;
    track_report ranged_report;
    const std::size_t ranges = 2 + (size > 0 ? data[size - 1] % 15 : 0);
    const std::string ranged_reason =
        read_track_bytes(data, size, "fuzz", ranged, ranged_report, 0, {}, ranges);
    FUZZ_CHECK(ranged_reason == reason);
    FUZZ_CHECK(same_points(whole, ranged));
    FUZZ_CHECK(whole_report.points == ranged_report.points &&
               whole_report.dropped == ranged_report.dropped &&
               whole_report.waypoints_left_out == ranged_report.waypoints_left_out);
    if (!reason.empty()) {
        FUZZ_CHECK(whole.points.empty() && whole.dateless.empty() && whole.segment_labels.empty() &&
                   whole.extras.empty());
        return 0;
    }
    FUZZ_CHECK(whole_report.points == whole.points.size() + whole.dateless.size() &&
               whole_report.points > 0);
    check_filter(data, size, whole_report);
    check_points(whole);
    finish_track(whole);
    check_points(whole);
    check_matches(whole);
    return 0;
}
