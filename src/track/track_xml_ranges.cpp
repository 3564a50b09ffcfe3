// A GPX file of a long track holds little but trkpt elements in one trkseg. Its bytes are
// cut into ranges, each starting at a "<trkpt", and each range is parsed as a document of
// its own: the file's head (everything before the first trkpt), the range, and the end
// tags of the elements the head leaves open. A range whose parse fails, or that did more
// than add points to the open segment (it closed it, or ended inside a comment or a tag,
// which the end tags then cannot close), makes the whole file be read as one instead.
// So the ranges give what a whole read gives, and they are read on several cores.
#include "track_xml_ranges.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "track_xml.h"

namespace {

// The head is read again before every range: it must be small beside a range.
constexpr std::size_t head_at_most = std::size_t(64) << 10;
// How far past the place a range should start its first trkpt is looked for.
constexpr std::size_t search_at_most = std::size_t(1) << 20;
constexpr std::size_t search_window = std::size_t(64) << 10;
// What the ranges' XML parsers may grow by in all (see read_gpx_range): a GPX file's few
// dozen names take a few kilobytes in each range.
constexpr std::size_t xml_names_at_most = std::size_t(8) << 20;

// The offset of the first point's start (its name followed by what ends a name) at or
// after from, within search_at_most; 0 for none.
std::size_t point_start_after(const track_source &source, const gpx_head &head, std::size_t from) {
    const std::string &start = head.point_start;
    std::unique_ptr<char[]> window(new char[search_window]);
    for (std::size_t at = from; at < from + search_at_most;) {
        track_source s = source;
        s.offset = at;
        s.end = at + search_window;
        const long n = next_piece(s, window.get(), search_window);
        if (n <= 0)
            return 0;
        const char *p = window.get(), *end = p + n;
        for (const char *q = p;
             (q = static_cast<const char *>(
                  memmem(q, static_cast<std::size_t>(end - q), start.data(), start.size())));
             ++q)
            if (q + start.size() < end && ends_tag_name(q[start.size()]))
                return at + static_cast<std::size_t>(q - p);
        if (static_cast<std::size_t>(n) < search_window)
            return 0;
        at += search_window - start.size();
    }
    return 0;
}

struct range_read {
    std::size_t from = 0, to = 0;
    track points;
    track_report report;
    std::vector<held_waypoint> waypoints;
    std::size_t track_points = 0;
    std::int64_t continuing = -1; // the segment it continues, where a point made it
    std::size_t grown = 0;        // what its XML parser came to hold beyond a range's own
    bool ok = false;
};

void read_range(const track_source &source, const char *piece, const gpx_head &head,
                range_read &range, bool first, bool last, const track_file &whole) {
    try {
        range.report.path = whole.report.path;
        // Room for the most points the range can hold (32 bytes a point at least): pages not
        // touched cost nothing, and the points are never copied to grow.
        range.points.points.reserve((range.to - range.from) / 32 + 1);
        track_file file{range.points, range.report, whole.filter};
        track_source s = source;
        s.offset = range.from;
        s.end = last ? source.end : range.to;
        bool plain = false;
        const std::string why =
            read_gpx_range(piece, head, s, first, last, file, plain, range.grown);
        range.ok = why.empty() && plain;
        range.continuing = file.continuing;
        range.waypoints = std::move(file.waypoints);
        range.track_points = file.track_points;
    } catch (const std::exception &) { // out of memory: the whole read tells it
        range.ok = false;
    }
}

// The ranges' points appended to the file's, their segments renumbered: each range's
// continuing segment is the one open at the head, made where its first point is.
void merge(std::vector<range_read> &ranges, track_file &file) {
    track &into = file.into;
    std::size_t total = 0;
    for (const range_read &r : ranges)
        total += r.points.points.size();
    into.points.reserve(into.points.size() + total);
    std::int64_t continuing = -1;
    for (range_read &r : ranges) {
        std::vector<std::int64_t> map(r.points.segment_labels.size(), -1);
        const auto mapped = [&](std::uint32_t segment) {
            const auto s = static_cast<std::int64_t>(segment);
            if (map[segment] >= 0)
                return static_cast<std::uint32_t>(map[segment]);
            if (s == r.continuing && continuing >= 0) {
                map[segment] = continuing;
            } else {
                into.segment_labels.push_back(r.points.segment_labels[segment]);
                map[segment] = static_cast<std::int64_t>(into.segment_labels.size() - 1);
                if (s == r.continuing)
                    continuing = map[segment];
            }
            return static_cast<std::uint32_t>(map[segment]);
        };
        for (track_point p : r.points.points) {
            if (p.segment_or_extras & extras_bit) {
                point_extras x = r.points.extras[p.segment_or_extras & ~extras_bit];
                x.segment = mapped(x.segment);
                // As add_point keeps them: none past the index's room.
                if (into.extras.size() >= extras_bit) {
                    p.segment_or_extras = x.segment;
                } else {
                    into.extras.push_back(x);
                    p.segment_or_extras =
                        extras_bit | static_cast<std::uint32_t>(into.extras.size() - 1);
                }
            } else {
                p.segment_or_extras = mapped(p.segment_or_extras);
            }
            into.points.push_back(p);
        }
        r.points = track{};
        file.report.points += r.report.points;
        file.report.dropped += r.report.dropped;
        file.report.left_out_dop += r.report.left_out_dop;
        file.report.left_out_satellites += r.report.left_out_satellites;
        file.track_points += r.track_points;
        file.waypoints.insert(file.waypoints.end(), r.waypoints.begin(), r.waypoints.end());
    }
    file.segment_open = false;
}

} // namespace

bool read_xml_ranges(const track_source &source, const char *piece, std::size_t n, track_file &file,
                     std::size_t ranges, unsigned threads) {
    if (ranges < 2 || source.size < 2 || n < 2 || file.dateless)
        return false;
    // UTF-16 (the reader takes it) has no "<trkpt" in its bytes: it is read whole.
    if ((piece[0] == '\xFE' && piece[1] == '\xFF') || (piece[0] == '\xFF' && piece[1] == '\xFE'))
        return false;
    gpx_head head;
    if (!find_gpx_head(piece, std::min(n, head_at_most), file.filter, head))
        return false;
    if (head.length >= source.size || std::memchr(piece, '\0', head.length))
        return false;
    std::vector<range_read> reads(1);
    reads[0].from = head.length;
    const std::size_t body = source.size - head.length;
    for (std::size_t k = 1; k < ranges; ++k) {
        const std::size_t at = point_start_after(source, head, head.length + body / ranges * k);
        if (at > reads.back().from) {
            reads.back().to = at;
            reads.emplace_back();
            reads.back().from = at;
        }
    }
    if (reads.size() < 2)
        return false;
    reads.back().to = source.size;
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t k; (k = next++) < reads.size();)
            read_range(source, piece, head, reads[k], k == 0, k + 1 == reads.size(), file);
    };
    std::vector<std::thread> workers;
    for (unsigned t = 1; t < threads && t < reads.size(); ++t) {
        try {
            workers.emplace_back(work);
        } catch (const std::exception &) { // no thread, or no memory for one
            break;                         // the ranges left are read by the threads there are
        }
    }
    work();
    for (std::thread &t : workers)
        t.join();
    // A whole read gathers the names of all ranges in one parser: where the ranges' parsers
    // grew by more than a quarter of its budget in all (a file of unusually many names),
    // that read is the one that tells whether the file fits.
    std::size_t grown = 0;
    for (const range_read &r : reads) {
        if (!r.ok)
            return false;
        grown += r.grown;
    }
    if (grown > xml_names_at_most)
        return false;
    merge(reads, file);
    return true;
}
