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

#include "geotag/files.h"
#include "scaled_decimal.h"
#include "text.h"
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

std::uint32_t segment_of(const track &t, const track_point &p) {
    if (p.segment_or_extras & extras_bit)
        return t.extras[p.segment_or_extras & ~extras_bit].segment;
    return p.segment_or_extras;
}

const point_extras *extras_of(const track &t, const track_point &p) {
    return p.segment_or_extras & extras_bit ? &t.extras[p.segment_or_extras & ~extras_bit]
                                            : nullptr;
}

// Whether the filter leaves the fix out, counting it where it does.
static bool left_out(track_file &file, const fix_extras &extras) {
    const track_filter &f = file.filter;
    if (f.max_dop_c >= 0 && extras.hdop_c > f.max_dop_c) {
        ++file.report.left_out_dop;
        return true;
    }
    if (f.min_satellites >= 0 && extras.satellites >= 0 && extras.satellites < f.min_satellites) {
        ++file.report.left_out_satellites;
        return true;
    }
    return false;
}

// A value of the extras from 0 to limit, else -1 (not given).
static std::int32_t within(std::int32_t value, std::int32_t limit) {
    return value >= 0 && value <= limit ? value : -1;
}

// The point's segment, or extras_bit and its entry in the extras where it carries any.
static std::uint32_t segment_or_extras(track &into, std::uint32_t segment,
                                       const fix_extras &extras) {
    const point_extras x{segment, within(extras.speed_mm_s, 1000000000), // 1000 km/s
                         within(extras.course_cdeg, 35999), within(extras.hdop_c, 100000000)};
    if ((x.speed_mm_s < 0 && x.course_cdeg < 0 && x.hdop_c < 0) || into.extras.size() >= extras_bit)
        return segment;
    into.extras.push_back(x);
    return extras_bit | static_cast<std::uint32_t>(into.extras.size() - 1);
}

void add_point(track_file &file, std::int64_t time_ms, std::int32_t lat, std::int32_t lon,
               std::int32_t altitude_mm, const std::string &label, const fix_extras &extras) {
    ++file.track_points;
    if (left_out(file, extras))
        return;
    if (!file.segment_open) {
        file.segment = new_segment(file, label);
        file.segment_open = true;
    }
    auto &points = file.dateless ? file.into.dateless : file.into.points;
    points.push_back(
        {time_ms, lat, lon, altitude_mm, segment_or_extras(file.into, file.segment, extras)});
    ++file.report.points;
}

void add_point(track_file &file, std::int64_t time_ms, std::int32_t lat, std::int32_t lon,
               std::int32_t altitude_mm, const std::string &label) {
    add_point(file, time_ms, lat, lon, altitude_mm, label, fix_extras{});
}

void add_waypoint(track_file &file, std::int64_t time_ms, std::int32_t lat, std::int32_t lon,
                  std::int32_t altitude_mm, const fix_extras &extras) {
    file.waypoints.push_back({time_ms, lat, lon, altitude_mm, extras});
}

// The file's waypoints: its points where it has no other, else left out.
static void finish_waypoints(track_file &file) {
    if (file.track_points > 0) {
        file.report.waypoints_left_out = file.waypoints.size();
        return;
    }
    start_segment(file);
    for (const held_waypoint &w : file.waypoints)
        add_point(file, w.time_ms, w.lat, w.lon, w.altitude_mm, "", w.extras);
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

// A decimal of at most 18 - decimals digits before the point, from 0 to limit (in units of
// 10^-decimals), or -1.
static std::int64_t parse_within(const char *p, const char *end, int decimals, std::int64_t limit) {
    scaled_value v;
    if (!parse_scaled(p, end, decimals, v) || v.value < 0 || v.value > limit)
        return -1;
    return v.value;
}

std::int32_t parse_speed(const char *p, const char *end, std::int64_t numerator,
                         std::int64_t denominator) {
    constexpr std::int64_t limit_mm_s = 1000000000;                            // 1000 km/s
    const std::int64_t thousandths = parse_within(p, end, 3, 100000000000000); // 10^11 units
    if (thousandths < 0)
        return -1;
    const std::int64_t scale = denominator * 1000;
    const std::int64_t mm_s = (thousandths * numerator + scale / 2) / scale;
    return mm_s <= limit_mm_s ? static_cast<std::int32_t>(mm_s) : -1;
}

std::int32_t parse_course(const char *p, const char *end) {
    const std::int64_t cdeg = parse_within(p, end, 2, 36000);
    return cdeg < 0 ? -1 : static_cast<std::int32_t>(cdeg % 36000);
}

std::int32_t parse_hdop(const char *p, const char *end) {
    return static_cast<std::int32_t>(parse_within(p, end, 2, 100000000));
}

std::int32_t parse_satellites(const char *p, const char *end) {
    scaled_value v;
    if (!parse_scaled(p, end, 0, v) || v.rounded || v.value < 0 || v.value > 1000)
        return -1;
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

const char unknown_track_format[] = "not a GPX, TCX, KML, NMEA, IGC or CSV file";

// The reader of the format the first piece shows.
static std::string read_format(track_source &source, char *buffer, long first, track_file &file) {
    if (first < 0)
        return std::strerror(errno);
    const auto n = static_cast<std::size_t>(first);
    if (looks_like_xml(buffer, n))
        return read_xml_track(source, buffer, first, file);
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

// Reads the file's points into into; on a failure into is left as it was.
static std::string read_source(track_source &source, track &into, track_report &report,
                               const track_filter &filter) {
    const std::size_t points_before = into.points.size(), dateless_before = into.dateless.size();
    const std::size_t segments_before = into.segment_labels.size();
    const std::size_t extras_before = into.extras.size();
    if (source.size > 0)
        into.points.reserve(points_before +
                            std::min(source.size / bytes_per_point_at_least, reserve_at_most));
    // Bytes in memory need no more room than they take; fuzzing runs many small ones.
    source.room = source.fd < 0 ? std::min(piece_size, source.size + 1) : piece_size;
    std::unique_ptr<char[]> buffer(new char[source.room]);
    const long first = next_piece(source, buffer.get(), source.room);
    track_file file{into, report, filter};
    std::string reason = read_format(source, buffer.get(), first, file);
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
                       const track_filter &filter) {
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
    return read_source(source, into, report, filter);
}

std::string read_track_bytes(const unsigned char *data, std::size_t size, const std::string &label,
                             track &into, track_report &report, std::size_t piece_bytes,
                             const track_filter &filter) {
    report = {};
    report.path = label;
    track_source source;
    source.data = data;
    source.size = size;
    source.piece_limit = piece_bytes;
    return read_source(source, into, report, filter);
}

static void finish_points(std::vector<track_point> &p) {
    auto earlier = [](const track_point &a, const track_point &b) { return a.time_ms < b.time_ms; };
    if (std::is_sorted(p.begin(), p.end(), earlier)) {
        // already in order: nothing to move
    } else if (std::adjacent_find(p.begin(), p.end(), [](auto &a, auto &b) {
                   return a.time_ms <= b.time_ms;
               }) == p.end()) {
        std::reverse(p.begin(), p.end()); // newest first, no two of a time: reversed is stable
    } else {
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
    return "Could not read track " + without_control_bytes(path) + ": " + reason;
}

std::string track_report_line(const track_report &report) {
    std::string line = "Read track " + without_control_bytes(report.path) + ": " +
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
