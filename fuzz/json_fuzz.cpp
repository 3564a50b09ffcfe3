// Fuzzes the location-history reader two ways on each input. The bytes themselves, where
// their first bytes make them JSON: read whole and in small pieces, both must give the same
// reason and points, each in range. And a location history written from the bytes, as
// Records.json, Timeline.json (paths or raw signals) or the iPhone's export, laid out
// compactly, pretty-printed or with tabs and CR LF, with visits and nested objects that are
// no points beside: it must read back as exactly the points it was written from.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "time/calendar.h"
#include "track/track.h"
#include "track/track_readers.h"
#include "track_support.h"

namespace {

// Whole and in pieces: the same reason, points and count dropped; one segment at most.
read_result read_both_ways(const std::string &text, std::size_t piece) {
    read_result whole = read_whole_and_in_pieces(
        reinterpret_cast<const unsigned char *>(text.data()), text.size(), piece);
    FUZZ_CHECK(whole.t.segment_labels.size() <= 1);
    for (const track_point &p : whole.t.points) {
        FUZZ_CHECK(p.lat >= -900000000 && p.lat <= 900000000);
        FUZZ_CHECK(p.lon >= -1800000000 && p.lon <= 1800000000);
        FUZZ_CHECK(p.altitude_mm == no_altitude ||
                   (p.altitude_mm >= -100000000 && p.altitude_mm <= 100000000));
        FUZZ_CHECK(segment_of(whole.t, p) == 0);
    }
    return whole;
}

enum class layout { records, timeline_path, raw_signals, iphone };

// The text between tokens: none, Takeout's 2-space indentation, or tabs and CR LF.
struct writer {
    std::string out;
    int style = 0;
    int depth = 0;
    void open(const char *bracket) {
        out += bracket;
        ++depth;
        line();
    }
    void close(const char *bracket) {
        --depth;
        line();
        out += bracket;
    }
    void line() {
        if (style == 1)
            out += "\n" + std::string(std::size_t(2 * depth), ' ');
        else if (style == 2)
            out += "\r\n" + std::string(std::size_t(depth), '\t');
    }
    void key(const char *k) {
        out += "\"";
        out += k;
        out += style == 0 ? "\":" : "\" : ";
    }
    void comma() {
        out += ",";
        line();
    }
};

std::string decimal(std::int64_t e7) {
    char s[32];
    const std::int64_t a = e7 < 0 ? -e7 : e7;
    std::snprintf(s, sizeof s, "%s%lld.%07lld", e7 < 0 ? "-" : "",
                  static_cast<long long>(a / 10000000), static_cast<long long>(a % 10000000));
    return s;
}

// An ISO 8601 time with milliseconds, at a zone of zone_minutes.
std::string iso(std::int64_t time_ms, int zone_minutes) {
    const utc_fields f = fields_of(time_ms + std::int64_t(zone_minutes) * 60000);
    char s[64];
    const int z = zone_minutes < 0 ? -zone_minutes : zone_minutes;
    std::snprintf(s, sizeof s, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02d:%02d", f.year, f.month,
                  f.day, f.hour, f.minute, f.second, f.millisecond, zone_minutes < 0 ? '-' : '+',
                  z / 60, z % 60);
    return s;
}

struct point {
    std::int64_t time_ms;
    std::int32_t lat, lon, altitude_mm;
};

void write_records_point(writer &w, const point &p, unsigned how) {
    w.open("{");
    w.key("latitudeE7");
    w.out += std::to_string(p.lat);
    w.comma();
    w.key("longitudeE7");
    w.out += std::to_string(p.lon);
    if (p.altitude_mm != no_altitude) {
        w.comma();
        w.key("altitude");
        w.out += std::to_string(p.altitude_mm / 1000);
    }
    w.comma();
    w.key("activity");
    w.out += "[{\"activity\": [{\"type\": \"STILL\", \"confidence\": 100}], "
             "\"timestamp\": \"2001-01-01T00:00:00Z\", \"latitudeE7\": 5}]";
    w.comma();
    if (how % 3 == 0) {
        w.key("timestampMs");
        w.out += "\"" + std::to_string(p.time_ms) + "\"";
    } else if (how % 3 == 1) {
        w.key("timestampMs");
        w.out += std::to_string(p.time_ms);
    } else {
        w.key("timestamp");
        w.out += "\"" + iso(p.time_ms, 0) + "\"";
    }
    w.close("}");
}

void write_timeline_point(writer &w, const point &p, layout l, int zone) {
    const std::string position = decimal(p.lat) + "\xC2\xB0, " + decimal(p.lon) + "\xC2\xB0";
    w.open("{");
    if (l == layout::raw_signals) {
        w.key("position");
        w.open("{");
        w.key("LatLng");
        w.out += "\"" + position + "\"";
        if (p.altitude_mm != no_altitude) {
            w.comma();
            w.key("altitudeMeters");
            w.out += std::to_string(p.altitude_mm / 1000) + ".5"; // half a metre away from 0
        }
        w.comma();
        w.key("timestamp");
        w.out += "\"" + iso(p.time_ms, zone) + "\"";
        w.close("}");
    } else {
        w.key("point");
        w.out += "\"" + position + "\"";
        w.comma();
        w.key("time");
        w.out += "\"" + iso(p.time_ms, zone) + "\"";
    }
    w.close("}");
}

const char visit[] = "{\"startTime\": \"2001-01-01T00:00:00.000+01:00\", \"visit\": "
                     "{\"topCandidate\": {\"placeLocation\": {\"latLng\": \"1.0\xC2\xB0, "
                     "2.0\xC2\xB0\"}}}}";
const char iphone_visit[] = "{\"startTime\": \"2001-01-01T00:00:00.000+01:00\", \"visit\": "
                            "{\"topCandidate\": {\"placeLocation\": \"geo:1.0,2.0\"}}}";

// The iPhone's export: one entry with a startTime and the points at whole minutes from it.
void write_iphone(writer &w, const std::vector<point> &points, bool start_last) {
    const std::int64_t start = points.empty() ? 0 : points[0].time_ms;
    w.open("[");
    w.out += iphone_visit;
    w.comma();
    w.open("{");
    if (!start_last) {
        w.key("startTime");
        w.out += "\"" + iso(start, 120) + "\"";
        w.comma();
    }
    w.key("timelinePath");
    w.open("[");
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (i > 0)
            w.comma();
        w.out += "{\"point\": \"geo:" + decimal(points[i].lat) + "," + decimal(points[i].lon) +
                 "\", \"durationMinutesOffsetFromStartTime\": \"" +
                 std::to_string((points[i].time_ms - start) / 60000) + "\"}";
    }
    w.close("]");
    if (start_last) {
        w.comma();
        w.key("startTime");
        w.out += "\"" + iso(start, -330) + "\"";
    }
    w.close("}");
    w.close("]");
}

void write_history(writer &w, const std::vector<point> &points, layout l, unsigned how) {
    if (l == layout::iphone) {
        write_iphone(w, points, how & 1);
        return;
    }
    w.open("{");
    w.key(l == layout::records       ? "locations"
          : l == layout::raw_signals ? "rawSignals"
                                     : "semanticSegments");
    w.open("[");
    if (l == layout::timeline_path) {
        w.out += visit;
        w.comma();
        w.open("{");
        w.key("timelinePath");
        w.open("[");
    }
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (i > 0)
            w.comma();
        if (l == layout::records)
            write_records_point(w, points[i], how + static_cast<unsigned>(i));
        else
            write_timeline_point(w, points[i], l, static_cast<int>((how + i) % 1500) - 750);
    }
    if (l == layout::timeline_path) {
        w.close("]");
        w.close("}");
    }
    w.close("]");
    w.close("}");
}

// The first byte: the layout (bits 0-1), the text between tokens (bits 2-3), a byte order
// mark (bit 4), then the ways of writing times (the rest). Then 10 bytes a point: latitude
// (4), longitude (4), the time step in minutes (1), altitude in metres (1, 255 for none).
void check_written(const std::uint8_t *data, std::size_t size) {
    taker in{data, size};
    const auto first = static_cast<unsigned>(in.take(1));
    const auto l = static_cast<layout>(first & 3);
    const std::size_t count = std::min<std::size_t>(in.n / 10, 300);
    std::vector<point> points;
    std::int64_t time_ms = 1717236000000 + static_cast<std::int64_t>(in.take(3)) * 1000;
    for (std::size_t i = 0; i < count; ++i) {
        const auto lat = static_cast<std::int64_t>(in.take(4) % 1800000001) - 900000000;
        const auto lon = static_cast<std::int64_t>(in.take(4) % 3600000001) - 1800000000;
        time_ms += static_cast<std::int64_t>(in.take(1)) * 60000;
        const auto altitude = static_cast<int>(in.take(1));
        points.push_back({time_ms, static_cast<std::int32_t>(lat), static_cast<std::int32_t>(lon),
                          altitude == 255 ? no_altitude : (altitude - 100) * 1000});
    }
    writer w;
    w.style = static_cast<int>((first >> 2) & 3) % 3;
    if (first & 16)
        w.out = "\xEF\xBB\xBF";
    write_history(w, points, l, first >> 5);
    const read_result r = read_both_ways(w.out, 1 + size % 31);
    if (points.empty()) {
        FUZZ_CHECK(r.reason.rfind("no point with a time", 0) == 0);
        return;
    }
    FUZZ_CHECK(r.reason.empty());
    FUZZ_CHECK(r.report.dropped == 0);
    FUZZ_CHECK(r.t.points.size() == points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        const track_point &p = r.t.points[i];
        std::int32_t altitude = points[i].altitude_mm;
        if (l == layout::timeline_path || l == layout::iphone)
            altitude = no_altitude; // their paths carry none
        else if (l == layout::raw_signals && altitude != no_altitude)
            altitude += altitude < 0 ? -500 : 500;
        FUZZ_CHECK(p.time_ms == points[i].time_ms && p.lat == points[i].lat &&
                   p.lon == points[i].lon && p.altitude_mm == altitude);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::size_t piece = 1 + (size > 0 ? data[size - 1] % 37 : 0);
    const char *text = reinterpret_cast<const char *>(data);
    if (looks_like_json(text, std::min<std::size_t>(size, 16)))
        read_both_ways(std::string(text, size), piece);
    check_written(data, size);
    return 0;
}
