// Opening a track file, telling its format by its first bytes, the points and segments of
// one file, and the merge of all points into one array sorted by time.
#include "track.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/files.h"
#include "text/text.h"
#include "track_readers.h"
#include "track_xml_ranges.h"

static_assert(sizeof(track_point) == 24, "a track point takes 24 bytes");

namespace {

// Room reserved ahead for a file's points: GPX, KML and NMEA take at least 32 bytes a
// point. Pages not touched cost no memory; the bound keeps the reservation modest.
constexpr std::size_t bytes_per_point_at_least = 32;
constexpr std::size_t reserve_at_most = std::size_t(4) << 20;
// A GPX file is read in ranges of at least this much, one a thread.
constexpr std::size_t range_at_least = std::size_t(2) << 20;
constexpr std::size_t ranges_at_most = 64;

// How a GPX file may be read in ranges: how many, on how many threads (0 ranges: whole).
struct range_plan {
    std::size_t ranges = 0;
    unsigned threads = 1;
};
} // namespace

// XML: a "<" first, after a UTF-8 byte order mark and blanks, or a UTF-16 byte order mark.
static bool looks_like_xml(const char *p, std::size_t n) {
    if (n >= 2 && ((p[0] == '\xFE' && p[1] == '\xFF') || (p[0] == '\xFF' && p[1] == '\xFE')))
        return true;
    std::size_t i = n >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
    while (i < n && (p[i] == ' ' || p[i] == '\t' || p[i] == '\r' || p[i] == '\n'))
        ++i;
    return i < n && p[i] == '<';
}

enum class text_format { unknown, csv, nmea, igc };

// A text format by the first piece's lines: the first that is an NMEA sentence or an IGC
// date header by its first bytes, or a whole first line that is a CSV header. So the first
// bytes of a file tell the same format as more of it, or none.
static text_format text_format_of(const char *p, std::size_t n) {
    const char *end = p + n;
    for (const char *line = p; line < end;) {
        const char *lf = static_cast<const char *>(
            std::memchr(line, '\n', static_cast<std::size_t>(end - line)));
        const auto length = static_cast<std::size_t>((lf ? lf : end) - line);
        if (is_nmea_line(line, length))
            return text_format::nmea;
        if (is_igc_line(line, length))
            return text_format::igc;
        if (line == p && lf && is_csv_header(line, without_line_end(line, length + 1)))
            return text_format::csv;
        if (!lf)
            break;
        line = lf + 1;
    }
    return text_format::unknown;
}

// The reader of the format the first piece shows.
static std::string read_format(track_source &source, char *buffer, long first, track_file &file,
                               const range_plan &plan) {
    if (first < 0)
        return std::strerror(errno);
    const auto n = static_cast<std::size_t>(first);
    if (looks_like_fit(buffer, n))
        return read_fit_track(source, buffer, first, file);
    if (looks_like_json(buffer, n))
        return read_json_track(source, buffer, first, file);
    if (looks_like_xml(buffer, n)) {
        if (read_xml_ranges(source, buffer, n, file, plan.ranges, plan.threads))
            return "";
        return read_xml_track(source, buffer, first, file);
    }
    switch (text_format_of(buffer, n)) {
    case text_format::csv:
        return read_csv_track(source, buffer, first, file);
    case text_format::nmea:
        return read_nmea_track(source, buffer, first, file);
    case text_format::igc:
        return read_igc_track(source, buffer, first, file);
    case text_format::unknown:
        break;
    }
    return unknown_track_format;
}

// "2 dropped: no time, or a time or position that does not parse; 3 left out by
// --max-dop", or "" when none were.
static std::string not_kept_text(const track_report &report) {
    std::string text;
    if (report.dropped > 0)
        text = std::to_string(report.dropped) +
               " dropped: no time, or a time or position that does not parse";
    if (report.left_out_dop > 0)
        text += (text.empty() ? "" : "; ") + std::to_string(report.left_out_dop) +
                " left out by --max-dop";
    if (report.left_out_satellites > 0)
        text += (text.empty()              ? ""
                 : report.left_out_dop > 0 ? ", "
                                           : "; ") +
                std::to_string(report.left_out_satellites) +
                (report.left_out_dop > 0 ? " by" : " left out by") + " --min-satellites";
    return text;
}

// The first piece, of at least format_bytes where the file has them, so that small pieces
// of bytes in memory tell the format as one piece does.
static long first_piece(track_source &source, char *buffer) {
    constexpr long format_bytes = 16;
    long first = 0;
    for (long n = 1; n > 0 && first < format_bytes; first += n) {
        n = next_piece(source, buffer + first, source.room - static_cast<std::size_t>(first));
        if (n < 0)
            return n;
    }
    return first;
}

// Reads the file's points into into; on a failure into is left as it was.
static std::string read_source(track_source &source, track &into, track_report &report,
                               const track_filter &filter, const range_plan &plan) {
    const std::size_t points_before = into.points.size(), dateless_before = into.dateless.size();
    const std::size_t segments_before = into.segment_labels.size();
    const std::size_t extras_before = into.extras.size();
    if (source.size > 0)
        into.points.reserve(points_before +
                            std::min(source.size / bytes_per_point_at_least, reserve_at_most));
    // Bytes in memory need no more room than they take; fuzzing runs many small ones.
    source.room = source.fd < 0 ? std::min(piece_size, source.size + 1) : piece_size;
    std::unique_ptr<char[]> buffer(new char[source.room]);
    const long first = first_piece(source, buffer.get());
    track_file file{into, report, filter};
    std::string reason = read_format(source, buffer.get(), first, file, plan);
    if (reason.empty())
        finish_waypoints(file);
    report.dateless = file.dateless;
    if (reason.empty() && report.points == 0) {
        const std::string not_kept = not_kept_text(report);
        reason = "no point with a time" + (not_kept.empty() ? "" : " (" + not_kept + ")");
    }
    if (!reason.empty()) {
        into.points.resize(points_before);
        into.dateless.resize(dateless_before);
        into.segment_labels.resize(segments_before);
        into.extras.resize(extras_before);
        report.points = 0;
    }
    return reason;
}

std::string read_track(const std::string &path, track &into, track_report &report,
                       const track_filter &filter, unsigned threads) {
    report = {};
    report.path = path;
    // O_NONBLOCK: the open of a FIFO without a writer returns at once instead of waiting.
    unique_fd fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.fd < 0)
        return std::strerror(errno);
    struct stat st;
    if (fstat(fd.fd, &st) != 0)
        return std::strerror(errno);
    if (!S_ISREG(st.st_mode))
        return "not a regular file";
    // Reads of a regular file do not heed O_NONBLOCK, but clear it all the same.
    fcntl(fd.fd, F_SETFL, fcntl(fd.fd, F_GETFL) & ~O_NONBLOCK);
    track_source source;
    source.fd = fd.fd;
    source.size = static_cast<std::size_t>(st.st_size);
    range_plan plan;
    plan.threads = std::min(threads, std::max(1u, std::thread::hardware_concurrency()));
    if (plan.threads > 1)
        plan.ranges =
            std::min<std::size_t>({plan.threads, source.size / range_at_least, ranges_at_most});
    return read_source(source, into, report, filter, plan);
}

std::string read_track_bytes(const unsigned char *data, std::size_t size, const std::string &label,
                             track &into, track_report &report, std::size_t piece_bytes,
                             const track_filter &filter, std::size_t ranges) {
    report = {};
    report.path = label;
    track_source source;
    source.data = data;
    source.size = size;
    source.piece_limit = piece_bytes;
    range_plan plan;
    plan.ranges = std::min(ranges, ranges_at_most);
    return read_source(source, into, report, filter, plan);
}

static bool earlier(const track_point &a, const track_point &b) { return a.time_ms < b.time_ms; }

// Sorts nearly ordered points in place, stably and without a buffer (which std::stable_sort
// takes, half the points' size): each point out of order moves back behind the last of its
// time or earlier. False, the points sorted in part, once the points moved pass budget.
static bool sort_in_place(std::vector<track_point> &p, std::size_t budget) {
    std::size_t moved = 0;
    for (auto i = p.begin() + (p.empty() ? 0 : 1); i < p.end(); ++i) {
        if (!earlier(*i, i[-1]))
            continue;
        const auto place = std::upper_bound(p.begin(), i, *i, earlier);
        moved += static_cast<std::size_t>(i - place);
        if (moved > budget)
            return false;
        std::rotate(place, i, i + 1);
    }
    return true;
}

static void finish_points(std::vector<track_point> &p) {
    constexpr std::size_t moves_per_point = 8;
    if (std::adjacent_find(p.begin(), p.end(),
                           [](auto &a, auto &b) { return a.time_ms <= b.time_ms; }) == p.end()) {
        std::reverse(p.begin(), p.end()); // newest first, no two of a time: reversed is stable
    } else if (!sort_in_place(p, moves_per_point * p.size())) {
        std::stable_sort(p.begin(), p.end(), earlier);
    }
    p.erase(
        std::unique(p.begin(), p.end(), [](auto &a, auto &b) { return a.time_ms == b.time_ms; }),
        p.end());
}

void finish_track(track &t) {
    finish_points(t.points);
    finish_points(t.dateless);
}

std::string track_error_line(const std::string &path, const std::string &reason) {
    return "Could not read track " + shown_path(path) + ": " + reason;
}

std::string track_report_line(const track_report &report) {
    std::string line = "Read track " + shown_path(report.path) + ": " +
                       std::to_string(report.points) + (report.points == 1 ? " point" : " points");
    const std::size_t w = report.waypoints_left_out;
    if (w > 0)
        line += " (" + std::to_string(w) + (w == 1 ? " waypoint" : " waypoints") + " left out)";
    if (report.dateless)
        line += " (no dates: matched by time of day on each photo's UTC date)";
    if (report.dropped > 0)
        line += ", " + std::to_string(report.dropped) +
                " dropped (no time, or a time or position that does not parse)";
    if (report.left_out_dop > 0)
        line += ", " + std::to_string(report.left_out_dop) + " left out by --max-dop";
    if (report.left_out_satellites > 0)
        line += ", " + std::to_string(report.left_out_satellites) +
                (report.left_out_dop > 0 ? " by" : " left out by") + " --min-satellites";
    return line;
}
