// Location histories in JSON, streamed through rapidjson's SAX reader: Google's Records.json
// (locations[]), the Timeline.json that Android exports (semanticSegments[].timelinePath[]
// and rawSignals[].position) and the array that the iPhone app exports (entries with a
// startTime and a timelinePath of "geo:" points at minutes from it). Visits are no points.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include "text/scaled_decimal.h"
#include "text/text.h"
#include "time/iso8601.h"
#include "track_readers.h"

namespace {

// The reader holds at most one string or number at a time, and the depth of the document is
// counted; a longer text or a deeper document ends the read with a reason.
constexpr std::uint64_t longest_token = 64 * 1024;
constexpr int deepest = 64;

// The times a point may have: years 0 to 9999, as ISO 8601 writes them; minutes from an
// entry's start within 100 years.
constexpr std::int64_t earliest_ms = -62167219200000, latest_ms = 253402300799999;
constexpr std::int64_t max_offset = std::int64_t(100) * 366 * 1440 * 1000;

// The bytes of the source as rapidjson's input stream: Peek, Take and Tell, with '\0' at the
// end. The fence is the nearer of the buffer's end and where the text since the last event
// would pass longest_token; only there is anything more than a step taken.
struct json_stream {
    typedef char Ch;
    track_source *source = nullptr;
    char *buffer = nullptr;
    const char *cur = nullptr, *end = nullptr, *fence = nullptr;
    std::uint64_t base = 0;         // the stream offset of buffer[0]
    std::uint64_t limit = 0;        // the stream offset past which a token is too long
    std::uint64_t lines_before = 0; // newlines in the pieces before this one
    bool at_end = false, too_long = false;
    std::string read_error;
    char zero[2] = {0, 0}; // what Peek sees at the end

    Ch Peek() const { return *cur; }
    Ch Take() {
        const Ch c = *cur;
        if (++cur == fence)
            at_fence();
        return c;
    }
    std::size_t Tell() const {
        return at_end ? static_cast<std::size_t>(base)
                      : static_cast<std::size_t>(base + (cur - buffer));
    }
    // Not used by a reader that copies its strings.
    void Put(Ch) {}
    void Flush() {}
    Ch *PutBegin() { return nullptr; }
    std::size_t PutEnd(Ch *) { return 0; }

    // A token may begin here: the next may end up to longest_token further on.
    void mark() {
        if (at_end)
            return;
        limit = base + static_cast<std::uint64_t>(cur - buffer) + longest_token;
        fence = static_cast<std::uint64_t>(end - cur) > longest_token ? cur + longest_token : end;
    }
    void at_fence();
    void set_fence();
    void stop();
};

// The newlines in a piece; 32-bit counts, which the compiler does 8 at a time.
std::uint64_t newlines(const char *p, const char *end) {
    std::uint32_t n = 0;
    for (; p < end; ++p)
        n += *p == '\n';
    return n;
}

void json_stream::stop() {
    if (!at_end)
        base += static_cast<std::uint64_t>(cur - buffer);
    at_end = true;
    cur = zero;
    fence = zero + 1;
}

void json_stream::set_fence() {
    const std::uint64_t here = base + static_cast<std::uint64_t>(cur - buffer);
    const std::uint64_t room = limit > here ? limit - here : 0;
    fence = room < static_cast<std::uint64_t>(end - cur) ? cur + room : end;
}

void json_stream::at_fence() {
    if (at_end) {
        cur = zero;
        return;
    }
    if (cur == end) {
        lines_before += newlines(buffer, end);
        base += static_cast<std::uint64_t>(end - buffer);
        const long n = next_piece(*source, buffer, source->room);
        if (n <= 0) {
            if (n < 0)
                read_error = std::strerror(errno);
            cur = buffer;
            stop();
            return;
        }
        cur = buffer;
        end = buffer + n;
    }
    if (base + static_cast<std::uint64_t>(cur - buffer) >= limit) {
        too_long = true;
        stop();
        return;
    }
    set_fence();
}

// Where a value or object of ours is: the places of the three formats.
enum class place : std::uint8_t {
    other,        // nothing of ours inside
    root_object,  // Records.json, Timeline.json
    root_array,   // the iPhone's export: an array of entries
    locations,    // Records.json: "locations": [...]
    location,     // one of them: latitudeE7, longitudeE7, timestamp or timestampMs, altitude
    entries,      // Timeline.json: "semanticSegments": [...]
    entry,        // one of them, or of the iPhone's array: startTime, timelinePath, visit
    path,         // an entry's "timelinePath": [...]
    path_point,   // one of its points: point, and time or durationMinutesOffsetFromStartTime
    raw_signals,  // Timeline.json: "rawSignals": [...]
    raw_signal,   // one of them: position, wifiScan, activityRecord
    raw_position, // a raw signal's position: LatLng, timestamp, altitudeMeters
};

// The keys that matter somewhere.
enum class key : std::uint8_t {
    none,
    locations,
    semantic_segments,
    raw_signals,
    timeline_path,
    position,
    latitude_e7,
    longitude_e7,
    timestamp,
    timestamp_ms,
    altitude,
    velocity,
    heading,
    point,
    time,
    lat_lng,
    altitude_meters,
    speed_mps,
    start_time,
    minutes_offset,
};

struct key_name {
    std::string_view text;
    key id;
};
const key_name key_names[] = {
    {"locations", key::locations},
    {"semanticSegments", key::semantic_segments},
    {"rawSignals", key::raw_signals},
    {"timelinePath", key::timeline_path},
    {"position", key::position},
    {"latitudeE7", key::latitude_e7},
    {"longitudeE7", key::longitude_e7},
    {"timestamp", key::timestamp},
    {"timestampMs", key::timestamp_ms},
    {"altitude", key::altitude},
    {"velocity", key::velocity},
    {"heading", key::heading},
    {"point", key::point},
    {"time", key::time},
    {"LatLng", key::lat_lng},
    {"altitudeMeters", key::altitude_meters},
    {"speedMetersPerSecond", key::speed_mps},
    {"startTime", key::start_time},
    {"durationMinutesOffsetFromStartTime", key::minutes_offset},
};

key key_of(const char *s, std::size_t n) {
    for (const key_name &k : key_names)
        if (k.text.size() == n && k.text[0] == s[0] && std::memcmp(k.text.data(), s, n) == 0)
            return k.id;
    return key::none;
}

// A point being read: what its object gave so far.
struct open_point {
    bool has_lat = false, has_lon = false, position_bad = false;
    bool has_time = false, time_ok = false;
    bool offset_ok = false;
    std::int32_t lat = 0, lon = 0, altitude_mm = no_altitude;
    std::int64_t time_ms = 0, offset_ms = 0;
    fix_extras extras;
};

// An entry's points that count from its startTime, until the entry ends.
struct waiting_point {
    std::int64_t offset_ms;
    std::int32_t lat, lon;
};

struct json_reader {
    track_file *file = nullptr;
    json_stream *in = nullptr;
    place stack[deepest];
    int depth = 0;
    key pending = key::none; // the key of the value that comes next
    open_point point;
    bool entry_has_start = false, entry_start_ok = false;
    std::int64_t entry_start_ms = 0;
    std::vector<waiting_point> waiting;
    std::string reason; // why a handler stopped the read
};

place child_of(place parent, key k, bool object) {
    switch (parent) {
    case place::root_object:
        if (object)
            return place::other;
        return k == key::locations           ? place::locations
               : k == key::semantic_segments ? place::entries
               : k == key::raw_signals       ? place::raw_signals
                                             : place::other;
    case place::root_array:
    case place::entries:
        return object ? place::entry : place::other;
    case place::locations:
        return object ? place::location : place::other;
    case place::entry:
        return !object && k == key::timeline_path ? place::path : place::other;
    case place::path:
        return object ? place::path_point : place::other;
    case place::raw_signals:
        return object ? place::raw_signal : place::other;
    case place::raw_signal:
        return object && k == key::position ? place::raw_position : place::other;
    default:
        return place::other;
    }
}

bool is_point(place p) {
    return p == place::location || p == place::path_point || p == place::raw_position;
}

bool start(json_reader &r, bool object) {
    if (r.depth == deepest) {
        r.reason = "nested deeper than " + std::to_string(deepest) + " levels at byte " +
                   std::to_string(r.in->Tell());
        return false;
    }
    const place p = r.depth == 0 ? (object ? place::root_object : place::root_array)
                                 : child_of(r.stack[r.depth - 1], r.pending, object);
    r.stack[r.depth++] = p;
    r.pending = key::none;
    if (is_point(p))
        r.point = open_point{};
    if (p == place::entry) {
        r.entry_has_start = r.entry_start_ok = false;
        r.waiting.clear();
    }
    return true;
}

// One coordinate of "47.1234567°" or of "geo:47.123456,8.123456".
bool parse_coordinate(const char *p, const char *end, int limit, std::int32_t &e7) {
    trim(p, end);
    if (end - p >= 2 && end[-2] == '\xC2' && end[-1] == '\xB0') // a degree sign
        end -= 2;
    return parse_degrees(p, end, limit, e7);
}

// "47.1234567°, 8.1234567°" (Timeline.json) or "geo:47.123456,8.123456" (the iPhone's).
bool parse_lat_lng(const char *p, const char *end, std::int32_t &lat, std::int32_t &lon) {
    trim(p, end);
    if (end - p >= 4 && std::memcmp(p, "geo:", 4) == 0)
        p += 4;
    const char *comma =
        static_cast<const char *>(std::memchr(p, ',', static_cast<std::size_t>(end - p)));
    return comma && parse_coordinate(p, comma, 90, lat) &&
           parse_coordinate(comma + 1, end, 180, lon);
}

// A decimal text in units of 10^-decimals, rounded half away from zero past them.
bool parse_scaled_value(const char *p, const char *end, int decimals, std::int64_t &v) {
    scaled_value s;
    if (!parse_scaled(p, end, decimals, s))
        return false;
    v = s.value;
    return true;
}

// A whole number, without a fraction.
bool parse_whole(const char *p, const char *end, std::int64_t &v) {
    scaled_value s;
    if (!parse_scaled(p, end, 0, s) || s.rounded)
        return false;
    v = s.value;
    return true;
}

// A latitudeE7 or longitudeE7: ten-millionths already.
void set_e7(open_point &pt, const char *p, const char *end, bool latitude) {
    const int limit = latitude ? 90 : 180;
    std::int64_t v = 0;
    if (!parse_whole(p, end, v) || v < -limit * 10000000LL || v > limit * 10000000LL) {
        pt.position_bad = true;
        return;
    }
    (latitude ? pt.lat : pt.lon) = static_cast<std::int32_t>(v);
    (latitude ? pt.has_lat : pt.has_lon) = true;
}

void set_lat_lng(open_point &pt, const char *p, const char *end) {
    if (parse_lat_lng(p, end, pt.lat, pt.lon))
        pt.has_lat = pt.has_lon = true;
    else
        pt.position_bad = true;
}

// A speed in metres a second into millimetres; a course in degrees into hundredths.
void set_speed(open_point &pt, const char *p, const char *end) {
    std::int64_t v = 0;
    if (parse_scaled_value(p, end, 3, v) && v >= 0 && v <= INT32_MAX)
        pt.extras.speed_mm_s = static_cast<std::int32_t>(v);
}

void set_course(open_point &pt, const char *p, const char *end) {
    std::int64_t v = 0;
    if (parse_scaled_value(p, end, 2, v) && v >= 0 && v <= 36000)
        pt.extras.course_cdeg = static_cast<std::int32_t>(v % 36000);
}

// The first time that parses is the point's.
void set_time(open_point &pt, const char *p, const char *end, bool milliseconds) {
    pt.has_time = true;
    if (!pt.time_ok)
        pt.time_ok =
            milliseconds ? parse_whole(p, end, pt.time_ms) : parse_iso_time(p, end, pt.time_ms);
}

void set_point_value(open_point &pt, key k, const char *p, const char *end) {
    std::int64_t v = 0;
    switch (k) {
    case key::latitude_e7:
    case key::longitude_e7:
        set_e7(pt, p, end, k == key::latitude_e7);
        break;
    case key::point:
    case key::lat_lng:
        set_lat_lng(pt, p, end);
        break;
    case key::timestamp:
    case key::time:
    case key::timestamp_ms:
        set_time(pt, p, end, k == key::timestamp_ms);
        break;
    case key::altitude:
    case key::altitude_meters:
        pt.altitude_mm = parse_track_altitude(p, end);
        break;
    case key::velocity:
    case key::speed_mps:
        set_speed(pt, p, end);
        break;
    case key::heading:
        set_course(pt, p, end);
        break;
    case key::minutes_offset: // in thousandths of a minute, 60 ms each
        pt.offset_ok = parse_scaled_value(p, end, 3, v) && v >= -max_offset && v <= max_offset;
        pt.offset_ms = v * 60;
        break;
    default:
        break;
    }
}

// A string, number, true, false or null (as an empty text): a field of the point or the
// entry being read, by its key.
bool value(json_reader &r, const char *s, std::size_t n) {
    const key k = r.pending;
    r.pending = key::none;
    if (r.depth == 0 || k == key::none)
        return true;
    const place p = r.stack[r.depth - 1];
    if (is_point(p))
        set_point_value(r.point, k, s, s + n);
    else if (p == place::entry && k == key::start_time) {
        r.entry_has_start = true;
        r.entry_start_ok = parse_iso_time(s, s + n, r.entry_start_ms);
    }
    return true;
}

// A point with a position and a time is added; one of the iPhone's export, with minutes
// from its entry's startTime instead, waits for the entry's end.
void finish_point(json_reader &r, place p) {
    const open_point &pt = r.point;
    const bool position_ok = pt.has_lat && pt.has_lon && !pt.position_bad;
    if (position_ok && pt.time_ok && pt.time_ms >= earliest_ms && pt.time_ms <= latest_ms)
        add_point(*r.file, pt.time_ms, pt.lat, pt.lon, pt.altitude_mm, "", pt.extras);
    else if (position_ok && !pt.has_time && pt.offset_ok && p == place::path_point)
        r.waiting.push_back({pt.offset_ms, pt.lat, pt.lon});
    else
        ++r.file->report.dropped;
}

void finish_entry(json_reader &r) {
    for (const waiting_point &w : r.waiting) {
        const std::int64_t time_ms = r.entry_start_ms + w.offset_ms;
        if (r.entry_start_ok && time_ms >= earliest_ms && time_ms <= latest_ms)
            add_point(*r.file, time_ms, w.lat, w.lon, no_altitude, "");
        else
            ++r.file->report.dropped;
    }
    r.waiting.clear();
}

bool end(json_reader &r) {
    const place p = r.stack[--r.depth];
    if (is_point(p))
        finish_point(r, p);
    else if (p == place::entry)
        finish_entry(r);
    return true;
}

// rapidjson's handler: each event to the reader, each marking where the next token begins.
struct json_handler {
    json_reader &r;
    bool mark(bool ok) {
        r.in->mark();
        return ok;
    }
    bool Null() { return mark(value(r, "", 0)); }
    bool Bool(bool) { return mark(value(r, "", 0)); }
    bool Int(int) { return mark(value(r, "", 0)); }
    bool Uint(unsigned) { return mark(value(r, "", 0)); }
    bool Int64(std::int64_t) { return mark(value(r, "", 0)); }
    bool Uint64(std::uint64_t) { return mark(value(r, "", 0)); }
    bool Double(double) { return mark(value(r, "", 0)); }
    bool RawNumber(const char *s, rapidjson::SizeType n, bool) { return mark(value(r, s, n)); }
    bool String(const char *s, rapidjson::SizeType n, bool) { return mark(value(r, s, n)); }
    bool StartObject() { return mark(start(r, true)); }
    bool Key(const char *s, rapidjson::SizeType n, bool) {
        const place p = r.depth > 0 ? r.stack[r.depth - 1] : place::other;
        r.pending = p == place::other ? key::none : key_of(s, n);
        return mark(true);
    }
    bool EndObject(rapidjson::SizeType) { return mark(end(r)); }
    bool StartArray() { return mark(start(r, false)); }
    bool EndArray(rapidjson::SizeType) { return mark(end(r)); }
};

// The line of the stream's current byte, counted from 1.
std::uint64_t line_now(const json_stream &in) {
    std::uint64_t lines = in.lines_before + 1;
    if (!in.at_end)
        lines += newlines(in.buffer, in.cur);
    return lines;
}

std::string parse_error(const json_reader &r, const json_stream &in, rapidjson::ParseErrorCode code,
                        std::size_t offset) {
    if (!in.read_error.empty())
        return in.read_error;
    if (!r.reason.empty())
        return r.reason;
    if (in.too_long)
        return "a string, number or run of blanks longer than " +
               std::to_string(longest_token / 1024) + " KiB at byte " + std::to_string(offset);
    if (!in.at_end && *in.cur == '\0')
        return "a NUL byte at byte " + std::to_string(offset);
    if (in.at_end)
        return "line " + std::to_string(line_now(in)) +
               ": the JSON text ends before it is complete";
    std::string text = rapidjson::GetParseError_En(code);
    if (!text.empty() && text.back() == '.')
        text.pop_back();
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z')
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return "line " + std::to_string(line_now(in)) + ": " + text;
}

// A UTF-8 byte order mark in front, however the pieces split it.
bool skip_byte_order_mark(json_stream &in) {
    for (const char c : {'\xEF', '\xBB', '\xBF'}) {
        if (in.Peek() != c)
            return c == '\xEF';
        in.Take();
    }
    return true;
}

} // namespace

bool looks_like_json(const char *p, std::size_t n) {
    std::size_t i = n >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
    while (i < n && (p[i] == ' ' || p[i] == '\t' || p[i] == '\r' || p[i] == '\n'))
        ++i;
    return i < n && (p[i] == '{' || p[i] == '[');
}

std::string read_json_track(track_source &source, char *buffer, long first, track_file &file) {
    json_stream in;
    in.source = &source;
    in.buffer = buffer;
    in.end = buffer + (first > 0 ? first : 0);
    in.cur = buffer;
    in.limit = longest_token;
    if (first > 0)
        in.set_fence();
    else
        in.stop();
    if (!skip_byte_order_mark(in))
        return "a broken UTF-8 byte order mark";
    json_reader r;
    r.file = &file;
    r.in = &in;
    json_handler handler{r};
    start_segment(file);
    constexpr unsigned flags =
        rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag;
    rapidjson::Reader reader;
    const rapidjson::ParseResult result = reader.Parse<flags>(in, handler);
    if (result.IsError())
        return parse_error(r, in, result.Code(), result.Offset());
    if (!in.at_end && *in.cur == '\0')
        return parse_error(r, in, result.Code(), in.Tell());
    return in.read_error;
}
