// The export: GPX and GeoJSON read back (positions with 7 decimals and within GPX's types,
// names escaped), and the format chosen by the file's ending.
#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "map/export.h"
#include "map/place_text.h"

// Photos with the corners of the coordinates, a missing altitude and time, and names that
// XML and JSON must escape.
static std::vector<map_photo> export_photos() {
    // Positions count in units of 1e-7 degree, latitude first, altitudes in millimetres and times
    // in milliseconds since 1970 UTC: 452345678 is 45.2345678°, 20000 is 20 m. The order of the
    // photos matters, because exported_longitudes is matched to them by index.
    std::vector<map_photo> photos(4);
    photos[0] = {1, "photos/a.jpg", {452345678, 71234567}, 20000, 1714558830123, "exact point", {}};
    photos[1] = {3,
                 "photos/<img src=x onerror=alert(1)>.jpg",
                 {-900000000, -1800000000},
                 -1250,
                 std::nullopt,
                 "nearest point, 40 s before",
                 {}};
    // The time 0 is a real time, the epoch itself, and must be exported; a test for zero instead
    // of for an empty optional would lose it. The longitude is the end of the range that GPX
    // excludes.
    photos[2] = {4,
                 "photos/\"quotes\" & 'apostrophes'.jpg",
                 {900000000, 1800000000},
                 std::nullopt,
                 0,
                 "DATA.TXT line 3",
                 {}};
    // The smallest steps on either side of zero: latitude -1 is -0.0000001°, whose sign is lost if
    // whole degrees are formatted on their own. Altitude 0 is present, and time -1 lies one
    // millisecond before 1970. The name holds a real tab and a two-byte UTF-8 letter.
    photos[3] = {5, "photos/back\\slash\ttab caf\xC3\xA9.jpg", {-1, 1}, 0, -1, "--position", {}};
    return photos;
}

// Undoes the five entities the export writes.
static std::string xml_unescape(std::string s) {
    // The ampersand comes last, so that text is unescaped once: "&amp;lt;" must end as "&lt;", but
    // with the ampersand first it would go on to become "<".
    const std::pair<const char *, const char *> entities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
    // The search resumes one character past each replacement, so an ampersand just produced cannot
    // start another match: "&amp;amp;" gives "&amp;".
    for (const auto &[from, to] : entities)
        for (std::size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += 1)
            s.replace(at, std::string(from).size(), to);
    return s;
}

// Undoes JSON's escapes of the characters below U+0080 and of quote and backslash.
static std::string json_unescape(const std::string &s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\')
            out += s[i];
        else if (s[++i] == 'u')
            out += static_cast<char>(std::stoi(s.substr(i + 1, 4), nullptr, 16)), i += 4;
        else
            out += s[i];
    }
    return out;
}

// The text of the first element `name` in xml, or "absent".
static std::string element(const std::string &xml, const std::string &name) {
    std::smatch m;
    // The content may hold no "<", so an element whose text was left unescaped is reported as
    // absent, and the comparison with the photo's value fails.
    return std::regex_search(xml, m, std::regex("<" + name + ">([^<]*)</" + name + ">"))
               ? xml_unescape(m[1])
               : "absent";
}

// The longitudes that the export writes for export_photos: 180° E as -180°.
static const std::vector<std::string> exported_longitudes = {"7.1234567", "-180.0000000",
                                                             "-180.0000000", "0.0000001"};

// Whether a latitude and a longitude lie within GPX 1.1's latitudeType ([-90, 90]) and
// longitudeType ([-180, 180)), decimals both.
static bool within_gpx_types(const std::string &lat, const std::string &lon) {
    // The pattern is checked before std::stod, which would also take forms such as "1e2" or "nan"
    // that are not plain decimals.
    const std::regex decimal("-?[0-9]+(\\.[0-9]+)?");
    if (!std::regex_match(lat, decimal) || !std::regex_match(lon, decimal))
        return false;
    const double la = std::stod(lat), lo = std::stod(lon);
    return la >= -90 && la <= 90 && lo >= -180 && lo < 180;
}

// The waypoints are compared with the photos in order. Text that does not fit the pattern is
// skipped by the iterator without an error, so the count after the loop is what reveals a
// malformed or missing waypoint.
TEST(Export, GpxReadsBackAsTheWaypoints) {
    const auto photos = export_photos();
    const std::string gpx = make_export(photos, export_format::gpx);
    EXPECT_EQ(gpx.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.1\"", 0), 0u);
    // Exactly seven decimals are required. The body match is lazy, to stop at the first closing
    // tag instead of running into later waypoints, and as "." does not match a newline, each
    // waypoint has to stand on one line.
    const std::regex wpt(
        "<wpt lat=\"(-?[0-9]+\\.[0-9]{7})\" lon=\"(-?[0-9]+\\.[0-9]{7})\">(.*?)</wpt>");
    std::size_t i = 0;
    for (auto m = std::sregex_iterator(gpx.begin(), gpx.end(), wpt); m != std::sregex_iterator();
         ++m, ++i) {
        // A fatal check, since one waypoint too many would index past the end of photos.
        ASSERT_LT(i, photos.size());
        SCOPED_TRACE(photos[i].path);
        EXPECT_EQ((*m)[1], degrees_text(photos[i].position.lat));
        // Not degrees_text of the photo's longitude, as for latitude, because the photo at
        // 1800000000 is written as -180.0000000.
        EXPECT_EQ((*m)[2], exported_longitudes[i]);
        EXPECT_TRUE(within_gpx_types((*m)[1], (*m)[2])) << (*m)[1] << " " << (*m)[2];
        const std::string body = (*m)[3];
        EXPECT_EQ(element(body, "name"), photos[i].path);
        EXPECT_EQ(element(body, "desc"), photos[i].matched);
        EXPECT_EQ(element(body, "ele"),
                  photos[i].altitude_mm ? metres_text(*photos[i].altitude_mm) : "absent");
        EXPECT_EQ(element(body, "time"),
                  photos[i].time_ms ? iso_utc_text(*photos[i].time_ms) : "absent");
    }
    EXPECT_EQ(i, photos.size());
    // The loop takes its expected values from the text helpers; this literal pins the actual
    // output, 20000 mm as 20 and the time with its milliseconds, and the order of the elements.
    EXPECT_NE(
        gpx.find("<ele>20</ele><time>2024-05-01T10:20:30.123Z</time><name>photos/a.jpg</name>"),
        std::string::npos);
    EXPECT_EQ(gpx.find("<img"), std::string::npos);
}

TEST(Export, GeoJsonReadsBackAsThePoints) {
    const auto photos = export_photos();
    const std::string json = make_export(photos, export_format::geojson);
    EXPECT_EQ(json.rfind("{\"type\":\"FeatureCollection\",\"features\":[", 0), 0u);
    // Longitude comes before latitude here, the reverse of the photo's own order. The string
    // groups take a backslash together with the character after it, so an escaped quote inside a
    // name does not end the match. Time and altitude are always written, as null when the photo
    // has none.
    const std::regex feature(
        "\\{\"type\":\"Feature\",\"geometry\":\\{\"type\":\"Point\",\"coordinates\":\\[(-?[0-9]+\\."
        "[0-9]{7}),"
        "(-?[0-9]+\\.[0-9]{7})\\]\\},\"properties\":\\{\"name\":\"((?:[^\"\\\\]|\\\\.)*)\","
        "\"time\":(null|\"[^\"]*\"),"
        "\"altitude\":(null|-?[0-9.]+),\"matched\":\"((?:[^\"\\\\]|\\\\.)*)\"\\}\\}");
    std::size_t i = 0;
    for (auto m = std::sregex_iterator(json.begin(), json.end(), feature);
         m != std::sregex_iterator(); ++m, ++i) {
        ASSERT_LT(i, photos.size());
        const map_photo &p = photos[i];
        SCOPED_TRACE(p.path);
        EXPECT_EQ((*m)[1], exported_longitudes[i]);
        EXPECT_EQ((*m)[2], degrees_text(p.position.lat));
        EXPECT_EQ(json_unescape((*m)[3]), p.path);
        EXPECT_EQ((*m)[4], p.time_ms ? "\"" + iso_utc_text(*p.time_ms) + "\"" : "null");
        EXPECT_EQ((*m)[5], p.altitude_mm ? metres_text(*p.altitude_mm) : "null");
        EXPECT_EQ(json_unescape((*m)[6]), p.matched);
    }
    EXPECT_EQ(i, photos.size());
    EXPECT_EQ(json.substr(json.size() - 4), "\n]}\n");
    // With no photos the array is empty but the opening and closing text stay, so the result is
    // still a whole JSON document.
    EXPECT_EQ(make_export({}, export_format::geojson),
              "{\"type\":\"FeatureCollection\",\"features\":[\n]}\n");
}

TEST(Export, FormatFromTheEnding) {
    struct ending_case {
        const char *path;
        bool accepted;
        export_format format;
    };
    // Upper and lower case count alike, and the last ending decides: the dot in "dir.json/" is
    // passed over, and "places.gpx.txt" is refused. A bare "gpx" has no dot and so no ending. The
    // format of a refused case is a filler that is not compared.
    const ending_case cases[] = {{"out.gpx", true, export_format::gpx},
                                 {"dir.json/OUT.GPX", true, export_format::gpx},
                                 {"places.geojson", true, export_format::geojson},
                                 {"places.JSON", true, export_format::geojson},
                                 {"places.kml", false, {}},
                                 {"gpx", false, {}},
                                 {"places.gpx.txt", false, {}},
                                 {"", false, {}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        // Starts as the format that is not expected, so an accepted case passes only if
        // export_format_of really sets it.
        export_format format =
            c.format == export_format::gpx ? export_format::geojson : export_format::gpx;
        const std::string error = export_format_of(c.path, format);
        EXPECT_EQ(error.empty(), c.accepted);
        if (c.accepted)
            EXPECT_EQ(format, c.format);
        else
            EXPECT_EQ(error, std::string("Cannot tell the export's format from its name ") +
                                 c.path + ": it must end in .gpx, .geojson or .json");
    }
}
