// A GPX file read in ranges gives what a read of the whole file gives: on plain tracks the
// ranges are taken; where a range would start inside a comment or a CDATA section, or would
// span the end of the track segment, the file is read whole instead.
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures.h"
#include "track/track.h"
#include "track/track_xml_ranges.h"

namespace fs = std::filesystem;

namespace {

// "<trkpt ...>" i of a walk, every 7th with an altitude, every 5th with an HDOP, every 11th
// with Garmin's speed, every 13th without its time (dropped), named with prefix p.
std::string point(int i, const std::string &p = "") {
    char pos[64];
    std::snprintf(pos, sizeof pos, "lat=\"47.%07d\" lon=\"8.%07d\"", 3769123 + 37 * i,
                  5417456 + 53 * i);
    std::string s = "  <" + p + "trkpt " + pos + ">";
    if (i % 7 == 0)
        s += "<" + p + "ele>" + std::to_string(400 + i % 50) + ".5</" + p + "ele>";
    char time[32];
    std::snprintf(time, sizeof time, "2024-06-01T%02d:%02d:%02dZ", i / 3600, i / 60 % 60, i % 60);
    if (i % 13 != 0)
        s += "<" + p + "time>" + time + "</" + p + "time>";
    if (i % 5 == 0)
        s += "<" + p + "hdop>" + std::to_string(i % 9) + ".5</" + p + "hdop>";
    if (i % 11 == 0)
        s += "<" + p +
             "extensions><x:TrackPointExtension><x:speed>1.25</x:speed>"
             "</x:TrackPointExtension></" +
             p + "extensions>";
    return s + "</" + p + "trkpt>\n";
}

std::string points(int from, int to, const std::string &p = "") {
    std::string s;
    for (int i = from; i < to; ++i)
        s += point(i, p);
    return s;
}

// A GPX 1.1 file: a waypoint, the track "Walk" of one segment whose points body gives, a
// track "Back" of 20 points, a last waypoint.
std::string gpx(const std::string &body, const std::string &p = "") {
    const std::string ns = p.empty() ? "xmlns" : "xmlns:" + p.substr(0, p.size() - 1);
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + p + "gpx version=\"1.1\" " + ns +
           "=\"http://www.topografix.com/GPX/1/1\" "
           "xmlns:x=\"http://www.garmin.com/xmlschemas/TrackPointExtension/v2\">\n"
           "<" +
           p + "wpt lat=\"1\" lon=\"2\"><" + p + "time>2024-06-01T00:00:00Z</" + p + "time></" + p +
           "wpt>\n<" + p + "trk><" + p + "name>Walk</" + p + "name><" + p + "trkseg>\n" + body +
           "</" + p + "trkseg></" + p + "trk>\n<" + p + "trk><" + p + "name>Back</" + p + "name><" +
           p + "trkseg>\n" + points(5000, 5020, p) + "</" + p + "trkseg></" + p + "trk>\n<" + p +
           "wpt lat=\"3\" lon=\"4\"/>\n</" + p + "gpx>\n";
}

// Everything a read gives, as text: the reason, the report's counts, each point, the labels.
std::vector<std::string> everything(const std::string &reason, const track &t,
                                    const track_report &r) {
    std::vector<std::string> all{
        reason, std::to_string(r.points) + " " + std::to_string(r.dropped) + " " +
                    std::to_string(r.left_out_dop) + " " + std::to_string(r.waypoints_left_out)};
    for (const track_point &p : t.points) {
        std::string s = std::to_string(p.time_ms) + " " + std::to_string(p.lat) + " " +
                        std::to_string(p.lon) + " " + std::to_string(p.altitude_mm) + " s" +
                        std::to_string(segment_of(t, p));
        if (const point_extras *x = extras_of(t, p))
            s += " v" + std::to_string(x->speed_mm_s) + " d" + std::to_string(x->hdop_c);
        all.push_back(s);
    }
    all.insert(all.end(), t.segment_labels.begin(), t.segment_labels.end());
    return all;
}

std::vector<std::string> read_bytes(const std::string &content, std::size_t ranges,
                                    const track_filter &filter = {}) {
    track t;
    track_report report;
    const std::string reason =
        read_track_bytes(reinterpret_cast<const unsigned char *>(content.data()), content.size(),
                         "t", t, report, 0, filter, ranges);
    return everything(reason, t, report);
}

// Whether the ranges are taken for the content: read_xml_ranges on it, as the reader calls it.
bool ranges_taken(const std::string &content, std::size_t ranges) {
    track t;
    track_report report{"t"};
    const track_filter filter;
    track_file file{t, report, filter};
    track_source source;
    source.data = reinterpret_cast<const unsigned char *>(content.data());
    source.size = content.size();
    source.room = content.size() + 1;
    return read_xml_ranges(source, content.data(), content.size(), file, ranges, 1);
}

std::string repeated(const std::string &s, int n) {
    std::string all;
    for (int i = 0; i < n; ++i)
        all += s;
    return all;
}

TEST(TrackRanges, GiveWhatTheWholeFileGives) {
    const std::string fake =
        "<trkpt lat=\"9\" lon=\"9\"><time>2030-01-01T00:00:00Z</time></trkpt>\n";
    struct range_case {
        const char *name;
        std::string content;
        bool taken; // with 7 ranges
    };
    const std::vector<range_case> cases = {
        {"plain", gpx(points(1, 400)), true},
        {"with a prefix", gpx(points(1, 400, "g:"), "g:"), true},
        {"a comment of points in the middle",
         gpx(points(1, 100) + "<!-- " + repeated(fake, 100) + "-->\n" + points(100, 200)), false},
        {"a CDATA section of points",
         gpx(points(1, 100) + "<trkpt lat=\"1\" lon=\"1\"><desc><![CDATA[" + repeated(fake, 100) +
             "]]></desc><time>2024-06-01T12:00:00Z</time></trkpt>\n" + points(100, 200)),
         false},
        {"a second segment", gpx(points(1, 200) + "</trkseg><trkseg>\n" + points(200, 400)), false},
        {"a point within a point",
         gpx(points(1, 200) + "<trkpt lat=\"1\" lon=\"1\"><extensions>" + point(999) +
             "</extensions></trkpt>\n" + points(200, 400)),
         false},
        // Points without a time, so that the segment is made by a later range, or after
        // the track's name has changed (a name after the segment).
        {"the first points dropped", gpx(repeated(point(13), 150) + points(1, 300)), true},
        {"a name after the segment, its points all dropped",
         gpx(repeated(point(13), 300) + "</trkseg><name>Late</name>" + point(5) + "<trkseg>"),
         true},
        {"a route point before the first point",
         gpx("<rtept lat=\"1\" lon=\"1\"><time>2024-06-01T00:00:00Z</time></rtept>\n" +
             points(1, 300)),
         true},
        {"a mismatched tag", gpx(points(1, 200) + "<trkpt></wpt>" + points(200, 400)), false},
        {"points outside a segment",
         replace_all(replace_all(gpx(points(1, 400)), "<trkseg>", ""), "</trkseg>", ""), false},
    };
    for (const range_case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ranges_taken(c.content, 7), c.taken);
        const std::vector<std::string> whole = read_bytes(c.content, 0);
        for (std::size_t ranges : {2, 3, 7, 64})
            EXPECT_EQ(read_bytes(c.content, ranges), whole) << ranges << " ranges";
        const track_filter filter{250, -1}; // --max-dop 2.5
        EXPECT_EQ(read_bytes(c.content, 7, filter), read_bytes(c.content, 0, filter));
    }
    // The plain track: 369 of its 399 points and 18 of the 20 back, 33 dropped (one a
    // waypoint without a time), in two segments, the other waypoint left out.
    const std::vector<std::string> plain = read_bytes(cases[0].content, 7);
    EXPECT_EQ(plain[1], "387 33 0 1");
    EXPECT_EQ(std::vector<std::string>(plain.end() - 2, plain.end()),
              (std::vector<std::string>{"Walk", "Back"}));
}

// The XML parser of a whole read holds every name it meets: a file of so many that they
// pass its budget is refused, also where each range's share would fit.
TEST(TrackRanges, NamesPastTheParsersBudgetAreRefusedAsByAWholeRead) {
    std::string body;
    for (int i = 0; i < 6000; ++i) {
        body += "<trkpt lat=\"1\" lon=\"2\"><time>2024-06-01T10:00:00Z</time>";
        for (int j = 0; j < 90; ++j)
            body += "<e" + std::to_string(i * 90 + j) + "/>";
        body += "</trkpt>\n";
    }
    const std::string content = gpx(body);
    const std::vector<std::string> whole = read_bytes(content, 0);
    EXPECT_NE(whole[0].find("the XML parser needs more than its 32 MiB"), std::string::npos);
    EXPECT_EQ(read_bytes(content, 64), whole);
}

// A file of several MiB on four threads, as read_track reads a run's track.
TEST(TrackRanges, AFileOnSeveralThreads) {
    const fs::path dir = fresh_dir("track_ranges");
    const fs::path path = dir / "long.gpx";
    write_text(path, gpx(points(1, 60000)));
    ASSERT_GT(fs::file_size(path), std::uintmax_t(5) << 20);
    track one, four;
    track_report one_report, four_report;
    const std::string one_reason = read_track(path.string(), one, one_report, {}, 1);
    const std::string four_reason = read_track(path.string(), four, four_report, {}, 4);
    EXPECT_EQ(everything(four_reason, four, four_report), everything(one_reason, one, one_report));
    EXPECT_EQ(four_report.points, 59999u - 59999 / 13 + 18);
}

} // namespace
