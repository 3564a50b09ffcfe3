// The XMP position kept in step: expat reads the packet (names resolved by namespace,
// references decoded) and gives the byte ranges of the values; only those and the padding
// change, every other byte of the packet stays.
#include "xmp.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <string_view>

#include <expat.h>

#include "geotag/base/fix_values.h"
#include "text/text.h"

namespace {

const char exif_ns[] = "http://ns.adobe.com/exif/1.0/";
const char rdf_ns[] = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
const char xml_ns[] = "http://www.w3.org/XML/1998/namespace";
const char parse_failed[] = "its packet does not parse as expected";

// What a new position does with a property of the old fix: sets it where it is there,
// sets it or adds it, removes it, or keeps a datum that names WGS-84. A value of the new
// fix that is empty (none written) removes the property.
enum class when { present, always, removed, datum };
struct property {
    const char *name;
    std::string xmp_position::*value; // null: none is ever written
    when rule;
};

// The properties kept in step, in the order their reasons are given. GPSVersionID describes
// the metadata, not the fix, and stays.
const property properties[] = {
    {"GPSLatitude", &xmp_position::latitude, when::present},
    {"GPSLongitude", &xmp_position::longitude, when::present},
    {"GPSLatitudeRef", &xmp_position::latitude_ref, when::present},
    {"GPSLongitudeRef", &xmp_position::longitude_ref, when::present},
    {"GPSAltitude", &xmp_position::altitude, when::present},
    {"GPSAltitudeRef", &xmp_position::altitude_ref, when::present},
    {"GPSTimeStamp", &xmp_position::time_stamp, when::present},
    {"GPSDOP", &xmp_position::dop, when::always},
    {"GPSSpeedRef", &xmp_position::speed_ref, when::always},
    {"GPSSpeed", &xmp_position::speed, when::always},
    {"GPSTrackRef", &xmp_position::track_ref, when::always},
    {"GPSTrack", &xmp_position::track, when::always},
    {"GPSMapDatum", nullptr, when::datum},
    {"GPSSatellites", nullptr, when::removed},
    {"GPSStatus", nullptr, when::removed},
    {"GPSMeasureMode", nullptr, when::removed},
    {"GPSImgDirectionRef", nullptr, when::removed},
    {"GPSImgDirection", nullptr, when::removed},
    {"GPSDestLatitudeRef", nullptr, when::removed},
    {"GPSDestLatitude", nullptr, when::removed},
    {"GPSDestLongitudeRef", nullptr, when::removed},
    {"GPSDestLongitude", nullptr, when::removed},
    {"GPSDestBearingRef", nullptr, when::removed},
    {"GPSDestBearing", nullptr, when::removed},
    {"GPSDestDistanceRef", nullptr, when::removed},
    {"GPSDestDistance", nullptr, when::removed},
    {"GPSProcessingMethod", nullptr, when::removed},
    {"GPSAreaInformation", nullptr, when::removed},
    {"GPSDifferential", nullptr, when::removed},
    {"GPSHPositioningError", nullptr, when::removed},
};
constexpr std::size_t property_count = std::size(properties);
constexpr std::size_t longitude = 1; // where new properties are added: beside it

struct range {
    std::size_t begin = 0, end = 0;
};

// One occurrence of a property: its value text, and the top-level description it belongs
// to (-1 when it lies deeper, in a structure, or has no plain value); the whole attribute
// or element as written, its name as written, and its value as XML reads it. For an
// element, its start tag too.
struct occurrence {
    range value;
    int description = -1;
    range whole;
    bool attribute = false;
    std::string_view name;
    std::string text;
    range start_tag;
};

// What the reading found: the occurrences of each property, in document order; where
// "<?xpacket end=" starts behind the root element (npos without one); and why the packet
// could not be read (empty when it was).
struct reading {
    std::vector<occurrence> found[property_count];
    std::size_t packet_end = std::string::npos;
    std::string reason;
};

// A name as expat gives it with namespaces and triplets: "URI local prefix", "URI local"
// (default namespace) or "local" (none). Expat refuses a URI that holds the separator.
struct xml_name {
    std::string_view uri, local, prefix;
};

xml_name split_name(const char *name) {
    const std::string_view s(name);
    const std::size_t a = s.find(' ');
    if (a == std::string_view::npos)
        return {{}, s, {}};
    const std::string_view rest = s.substr(a + 1);
    const std::size_t b = rest.find(' ');
    return {s.substr(0, a), rest.substr(0, b),
            b == std::string_view::npos ? std::string_view() : rest.substr(b + 1)};
}

bool is(const xml_name &n, const char *uri, const char *local) {
    return n.uri == uri && n.local == local;
}

// Which of the properties the name is, or -1.
int property_of(const xml_name &n) {
    if (n.uri != exif_ns)
        return -1;
    for (std::size_t k = 0; k < property_count; ++k)
        if (n.local == properties[k].name)
            return static_cast<int>(k);
    return -1;
}

// An element open while the packet is read.
struct open_element {
    int id = 0;                   // its number in document order
    bool rdf = false;             // rdf:RDF
    bool top_description = false; // rdf:Description directly in rdf:RDF
    int property = -1;            // which property it is, -1 none
    // Only text in it so far, and no attribute but a language or a datatype (an
    // rdf:parseType or rdf:resource makes it a structure or a reference).
    bool plain = true;
    bool has_text = false;      // text that is not only white space
    std::size_t content_at = 0; // behind its start tag
    range start_tag;
    std::string text; // as XML reads it, of a property only
};

struct context {
    XML_Parser parser;
    std::string_view packet; // the bytes expat reads
    std::vector<open_element> open;
    int elements = 0;
    reading out;
};

void stop(context &c, const char *reason) {
    if (c.out.reason.empty())
        c.out.reason = reason;
    XML_StopParser(c.parser, XML_FALSE);
}

// The byte range of the current event in the packet, or false when expat gives none
// within it.
bool event_range(const context &c, range &r) {
    const XML_Index at = XML_GetCurrentByteIndex(c.parser);
    const int count = XML_GetCurrentByteCount(c.parser);
    if (at < 0 || count < 0 || static_cast<std::uint64_t>(at) + count > c.packet.size())
        return false;
    r = {static_cast<std::size_t>(at), static_cast<std::size_t>(at) + count};
    return true;
}

// Where the name that starts at j in the tag ends.
std::size_t name_end(std::string_view p, range tag, std::size_t j) {
    while (j < tag.end && !is_blank(p[j]) && p[j] != '=' && p[j] != '/' && p[j] != '>')
        ++j;
    return j;
}

// The element's name in its start tag, as written.
std::string_view element_name(std::string_view p, range tag) {
    const std::size_t at = std::min(tag.begin + 1, tag.end);
    return p.substr(at, name_end(p, tag, at) - at);
}

// An attribute of a start tag as written: its name, its value's range and the whole of it.
struct written_attribute {
    std::string_view name;
    range value, whole;
};

bool is_binding(std::string_view name) { return name == "xmlns" || name.substr(0, 6) == "xmlns:"; }

// The attributes of a start tag, as written, in order, binding attributes (which expat does
// not report) among them. Expat has read the tag, so it is well-formed: name, white space,
// '=', white space, a value in either quote, which holds no such quote.
std::vector<written_attribute> written_attributes(std::string_view p, range tag) {
    std::vector<written_attribute> out;
    for (std::size_t i = name_end(p, tag, tag.begin + 1);;) {
        while (i < tag.end && is_blank(p[i]))
            ++i;
        if (i >= tag.end || p[i] == '/' || p[i] == '>')
            return out;
        const std::size_t name_at = i;
        i = name_end(p, tag, i);
        const std::string_view name = p.substr(name_at, i - name_at);
        while (i < tag.end && p[i] != '"' && p[i] != '\'')
            ++i;
        const std::size_t close = i < tag.end ? p.find(p[i], i + 1) : std::string_view::npos;
        if (close == std::string_view::npos || close >= tag.end)
            return out;
        out.push_back({name, {i + 1, close}, {name_at, close + 1}});
        i = close + 1;
    }
}

// The same without the bindings: the attributes expat reports.
std::vector<written_attribute> reported_attributes(std::string_view p, range tag) {
    std::vector<written_attribute> out = written_attributes(p, tag);
    out.erase(std::remove_if(out.begin(), out.end(),
                             [](const written_attribute &a) { return is_binding(a.name); }),
              out.end());
    return out;
}

// The name as written: "prefix:local", or "local".
bool written_as(std::string_view written, const xml_name &n) {
    if (n.prefix.empty())
        return written == n.local;
    return written.size() == n.prefix.size() + 1 + n.local.size() &&
           written.substr(0, n.prefix.size()) == n.prefix && written[n.prefix.size()] == ':' &&
           written.substr(n.prefix.size() + 1) == n.local;
}

// The element's attributes: whether they leave it a plain property, and the properties
// among them, whose values are found in the start tag as written. Expat reports the
// specified attributes in the order written, then any defaults (a packet without a
// document type declaration has none); each is checked against its name as written.
void note_attributes(context &c, open_element &e, const char **atts, range tag) {
    const std::size_t specified =
        static_cast<std::size_t>(XML_GetSpecifiedAttributeCount(c.parser));
    std::vector<written_attribute> written;
    for (std::size_t k = 0; atts[k]; k += 2) {
        const xml_name n = split_name(atts[k]);
        if (!is(n, xml_ns, "lang") && !is(n, rdf_ns, "datatype"))
            e.plain = false;
        const int property = property_of(n);
        if (property < 0)
            continue;
        if (written.empty())
            written = reported_attributes(c.packet, tag);
        if (k >= specified || written.size() != specified / 2 ||
            !written_as(written[k / 2].name, n))
            return stop(c, parse_failed);
        const written_attribute &a = written[k / 2];
        c.out.found[property].push_back(
            {a.value, e.top_description ? e.id : -1, a.whole, true, a.name, atts[k + 1], {}});
    }
}

void XMLCALL start_element(void *data, const char *name, const char **atts) {
    context &c = *static_cast<context *>(data);
    range tag;
    open_element e;
    e.id = c.elements++;
    const xml_name n = split_name(name);
    e.rdf = is(n, rdf_ns, "RDF");
    e.top_description = is(n, rdf_ns, "Description") && !c.open.empty() && c.open.back().rdf;
    e.property = property_of(n);
    if (!c.open.empty())
        c.open.back().plain = false;
    // The name as written confirms the range, and the name expat gives (before 2.4.5, expat
    // let a URI hold the separator).
    if (event_range(c, tag) && written_as(element_name(c.packet, tag), n)) {
        e.content_at = tag.end;
        e.start_tag = tag;
        note_attributes(c, e, atts, tag);
    } else {
        stop(c, parse_failed);
    }
    c.open.push_back(e);
}

// A property element's value: the text between its tags, when it is plain and directly in
// a top-level description.
void XMLCALL end_element(void *data, const char *) {
    context &c = *static_cast<context *>(data);
    if (c.open.empty())
        return;
    const open_element e = c.open.back();
    c.open.pop_back();
    range tag;
    if (e.property < 0)
        return;
    if (!event_range(c, tag))
        return stop(c, parse_failed);
    occurrence o; // no plain value: a structure, an empty element
    // The end of an empty-element tag has no bytes of its own.
    if (e.plain && e.has_text && tag.end > tag.begin && !c.open.empty() &&
        c.open.back().top_description)
        o = {{e.content_at, tag.begin},
             c.open.back().id,
             {e.start_tag.begin, tag.end},
             false,
             element_name(c.packet, e.start_tag),
             e.text,
             e.start_tag};
    c.out.found[e.property].push_back(o);
}

// Text in pieces (each reference one): any that is not white space makes a value.
void XMLCALL character_data(void *data, const char *s, int len) {
    context &c = *static_cast<context *>(data);
    if (c.open.empty())
        return;
    open_element &e = c.open.back();
    for (int k = 0; k < len; ++k)
        if (!is_blank(s[k]))
            e.has_text = true;
    if (e.property >= 0)
        e.text.append(s, static_cast<std::size_t>(len));
}

// A comment, a CDATA section or an instruction inside an element: no plain value.
void mark_not_plain(void *data) {
    context &c = *static_cast<context *>(data);
    if (!c.open.empty())
        c.open.back().plain = false;
}
void XMLCALL comment(void *data, const char *) { mark_not_plain(data); }
void XMLCALL cdata_start(void *data) { mark_not_plain(data); }

void XMLCALL instruction(void *data, const char *target, const char *pi_data) {
    context &c = *static_cast<context *>(data);
    mark_not_plain(data);
    if (std::strcmp(target, "xpacket") != 0 || std::strncmp(pi_data, "end=", 4) != 0)
        return;
    // The trailer only counts behind the root element: elsewhere it is no padding's end,
    // and the packet is not what this tool edits.
    range r;
    if (!c.open.empty() || c.elements == 0 || !event_range(c, r))
        return stop(c, parse_failed);
    c.out.packet_end = r.begin;
}

// XMP allows none; its entities could expand far beyond the packet, so the reading stops
// before any is declared. No external entity is ever loaded.
void XMLCALL doctype(void *data, const char *, const char *, const char *, int) {
    stop(*static_cast<context *>(data), "its packet has a document type declaration");
}

void free_parser(XML_Parser p) {
    if (p)
        XML_ParserFree(p);
}
using parser_ptr = std::unique_ptr<XML_ParserStruct, void (*)(XML_Parser)>;

// Finds the properties and the padding's end in the packet's XML.
reading read_packet(std::string_view xml) {
    parser_ptr parser(XML_ParserCreateNS(nullptr, ' '), free_parser);
    context c{parser.get(), xml, {}, 0, {}};
    if (!parser || xml.size() > INT_MAX) {
        c.out.reason = parse_failed;
        return c.out;
    }
    XML_Parser p = parser.get();
    XML_SetUserData(p, &c);
    XML_SetReturnNSTriplet(p, 1);
    XML_SetElementHandler(p, start_element, end_element);
    XML_SetCharacterDataHandler(p, character_data);
    XML_SetCommentHandler(p, comment);
    XML_SetStartCdataSectionHandler(p, cdata_start);
    XML_SetProcessingInstructionHandler(p, instruction);
    XML_SetStartDoctypeDeclHandler(p, doctype);
    if (XML_Parse(p, xml.data(), static_cast<int>(xml.size()), XML_TRUE) != XML_STATUS_OK &&
        c.out.reason.empty()) {
        const char *error = XML_ErrorString(XML_GetErrorCode(p));
        c.out.reason = std::string("its packet does not parse as XML: ") +
                       (error ? error : "an unknown error") + " on line " +
                       std::to_string(XML_GetCurrentLineNumber(p));
    }
    return std::move(c.out);
}

// The packet's XML: up to the end of its last trailer. What follows (a zero byte, as some
// writers leave) is no part of the packet, and stays as it is.
std::string_view xml_of(std::string_view packet) {
    const std::size_t trailer = packet.rfind("<?xpacket end=");
    const std::size_t end =
        trailer == std::string_view::npos ? trailer : packet.find("?>", trailer);
    return end == std::string_view::npos ? packet : packet.substr(0, end + 2);
}

// Most packets hold no position, and are left without being read: names are written as
// they are, and a packet without the exif namespace's URI and without a reference cannot
// bind it.
bool may_hold_position(std::string_view packet) {
    auto holds = [&](const char *what) { return packet.find(what) != std::string_view::npos; };
    return (holds("GPSLatitude") || holds("GPSLongitude")) && (holds(exif_ns) || holds("&"));
}

// Why the properties found cannot be set exactly; empty when they can.
std::string check_position(const reading &r) {
    const auto &lat = r.found[0], &lon = r.found[1];
    if (lat.empty() || lon.empty())
        return "only one of GPSLatitude and GPSLongitude is there";
    for (std::size_t k = 0; k < property_count; ++k) {
        if (r.found[k].size() > 1)
            return std::string(properties[k].name) + " is there more than once";
        if (r.found[k].size() == 1 && r.found[k][0].description < 0)
            return std::string(properties[k].name) + " is not a plain property of a description";
    }
    if (lat[0].description != lon[0].description)
        return "GPSLatitude and GPSLongitude are in two descriptions";
    return {};
}

// The white space in front of the trailer, behind the last value: the padding that gives
// or takes delta bytes. Without a trailer there is none, and delta must be 0.
std::string padding_of(std::string_view packet, std::size_t packet_end, std::size_t last_value,
                       long delta, range &pad) {
    if (packet_end == std::string::npos || packet_end < last_value) {
        pad = {packet.size(), packet.size()};
        return delta == 0 ? "" : "its packet has no padding to keep its length";
    }
    pad = {packet_end, packet_end};
    while (pad.begin > last_value && is_blank(packet[pad.begin - 1]))
        --pad.begin;
    if (delta > static_cast<long>(pad.end - pad.begin))
        return "its padding has no room for the new values";
    return {};
}

// One change of the packet: the bytes of a range replaced by a text; an empty range: the
// text inserted there.
struct change {
    range at;
    std::string text;
};

// What a property reads as after the changes: absent, or its text.
struct outcome {
    bool present = false;
    std::string text;
};

// Where the white space in front of at starts.
std::size_t space_before(std::string_view p, std::size_t at) {
    while (at > 0 && is_blank(p[at - 1]))
        --at;
    return at;
}

// A property added beside the longitude and written as it is: an attribute of its
// description, or an element that takes its namespace bindings along; each behind the same
// white space as the longitude.
std::string added(std::string_view p, const occurrence &lon, const char *name,
                  const std::string &value) {
    const std::size_t indent_at = space_before(p, lon.whole.begin);
    std::string out(p.substr(indent_at, lon.whole.begin - indent_at));
    const std::string written =
        std::string(lon.name.substr(0, lon.name.size() - std::strlen("GPSLongitude"))) + name;
    if (lon.attribute)
        return out + written + "=\"" + value + "\"";
    std::string bindings;
    for (const written_attribute &a : written_attributes(p, lon.start_tag))
        if (is_binding(a.name))
            bindings += " " + std::string(p.substr(a.whole.begin, a.whole.end - a.whole.begin));
    return out + "<" + written + bindings + ">" + value + "</" + written + ">";
}

// The changes a new position makes: a value set, a property of the old fix removed with
// the white space in front of it, one of the fix's properties added beside the longitude;
// and what each property reads as after them.
std::vector<change> changes_for(std::string_view p, const reading &r, const xmp_position &pos,
                                outcome (&after)[property_count]) {
    std::vector<change> out;
    for (std::size_t k = 0; k < property_count; ++k) {
        const property &prop = properties[k];
        const std::string value = prop.value ? pos.*prop.value : std::string();
        for (const occurrence &o : r.found[k]) {
            if (!value.empty()) {
                out.push_back({o.value, value});
                after[k] = {true, value};
            } else if (prop.rule == when::datum && !pos.remove_all && is_wgs84(o.text)) {
                after[k] = {true, o.text};
            } else {
                out.push_back({{space_before(p, o.whole.begin), o.whole.end}, {}});
            }
        }
        if (r.found[k].empty() && prop.rule == when::always && !value.empty()) {
            const occurrence &lon = r.found[longitude][0];
            out.push_back({{lon.whole.end, lon.whole.end}, added(p, lon, prop.name, value)});
            after[k] = {true, value};
        }
    }
    // In packet order; text added at a place comes before a removal that starts there.
    std::stable_sort(out.begin(), out.end(), [](const change &x, const change &y) {
        return x.at.begin != y.at.begin ? x.at.begin < y.at.begin : x.at.end < y.at.end;
    });
    return out;
}

// The packet with the changes made and the padding changed by the difference, into text;
// the reason when the padding cannot keep the packet's length.
std::string splice(std::string_view packet, const reading &r, const std::vector<change> &changes,
                   std::vector<unsigned char> &text) {
    long delta = 0;
    for (std::size_t i = 0; i < changes.size(); ++i) {
        if (i > 0 && changes[i].at.begin < changes[i - 1].at.end)
            return parse_failed;
        delta += static_cast<long>(changes[i].text.size()) -
                 static_cast<long>(changes[i].at.end - changes[i].at.begin);
    }
    range pad;
    if (std::string reason = padding_of(packet, r.packet_end, changes.back().at.end, delta, pad);
        !reason.empty())
        return reason;
    text.reserve(packet.size());
    std::size_t at = 0;
    auto copy = [&](std::size_t from, std::size_t to) {
        text.insert(text.end(), packet.begin() + from, packet.begin() + to);
    };
    for (const change &c : changes) {
        copy(at, c.at.begin);
        text.insert(text.end(), c.text.begin(), c.text.end());
        at = c.at.end;
    }
    // The padding gives or takes the difference at its end, in front of the trailer.
    copy(at, pad.end - static_cast<std::size_t>(std::max(delta, 0L)));
    text.insert(text.end(), static_cast<std::size_t>(std::max(-delta, 0L)), ' ');
    copy(pad.end, packet.size());
    return {};
}

// Whether the edited packet reads as intended: each property there once with its text, or
// not at all, and the position readable as before.
bool reads_as(const std::vector<unsigned char> &text, const outcome (&after)[property_count],
              bool position_kept) {
    const std::string_view all(reinterpret_cast<const char *>(text.data()), text.size());
    const reading r = read_packet(xml_of(all));
    if (!r.reason.empty() || (position_kept && !check_position(r).empty()))
        return false;
    for (std::size_t k = 0; k < property_count; ++k)
        if (r.found[k].size() != (after[k].present ? 1u : 0u) ||
            (after[k].present && r.found[k][0].text != after[k].text))
            return false;
    return true;
}

} // namespace

std::string xmp_coordinate(std::int64_t v, char positive, char negative) {
    const std::uint64_t m =
        v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
    const std::uint64_t degrees = m / 10000000, micro_minutes = m % 10000000 * 6;
    std::string decimals = std::to_string(1000000 + micro_minutes % 1000000).substr(1);
    while (decimals.size() > 1 && decimals.back() == '0')
        decimals.pop_back();
    return std::to_string(degrees) + "," + std::to_string(micro_minutes / 1000000) + "." +
           decimals + (v < 0 ? negative : positive);
}

xmp_position xmp_position_of(latlon point, const altitude &height, unsigned altitude_ref) {
    xmp_position p;
    p.latitude = xmp_coordinate(point.lat, 'N', 'S');
    p.longitude = xmp_coordinate(point.lon, 'E', 'W');
    p.latitude_ref = point.lat < 0 ? "S" : "N";
    p.longitude_ref = point.lon < 0 ? "W" : "E";
    p.altitude = std::to_string(height.numerator) + "/" + std::to_string(height.denominator);
    p.altitude_ref = std::to_string(altitude_ref);
    return p;
}

std::string xmp_time_stamp(std::int64_t time_ms) {
    const utc_fields f = utc_fields_of(time_ms);
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", f.year, f.month, f.day,
                  f.hour, f.minute, f.second);
    std::string out = text;
    if (f.millisecond) {
        std::string decimals = std::to_string(1000 + f.millisecond).substr(1);
        while (decimals.back() == '0')
            decimals.pop_back();
        out += "." + decimals;
    }
    return out + "Z";
}

xmp_edit edit_xmp_position(const std::vector<unsigned char> &packet, const xmp_position &pos) {
    xmp_edit out;
    const std::string_view all(reinterpret_cast<const char *>(packet.data()), packet.size());
    if (!may_hold_position(all))
        return out;
    const reading r = read_packet(xml_of(all));
    out.has_position = !r.reason.empty() || !r.found[0].empty() || !r.found[1].empty();
    if (!out.has_position)
        return out;
    out.reason = r.reason.empty() ? check_position(r) : r.reason;
    if (out.reason.empty()) {
        outcome after[property_count];
        out.reason = splice(all, r, changes_for(all, r, pos, after), out.text);
        if (out.reason.empty() && !reads_as(out.text, after, !pos.remove_all))
            out.reason = "its packet would not read back as edited";
    }
    if (!out.reason.empty())
        out.text.clear();
    return out;
}
