// GPX 1.0/1.1, TCX and KML through expat, streaming: trkpt, rtept and wpt with their speed,
// course, HDOP and satellites (GPX elements, Garmin's TrackPointExtension); TCX
// Trackpoints; gx:Track and Placemarks with a TimeStamp and a Point. Entity declarations are
// refused, and the parser works within a memory budget, so no input can make it hold more.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <expat.h>

#include "text/text.h"
#include "time/iso8601.h"
#include "track_readers.h"
#include "track_xml.h"

namespace {

// What expat may hold at once: a few pieces and the names of a document; a single token
// larger than this (a hostile attribute, say) ends the read.
constexpr std::size_t xml_budget = std::size_t(32) << 20;
// A range of a file read on its own has a quarter of it: a token that needs more there
// sends the file to the whole read; one that fits fits the whole read's budget however the
// pieces fall (expat's buffer at most doubles past what it holds), so the ranges never read
// a file that the whole read refuses for want of memory.
constexpr std::size_t range_budget = xml_budget / 4;
thread_local std::size_t xml_limit = xml_budget;
thread_local std::size_t xml_in_use = 0;
thread_local std::size_t xml_peak = 0; // the most in use since it was last set

// Each block carries its size in front, so that realloc and free can count.
constexpr std::size_t header = alignof(std::max_align_t);

void *budget_malloc(std::size_t n) {
    if (n > xml_limit - std::min(xml_limit, xml_in_use))
        return nullptr;
    auto *p = static_cast<unsigned char *>(std::malloc(n + header));
    if (!p)
        return nullptr;
    std::memcpy(p, &n, sizeof n);
    xml_in_use += n;
    xml_peak = std::max(xml_peak, xml_in_use);
    return p + header;
}

void budget_free(void *ptr) {
    if (!ptr)
        return;
    unsigned char *p = static_cast<unsigned char *>(ptr) - header;
    std::size_t n;
    std::memcpy(&n, p, sizeof n);
    xml_in_use -= n;
    std::free(p);
}

void *budget_realloc(void *ptr, std::size_t n) {
    if (!ptr)
        return budget_malloc(n);
    unsigned char *p = static_cast<unsigned char *>(ptr) - header;
    std::size_t old;
    std::memcpy(&old, p, sizeof old);
    if (n > old && n - old > xml_limit - std::min(xml_limit, xml_in_use))
        return nullptr;
    auto *q = static_cast<unsigned char *>(std::realloc(p, n + header));
    if (!q)
        return nullptr;
    std::memcpy(q, &n, sizeof n);
    xml_in_use = xml_in_use - old + n;
    xml_peak = std::max(xml_peak, xml_in_use);
    return q + header;
}

const XML_Memory_Handling_Suite budget_suite = {budget_malloc, budget_realloc, budget_free};

void free_parser(XML_Parser p) {
    if (p)
        XML_ParserFree(p);
}
using parser_ptr = std::unique_ptr<XML_ParserStruct, void (*)(XML_Parser)>;

const char gx_namespace[] = "http://www.google.com/kml/ext/2.2";
// Garmin's extensions of GPX points (v1, v2) and of TCX Trackpoints: speed and course.
const char trackpoint_extension[] = "http://www.garmin.com/xmlschemas/TrackPointExtension/v";
const char activity_extension[] = "http://www.garmin.com/xmlschemas/ActivityExtension/v2";

// The elements the readers look at; every other is "other".
enum class tag {
    other,
    gpx,
    kml,
    trk,
    trkseg,
    rte,
    trkpt,
    rtept,
    wpt,
    ele,
    time,
    name,
    placemark,
    timestamp,
    when,
    point,
    coordinates,
    gx_track,
    gx_coord,
    hdop,
    sat,
    speed,
    course,
    ext_speed,  // Garmin's, anywhere in the point
    ext_course, // the same
    tcx,
    position,
    latitude_degrees,
    longitude_degrees,
};

struct tag_name {
    const char *local;
    tag id;
};
const tag_name gpx_tags[] = {{"trkpt", tag::trkpt},   {"time", tag::time}, {"ele", tag::ele},
                             {"trkseg", tag::trkseg}, {"trk", tag::trk},   {"rtept", tag::rtept},
                             {"rte", tag::rte},       {"wpt", tag::wpt},   {"name", tag::name},
                             {"hdop", tag::hdop},     {"sat", tag::sat},   {"speed", tag::speed},
                             {"course", tag::course}};
// TCX: a Track is a segment, a Trackpoint a point.
const tag_name tcx_tags[] = {{"Trackpoint", tag::trkpt},
                             {"Time", tag::time},
                             {"AltitudeMeters", tag::ele},
                             {"Track", tag::trkseg},
                             {"Position", tag::position},
                             {"LatitudeDegrees", tag::latitude_degrees},
                             {"LongitudeDegrees", tag::longitude_degrees}};
const tag_name kml_tags[] = {{"when", tag::when},
                             {"coord", tag::gx_coord},
                             {"Track", tag::gx_track},
                             {"Placemark", tag::placemark},
                             {"TimeStamp", tag::timestamp},
                             {"Point", tag::point},
                             {"coordinates", tag::coordinates},
                             {"name", tag::name}};

enum class format { unknown, gpx, kml, tcx };

// The text of an element that is read, up to its room; longer texts do not parse.
struct element_text {
    char bytes[128];
    std::size_t length = 0;
    bool too_long = false;
    bool on = false;
};

// A point being read: a GPX trkpt, rtept or wpt, a TCX Trackpoint, or a KML Placemark.
struct open_point {
    bool open = false;
    int depth = 0;
    int position_depth = -1; // TCX: the open Position
    bool lat_ok = false, lon_ok = false;
    fix_extras extras;
    bool position_ok = false;
    bool has_position = false;
    bool has_time = false;
    bool time_ok = false;
    std::int32_t lat = 0, lon = 0, altitude_mm = no_altitude;
    std::int64_t time_ms = 0;
};

struct xml_reader {
    XML_Parser parser = nullptr;
    track_file *file = nullptr;
    format kind = format::unknown;
    std::string root_namespace; // the namespace of the root element, "" for none
    std::string stop_reason;    // why a handler stopped the parser
    int depth = 0;
    element_text text;
    tag text_of = tag::other;
    int text_depth = 0;
    open_point point;
    tag point_tag = tag::other;
    std::string label;    // the name of the track or route being read
    int route_depth = -1; // the depth of the open trk or rte; -1 for none
    // KML: the open Placemark, its name and first segment; the open gx:Track's times and
    // coordinates, paired in order.
    int placemark_depth = -1;
    std::uint32_t placemark_first_segment = 0;
    int track_depth = -1;
    bool in_timestamp = false, in_point = false;
    std::vector<std::int64_t> whens;           // INT64_MIN: a time that does not parse
    std::vector<track_point> coords;           // time_ms 0: parsed, 1: does not parse
    std::size_t when_next = 0, coord_next = 0; // the first still waiting
    // Reading one range of a GPX file (read_gpx_range): the byte indexes where the range's
    // own bytes begin and end (-1 for no end: the range runs to the file's end), and
    // whether they held anything but whole points of the segment open at their start.
    XML_Index range_from = -1, range_to = -1;
    bool irregular = false;
    // Finding the head (find_gpx_head): the tags and names of the elements open, by depth,
    // and the byte index of the first trkpt; the bytes parsed.
    bool probing = false;
    tag open_tags[4] = {};
    std::string open_names[4];
    XML_Index first_point_at = -1;
    bool first_point_plain = false; // in a trkseg of a trk, at depth 4
    const char *probed = nullptr;
    std::size_t probed_size = 0;
};

// The local part of an expat name ("URI local", or "local" without a namespace) when the
// namespace is ns; else null.
const char *local_in(const char *name, const std::string &ns) {
    if (ns.empty())
        return std::strchr(name, ' ') ? nullptr : name;
    if (std::strncmp(name, ns.c_str(), ns.size()) != 0 || name[ns.size()] != ' ')
        return nullptr;
    return name + ns.size() + 1;
}

template <std::size_t n> tag find_tag(const char *local, const tag_name (&names)[n]) {
    for (const tag_name &t : names)
        if (std::strcmp(local, t.local) == 0)
            return t.id;
    return tag::other;
}

// Garmin's speed and course, in a namespace that begins with ns_start.
tag garmin_tag(const char *name, const char *ns_start, const char *speed, const char *course) {
    const std::size_t n = std::strlen(ns_start);
    const char *blank = std::strchr(name, ' ');
    if (!blank || std::strncmp(name, ns_start, n) != 0)
        return tag::other;
    return std::strcmp(blank + 1, speed) == 0    ? tag::ext_speed
           : std::strcmp(blank + 1, course) == 0 ? tag::ext_course
                                                 : tag::other;
}

tag tag_of(const xml_reader &r, const char *name) {
    if (const char *local = local_in(name, r.root_namespace))
        return r.kind == format::gpx   ? find_tag(local, gpx_tags)
               : r.kind == format::tcx ? find_tag(local, tcx_tags)
                                       : find_tag(local, kml_tags);
    if (r.kind == format::gpx)
        return garmin_tag(name, trackpoint_extension, "speed", "course");
    if (r.kind == format::tcx)
        return garmin_tag(name, activity_extension, "Speed", "");
    if (r.kind == format::kml)
        if (const char *local = local_in(name, gx_namespace)) {
            const tag t = find_tag(local, kml_tags);
            return t == tag::gx_track || t == tag::gx_coord ? t : tag::other;
        }
    return tag::other;
}

void stop(xml_reader &r, const std::string &reason) {
    if (r.stop_reason.empty())
        r.stop_reason = reason;
    XML_StopParser(r.parser, XML_FALSE);
}

// Whether the event being handled lies in the range's own bytes (and the range has an end).
bool in_range(const xml_reader &r) {
    if (r.range_from < 0 || r.range_to < 0)
        return false;
    const XML_Index at = XML_GetCurrentByteIndex(r.parser);
    return at >= r.range_from && at < r.range_to;
}

// The head being found: the element that opens at depth 1 to 3, by its tag and its name as
// written; at the first trkpt, where it starts, and the parse stops.
void probe_start(xml_reader &r, tag t) {
    const XML_Index at = XML_GetCurrentByteIndex(r.parser);
    if (r.depth <= 3) {
        r.open_tags[r.depth] = t;
        const char *end = r.probed + r.probed_size;
        const char *p =
            at >= 0 && static_cast<std::size_t>(at) < r.probed_size ? r.probed + at + 1 : end;
        const char *q = p;
        while (q < end && !ends_tag_name(*q))
            ++q;
        r.open_names[r.depth].assign(p, q);
    }
    if (t == tag::trkpt) {
        r.first_point_at = at;
        r.first_point_plain = r.depth == 4 && r.route_depth == 2 && !r.text.on &&
                              r.open_tags[2] == tag::trk && r.open_tags[3] == tag::trkseg;
        XML_StopParser(r.parser, XML_FALSE);
    }
}

void start_text(xml_reader &r, tag t) {
    r.text.length = 0;
    r.text.too_long = false;
    r.text.on = true;
    r.text_of = t;
    r.text_depth = r.depth;
}

void on_text(void *data, const XML_Char *s, int len) {
    auto &t = static_cast<xml_reader *>(data)->text;
    if (!t.on)
        return;
    // What fits is kept, however expat splits the text, so that a long name is cut the
    // same way whether the file comes whole or in pieces.
    const auto n = static_cast<std::size_t>(len);
    const std::size_t room = sizeof t.bytes - t.length;
    if (n > room)
        t.too_long = true;
    std::memcpy(t.bytes + t.length, s, std::min(n, room));
    t.length += std::min(n, room);
}

// The length of text without a UTF-8 sequence cut off at its end.
std::size_t whole_utf8(const char *p, std::size_t length) {
    std::size_t start = length;
    while (start > 0 && (static_cast<unsigned char>(p[start - 1]) & 0xC0) == 0x80)
        --start;
    if (start == 0)
        return length;
    const auto lead = static_cast<unsigned char>(p[start - 1]);
    const std::size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return length - (start - 1) >= need ? length : start - 1;
}

} // namespace

namespace {

// The text without the blanks around it, as [p, end).
void trimmed(const element_text &t, const char *&p, const char *&end) {
    p = t.bytes;
    end = t.bytes + t.length;
    trim(p, end);
}

// The fields of a KML position: "lon,lat[,alt]" with blanks around each field (separator
// ','), or "lon lat [alt]" (separator ' ', any run of blanks). Gives the count, 4 for more
// than three.
int split_fields(const char *p, const char *end, char separator, const char *(&from)[3],
                 const char *(&to)[3]) {
    int count = 0;
    for (;;) {
        while (p < end && is_blank(*p))
            ++p;
        if (separator == ' ' && p == end)
            return count;
        if (count == 3)
            return 4;
        from[count] = p;
        while (p < end && *p != separator && !(separator == ' ' && is_blank(*p)))
            ++p;
        const char *field_end = p;
        while (field_end > from[count] && is_blank(field_end[-1]))
            --field_end;
        to[count++] = field_end;
        if (separator == ',' && p == end)
            return count;
        if (separator == ',')
            ++p;
    }
}

bool parse_kml_position(const element_text &t, char separator, track_point &out) {
    const char *from[3], *to[3];
    const int n = t.too_long ? 0 : split_fields(t.bytes, t.bytes + t.length, separator, from, to);
    if (n < 2 || n > 3)
        return false;
    out.altitude_mm = n == 3 ? parse_track_altitude(from[2], to[2]) : no_altitude;
    return parse_degrees(from[0], to[0], 180, out.lon) &&
           parse_degrees(from[1], to[1], 90, out.lat);
}

void read_lat_lon(open_point &pt, const XML_Char **atts) {
    bool lat = false, lon = false;
    for (; atts[0]; atts += 2) {
        const char *v = atts[1], *end = v + std::strlen(v);
        trim(v, end);
        if (std::strcmp(atts[0], "lat") == 0)
            lat = parse_degrees(v, end, 90, pt.lat);
        else if (std::strcmp(atts[0], "lon") == 0)
            lon = parse_degrees(v, end, 180, pt.lon);
    }
    pt.position_ok = lat && lon;
}

void open_point_at(xml_reader &r, tag t, int depth) {
    r.point = open_point{};
    r.point.open = true;
    r.point.depth = depth;
    r.point_tag = t;
}

// The root element: GPX or KML, and its namespace.
void start_root(xml_reader &r, const char *name) {
    const char *blank = std::strrchr(name, ' ');
    const char *local = blank ? blank + 1 : name;
    r.root_namespace = blank ? std::string(name, blank) : std::string();
    if (std::strcmp(local, "gpx") == 0)
        r.kind = format::gpx;
    else if (std::strcmp(local, "kml") == 0)
        r.kind = format::kml;
    else if (std::strcmp(local, "TrainingCenterDatabase") == 0)
        r.kind = format::tcx;
    else
        stop(r, unknown_track_format);
}

void start_gpx(xml_reader &r, tag t, const XML_Char **atts) {
    switch (t) {
    case tag::trk:
    case tag::rte:
    case tag::trkseg:
    case tag::wpt:
    case tag::rtept:
        r.irregular = r.irregular || in_range(r);
        break;
    case tag::trkpt:
        r.irregular = r.irregular || (r.depth != 4 && in_range(r));
        break;
    default:
        break;
    }
    switch (t) {
    case tag::trk:
    case tag::rte:
        r.route_depth = r.depth;
        r.label.clear();
        start_segment(*r.file);
        break;
    case tag::trkseg:
        start_segment(*r.file);
        break;
    case tag::name:
        if (r.route_depth >= 0 && r.depth == r.route_depth + 1)
            start_text(r, t);
        break;
    case tag::trkpt:
    case tag::rtept:
    case tag::wpt:
        open_point_at(r, t, r.depth);
        read_lat_lon(r.point, atts);
        break;
    case tag::ele:
    case tag::time:
    case tag::hdop:
    case tag::sat:
        if (r.point.open && r.depth == r.point.depth + 1)
            start_text(r, t);
        break;
    case tag::speed: // GPX 1.0's, or in a GPX 1.1 point's extensions (OsmAnd)
    case tag::course:
    case tag::ext_speed:
    case tag::ext_course:
        if (r.point.open)
            start_text(r, t);
        break;
    default:
        break;
    }
}

void start_tcx(xml_reader &r, tag t) {
    switch (t) {
    case tag::trkseg:
        start_segment(*r.file);
        break;
    case tag::trkpt:
        open_point_at(r, t, r.depth);
        break;
    case tag::position:
        if (r.point.open && r.depth == r.point.depth + 1)
            r.point.position_depth = r.depth;
        break;
    case tag::latitude_degrees:
    case tag::longitude_degrees:
        if (r.point.open && r.point.position_depth >= 0 && r.depth == r.point.position_depth + 1)
            start_text(r, t);
        break;
    case tag::ele:
    case tag::time:
        if (r.point.open && r.depth == r.point.depth + 1)
            start_text(r, t);
        break;
    case tag::ext_speed:
        if (r.point.open)
            start_text(r, t);
        break;
    default:
        break;
    }
}

void start_kml(xml_reader &r, tag t) {
    const bool in_placemark = r.placemark_depth >= 0;
    switch (t) {
    case tag::placemark:
        r.placemark_depth = r.depth;
        r.label.clear();
        open_point_at(r, t, r.depth);
        r.placemark_first_segment = static_cast<std::uint32_t>(r.file->into.segment_labels.size());
        break;
    case tag::name:
        if (in_placemark && r.depth == r.placemark_depth + 1)
            start_text(r, t);
        break;
    case tag::timestamp:
        r.in_timestamp = in_placemark;
        break;
    case tag::point:
        r.in_point = in_placemark;
        break;
    case tag::when:
        if (r.track_depth >= 0 || r.in_timestamp)
            start_text(r, t);
        break;
    case tag::coordinates:
        if (r.in_point)
            start_text(r, t);
        break;
    case tag::gx_track:
        r.track_depth = r.depth;
        r.whens.clear();
        r.coords.clear();
        r.when_next = r.coord_next = 0;
        start_segment(*r.file);
        break;
    case tag::gx_coord:
        if (r.track_depth >= 0)
            start_text(r, t);
        break;
    default:
        break;
    }
}

void XMLCALL on_start(void *data, const XML_Char *name, const XML_Char **atts) {
    auto &r = *static_cast<xml_reader *>(data);
    ++r.depth;
    if (r.kind == format::unknown) {
        start_root(r, name);
        if (r.probing && r.kind == format::gpx)
            probe_start(r, tag::gpx);
        else if (r.probing)
            XML_StopParser(r.parser, XML_FALSE);
        return;
    }
    const tag t = tag_of(r, name);
    if (r.probing)
        probe_start(r, t);
    if (t == tag::other)
        return;
    if (r.kind == format::gpx)
        start_gpx(r, t, atts);
    else if (r.kind == format::tcx)
        start_tcx(r, t);
    else
        start_kml(r, t);
}

// The end of a GPX trkpt, rtept or wpt, or of a TCX Trackpoint.
void finish_gpx_point(xml_reader &r) {
    open_point &pt = r.point;
    pt.open = false;
    if (r.kind == format::tcx)
        pt.position_ok = pt.lat_ok && pt.lon_ok;
    if (!pt.position_ok || !pt.has_time || !pt.time_ok) {
        ++r.file->report.dropped;
        return;
    }
    if (r.point_tag == tag::wpt)
        add_waypoint(*r.file, pt.time_ms, pt.lat, pt.lon, pt.altitude_mm, pt.extras);
    else
        add_point(*r.file, pt.time_ms, pt.lat, pt.lon, pt.altitude_mm, r.label, pt.extras);
}

// A time and its coordinates of the open gx:Track make a point.
void emit_pair(xml_reader &r, std::int64_t when, const track_point &c) {
    if (when == INT64_MIN || c.time_ms != 0)
        ++r.file->report.dropped;
    else
        add_point(*r.file, when, c.lat, c.lon, c.altitude_mm, r.label);
}

// The times and coordinates of a gx:Track pair in order: whichever comes first waits in
// its list (whens, or coords) until its partner comes.
void add_when(xml_reader &r, std::int64_t when) {
    if (r.coord_next == r.coords.size()) {
        r.whens.push_back(when);
        return;
    }
    emit_pair(r, when, r.coords[r.coord_next++]);
    if (r.coord_next == r.coords.size()) {
        r.coords.clear();
        r.coord_next = 0;
    }
}

void add_coord(xml_reader &r, const track_point &c) {
    if (r.when_next == r.whens.size()) {
        r.coords.push_back(c);
        return;
    }
    emit_pair(r, r.whens[r.when_next++], c);
    if (r.when_next == r.whens.size()) {
        r.whens.clear();
        r.when_next = 0;
    }
}

// A point's time from the text of its time or when element.
void set_time(xml_reader &r, const char *p, const char *end) {
    r.point.has_time = true;
    r.point.time_ok = !r.text.too_long && parse_iso_time(p, end, r.point.time_ms);
}

// The end of a KML element whose text was read: a time or coordinates of a gx:Track, or a
// Placemark's time or Point.
void end_kml_text(xml_reader &r, const char *p, const char *end) {
    track_point c{};
    switch (r.text_of) {
    case tag::when:
        if (r.track_depth < 0) {
            set_time(r, p, end);
            return;
        }
        add_when(r, !r.text.too_long && parse_iso_time(p, end, c.time_ms) ? c.time_ms : INT64_MIN);
        return;
    case tag::coordinates:
        r.point.has_position = true;
        r.point.position_ok = parse_kml_position(r.text, ',', c);
        r.point.lat = c.lat;
        r.point.lon = c.lon;
        r.point.altitude_mm = c.altitude_mm;
        return;
    case tag::gx_coord:
        c.time_ms = parse_kml_position(r.text, ' ', c) ? 0 : 1;
        add_coord(r, c);
        return;
    default:
        return;
    }
}

// The end of an element of a point's extras (a text that does not fit gives none), or of
// a TCX Trackpoint's latitude or longitude.
void end_point_text(xml_reader &r, const char *p, const char *end) {
    if (r.text.too_long)
        end = p;
    fix_extras &x = r.point.extras;
    switch (r.text_of) {
    case tag::hdop:
        x.hdop_c = parse_hdop(p, end);
        return;
    case tag::sat:
        x.satellites = parse_satellites(p, end);
        return;
    case tag::speed:
    case tag::ext_speed:
        x.speed_mm_s = parse_speed(p, end, 1000, 1); // m/s
        return;
    case tag::course:
    case tag::ext_course:
        x.course_cdeg = parse_course(p, end);
        return;
    case tag::latitude_degrees:
        r.point.lat_ok = parse_degrees(p, end, 90, r.point.lat);
        return;
    case tag::longitude_degrees:
        r.point.lon_ok = parse_degrees(p, end, 180, r.point.lon);
        return;
    default:
        end_kml_text(r, p, end);
    }
}

// The end of an element whose text was read.
void end_text(xml_reader &r) {
    r.text.on = false;
    const char *p, *end;
    trimmed(r.text, p, end);
    if (r.text_of == tag::name) // a name longer than the room is cut there
        r.label.assign(p, r.text.too_long ? p + whole_utf8(p, static_cast<std::size_t>(end - p))
                                          : end);
    else if (r.text_of == tag::ele)
        r.point.altitude_mm = r.text.too_long ? no_altitude : parse_track_altitude(p, end);
    else if (r.text_of == tag::time)
        set_time(r, p, end);
    else
        end_point_text(r, p, end);
}

void end_track(xml_reader &r) {
    // Times or coordinates without a partner.
    r.file->report.dropped += r.whens.size() - r.when_next + r.coords.size() - r.coord_next;
    r.whens.clear();
    r.coords.clear();
    r.when_next = r.coord_next = 0;
    r.track_depth = -1;
    start_segment(*r.file);
}

void end_placemark(xml_reader &r) {
    r.placemark_depth = -1;
    const open_point pt = r.point;
    r.point.open = false;
    if (pt.has_position) {
        if (pt.position_ok && pt.has_time && pt.time_ok)
            add_waypoint(*r.file, pt.time_ms, pt.lat, pt.lon, pt.altitude_mm);
        else
            ++r.file->report.dropped;
    }
    // A name given after the Placemark's track labels the segments made within it.
    auto &labels = r.file->into.segment_labels;
    for (std::size_t i = r.placemark_first_segment; !r.label.empty() && i < labels.size(); ++i)
        labels[i] = r.label;
}

void XMLCALL on_end(void *data, const XML_Char *name) {
    auto &r = *static_cast<xml_reader *>(data);
    if (r.text.on && r.depth == r.text_depth)
        end_text(r);
    const int depth = r.depth--;
    if (r.kind == format::unknown)
        return;
    if (depth <= 3)
        r.irregular = r.irregular || in_range(r);
    const tag t = tag_of(r, name);
    if (r.kind == format::gpx || r.kind == format::tcx) {
        if (r.point.open && depth == r.point.depth)
            finish_gpx_point(r);
        else if (r.point.open && depth == r.point.position_depth)
            r.point.position_depth = -1;
        else if ((t == tag::trk || t == tag::rte) && depth == r.route_depth) {
            r.route_depth = -1;
            start_segment(*r.file);
        }
        return;
    }
    if (t == tag::gx_track && depth == r.track_depth)
        end_track(r);
    else if (t == tag::placemark && depth == r.placemark_depth)
        end_placemark(r);
    else if (t == tag::timestamp)
        r.in_timestamp = false;
    else if (t == tag::point)
        r.in_point = false;
}

void XMLCALL on_entity(void *data, const XML_Char *, int, const XML_Char *, int, const XML_Char *,
                       const XML_Char *, const XML_Char *, const XML_Char *) {
    auto &r = *static_cast<xml_reader *>(data);
    stop(r, "line " + std::to_string(XML_GetCurrentLineNumber(r.parser)) +
                ": entity declarations are not accepted");
}

std::string parse_error(const xml_reader &r) {
    const XML_Error code = XML_GetErrorCode(r.parser);
    if (code == XML_ERROR_ABORTED && !r.stop_reason.empty())
        return r.stop_reason;
    const std::string where = "line " + std::to_string(XML_GetCurrentLineNumber(r.parser)) + ": ";
    if (code == XML_ERROR_NO_MEMORY)
        return where + "the XML parser needs more than its 32 MiB";
    return where + XML_ErrorString(code);
}

} // namespace

namespace {

parser_ptr new_parser(xml_reader &r) {
    parser_ptr parser(XML_ParserCreate_MM(nullptr, &budget_suite, " "), free_parser);
    if (!parser)
        return parser;
    r.parser = parser.get();
    XML_SetUserData(r.parser, &r);
    XML_SetElementHandler(r.parser, on_start, on_end);
    XML_SetCharacterDataHandler(r.parser, on_text);
    XML_SetEntityDeclHandler(r.parser, on_entity);
    return parser;
}

// The rest of the source, read straight into expat's buffer; the last piece ends the
// document where final is set. Counts the bytes read into *count where given.
std::string parse_rest(xml_reader &r, track_source &source, bool final, std::size_t *count) {
    for (;;) {
        void *room = XML_GetBuffer(r.parser, static_cast<int>(source.room));
        if (!room)
            return parse_error(r);
        const long n = next_piece(source, static_cast<char *>(room), source.room);
        if (n < 0)
            return std::strerror(errno);
        if (count)
            *count += static_cast<std::size_t>(n);
        const bool done = n == 0;
        if (XML_ParseBuffer(r.parser, static_cast<int>(n), done && final) != XML_STATUS_OK)
            return parse_error(r);
        if (done)
            return "";
    }
}

} // namespace

std::string read_xml_track(track_source &source, char *buffer, long first, track_file &file) {
    xml_reader r;
    r.file = &file;
    const parser_ptr parser = new_parser(r);
    if (!parser)
        return "the XML parser needs more than its 32 MiB";
    // The first piece from the caller's buffer, the rest read straight into expat's.
    if (XML_Parse(r.parser, buffer, static_cast<int>(first), first == 0) != XML_STATUS_OK)
        return parse_error(r);
    if (first > 0)
        if (std::string why = parse_rest(r, source, true, nullptr); !why.empty())
            return why;
    if (r.kind == format::unknown)
        return unknown_track_format;
    return "";
}

bool find_gpx_head(const char *p, std::size_t n, const track_filter &filter, gpx_head &head) {
    track scratch;
    track_report report;
    track_file file{scratch, report, filter};
    xml_reader r;
    r.file = &file;
    r.probing = true;
    r.probed = p;
    r.probed_size = n;
    const parser_ptr parser = new_parser(r);
    if (!parser || n > INT_MAX)
        return false;
    XML_Parse(r.parser, p, static_cast<int>(n), XML_FALSE);
    if (r.kind != format::gpx || !r.first_point_plain || !r.stop_reason.empty() ||
        r.open_names[1].empty() || r.open_names[2].empty() || r.open_names[3].empty())
        return false;
    head.length = static_cast<std::size_t>(r.first_point_at);
    if (head.length >= n || p[head.length] != '<')
        return false;
    const char *name = p + head.length + 1;
    head.point_start = "<" + std::string(name, std::find_if(name, p + n, ends_tag_name));
    head.closing = "</" + r.open_names[3] + "></" + r.open_names[2] + "></" + r.open_names[1] + ">";
    return true;
}

std::string read_gpx_range(const char *head_bytes, const gpx_head &head, track_source &range,
                           bool first, bool last, track_file &file, bool &plain,
                           std::size_t &grown) {
    plain = false;
    grown = 0;
    struct limit_for_range {
        limit_for_range() { xml_limit = range_budget; }
        ~limit_for_range() { xml_limit = xml_budget; }
    } limit;
    track scratch;
    track_report scratch_report;
    track_file scratch_file{scratch, scratch_report, file.filter};
    xml_reader r;
    // The head's points and waypoints belong to the first range alone.
    r.file = first ? &file : &scratch_file;
    const parser_ptr parser = new_parser(r);
    if (!parser)
        return "the XML parser needs more than its 32 MiB";
    if (XML_Parse(r.parser, head_bytes, static_cast<int>(head.length), XML_FALSE) != XML_STATUS_OK)
        return parse_error(r);
    if (r.depth != 3 || r.point.open || r.text.on)
        return "";
    r.file = &file;
    // The segment open now (a point of the head's may have made it) is the one continued.
    file.continues = true;
    if (file.segment_open)
        file.continuing = file.segment;
    // What the parser holds from here on beyond the head and a full buffer: the names it
    // meets (which a whole read gathers over the whole file) and any larger token.
    if (!XML_GetBuffer(r.parser, static_cast<int>(range.room)))
        return parse_error(r);
    const std::size_t base = xml_in_use;
    xml_peak = base;
    const std::size_t length = last ? 0 : range.end - range.offset;
    r.range_from = static_cast<XML_Index>(head.length);
    r.range_to = last ? -1 : static_cast<XML_Index>(head.length + length);
    std::size_t count = 0;
    if (std::string why = parse_rest(r, range, last, &count); !why.empty())
        return why;
    if (!last && XML_Parse(r.parser, head.closing.data(), static_cast<int>(head.closing.size()),
                           XML_TRUE) != XML_STATUS_OK)
        return parse_error(r);
    plain = !r.irregular && (last || count == length);
    grown = xml_peak - base;
    return "";
}
