// The XMP position brought in step in place: packets made in the test, edited by the tool,
// read back by exiftool.
#include <cmath>
#include <cstdio>

#include <gtest/gtest.h>

#include "fixtures.h"
#include "geotag/xmp/xmp.h"

namespace {

// The namespace URI is what makes a property an exif one, whatever its prefix. It is both the
// default binding in packet_parts and the text the tests bind by hand to other prefixes, to a
// default namespace or in a second description.
const std::string exif_ns = "http://ns.adobe.com/exif/1.0/";

// A packet: CreatorTool and the properties given (attribute or element form, with the
// prefix bound to the exif namespace), padding of the given size, and the wrapper.
struct packet_parts {
    // Attributes are pasted behind a quoted attribute and so must bring their own leading space,
    // as attr() does. Text such as ` exif:GPSLatitude = '1,2.5N'` goes in unchanged, which lets a
    // test choose quotes and spacing.
    std::string attributes; // e.g. ` exif:GPSLatitude="1,2.5N"`
    std::string elements;   // e.g. `<exif:GPSLongitude>3,4.5E</exif:GPSLongitude>`
    // This changes only the name the binding declares. Attributes and elements carry their prefix
    // in their own text, so a test has to keep the two equal, or leave them apart on purpose to
    // get an unbound prefix.
    std::string prefix = "exif";
    std::size_t padding = 200;
    // Without the wrapper the padding and the tail are left out as well, since both are written
    // together with the trailer.
    bool wrapper = true;
    std::string extra_description; // a second rdf:Description, whole
    std::string uri = exif_ns;     // the exif namespace as written in its binding
    std::string prolog;            // between the wrapper's start and the root element
    std::string tail;              // behind the wrapper's end
};

std::string packet(const packet_parts &p) {
    std::string s;
    if (p.wrapper)
        s += "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n";
    s += p.prolog +
         "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
         " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
         "  <rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"\n"
         "    xmlns:" +
         p.prefix + "=\"" + p.uri + "\" xmp:CreatorTool=\"Camera 1.0\"" + p.attributes + ">\n   " +
         p.elements + "\n  </rdf:Description>\n" + p.extra_description +
         " </rdf:RDF>\n</x:xmpmeta>\n";
    // The root element's closing line ends in a line break, which stands directly in front of the
    // padding. Blank room before the trailer is therefore padding + 1 bytes: 200 spaces give 201,
    // and a padding of 0 still leaves one.
    if (p.wrapper)
        s += std::string(p.padding, ' ') + "<?xpacket end=\"w\"?>" + p.tail;
    return s;
}

// Wraps a packet as an APP1 segment, the marker that EXIF data uses too, so the identifier in
// front is what tells the two apart.
bytes xmp_segment_of(const std::string &text) {
    const std::string id = "http://ns.adobe.com/xap/1.0/";
    bytes payload(id.begin(), id.end());
    // The identifier ends in a zero byte. Copying the string's characters does not bring its
    // terminator along, so it is added by hand.
    payload.push_back(0);
    payload.insert(payload.end(), text.begin(), text.end());
    return segment(0xE1, payload);
}

// The leading space lets several results be joined and put straight behind another attribute. The
// value is not escaped, so a caller can pass character references or a raw byte and have them
// reach the packet as written.
std::string attr(const std::string &prefix, const std::string &name, const std::string &value) {
    return " " + prefix + ":" + name + "=\"" + value + "\"";
}
std::string elem(const std::string &prefix, const std::string &name, const std::string &value) {
    return "<" + prefix + ":" + name + ">" + value + "</" + prefix + ":" + name + ">";
}

// exiftool's numeric reading of the XMP GPS tags of a file, one "Tag=value" per line.
std::string exiftool_xmp(const std::filesystem::path &path) {
    // With -n the coordinates come as signed decimal degrees instead of formatted text, and -s
    // prints the tag names that value_of() looks for.
    const std::string cmd = "exiftool -a -n -s -XMP:GPSLatitude -XMP:GPSLongitude "
                            "-XMP:GPSAltitude -XMP:GPSAltitudeRef " +
                            quoted(path.string());
    std::string out;
    for (const std::string &line : output_lines(cmd))
        out += line;
    return out;
}

// Reads one number out of exiftool's lines. A missing tag gives NaN, which is neither near nor
// equal to anything, so the expectation that uses it fails instead of passing by chance.
double value_of(const std::string &lines, const std::string &tag) {
    // The space behind the name keeps a tag from matching a longer one: "GPSAltitude " is not
    // found in "GPSAltitudeRef ".
    const std::size_t at = lines.find(tag + " ");
    if (at == std::string::npos)
        return NAN;
    // std::stod skips the blanks behind the colon and stops at the first character that cannot
    // belong to the number, so the lines that follow do no harm.
    return std::stod(lines.substr(lines.find(':', at) + 1));
}

} // namespace

// Coordinates are whole numbers of 1e-7 degree. One such unit is 0.000006 minutes, so six decimals
// hold every value exactly and nothing is rounded. Traced for -338568000: 33.8568 degrees is 33
// whole degrees and 0.8568 * 60 = 51.408 minutes, with S for the sign.
TEST(XmpPosition, CoordinatesAreWholeDegreesAndExactMinutes) {
    struct coordinate_case {
        std::int64_t value;
        const char *text;
    };
    // Trailing zeros are dropped but one decimal stays, as in "90,0.0N". Zero takes the positive
    // letter. 9999999 lies one unit below a whole degree and must stay at 59.999994 minutes, not
    // round up to 60.
    const coordinate_case cases[] = {
        {476205000, "47,37.23N"},   {-5, "0,0.00003S"},
        {1, "0,0.000006N"},         {0, "0,0.0N"},
        {900000000, "90,0.0N"},     {-900000000, "90,0.0S"},
        {-338568000, "33,51.408S"}, {9999999, "0,59.999994N"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(xmp_coordinate(c.value, 'N', 'S'), c.text) << c.value;
    EXPECT_EQ(xmp_coordinate(1800000000, 'E', 'W'), "180,0.0E");
    EXPECT_EQ(xmp_coordinate(-1800000000, 'E', 'W'), "180,0.0W");
}

TEST(XmpPosition, ThePositionChangesInPlaceAndNothingElse) {
    // The altitude argument is left empty. The case with altitude and references below shows what
    // that yields: 20/1 with reference 0.
    const xmp_position pos = xmp_position_of({-338568000, 1512153000}, {}, 0);
    const std::string lat = "33,51.408S", lon = "151,12.918E";
    // The expected packets are built from these two strings, so a wrong conversion stops the test
    // here and is not mistaken for a wrong edit.
    ASSERT_EQ(pos.latitude, lat);
    ASSERT_EQ(pos.longitude, lon);
    // Old values of other lengths, so that the padding gives or takes the difference.
    const std::string old_lat = "47,37.23N", old_lon = "8,7.407402E";
    struct edit_case {
        const char *name;
        packet_parts before, after;
    };
    // Builds a packet from its attribute and element text. The prefix given here only sets the
    // binding, so a case that uses "ex" also passes it to attr() and elem().
    auto both = [](std::string a, std::string e, std::string prefix = "exif") {
        packet_parts p;
        p.attributes = std::move(a);
        p.elements = std::move(e);
        p.prefix = std::move(prefix);
        return p;
    };
    // The growth of the two values: 10 + 11 new characters against 9 + 11 old ones gives 1. The
    // subtraction is done in signed numbers because a case may also shrink.
    const long delta = static_cast<long>(lat.size() + lon.size()) -
                       static_cast<long>(old_lat.size() + old_lon.size());
    // Takes the growth out of the padding so that the whole packet keeps its length: a growth of 1
    // turns 200 spaces into 199. A negative growth adds spaces instead, as in the altitude case,
    // where 1 - 3 = -2 gives 202.
    auto padded = [&](packet_parts p, long d) {
        p.padding = static_cast<std::size_t>(static_cast<long>(p.padding) - d);
        return p;
    };
    const std::string e = "exif";
    // Each case pairs a packet with the exact text expected after the edit, so a change to any
    // other byte fails too. The default namespace case uses elements only, because in XML an
    // attribute without a prefix is in no namespace. In the last case the reference letters follow
    // the signs of the new position: N becomes S and W becomes E.
    const edit_case cases[] = {
        {"attributes", both(attr(e, "GPSLatitude", old_lat) + attr(e, "GPSLongitude", old_lon), ""),
         padded(both(attr(e, "GPSLatitude", lat) + attr(e, "GPSLongitude", lon), ""), delta)},
        {"elements", both("", elem(e, "GPSLatitude", old_lat) + elem(e, "GPSLongitude", old_lon)),
         padded(both("", elem(e, "GPSLatitude", lat) + elem(e, "GPSLongitude", lon)), delta)},
        {"another prefix",
         both(attr("ex", "GPSLatitude", old_lat), elem("ex", "GPSLongitude", old_lon), "ex"),
         padded(both(attr("ex", "GPSLatitude", lat), elem("ex", "GPSLongitude", lon), "ex"),
                delta)},
        {"default namespace",
         both("", "<GPSLatitude xmlns=\"" + exif_ns + "\">" + old_lat + "</GPSLatitude>" +
                      "<GPSLongitude xmlns=\"" + exif_ns + "\">" + old_lon + "</GPSLongitude>"),
         padded(both("", "<GPSLatitude xmlns=\"" + exif_ns + "\">" + lat + "</GPSLatitude>" +
                             "<GPSLongitude xmlns=\"" + exif_ns + "\">" + lon + "</GPSLongitude>"),
                delta)},
        {"altitude and references",
         both(attr(e, "GPSLatitude", old_lat) + attr(e, "GPSLatitudeRef", "N") +
                  attr(e, "GPSAltitude", "1234/10") + attr(e, "GPSAltitudeRef", "1"),
              elem(e, "GPSLongitude", old_lon) + elem(e, "GPSLongitudeRef", "W")),
         padded(both(attr(e, "GPSLatitude", lat) + attr(e, "GPSLatitudeRef", "S") +
                         attr(e, "GPSAltitude", "20/1") + attr(e, "GPSAltitudeRef", "0"),
                     elem(e, "GPSLongitude", lon) + elem(e, "GPSLongitudeRef", "E")),
                delta - 3)}, // 1234/10 becomes 20/1
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = packet(c.before);
        const xmp_edit edit = edit_xmp_position(bytes(before.begin(), before.end()), pos);
        EXPECT_TRUE(edit.has_position);
        // A refused edit carries no text, so the comparisons below would only add noise. The
        // reason itself is the useful message.
        ASSERT_EQ(edit.reason, "");
        EXPECT_EQ(std::string(edit.text.begin(), edit.text.end()), packet(c.after));
        // The length is checked apart from the text because the packet sits in a segment with a
        // stored length, with other data behind it.
        EXPECT_EQ(edit.text.size(), before.size());
    }
}

// Every case here does hold a position, so has_position must be true even though the edit is
// refused. The reason then tells which rule stopped it, and the empty text keeps a half-made edit
// from being used.
TEST(XmpPosition, APacketThatCannotBeEditedExactlyIsLeftWithAReason) {
    const xmp_position pos = xmp_position_of({-338568000, 1512153000}, {}, 0);
    const std::string e = "exif";
    const std::string both = attr(e, "GPSLatitude", "1,2.5N") + attr(e, "GPSLongitude", "3,4.5E");
    // The old values are 6 + 6 characters and the new ones 10 + 11, so nine more bytes are needed.
    // Five spaces and the line break in front of them give six.
    packet_parts tight;
    tight.attributes = both;
    tight.padding = 5; // the new values are 12 bytes longer
    packet_parts unwrapped;
    unwrapped.attributes = both;
    unwrapped.wrapper = false;
    packet_parts nested;
    nested.elements = "<exif:GPSLatitude><rdf:Alt><rdf:li>1,2.5N</rdf:li></rdf:Alt>"
                      "</exif:GPSLatitude>" +
                      elem(e, "GPSLongitude", "3,4.5E");
    // An attribute and an element of the same name are both allowed by XML, so this packet parses.
    // It is refused because there would be two latitudes and no way to tell which one counts.
    packet_parts twice;
    twice.attributes = both;
    twice.elements = elem(e, "GPSLatitude", "1,2.5N");
    // Latitude sits in the first description and longitude in a second one. Each is a plain
    // property by itself, but the pair has to belong to one description to be edited.
    packet_parts split;
    split.attributes = attr(e, "GPSLatitude", "1,2.5N");
    split.extra_description = "  <rdf:Description rdf:about=\"\" xmlns:exif=\"" + exif_ns +
                              "\" exif:GPSLongitude=\"3,4.5E\"/>\n";
    packet_parts only_one;
    only_one.attributes = attr(e, "GPSLatitude", "1,2.5N");
    packet_parts empty_struct; // a structure without fields, not a plain value
    empty_struct.elements = "<exif:GPSLatitude rdf:parseType=\"Resource\"></exif:GPSLatitude>" +
                            elem(e, "GPSLongitude", "3,4.5E");
    packet_parts blank; // white space only: no plain value either
    blank.elements = elem(e, "GPSLatitude", "  ") + elem(e, "GPSLongitude", "3,4.5E");
    // The blanks after "Title" belong to the comment's value. Taking them as padding would change
    // a property that has nothing to do with the position.
    packet_parts inner_trailer; // a trailer inside an element is no padding's end
    inner_trailer.attributes = both;
    inner_trailer.elements =
        "<exif:UserComment>Title      <?xpacket end=\"w\"?></exif:UserComment>";
    packet_parts broken;
    broken.attributes = both;
    broken.elements = "<exif:Unclosed>";
    struct refused_case {
        const char *name;
        packet_parts parts;
        const char *reason;
    };
    const refused_case cases[] = {
        {"padding too small", tight, "its padding has no room for the new values"},
        {"no wrapper", unwrapped, "its packet has no padding to keep its length"},
        {"nested", nested, "GPSLatitude is not a plain property of a description"},
        {"twice", twice, "GPSLatitude is there more than once"},
        {"two descriptions", split, "GPSLatitude and GPSLongitude are in two descriptions"},
        {"only one", only_one, "only one of GPSLatitude and GPSLongitude is there"},
        {"unclosed element", broken, "its packet does not parse as XML: mismatched tag on line 7"},
        {"empty structure", empty_struct, "GPSLatitude is not a plain property of a description"},
        {"white space only", blank, "GPSLatitude is not a plain property of a description"},
        {"trailer inside an element", inner_trailer, "its packet does not parse as expected"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = packet(c.parts);
        const xmp_edit edit = edit_xmp_position(bytes(text.begin(), text.end()), pos);
        EXPECT_TRUE(edit.has_position);
        EXPECT_EQ(edit.reason, c.reason);
        EXPECT_TRUE(edit.text.empty());
    }
    // No position, or one in another namespace: nothing to do, and nothing said.
    packet_parts none;
    none.attributes = attr("tiff", "Make", "Canon");
    // The prefix "exif" bound, in its own description, to another namespace: XML scopes a
    // binding to its element, so those are no exif properties.
    packet_parts scoped;
    // The first description uses the real exif binding, so the namespace is present in the packet.
    // Only the inner binding of the second description decides that the GPS names there are
    // foreign.
    scoped.attributes = attr(e, "ExposureTime", "1/100");
    scoped.extra_description = "  <rdf:Description rdf:about=\"\" xmlns:exif=\"urn:not-exif\" "
                               "exif:GPSLatitude=\"1,2.5N\" exif:GPSLongitude=\"3,4.5E\"/>\n";
    for (const packet_parts &p : {none, scoped}) {
        const std::string text = packet(p);
        const xmp_edit edit = edit_xmp_position(bytes(text.begin(), text.end()), pos);
        EXPECT_FALSE(edit.has_position);
        EXPECT_EQ(edit.reason, "");
    }
    // A packet that never names the exif namespace says nothing, whatever else it holds.
    const std::string cdata = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><dc:description>"
                              "<![CDATA[GPSLatitude unknown]]></dc:description></x:xmpmeta>";
    // The text does mention GPSLatitude, and its prefix "dc" is bound nowhere, yet neither fact
    // may produce a reason: without the exif namespace there is no position to speak of.
    const xmp_edit quiet = edit_xmp_position(bytes(cdata.begin(), cdata.end()), pos);
    EXPECT_FALSE(quiet.has_position);
    EXPECT_EQ(quiet.reason, "");
}

// The packet as an XML reader sees it: names by their namespace, however written, values
// however quoted or escaped, and references, comments and sections elsewhere left alone.
TEST(XmpPosition, ThePacketIsReadAsXml) {
    const xmp_position pos = xmp_position_of({-338568000, 1512153000}, {}, 0);
    const std::string lat = "33,51.408S", lon = "151,12.918E", e = "exif";
    struct xml_case {
        const char *name;
        packet_parts before, after;
    };
    auto parts = [](std::string a, std::string el) {
        packet_parts p;
        p.attributes = std::move(a);
        p.elements = std::move(el);
        return p;
    };
    // Writes the slashes of the namespace as character references. The binding is the same to an
    // XML reader, while a plain search for the URI would not find it.
    auto with_uri = [](packet_parts p) {
        p.uri = "http:&#x2F;&#x2F;ns.adobe.com&#x2F;exif&#x2F;1.0&#x2F;";
        return p;
    };
    // The zero byte is made with a count and a character, because a string built from the literal
    // "\0" would be empty.
    auto with_tail = [](packet_parts p) {
        p.tail = std::string(1, '\0');
        return p;
    };
    // The label's value contains text that looks just like a latitude attribute, and a ">" that
    // does not end the tag. It stands in front of the real latitude, so a plain text search would
    // meet the wrong one first.
    const std::string elsewhere = " xmp:Label=\"Tom &amp; Jerry &#233; a>b "
                                  "exif:GPSLatitude=&quot;1,2.5N&quot;\"";
    // Look-alikes in a comment, a CDATA section and a processing instruction. The cases put this
    // text both before and behind the real longitude, so taking the first or the last match would
    // both be wrong.
    const std::string others = "<!-- <exif:GPSLongitude>3,4.5E</exif:GPSLongitude> -->"
                               "<xmp:Nickname><![CDATA[GPSLatitude & <x>]]></xmp:Nickname>"
                               "<xmp:Rating>&#x35;</xmp:Rating><?app GPSLongitude?>";
    // New values are written plainly inside the quotes or tags already there, so references in an
    // old value disappear with it, while quotes and spacing around the equals sign stay as they
    // were.
    const xml_case cases[] = {
        {"the exif namespace written with character references",
         with_uri(parts(attr(e, "GPSLatitude", "1,2.5N"), elem(e, "GPSLongitude", "3,4.5E"))),
         with_uri(parts(attr(e, "GPSLatitude", lat), elem(e, "GPSLongitude", lon)))},
        {"single quotes and white space around the equals sign",
         parts(" exif:GPSLatitude = '1,2.5N'\n    exif:GPSLongitude\t=\"3,4.5E\"", ""),
         parts(" exif:GPSLatitude = '" + lat + "'\n    exif:GPSLongitude\t=\"" + lon + "\"", "")},
        {"values written with references, text in pieces",
         parts(attr(e, "GPSLatitude", "1,2.5&#x4E;"),
               elem(e, "GPSLongitude", "3,&#52;.5&#69;") + elem(e, "GPSAltitude", "1&#x2F;1")),
         parts(attr(e, "GPSLatitude", lat),
               elem(e, "GPSLongitude", lon) + elem(e, "GPSAltitude", "20/1"))},
        {"references, comments, sections and instructions elsewhere",
         parts(elsewhere + attr(e, "GPSLatitude", "1,2.5N"),
               others + elem(e, "GPSLongitude", "3,4.5E") + others),
         parts(elsewhere + attr(e, "GPSLatitude", lat),
               others + elem(e, "GPSLongitude", lon) + others)},
        {"a zero byte behind the trailer",
         with_tail(parts(attr(e, "GPSLatitude", "1,2.5N") + attr(e, "GPSLongitude", "3,4.5E"), "")),
         with_tail(parts(attr(e, "GPSLatitude", lat) + attr(e, "GPSLongitude", lon), ""))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = packet(c.before);
        // The expected packet keeps the length: its padding takes the difference.
        packet_parts after = c.after;
        // The difference is unsigned and may wrap, but adding it to the padding wraps back to the
        // right number. When 12 characters become 21 the padding goes from 200 to 191. When 33
        // characters with references become 25 it goes to 208.
        after.padding += before.size() - packet(after).size();
        const xmp_edit edit = edit_xmp_position(bytes(before.begin(), before.end()), pos);
        EXPECT_TRUE(edit.has_position);
        ASSERT_EQ(edit.reason, "");
        EXPECT_EQ(std::string(edit.text.begin(), edit.text.end()), packet(after));
    }
}

// A packet that an XML reader refuses, or whose document type could make its entities
// expand or load files, is left with a reason.
TEST(XmpPosition, APacketThatIsNotWellFormedXmlIsLeft) {
    const xmp_position pos = xmp_position_of({-338568000, 1512153000}, {}, 0);
    const std::string e = "exif";
    const std::string both = attr(e, "GPSLatitude", "1,2.5N") + attr(e, "GPSLongitude", "3,4.5E");
    // Builds a packet from the parts a case needs. The prefix comes last because only the unbound
    // prefix case changes it, and it changes the declared name without touching the attributes.
    auto with = [&](std::string attributes, std::string elements = "", std::string prolog = "",
                    std::string prefix = "exif") {
        packet_parts p;
        p.attributes = std::move(attributes);
        p.elements = std::move(elements);
        p.prolog = std::move(prolog);
        p.prefix = std::move(prefix);
        return p;
    };
    // Builds nested entities: a0 is "ha" and each of a1 to a9 is ten references to the one before,
    // so &a9; stands for 10^9 copies of "ha". Expanding it would take some two billion bytes, so
    // the packet has to be refused before that happens.
    std::string laughs = "<!DOCTYPE x:xmpmeta [<!ENTITY a0 \"ha\">";
    for (int k = 1; k < 10; ++k)
        laughs += "<!ENTITY a" + std::to_string(k) + " \"" +
                  replace_all(std::string(10, '.'), ".", "&a" + std::to_string(k - 1) + ";") +
                  "\">";
    laughs += "]>\n";
    // The entity points to a local file. If it were resolved, the contents of that file would
    // become part of the label's value.
    const std::string external = "<!DOCTYPE x:xmpmeta [<!ENTITY ext SYSTEM \"/etc/hostname\">]>\n";
    struct refused_case {
        const char *name;
        packet_parts parts;
        const char *reason;
    };
    const std::string xml = "its packet does not parse as XML: ";
    const std::string declared = "its packet has a document type declaration";
    const refused_case cases[] = {
        {"a bare ampersand", with(both + " xmp:Label=\"A & B\""),
         "not well-formed (invalid token) on line 5"},
        {"a duplicate attribute", with(both + attr(e, "GPSLatitude", "5,6.5S")),
         "duplicate attribute on line 5"},
        {"one property under two prefixes",
         with(both + " xmlns:ex=\"" + exif_ns + "\"" + attr("ex", "GPSLatitude", "5,6.5S")),
         "duplicate attribute on line 4"},
        // The exif namespace bound to exifEX, the GPS properties under exif.
        {"an unbound prefix", with(attr(e, "GPSLatitude", "1,2.5N"), "", "", "exifEX"),
         "unbound prefix on line 4"},
        {"an undefined entity", with(both + " xmp:Label=\"&nbsp;\""), "undefined entity on line 4"},
        {"a byte that is no UTF-8", with(both + " xmp:Label=\"\xFF\""),
         "not well-formed (invalid token) on line 5"},
        {"entities that expand a billion times", with(both + " xmp:Label=\"&a9;\"", "", laughs),
         ""},
        {"an external entity", with(both, "<xmp:Label>&ext;</xmp:Label>", external), ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = packet(c.parts);
        const xmp_edit edit = edit_xmp_position(bytes(text.begin(), text.end()), pos);
        EXPECT_TRUE(edit.has_position);
        // An empty reason in a case stands for the refusal because of a document type. That one
        // has its own wording and names no line, unlike the parse errors.
        EXPECT_EQ(edit.reason, *c.reason ? xml + c.reason : declared);
        EXPECT_TRUE(edit.text.empty());
    }
}

TEST(XmpPosition, TheToolBringsTheXmpPositionInStep) {
    // Four hemispheres and the extremes, the values as exiftool reads them back, the XMP
    // segment's length and every byte around the packet's values unchanged.
    if (!have_exiftool())
        GTEST_SKIP() << "exiftool is not installed";
    auto dir = fresh_dir("xmp");
    // The list covers each combination of signs, the south and west limits, and values of only
    // five units next to the equator and the prime meridian, where the sign is easily lost.
    const latlon points[] = {{476205000, 81234567},
                             {-338568000, 1512153000},
                             {123456789, -987654321},
                             {-900000000, -1800000000},
                             {5, -5}};
    // The old altitude is 100 m, so a reading of 12.5 can only come from the run. Latitude is an
    // attribute and longitude an element, so both forms are edited in one packet.
    packet_parts parts;
    parts.attributes = attr("exif", "GPSLatitude", "10,30.5N") +
                       attr("exif", "GPSAltitude", "1000/10") + attr("exif", "GPSAltitudeRef", "1");
    parts.elements = elem("exif", "GPSLongitude", "20,15.25W");
    std::string data;
    std::vector<std::string> names;
    for (std::size_t i = 0; i < std::size(points); ++i) {
        names.push_back("p" + std::to_string(i) + ".jpg");
        // The byte order of the EXIF data alternates, so images of both kinds go through the tool
        // along with the XMP edit.
        const ExifByteOrder order = i % 2 ? EXIF_BYTE_ORDER_MOTOROLA : EXIF_BYTE_ORDER_INTEL;
        exif_data_ptr doc = new_document(order, text("Camera"));
        write_file(dir / names.back(), concat({soi, segment(0xE1, save(doc.get())),
                                               xmp_segment_of(packet(parts)), scan_data(500)}));
        // Each line of data is written in the order of the images, and the checks below expect
        // line i in image i. The single digit in the names keeps their sorted order equal to that
        // order.
        data += std::to_string(points[i].lat) + "," + std::to_string(points[i].lon) + "\n";
    }
    write_data(dir, data);
    // A height below sea level is stored as a positive number with a reference of 1, so -12.5 has
    // to read back as 12.5 and 1.
    const run_result r = run_tool({dir.string(), "--altitude", "-12.5"});
    ASSERT_EQ(r.status, 0) << r.out;
    // The tool prints a line with this word when it gives up on a packet, so its absence shows
    // that each packet was edited.
    EXPECT_EQ(r.out.find("Leaving"), std::string::npos) << r.out;
    for (std::size_t i = 0; i < std::size(points); ++i) {
        SCOPED_TRACE(names[i]);
        const std::string seen = exiftool_xmp(dir / ("out_" + names[i]));
        // The tolerance is a hundredth of the 1e-7 degree unit, so a coordinate that is off by a
        // single unit fails.
        EXPECT_NEAR(value_of(seen, "GPSLatitude"), points[i].lat / 1e7, 1e-9) << seen;
        EXPECT_NEAR(value_of(seen, "GPSLongitude"), points[i].lon / 1e7, 1e-9) << seen;
        EXPECT_NEAR(value_of(seen, "GPSAltitude"), 12.5, 1e-9) << seen;
        EXPECT_EQ(value_of(seen, "GPSAltitudeRef"), 1) << seen;
        // The XMP segment keeps its length, and all behind it its bytes.
        const jpeg_layout in = walk_segments(read_file(dir / names[i]));
        const jpeg_layout out = walk_segments(read_file(dir / ("out_" + names[i])));
        ASSERT_EQ(in.segments.size(), out.segments.size());
        EXPECT_EQ(in.segments.back().size(), out.segments.back().size());
        const bytes src = read_file(dir / names[i]), dst = read_file(dir / ("out_" + names[i]));
        // Each file is compared from its own scan offset, because the segments in front may have
        // changed length between input and output.
        EXPECT_TRUE(bytes(src.begin() + static_cast<long>(in.sos), src.end()) ==
                    bytes(dst.begin() + static_cast<long>(out.sos), dst.end()));
    }
    // A packet that cannot be edited is named, and left byte for byte.
    packet_parts tight = parts;
    tight.attributes = attr("exif", "GPSLatitude", "10,30.5N"); // 4 bytes more, 1 of padding
    // The latitude grows from 8 to 10 characters and the longitude from 9 to 11. With no padding,
    // only the line break in front of the trailer is left to give.
    tight.padding = 0;
    auto one = fresh_dir("xmp_tight");
    const bytes seg = xmp_segment_of(packet(tight));
    write_file(one / "a.jpg", concat({soi, seg, scan_data(100)}));
    write_data(one, "-338568000,1512153000\n");
    const run_result t = run_tool({one.string()});
    // A packet left alone is reported but does not make the run fail, and the output image is
    // still written.
    EXPECT_EQ(t.status, 0);
    EXPECT_NE(t.out.find("  Leaving the XMP position of " + (one / "a.jpg").string() +
                         " as it was: its padding has no room for the new values\n"),
              std::string::npos)
        << t.out;
    const jpeg_layout kept = walk_segments(read_file(one / "out_a.jpg"));
    // The whole segment is compared, so neither coordinate may have been changed alone.
    EXPECT_EQ(kept.segments.back(), seg);
}

TEST(XmpPosition, TheOldFixGoesAndTheNewFixsValuesComeBesideTheLongitude) {
    const std::string e = "exif", ns = " xmlns=\"" + exif_ns + "\"";
    const std::string old_lat = "1,2.5N", old_lon = "3,4.5E";
    const std::string lat = "33,51.408S", lon = "151,12.918E";
    xmp_position bare = xmp_position_of({-338568000, 1512153000}, {}, 0);
    // An empty field means that the new fix has no such value. A property of that name already in
    // the packet then has to go, since it would describe the old place.
    bare.altitude = bare.altitude_ref = ""; // no altitude written
    // This fix has a value for each field, but the cases below show that not all are added.
    // Altitude, its reference and the time stamp are only replaced where the packet has them,
    // while speed, track and GPSDOP values are also put in where they are missing.
    xmp_position moving = xmp_position_of({-338568000, 1512153000}, {1225, 100, true, true}, 1);
    moving.time_stamp = "2024-06-01T10:00:07.25Z";
    moving.speed = "22221/500";
    moving.speed_ref = "K";
    moving.track = "4501/100";
    moving.track_ref = "T";
    moving.dop = "3/2";
    xmp_position dop_only = bare;
    dop_only.dop = "3/2";
    // The old fix in either form, among properties that stay.
    const std::pair<const char *, const char *> old_fix[] = {
        {"GPSAltitude", "555/1"},
        {"ExposureTime", "1/100"},
        {"GPSAltitudeRef", "0"},
        {"GPSTimeStamp", "2019-07-14T12:34:56Z"},
        {"GPSSpeed", "4321/100"},
        {"GPSSpeedRef", "K"},
        {"GPSDOP", "137/100"},
        {"GPSMapDatum", "Tokyo"},
        {"GPSImgDirection", "27001/100"},
        {"GPSDestLatitude", "46,57.2N"},
        {"GPSVersionID", "2.2.0.0"},
    };
    std::string old_attributes, old_elements, kept_attributes, kept_elements;
    for (const auto &[name, value] : old_fix) {
        old_attributes += attr(e, name, value);
        old_elements += elem(e, name, value);
        if (std::string(name) == "ExposureTime" || std::string(name) == "GPSVersionID") {
            kept_attributes += attr(e, name, value);
            kept_elements += elem(e, name, value);
        }
    }
    auto parts = [](std::string a, std::string el) {
        packet_parts p;
        p.attributes = std::move(a);
        p.elements = std::move(el);
        return p;
    };
    // The order is part of the expectation: the added properties follow the longitude directly, in
    // this sequence. GPSSpeed is not among them because both packets for this fix already have
    // one, which is changed where it stands.
    const std::string added_attributes = attr(e, "GPSDOP", "3/2") + attr(e, "GPSSpeedRef", "K") +
                                         attr(e, "GPSTrackRef", "T") +
                                         attr(e, "GPSTrack", "4501/100");
    std::string added_elements;
    // Each added element repeats the line break and three spaces that stand in front of the
    // longitude, so the list stays indented. In the default namespace case there is nothing in
    // front of the longitude and so nothing is put in between.
    for (const auto &[name, value] : {std::pair<const char *, const char *>{"GPSDOP", "3/2"},
                                      {"GPSSpeedRef", "K"},
                                      {"GPSTrackRef", "T"},
                                      {"GPSTrack", "4501/100"}})
        added_elements += "\n   " + elem(e, name, value);
    struct fix_case {
        const char *name;
        xmp_position position;
        packet_parts before, after;
    };
    // The old datum "Tokyo" goes because the new coordinates are not in it, while WGS-84 stays.
    // That comparison must not depend on case or on the mark between letters and digits, as "wgs
    // 84" shows. In the default namespace case the added element needs its own xmlns, because the
    // one on the longitude ends with that element.
    const fix_case cases[] = {
        {"attributes: the old fix goes", bare,
         parts(attr(e, "GPSLatitude", old_lat) + attr(e, "GPSLongitude", old_lon) + old_attributes,
               ""),
         parts(attr(e, "GPSLatitude", lat) + attr(e, "GPSLongitude", lon) + kept_attributes, "")},
        {"elements: the old fix goes, with the white space in front", bare,
         parts("", elem(e, "GPSLatitude", old_lat) + elem(e, "GPSLongitude", old_lon) + "\n   " +
                       replace_all(old_elements, "><", ">\n   <")),
         parts("", elem(e, "GPSLatitude", lat) + elem(e, "GPSLongitude", lon) + "\n   " +
                       replace_all(kept_elements, "><", ">\n   <"))},
        {"a WGS-84 datum stays", bare,
         parts(attr(e, "GPSLatitude", old_lat) + attr(e, "GPSLongitude", old_lon) +
                   attr(e, "GPSMapDatum", "WGS-84"),
               ""),
         parts(attr(e, "GPSLatitude", lat) + attr(e, "GPSLongitude", lon) +
                   attr(e, "GPSMapDatum", "WGS-84"),
               "")},
        {"in any spelling", bare,
         parts("", elem(e, "GPSLatitude", old_lat) + elem(e, "GPSLongitude", old_lon) +
                       elem(e, "GPSMapDatum", "wgs 84")),
         parts("", elem(e, "GPSLatitude", lat) + elem(e, "GPSLongitude", lon) +
                       elem(e, "GPSMapDatum", "wgs 84"))},
        {"attributes: set where there, the rest added behind the longitude", moving,
         parts(attr(e, "GPSLatitude", old_lat) + attr(e, "GPSLongitude", old_lon) +
                   attr(e, "GPSAltitude", "555/1") +
                   attr(e, "GPSTimeStamp", "2019-07-14T12:34:56Z") +
                   attr(e, "GPSSpeed", "4321/100"),
               ""),
         parts(attr(e, "GPSLatitude", lat) + attr(e, "GPSLongitude", lon) + added_attributes +
                   attr(e, "GPSAltitude", "1225/100") +
                   attr(e, "GPSTimeStamp", "2024-06-01T10:00:07.25Z") +
                   attr(e, "GPSSpeed", "22221/500"),
               "")},
        {"elements: added behind the longitude with its white space", moving,
         parts("", elem(e, "GPSLatitude", old_lat) + "\n   " + elem(e, "GPSLongitude", old_lon) +
                       "\n   " + elem(e, "GPSSpeed", "4321/100")),
         parts("", elem(e, "GPSLatitude", lat) + "\n   " + elem(e, "GPSLongitude", lon) +
                       added_elements + "\n   " + elem(e, "GPSSpeed", "22221/500"))},
        {"default namespace: the binding goes along", dop_only,
         parts("", "<GPSLatitude" + ns + ">" + old_lat + "</GPSLatitude><GPSLongitude" + ns + ">" +
                       old_lon + "</GPSLongitude>"),
         parts("", "<GPSLatitude" + ns + ">" + lat + "</GPSLatitude><GPSLongitude" + ns + ">" +
                       lon + "</GPSLongitude><GPSDOP" + ns + ">3/2</GPSDOP>")},
    };
    for (const fix_case &c : cases) {
        SCOPED_TRACE(c.name);
        // The padding takes the difference: the packets keep their length.
        packet_parts before = c.before, after = c.after;
        // Both packets are measured without padding, so the difference is that of the properties
        // alone. The original padding of 200 less this difference gives the expected one: 9 bytes
        // more leave 191, and a removed property makes it grow.
        before.padding = after.padding = 0;
        const long delta =
            static_cast<long>(packet(after).size()) - static_cast<long>(packet(before).size());
        after.padding = static_cast<std::size_t>(static_cast<long>(c.before.padding) - delta);
        const std::string text = packet(c.before);
        const xmp_edit edit = edit_xmp_position(bytes(text.begin(), text.end()), c.position);
        EXPECT_TRUE(edit.has_position);
        ASSERT_EQ(edit.reason, "");
        EXPECT_EQ(std::string(edit.text.begin(), edit.text.end()), packet(after));
        EXPECT_EQ(edit.text.size(), text.size());
    }
}

// The default altitude is still set in this position, yet only GPSDOP counts as added: the packets
// have no GPSAltitude, and one is not put in.
TEST(XmpPosition, WhatIsAddedNeedsRoomInThePaddingAndWhatGoesGivesIt) {
    xmp_position dop_only = xmp_position_of({-338568000, 1512153000}, {}, 0);
    dop_only.dop = "3/2";
    const std::string e = "exif";
    const std::string position =
        attr(e, "GPSLatitude", "1,2.5N") + attr(e, "GPSLongitude", "3,4.5E");
    struct room_case {
        const char *name;
        std::string attributes, elements;
        std::size_t padding;
        const char *reason;
    };
    // The position is 9 bytes longer, GPSDOP takes 18; GPSImgDirection gives 33. The room
    // is the padding and the line end in front of it.
    const room_case cases[] = {
        {"no room for the new values", position, "", 25,
         "its padding has no room for the new values"},
        {"just room", position, "", 26, ""},
        {"room from what goes", position + attr(e, "GPSImgDirection", "27001/100"), "", 0, ""},
        {"an old fix's property twice", position + attr(e, "GPSSpeed", "1/1"),
         elem(e, "GPSSpeed", "2/1"), 200, "GPSSpeed is there more than once"},
    };
    for (const room_case &c : cases) {
        SCOPED_TRACE(c.name);
        packet_parts p;
        p.attributes = c.attributes;
        p.elements = c.elements;
        p.padding = c.padding;
        const std::string text = packet(p);
        const xmp_edit edit = edit_xmp_position(bytes(text.begin(), text.end()), dop_only);
        EXPECT_TRUE(edit.has_position);
        EXPECT_EQ(edit.reason, c.reason);
        // A refusal yields no text at all, and an edit yields the same length as before, even when
        // the room was used up to the last byte.
        EXPECT_EQ(edit.text.size(), *c.reason ? 0 : text.size());
    }
}
