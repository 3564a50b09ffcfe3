// Opening a track file, telling its format by its first bytes, the points and segments of
// one file, and the merge of all points into one array sorted by time.
#include "track.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/files.h"
#include "text/scaled_decimal.h"
#include "text/text.h"
#include "track_readers.h"

static_assert(sizeof(track_point) == 24, "a track point takes 24 bytes");

namespace {

// Room reserved ahead for a file's points: GPX, KML and NMEA take at least 32 bytes a
// point. Pages not touched cost no memory; the bound keeps the reservation modest.
constexpr std::size_t bytes_per_point_at_least = 32;
constexpr std::size_t reserve_at_most = std::size_t(4) << 20;
} // namespace

long next_piece(track_source &source, char *buffer, std::size_t room) {
    if (source.fd < 0) {
        if (source.piece_limit > 0)
            room = std::min(room, source.piece_limit);
        const std::size_t n = std::min(room, source.size - source.offset);
        if (n > 0)
            std::memcpy(buffer, source.data + source.offset, n);
        source.offset += n;
        return static_cast<long>(n);
    }
    for (;;) {
        const ssize_t n = read(source.fd, buffer, room);
        if (n >= 0 || errno != EINTR)
            return static_cast<long>(n);
    }
}

void start_segment(track_file &file) { file.segment_open = false; }

static std::uint32_t new_segment(track_file &file, const std::string &label) {
    file.into.segment_labels.push_back(label.empty() ? file.report.path : label);
    return static_cast<std::uint32_t>(file.into.segment_labels.size() - 1);
}

void add_point(track_file &file, std::int64_t time_ms, std::int32_t lat, std::int32_t lon,
               std::int32_t altitude_mm, const std::string &label) {
    if (!file.segment_open) {
        file.segment = new_segment(file, label);
        file.segment_open = true;
    }
    file.into.points.push_back({time_ms, lat, lon, altitude_mm, file.segment});
    ++file.report.points;
}

// The extras are not kept yet: the point is added without them.
void add_point(track_file &file, std::int64_t time_ms, std::int32_t lat, std::int32_t lon,
               std::int32_t altitude_mm, const std::string &label, const fix_extras &extras) {
    if (file.extras_seen)
        file.extras_seen->push_back(extras);
    add_point(file, time_ms, lat, lon, altitude_mm, label);
}

void add_waypoint(track_file &file, std::int64_t time_ms, std::int32_t lat, std::int32_t lon,
                  std::int32_t altitude_mm) {
    if (file.waypoint_segment < 0)
        file.waypoint_segment = new_segment(file, "");
    const auto segment = static_cast<std::uint32_t>(file.waypoint_segment);
    file.into.points.push_back({time_ms, lat, lon, altitude_mm, segment});
    ++file.report.points;
}

bool parse_degrees(const char *p, const char *end, int limit, std::int32_t &e7) {
    scaled_value v;
    if (!parse_scaled(p, end, 7, v) || v.value < -limit * 10000000LL ||
        v.value > limit * 10000000LL)
        return false;
    e7 = static_cast<std::int32_t>(v.value);
    return true;
}

std::int32_t parse_track_altitude(const char *p, const char *end) {
    scaled_value v;
    constexpr std::int64_t limit_mm = 100000000; // 100 km
    if (!parse_scaled(p, end, 3, v) || v.value < -limit_mm || v.value > limit_mm)
        return no_altitude;
    return static_cast<std::int32_t>(v.value);
}

// XML: a "<" first, after a UTF-8 byte order mark and blanks, or a UTF-16 byte order mark.
static bool looks_like_xml(const char *p, std::size_t n) {
    if (n >= 2 && ((p[0] == '\xFE' && p[1] == '\xFF') || (p[0] == '\xFF' && p[1] == '\xFE')))
        return true;
    std::size_t i = n >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
    while (i < n && (p[i] == ' ' || p[i] == '\t' || p[i] == '\r' || p[i] == '\n'))
        ++i;
    return i < n && p[i] == '<';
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
static std::string read_source(track_source &source, track &into, track_report &report) {
    const std::size_t points_before = into.points.size();
    const std::size_t segments_before = into.segment_labels.size();
    if (source.size > 0)
        into.points.reserve(points_before +
                            std::min(source.size / bytes_per_point_at_least, reserve_at_most));
    // Bytes in memory need no more room than they take; fuzzing runs many small ones.
    source.room = source.fd < 0 ? std::min(piece_size, source.size + 1) : piece_size;
    std::unique_ptr<char[]> buffer(new char[source.room]);
    const long first = first_piece(source, buffer.get());
    track_file file{into, report};
    std::string reason;
    if (first < 0)
        reason = std::strerror(errno);
    else if (looks_like_fit(buffer.get(), static_cast<std::size_t>(first)))
        reason = read_fit_track(source, buffer.get(), first, file);
    else if (looks_like_json(buffer.get(), static_cast<std::size_t>(first)))
        reason = read_json_track(source, buffer.get(), first, file);
    else if (looks_like_xml(buffer.get(), static_cast<std::size_t>(first)))
        reason = read_xml_track(source, buffer.get(), first, file);
    else if (looks_like_nmea(buffer.get(), static_cast<std::size_t>(first)))
        reason = read_nmea_track(source, buffer.get(), first, file);
    else
        reason = "not a GPX, NMEA or KML file";
    if (reason.empty() && report.points == 0)
        reason = report.dropped == 0 ? "no point with a time"
                                     : "no point with a time (" + std::to_string(report.dropped) +
                                           " dropped: no time, or a time or position that does "
                                           "not parse)";
    if (!reason.empty()) {
        into.points.resize(points_before);
        into.segment_labels.resize(segments_before);
        report.points = 0;
    }
    return reason;
}

std::string read_track(const std::string &path, track &into, track_report &report) {
    report = {path, 0, 0};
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
    return read_source(source, into, report);
}

std::string read_track_bytes(const unsigned char *data, std::size_t size, const std::string &label,
                             track &into, track_report &report, std::size_t piece_bytes) {
    report = {label, 0, 0};
    track_source source;
    source.data = data;
    source.size = size;
    source.piece_limit = piece_bytes;
    return read_source(source, into, report);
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

void finish_track(track &t) {
    std::vector<track_point> &p = t.points;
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

std::string track_error_line(const std::string &path, const std::string &reason) {
    return "Could not read track " + shown_path(path) + ": " + reason;
}

std::string track_report_line(const track_report &report) {
    std::string line = "Read track " + shown_path(report.path) + ": " +
                       std::to_string(report.points) + (report.points == 1 ? " point" : " points");
    if (report.dropped > 0)
        line += ", " + std::to_string(report.dropped) +
                " dropped (no time, or a time or position that does not parse)";
    return line;
}
