// The location-history reader on small JSON files made here: Records.json, Timeline.json
// and the iPhone's export, what each drops and leaves out, the same read in small pieces,
// and the files it refuses, a deep and a long one among them.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures.h"
#include "time/time_texts.h"
#include "track/track.h"
#include "track/track_readers.h"
#include "track_extras.h"

namespace {

// A point as "2024-06-01 10:00:07.123 UTC 473769123 85417456 408000", "-" for no altitude,
// then its speed and course where given: " 3000 mm/s 21900 cdeg".
std::string shown(const track_point &p, const fix_extras &x) {
    // Latitude and longitude are printed as the integers the track holds, in ten-millionths of a
    // degree: 473769123 is 47.3769123 degrees. The sentinel no_altitude has to be tested before
    // printing, or it would come out as a number.
    std::string s = utc_text(p.time_ms) + " " + std::to_string(p.lat) + " " +
                    std::to_string(p.lon) + " " +
                    (p.altitude_mm == no_altitude ? "-" : std::to_string(p.altitude_mm));
    // Zero is a given speed, not a missing one: a "velocity" of 0 must show as "0 mm/s", so the
    // test is >= 0 and a negative value stands for none.
    if (x.speed_mm_s >= 0)
        s += " " + std::to_string(x.speed_mm_s) + " mm/s";
    // A heading of 360 has to show here as 0 cdeg, while 360.5 and a velocity of -1 show nothing
    // and still leave the point in.
    if (x.course_cdeg >= 0)
        s += " " + std::to_string(x.course_cdeg) + " cdeg";
    return s;
}

std::vector<std::string> shown(const extras_result &r) {
    std::vector<std::string> all;
    // The extras belong to the points by index. Where there are fewer of them, a default
    // fix_extras takes the place, so the loop does not read past their end.
    for (std::size_t i = 0; i < r.t.points.size(); ++i)
        all.push_back(shown(r.t.points[i], i < r.extras.size() ? r.extras[i] : fix_extras{}));
    return all;
}

// One JSON text with what must come of it. The same row serves the whole read and the reads in
// pieces, so nothing in it may depend on how the text is cut.
struct json_case {
    const char *name;
    std::string content;
    // The read alone does not sort: in the Timeline row 08:00:07 stands after 08:03:00.500,
    // because rawSignals follows semanticSegments in the text.
    std::vector<std::string> points; // in file order
    // Counts entries whose position or time is missing or unusable. In the row of dropped records
    // eight of the ten objects count; the 7, [] and "x" in the same array are passed over
    // uncounted.
    std::size_t dropped;
};

// Degrees are rounded to 1e-7, halves away from zero: -33.85678905 becomes -338567891. Metres
// become millimetres, so an altitude of 408.29998779296875 gives 408300 and 1.25 m/s gives 1250.
// In the iPhone's export the offset may be text or a number, and may have a fraction: 11:00 at
// +02:00 plus 1.5 minutes is 09:01:30 UTC. One entry there gives its timelinePath before its
// startTime, so its 30 minutes must be held until 12:00 is known, which gives 12:30.
const json_case json_cases[] = {
    {"Records.json: timestamp, timestampMs as text and number, altitude on some",
     "{\n  \"locations\": [{\n"
     "    \"latitudeE7\": 473769123,\n    \"longitudeE7\": 85417456,\n"
     "    \"accuracy\": 20,\n    \"altitude\": 408,\n    \"verticalAccuracy\": 3,\n"
     "    \"activity\": [{\n      \"activity\": [{\n        \"type\": \"STILL\",\n"
     "        \"confidence\": 100\n      }],\n"
     "      \"timestamp\": \"2020-01-01T00:00:00Z\"\n    }],\n"
     "    \"source\": \"WIFI\",\n    \"deviceTag\": -12345,\n"
     "    \"timestamp\": \"2024-06-01T10:00:07.123Z\"\n  }, {\n"
     "    \"timestampMs\": \"1717236010000\",\n    \"latitudeE7\": -338567891,\n"
     "    \"longitudeE7\": -1512152967,\n    \"velocity\": 3,\n    \"heading\": 219\n  }, {\n"
     "    \"latitudeE7\": 900000000,\n    \"longitudeE7\": -1800000000,\n"
     "    \"altitude\": -2.5,\n    \"timestampMs\": 1717236011250\n  }, {\n"
     "    \"latitudeE7\": 1,\n    \"longitudeE7\": 2,\n"
     "    \"timestamp\": \"2024-06-01T12:00:12+02:00\"\n  }]\n}\n",
     {"2024-06-01 10:00:07.123 UTC 473769123 85417456 408000",
      "2024-06-01 10:00:10.000 UTC -338567891 -1512152967 - 3000 mm/s 21900 cdeg",
      "2024-06-01 10:00:11.250 UTC 900000000 -1800000000 -2500",
      "2024-06-01 10:00:12.000 UTC 1 2 -"},
     0},
    {"Records.json: what is dropped",
     "{\"locations\": ["
     "{\"latitudeE7\": 1, \"longitudeE7\": 2},"                      // no time
     "{\"latitudeE7\": 1, \"timestamp\": \"2024-06-01T10:00:00Z\"}," // no lon
     "{\"latitudeE7\": 900000001, \"longitudeE7\": 2, \"timestampMs\": \"1717236000000\"},"
     "{\"latitudeE7\": \"x\", \"longitudeE7\": 2, \"timestampMs\": \"1717236000000\"},"
     "{\"latitudeE7\": 1.5, \"longitudeE7\": 2, \"timestampMs\": \"1717236000000\"},"
     "{\"latitudeE7\": null, \"longitudeE7\": 2, \"timestampMs\": \"1717236000000\"},"
     "{\"latitudeE7\": 1, \"longitudeE7\": 2, \"timestamp\": \"2024-06-01 10:00:00\"},"
     "{\"latitudeE7\": 1, \"longitudeE7\": 2, \"timestampMs\": \"soon\"},"
     "{\"latitudeE7\": 1, \"longitudeE7\": 2, \"timestampMs\": \"1717236001000\","
     "\"altitude\": \"high\", \"velocity\": -1, \"heading\": 360.5},"
     "{\"latitudeE7\": 3, \"longitudeE7\": 4, \"timestampMs\": \"1717236002000\","
     "\"velocity\": 0, \"heading\": 360},"
     "7, [], \"x\"]}",
     {"2024-06-01 10:00:01.000 UTC 1 2 -", "2024-06-01 10:00:02.000 UTC 3 4 - 0 mm/s 0 cdeg"},
     8},
    {"Timeline.json: paths and raw positions; visits, activities and places left out",
     "{\n  \"semanticSegments\": [{\n"
     "    \"startTime\": \"2024-06-01T09:00:00.000+02:00\",\n"
     "    \"endTime\": \"2024-06-01T10:00:00.000+02:00\",\n"
     "    \"visit\": {\"hierarchyLevel\": 0, \"probability\": 0.9, \"topCandidate\": "
     "{\"placeId\": \"abc\", \"semanticType\": \"HOME\", \"probability\": 0.8, "
     "\"placeLocation\": {\"latLng\": \"47.1°, 8.1°\"}}}\n  }, {\n"
     "    \"startTime\": \"2024-06-01T10:00:00.000+02:00\",\n"
     "    \"endTime\": \"2024-06-01T12:00:00.000+02:00\",\n"
     "    \"timelinePath\": [{\n      \"point\": \"47.1234567°, 8.1234567°\",\n"
     "      \"time\": \"2024-06-01T10:02:00.000+02:00\"\n    }, {\n"
     "      \"point\": \"-33.85678905°,-151.2152967°\",\n"
     "      \"time\": \"2024-06-01T08:03:00.500Z\"\n    }, {\n"
     "      \"point\": \"91°, 8°\",\n      \"time\": \"2024-06-01T10:04:00.000+02:00\"\n"
     "    }, {\n      \"point\": \"47°, 8°\"\n    }]\n  }, {\n"
     "    \"startTime\": \"2024-06-01T10:00:00.000+02:00\",\n"
     "    \"endTime\": \"2024-06-01T10:30:00.000+02:00\",\n"
     "    \"activity\": {\"start\": {\"latLng\": \"47.0°, 8.0°\"}, \"end\": {\"latLng\": "
     "\"47.2°, 8.2°\"}, \"distanceMeters\": 1234.5, \"topCandidate\": {\"type\": "
     "\"WALKING\", \"probability\": 0.9}, \"parking\": {\"location\": {\"latLng\": "
     "\"47.2°, 8.2°\"}, \"startTime\": \"2024-06-01T10:30:00.000+02:00\"}}\n  }],\n"
     "  \"rawSignals\": [{\n    \"position\": {\n"
     "      \"LatLng\": \"47.3769123°, 8.5417456°\",\n      \"accuracyMeters\": 13,\n"
     "      \"altitudeMeters\": 408.29998779296875,\n      \"source\": \"GPS\",\n"
     "      \"timestamp\": \"2024-06-01T10:00:07.000+02:00\",\n"
     "      \"speedMetersPerSecond\": 1.25\n    }\n  }, {\n"
     "    \"wifiScan\": {\"deliveryTime\": \"2024-06-01T10:00:08.000+02:00\", "
     "\"devicesRecords\": [{\"mac\": 123, \"rawRssi\": -60}]}\n  }, {\n"
     "    \"activityRecord\": {\"probableActivities\": [{\"type\": \"STILL\", "
     "\"confidence\": 1.0}], \"timestamp\": \"2024-06-01T10:00:09.000+02:00\"}\n  }],\n"
     "  \"userLocationProfile\": {\"frequentPlaces\": [{\"placeId\": \"abc\", "
     "\"placeLocation\": \"47.1°, 8.1°\", \"label\": \"HOME\"}]}\n}\n",
     {"2024-06-01 08:02:00.000 UTC 471234567 81234567 -",
      "2024-06-01 08:03:00.500 UTC -338567891 -1512152967 -",
      "2024-06-01 08:00:07.000 UTC 473769123 85417456 408300 1250 mm/s"},
     2},
    {"the iPhone's export: paths at minutes from their entry's start",
     "\xEF\xBB\xBF\n[\n  {\n    \"endTime\": \"2024-06-01T11:00:00.000+02:00\",\n"
     "    \"startTime\": \"2024-06-01T10:00:00.000+02:00\",\n"
     "    \"visit\": {\"hierarchyLevel\": \"0\", \"topCandidate\": {\"probability\": \"0.8\", "
     "\"semanticType\": \"Unknown\", \"placeID\": \"abc\", \"placeLocation\": "
     "\"geo:47.100000,8.100000\"}, \"probability\": \"0.9\"}\n  },\n  {\n"
     "    \"endTime\": \"2024-06-01T11:30:00.000+02:00\",\n"
     "    \"startTime\": \"2024-06-01T11:00:00.000+02:00\",\n"
     "    \"activity\": {\"probability\": \"0.9\", \"end\": \"geo:47.2,8.2\", "
     "\"topCandidate\": {\"type\": \"walking\", \"probability\": \"0.9\"}, "
     "\"distanceMeters\": \"1234.5\", \"start\": \"geo:47.1,8.1\"}\n  },\n  {\n"
     "    \"endTime\": \"2024-06-01T13:00:00.000+02:00\",\n"
     "    \"startTime\": \"2024-06-01T11:00:00.000+02:00\",\n"
     "    \"timelinePath\": [\n"
     "      {\"point\": \"geo:47.123456,8.123456\", "
     "\"durationMinutesOffsetFromStartTime\": \"0\"},\n"
     "      {\"point\": \"geo:-33.856789,-151.215297\", "
     "\"durationMinutesOffsetFromStartTime\": \"12\"},\n"
     "      {\"point\": \"geo:47.1\", \"durationMinutesOffsetFromStartTime\": \"13\"},\n"
     "      {\"point\": \"geo:47.1,8.1\", \"durationMinutesOffsetFromStartTime\": \"1.5\"}\n"
     "    ]\n  },\n  {\n"
     "    \"timelinePath\": [{\"point\": \"geo:1,2\", "
     "\"durationMinutesOffsetFromStartTime\": 30}],\n"
     "    \"startTime\": \"2024-06-01T12:00:00Z\"\n  },\n"
     "  {\"timelinePath\": [{\"point\": \"geo:1,2\", "
     "\"durationMinutesOffsetFromStartTime\": \"5\"}]}\n]\n",
     {"2024-06-01 09:00:00.000 UTC 471234560 81234560 -",
      "2024-06-01 09:12:00.000 UTC -338567890 -1512152970 -",
      "2024-06-01 09:01:30.000 UTC 471000000 81000000 -",
      "2024-06-01 12:30:00.000 UTC 10000000 20000000 -"},
     2},
};

// Each text is read whole first, then again at five piece sizes against the same expected row, so
// parser state lost at the end of a piece shows up as a difference.
TEST(JsonTrack, ReadsEachFormatWholeAndInPieces) {
    for (const json_case &c : json_cases) {
        SCOPED_TRACE(c.name);
        const extras_result whole = read_with_extras(c.content, read_json_track);
        // ASSERT ends the test here, since after a refusal the checks below would fail for the
        // same cause.
        ASSERT_EQ(whole.reason, "");
        EXPECT_EQ(shown(whole), c.points);
        // The report keeps its own count beside the vector of points, so both are held against the
        // row.
        EXPECT_EQ(whole.report.points, c.points.size());
        // In Timeline.json the two dropped are the point at 91° and the one without a time; in the
        // iPhone's export, "geo:47.1" with no longitude and the path whose entry has no startTime.
        EXPECT_EQ(whole.report.dropped, c.dropped);
        // One file, one segment, labelled with its path.
        EXPECT_EQ(whole.t.segment_labels, std::vector<std::string>{"t"});
        // segment_of gives an index into segment_labels, so with a single label 0 is the one valid
        // answer.
        for (const track_point &p : whole.t.points)
            EXPECT_EQ(segment_of(whole.t, p), 0u);
        // Pieces of 1 byte cut inside every longer token, and inside the three-byte order mark and
        // the two-byte degree sign. The larger sizes put the cuts in other places.
        for (std::size_t piece : {1, 2, 3, 7, 64}) {
            SCOPED_TRACE(piece);
            const extras_result pieces = read_with_extras(c.content, read_json_track, piece);
            EXPECT_EQ(pieces.reason, "");
            EXPECT_EQ(shown(pieces), c.points);
            EXPECT_EQ(pieces.report.dropped, c.dropped);
        }
    }
}

// The latitude is the rank of a point's time: 3, 1 and 2 are read in that order with times 3, 1
// and 2 s past 10:00:00, so once sorted lat must run 1, 2, 3.
TEST(JsonTrack, PointsOutOfOrderAreSortedByTheMerge) {
    const std::string text = "{\"locations\": [{\"latitudeE7\": 3, \"longitudeE7\": 0, "
                             "\"timestampMs\": \"1717236003000\"}, {\"latitudeE7\": 1, "
                             "\"longitudeE7\": 0, \"timestampMs\": \"1717236001000\"}, "
                             "{\"latitudeE7\": 2, \"longitudeE7\": 0, "
                             "\"timestampMs\": \"1717236002000\"}]}";
    track t;
    track_report report;
    ASSERT_EQ(read_track_bytes(reinterpret_cast<const unsigned char *>(text.data()), text.size(),
                               "t", t, report),
              "");
    // The read leaves the points in file order; this call sorts them, so it has to come after the
    // read.
    finish_track(t);
    ASSERT_EQ(t.points.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(t.points[i].lat, i + 1);
}

// From a depth of 1 on this is valid JSON, so a refusal can be for the depth alone. An object
// around it adds a level: nested(63) as the value of a member reaches 64.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(JsonTrack, RefusesBrokenAndHostileFiles) {
    const std::string long_string =
        "{\"locations\": [{\"deviceTag\": \"" + std::string(std::size_t(100) << 20, 'x') + "\"}]}";
    struct bad_case {
        const char *name;
        std::string content;
        std::string reason;
    };
    // Byte positions count from 0. With 14 bytes in front of it, the 64th bracket of nested(64) is
    // byte 14 + 63 = 77, and the object makes it level 65. Bare brackets pass the limit at the
    // 65th, byte 64. The row of 64 levels gets through the depth check and fails for want of a
    // point, which pins the limit from below. The NUL row gives its length, 10, because a
    // std::string made from the literal alone would end at the NUL.
    const bad_case cases[] = {
        {"cut short", "{\"locations\": [\n{\"latitudeE7\": 1,",
         "line 2: the JSON text ends before it is complete"},
        {"a missing colon", "{\n\"locations\": [],\n\"a\" 2}",
         "line 3: missing a colon after a name of object member"},
        {"two documents", "{} {}",
         "line 1: the document root must not be followed by other values"},
        {"a NUL byte after the document", std::string("{\"a\": 1}\0{", 10), "a NUL byte at byte 8"},
        {"64 levels deep", "{\"locations\": " + nested(63) + "}", "no point with a time"},
        {"65 levels deep", "{\"locations\": " + nested(64) + "}",
         "nested deeper than 64 levels at byte 77"},
        {"100,000 levels deep", nested(100000), "nested deeper than 64 levels at byte 64"},
        {"a string of 100 MB", long_string,
         "a string, number or run of blanks longer than 64 KiB at byte 65563"},
        {"a number too large", "[" + std::string(400, '1') + "]",
         "line 1: number too big to be stored in double"},
        {"a number of 70 kB", "[0." + std::string(70000, '1') + "]",
         "a string, number or run of blanks longer than 64 KiB at byte 65536"},
        {"a key of 70 kB", "{\"" + std::string(70000, 'k') + "\": 1}",
         "a string, number or run of blanks longer than 64 KiB at byte 65536"},
        {"blanks of 70 kB", "{\"locations\":" + std::string(70000, ' ') + "[]}",
         "a string, number or run of blanks longer than 64 KiB at byte 65548"},
        {"no location history", "{\"type\": \"FeatureCollection\", \"features\": []}",
         "no point with a time"},
    };
    for (const bad_case &c : cases) {
        SCOPED_TRACE(c.name);
        // The limit of 64 KiB has to be counted across pieces: a token of that length spans
        // sixteen pieces of 4096 bytes, and the byte named in the reason must still be the same.
        for (std::size_t piece : {0, 1, 4096}) {
            SCOPED_TRACE(piece);
            // The size test singles out the string of 100 MB; the 200,000 bytes of the 100,000
            // levels are still read byte by byte.
            if (piece == 1 && c.content.size() > 1000000)
                continue; // byte by byte, 100 MB take too long to be worth it
            track t;
            track_report report;
            EXPECT_EQ(read_track_bytes(reinterpret_cast<const unsigned char *>(c.content.data()),
                                       c.content.size(), "t", t, report, piece),
                      c.reason);
            // This covers texts that parse to their end as well, such as the FeatureCollection,
            // which is refused for having no points.
            EXPECT_TRUE(t.points.empty());
        }
    }
}

// The two texts go through the tool as a run of its own, because the memory is measured over the
// run and the strings of 100 MB built in this test must not count towards it.
TEST(JsonTrack, AHostileFileEndsTheRunInBoundedMemory) {
    const auto dir = fresh_dir("json_hostile");
    write_text(dir / "deep.json", nested(100000));
    write_text(dir / "long.json", "{\"locations\": [{\"deviceTag\": \"" +
                                      std::string(std::size_t(100) << 20, 'x') + "\"}]}");
    // An empty directory is enough for the photos argument, as the unreadable track is what ends
    // the run.
    const std::string photos = (dir / "photos").string();
    std::filesystem::create_directory(photos);
    for (const char *name : {"deep.json", "long.json"}) {
        SCOPED_TRACE(name);
        const std::string path = (dir / name).string();
        const run_result r = run_tool({"-t", path, photos});
        EXPECT_EQ(r.status, 255);
        // "Could not read track " is 21 characters long. The comparison stops after the path, so
        // the reason that may follow is not checked here; a failure prints the whole output.
        EXPECT_EQ(r.out.substr(0, 21 + path.size()), "Could not read track " + path) << r.out;
        if (tool_runs_plain()) {
            // 16 * 1024 kB is 16 MiB, while long.json is over 100 MB: holding that file, or its
            // one long string, in memory would break the bound.
            EXPECT_LT(r.max_rss_kb, 16 * 1024);
        }
    }
}

} // namespace
