// A bounded scan of the packet's tags, enough to find the properties and their values: a
// full XMP library would re-serialise the packet and change other tags.
#include "geotag/xmp.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>

namespace {

const char exif_ns[] = "http://ns.adobe.com/exif/1.0/";
const char rdf_ns[] = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";

struct range {
    std::size_t begin = 0, end = 0;
};

struct attribute {
    std::string name;
    range value; // between the quotes
};

struct element {
    std::string name;
    int parent = -1;
    std::vector<attribute> attributes;
    std::vector<std::pair<std::string, std::string>> bindings; // prefix ("" default), name
    bool has_text = false; // only text up to its end tag, which is its value
    range text;
};

// The packet's elements, in document order, and where "<?xpacket end=" starts (npos
// without one). False when the tags do not parse as expected.
struct scan {
    std::vector<element> elements;
    std::size_t packet_end = std::string::npos;
};

bool is_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

class tag_reader {
  public:
    tag_reader(const unsigned char *p, std::size_t n) : p_(p), n_(n) {}

    bool read(scan &out) {
        std::vector<int> open;
        std::size_t i = 0;
        while ((i = find("<", i)) != std::string::npos) {
            if (starts("<?", i)) {
                // The trailer only counts behind the root element: elsewhere it is no
                // padding's end, and the packet is not what this tool edits.
                if (starts("<?xpacket end=", i)) {
                    if (!open.empty() || out.elements.empty())
                        return false;
                    out.packet_end = i;
                }
                if ((i = find("?>", i)) == std::string::npos)
                    return false;
                i += 2;
            } else if (starts("<!--", i)) {
                if ((i = find("-->", i)) == std::string::npos)
                    return false;
                i += 3;
            } else if (starts("<!", i)) {
                return false; // CDATA, a DOCTYPE: not in a packet this tool edits
            } else if (starts("</", i)) {
                const std::size_t close = find(">", i);
                if (close == std::string::npos || open.empty())
                    return false;
                std::string name = trimmed(i + 2, close);
                if (name != out.elements[static_cast<std::size_t>(open.back())].name)
                    return false;
                open.pop_back();
                i = close + 1;
            } else {
                element e;
                e.parent = open.empty() ? -1 : open.back();
                bool closed = false;
                if (!start_tag(i, e, closed))
                    return false;
                for (const attribute &a : e.attributes)
                    if (a.name == "xmlns" || a.name.rfind("xmlns:", 0) == 0)
                        e.bindings.push_back({a.name.size() > 5 ? a.name.substr(6) : std::string(),
                                              std::string(p_ + a.value.begin, p_ + a.value.end)});
                out.elements.push_back(std::move(e));
                const int index = static_cast<int>(out.elements.size()) - 1;
                if (!closed) {
                    open.push_back(index);
                    // Text up to the next tag, when that tag is this element's end tag.
                    const std::size_t next = find("<", i);
                    if (next != std::string::npos && starts("</", next) &&
                        trimmed(next + 2, find(">", next)) == out.elements.back().name) {
                        out.elements.back().has_text = true;
                        out.elements.back().text = {i, next};
                    }
                }
            }
        }
        return open.empty();
    }

  private:
    const unsigned char *p_;
    std::size_t n_;

    std::size_t find(const char *what, std::size_t from) const {
        const std::size_t len = std::strlen(what);
        if (from > n_)
            return std::string::npos;
        const unsigned char *at = std::search(p_ + from, p_ + n_, what, what + len);
        return at == p_ + n_ ? std::string::npos : static_cast<std::size_t>(at - p_);
    }
    bool starts(const char *what, std::size_t at) const {
        const std::size_t len = std::strlen(what);
        return at + len <= n_ && std::memcmp(p_ + at, what, len) == 0;
    }
    std::string trimmed(std::size_t from, std::size_t to) const {
        if (to == std::string::npos || to > n_)
            return {};
        while (from < to && is_space(p_[from]))
            ++from;
        while (to > from && is_space(p_[to - 1]))
            --to;
        return std::string(p_ + from, p_ + to);
    }
    bool name_char(std::size_t i) const {
        return i < n_ && !is_space(p_[i]) && p_[i] != '=' && p_[i] != '>' && p_[i] != '/' &&
               p_[i] != '<' && p_[i] != '"' && p_[i] != '\'';
    }
    // The start tag at i: its name and attributes; i moves behind it.
    bool start_tag(std::size_t &i, element &e, bool &closed) {
        std::size_t j = i + 1;
        while (name_char(j))
            ++j;
        if (j == i + 1)
            return false;
        e.name.assign(p_ + i + 1, p_ + j);
        for (;;) {
            while (j < n_ && is_space(p_[j]))
                ++j;
            if (j >= n_)
                return false;
            if (p_[j] == '>' || starts("/>", j)) {
                closed = p_[j] == '/';
                i = j + (closed ? 2 : 1);
                return true;
            }
            const std::size_t name_at = j;
            while (name_char(j))
                ++j;
            if (j == name_at)
                return false;
            attribute a;
            a.name.assign(p_ + name_at, p_ + j);
            while (j < n_ && is_space(p_[j]))
                ++j;
            if (j >= n_ || p_[j] != '=')
                return false;
            ++j;
            while (j < n_ && is_space(p_[j]))
                ++j;
            if (j >= n_ || (p_[j] != '"' && p_[j] != '\''))
                return false;
            const unsigned char quote = p_[j];
            const std::size_t value_at = ++j;
            while (j < n_ && p_[j] != quote && p_[j] != '<')
                ++j;
            if (j >= n_ || p_[j] != quote)
                return false;
            a.value = {value_at, j};
            ++j;
            e.attributes.push_back(std::move(a));
        }
    }
};

// Names resolved to their namespaces, as XML scopes them: a binding holds in its element
// and below; an unprefixed element takes the default namespace, an unprefixed attribute
// none.
struct names {
    const scan &s;
    const std::string *uri_of(int element, const std::string &prefix) const {
        static const std::string xml = "http://www.w3.org/XML/1998/namespace";
        if (prefix == "xml")
            return &xml;
        for (int e = element; e >= 0; e = s.elements[static_cast<std::size_t>(e)].parent)
            for (const auto &[bound, uri] : s.elements[static_cast<std::size_t>(e)].bindings)
                if (bound == prefix)
                    return uri.empty() && !prefix.empty() ? nullptr : &uri;
        return nullptr;
    }
    // The local name when the qualified name, in the element's scope, is of the namespace;
    // empty otherwise.
    std::string in(int element, const std::string &qname, const char *ns,
                   bool attribute = false) const {
        const std::size_t colon = qname.find(':');
        const std::string prefix = colon == std::string::npos ? "" : qname.substr(0, colon);
        if (attribute && prefix.empty())
            return {};
        const std::string *uri = uri_of(element, prefix);
        if (!uri || *uri != ns)
            return {};
        return colon == std::string::npos ? qname : qname.substr(colon + 1);
    }
};

// One occurrence of a property: its value, and the top-level description it belongs to
// (-1 when it lies deeper, in a structure).
struct occurrence {
    range value;
    int description = -1;
};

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

xmp_edit edit_xmp_position(const std::vector<unsigned char> &packet, const xmp_position &pos) {
    xmp_edit out;
    // Most packets hold no position: those are left at once.
    auto holds = [&](const char *name) {
        return std::search(packet.begin(), packet.end(), name, name + std::strlen(name)) !=
               packet.end();
    };
    if (!holds("GPSLatitude") && !holds("GPSLongitude"))
        return out;
    // Nor does a packet that never names the exif namespace.
    if (!holds(exif_ns))
        return out;
    scan s;
    if (!tag_reader(packet.data(), packet.size()).read(s)) {
        out.has_position = true;
        out.reason = "its packet does not parse as expected";
        return out;
    }
    const names ns{s};
    const char *names[] = {"GPSLatitude",     "GPSLongitude", "GPSLatitudeRef",
                           "GPSLongitudeRef", "GPSAltitude",  "GPSAltitudeRef"};
    const std::string values[] = {pos.latitude,      pos.longitude, pos.latitude_ref,
                                  pos.longitude_ref, pos.altitude,  pos.altitude_ref};
    std::map<std::string, std::vector<occurrence>> found;
    auto element_of = [&](int index) -> const element & {
        return s.elements[static_cast<std::size_t>(index)];
    };
    // A top-level description: rdf:Description directly in rdf:RDF.
    auto top_level = [&](int index) {
        if (index < 0)
            return false;
        const element &e = element_of(index);
        return ns.in(index, e.name, rdf_ns) == "Description" && e.parent >= 0 &&
               ns.in(e.parent, element_of(e.parent).name, rdf_ns) == "RDF";
    };
    // A property element holds a plain value: text that is not only white space, and no
    // attribute but a language, a datatype or a namespace binding (an rdf:parseType or
    // rdf:resource makes it a structure or a reference).
    auto plain = [&](int index) {
        const element &e = element_of(index);
        if (!e.has_text)
            return false;
        bool text = false;
        for (std::size_t k = e.text.begin; k < e.text.end; ++k)
            text = text || !is_space(packet[k]);
        for (const attribute &a : e.attributes) {
            const bool binding = a.name == "xmlns" || a.name.rfind("xmlns:", 0) == 0;
            if (!binding &&
                ns.in(index, a.name, "http://www.w3.org/XML/1998/namespace", true) != "lang" &&
                ns.in(index, a.name, rdf_ns, true) != "datatype")
                return false;
        }
        return text;
    };
    for (std::size_t i = 0; i < s.elements.size(); ++i) {
        const element &e = s.elements[i];
        const int self = static_cast<int>(i);
        for (const attribute &a : e.attributes) {
            const std::string name = ns.in(self, a.name, exif_ns, true);
            if (!name.empty())
                found[name].push_back({a.value, top_level(self) ? self : -1});
        }
        const std::string name = ns.in(self, e.name, exif_ns);
        if (name.empty())
            continue;
        if (!plain(self))
            found[name].push_back({{}, -1}); // a structure, an empty element: no plain value
        else
            found[name].push_back({e.text, top_level(e.parent) ? e.parent : -1});
    }
    const auto &lat = found["GPSLatitude"], &lon = found["GPSLongitude"];
    out.has_position = !lat.empty() || !lon.empty();
    if (!out.has_position)
        return out;
    if (lat.empty() || lon.empty()) {
        out.reason = "only one of GPSLatitude and GPSLongitude is there";
        return out;
    }
    for (const char *name : names) {
        const auto &all = found[name];
        if (all.size() > 1) {
            out.reason = std::string(name) + " is there more than once";
            return out;
        }
        if (all.size() == 1 && all[0].description < 0) {
            out.reason = std::string(name) + " is not a plain property of a description";
            return out;
        }
    }
    if (lat[0].description != lon[0].description) {
        out.reason = "GPSLatitude and GPSLongitude are in two descriptions";
        return out;
    }
    // The new values, in the order of the packet.
    std::vector<std::pair<range, const std::string *>> edits;
    for (std::size_t k = 0; k < std::size(names); ++k)
        for (const occurrence &o : found[names[k]])
            edits.push_back({o.value, &values[k]});
    std::sort(edits.begin(), edits.end(),
              [](const auto &a, const auto &b) { return a.first.begin < b.first.begin; });
    long delta = 0;
    for (const auto &[r, v] : edits)
        delta += static_cast<long>(v->size()) - static_cast<long>(r.end - r.begin);
    std::size_t pad_end = s.packet_end, pad_begin = pad_end;
    if (pad_end == std::string::npos || pad_end < edits.back().first.end) {
        if (delta != 0) {
            out.reason = "its packet has no padding to keep its length";
            return out;
        }
        pad_end = pad_begin = packet.size();
    }
    while (pad_begin > edits.back().first.end && is_space(packet[pad_begin - 1]))
        --pad_begin;
    if (delta > static_cast<long>(pad_end - pad_begin)) {
        out.reason = "its padding has no room for the new values";
        return out;
    }
    out.text.reserve(packet.size());
    std::size_t at = 0;
    for (const auto &[r, v] : edits) {
        out.text.insert(out.text.end(), packet.begin() + static_cast<std::ptrdiff_t>(at),
                        packet.begin() + static_cast<std::ptrdiff_t>(r.begin));
        out.text.insert(out.text.end(), v->begin(), v->end());
        at = r.end;
    }
    // The padding gives or takes the difference at its end, in front of "<?xpacket end=".
    out.text.insert(out.text.end(), packet.begin() + static_cast<std::ptrdiff_t>(at),
                    packet.begin() + static_cast<std::ptrdiff_t>(pad_end - std::max(delta, 0L)));
    out.text.insert(out.text.end(), static_cast<std::size_t>(std::max(-delta, 0L)), ' ');
    out.text.insert(out.text.end(), packet.begin() + static_cast<std::ptrdiff_t>(pad_end),
                    packet.end());
    return out;
}
