// The FIT reader on files made by GPSBabel from a GPX track, and on files built here from
// the format: both byte orders, compressed timestamps, developer fields, chained files,
// invalid values, and the files it refuses.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fit_fixtures.h"
#include "fixtures.h"
#include "time/calendar.h"
#include "time/time_texts.h"
#include "track/track.h"
#include "track/track_readers.h"
#include "track_extras.h"

namespace fs = std::filesystem;

namespace {

// A point as "2024-06-01 10:00:07.000 UTC 473769123 85417456 408300 s0".
std::string shown(const track &t, const track_point &p) {
    // The segment comes from segment_of() and not from the point's field, which holds an index
    // into the extras when the point has a speed.
    return utc_text(p.time_ms) + " " + std::to_string(p.lat) + " " + std::to_string(p.lon) + " " +
           (p.altitude_mm == no_altitude ? "-" : std::to_string(p.altitude_mm)) + " s" +
           std::to_string(segment_of(t, p));
}

std::vector<std::string> shown(const track &t) {
    std::vector<std::string> all;
    for (const track_point &p : t.points)
        all.push_back(shown(t, p));
    return all;
}

// The bytes go through read_track_bytes() and then straight through read_fit_track(), and the two
// have to agree on the number of points.
extras_result read_fit(const bytes &b, std::size_t piece = 0) {
    return read_with_extras(std::string(b.begin(), b.end()), read_fit_track, piece);
}

// These are seconds, as fit_time() takes them here; the expected texts and time_ms are in
// milliseconds, so comparisons multiply by 1000.
const std::int64_t t0 = 1717236000; // 2024-06-01 10:00:00 UTC

// Records with a timestamp, a position, the enhanced altitude and speed.
const std::vector<fit_field> record_fields = {{fit_timestamp, 4, fit_uint32},
                                              {fit_lat, 4, fit_sint32},
                                              {fit_lon, 4, fit_sint32},
                                              {fit_enhanced_altitude, 4, fit_uint32},
                                              {fit_enhanced_speed, 4, fit_uint32}};

// Going through 32 bits first keeps a negative value's upper half zero. A direct conversion to 64
// bits would fill it with ones.
std::uint64_t s32(std::int32_t v) { return static_cast<std::uint32_t>(v); }

// The messages of a short ride: a file_id, then three records, 1 s apart.
fit_messages ride(bool big_endian, const std::vector<std::uint8_t> &developer_sizes = {}) {
    fit_messages m;
    // This message has no position and must yield no point. It also puts another definition ahead
    // of the records, so the reader has to keep local types 0 and 1 apart.
    fit_define(m, 0, 0, {{4, 4, fit_uint32}, {0, 1, 0x00}}, big_endian); // file_id
    fit_data(m, 0, {fit_time(t0), 4});
    fit_define(m, 1, fit_record, record_fields, big_endian, developer_sizes);
    // FIT stores altitude in fifths of a metre above -500 m, so 408 m is (408 + 500) * 5 = 4540,
    // expected back as 408000 mm.
    fit_data(m, 1,
             {fit_time(t0 + 7), s32(fit_semicircles(47.3769123)), s32(fit_semicircles(8.5417456)),
              (408 + 500) * 5, 3250});
    // All ones is the format's mark for an invalid uint32. The record still has a time and a
    // position, so it is kept, shown with "-" for its altitude.
    fit_data(m, 1,
             {fit_time(t0 + 8), s32(fit_semicircles(-33.8567891)),
              s32(fit_semicircles(-151.2152967)), 0xFFFFFFFF, 0xFFFFFFFF});
    // The extremes are valid: 0x40000000 semicircles are exactly 90 degrees, INT32_MIN is -180
    // degrees, and a raw altitude of 0 is -500 m.
    fit_data(m, 1, {fit_time(t0 + 9), s32(0x40000000), s32(INT32_MIN), 0, 65535000});
    return m;
}

const std::vector<std::string> ride_points = {
    "2024-06-01 10:00:07.000 UTC 473769123 85417456 408000 s0",
    "2024-06-01 10:00:08.000 UTC -338567891 -1512152967 - s0",
    "2024-06-01 10:00:09.000 UTC 900000000 -1800000000 -500000 s0"};

struct fit_case {
    const char *name;
    bytes file;
    std::vector<std::string> points;
    // The number of records expected to be left out for want of a usable time or position;
    // messages that aren't records don't count.
    std::size_t dropped;
    // One segment is expected for each FIT file in the bytes, so only the chained case sets
    // another number.
    std::size_t segments = 1;
};

// An event at t0 + 30, then records under compressed-timestamp headers of the seconds
// given, at latitude 1, 2, 3, ... degrees.
bytes compressed(const std::vector<int> &seconds) {
    fit_messages m;
    // The event supplies the full timestamp that the compressed ones build on. Without it the
    // records would have five bits of time and nothing to add them to.
    fit_define(m, 0, 21, {{fit_timestamp, 4, fit_uint32}, {0, 1, 0x00}}); // event
    fit_data(m, 0, {fit_time(t0 + 30), 0});
    // The definition has no timestamp field, so the time can come from the record's header alone.
    // The local type has to stay within 0 to 3, since a compressed header has two bits for it.
    fit_define(m, 1, fit_record, {{fit_lat, 4, fit_sint32}, {fit_lon, 4, fit_sint32}});
    // Rising latitudes tell the points apart, as two of them share the same time.
    int lat = 1;
    for (int s : seconds)
        fit_data(m, 1, {s32(fit_semicircles(lat++)), 0}, s);
    return fit_file(m.data);
}

std::vector<fit_case> fit_cases() {
    std::vector<fit_case> cases;
    cases.push_back({"little-endian, 14-byte header", fit_file(ride(false).data), ride_points, 0});
    cases.push_back({"big-endian, 12-byte header", fit_file(ride(true).data, 12), ride_points, 0});
    // The three sizes add 20 bytes to the end of a record. If they weren't skipped, the next
    // message would be read from the wrong place.
    cases.push_back(
        {"developer fields skipped", fit_file(ride(false, {3, 1, 16}).data), ride_points, 0});
    // The event's time (t0 + 30, its low 5 bits 30) is the base: 31 is t0 + 31, then 2 rolls
    // over to t0 + 34, 2 again stays, 1 rolls over to t0 + 65.
    EXPECT_EQ(fit_time(t0) % 32, 0u);
    // These times rely on fit_time(t0) being a multiple of 32, as checked above. With another t0
    // the five-bit offsets would have to be worked out again.
    cases.push_back({"compressed timestamps",
                     compressed({31, 2, 2, 1}),
                     {"2024-06-01 10:00:31.000 UTC 10000000 0 - s0",
                      "2024-06-01 10:00:34.000 UTC 20000000 0 - s0",
                      "2024-06-01 10:00:34.000 UTC 30000000 0 - s0",
                      "2024-06-01 10:01:05.000 UTC 40000000 0 - s0"},
                     0});
    // The files differ in byte order and header size, so neither may carry over from the first to
    // the second.
    bytes two = fit_file(ride(false).data);
    const bytes second = fit_file(ride(true).data, 12);
    two.insert(two.end(), second.begin(), second.end());
    // The second file's points are the same but in segment 1. Swapping the last character is
    // enough because the segment number has one digit.
    std::vector<std::string> twice = ride_points;
    for (const std::string &p : ride_points)
        twice.push_back(p.substr(0, p.size() - 1) + "1");
    cases.push_back({"two files chained", two, twice, 0, 2});
    {
        fit_messages m;
        // With both altitude fields defined, the records below can mark either one invalid and
        // show which is used.
        fit_define(m, 2, fit_record,
                   {{fit_timestamp, 4, fit_uint32},
                    {fit_lat, 4, fit_sint32},
                    {fit_lon, 4, fit_sint32},
                    {fit_altitude, 2, fit_uint16},
                    {fit_speed, 2, fit_uint16},
                    {fit_enhanced_altitude, 4, fit_uint32}});
        const auto lat = s32(fit_semicircles(1)), lon = s32(fit_semicircles(2));
        fit_data(m, 2, {fit_time(t0), 0x7FFFFFFF, lon, 2600, 100, 0xFFFFFFFF}); // no latitude
        fit_data(m, 2, {fit_time(t0 + 1), lat, 0x7FFFFFFF, 2600, 100, 0xFFFFFFFF});
        fit_data(m, 2, {0xFFFFFFFF, lat, lon, 2600, 100, 0xFFFFFFFF}); // no time
        // FIT timestamps below 0x10000000 count seconds since the device was switched on, so they
        // give no date, and the record is dropped.
        fit_data(m, 2, {0x0FFFFFFF, lat, lon, 2600, 100, 0xFFFFFFFF}); // since power-up
        // One semicircle beyond 90 degrees is no latitude, so this is the last of the five dropped
        // records.
        fit_data(m, 2, {fit_time(t0 + 4), s32(0x40000001), lon, 2600, 100, 0xFFFFFFFF});
        // The enhanced altitude is invalid, so the plain one is used: 2600 / 5 - 500 = 20 m. In
        // the next record it is the other way round, and 2601 gives 20.2 m.
        fit_data(m, 2, {fit_time(t0 + 5), lat, lon, 2600, 0xFFFF, 0xFFFFFFFF});
        fit_data(m, 2, {fit_time(t0 + 6), lat, lon, 0xFFFF, 100, 2601});
        fit_data(m, 2, {fit_time(t0 + 7), lat, lon, 0xFFFF, 0xFFFF, 0xFFFFFFFF});
        // This enhanced altitude isn't the invalid mark, so the plain 0 doesn't replace it. It
        // comes to about 859,000 km, which doesn't fit in 32 bits of millimetres, and the point is
        // kept without an altitude. One semicircle is 0.84 of a unit of 1e-7 degrees and rounds to
        // 1.
        fit_data(m, 2, {fit_time(t0 + 8), s32(1), s32(-1), 0, 0, 0xFFFFFFFE});
        // 2^21 semicircles are 0.17578125 degrees, or 1757812.5 units, a half that rounds away
        // from zero on both sides.
        fit_data(m, 2, {fit_time(t0 + 9), s32(1 << 21), s32(-(1 << 21)), 0, 0, 0xFFFFFFFF});
        cases.push_back({"invalid values dropped or left out, rounding",
                         fit_file(m.data),
                         {"2024-06-01 10:00:05.000 UTC 10000000 20000000 20000 s0",
                          "2024-06-01 10:00:06.000 UTC 10000000 20000000 20200 s0",
                          "2024-06-01 10:00:07.000 UTC 10000000 20000000 - s0",
                          "2024-06-01 10:00:08.000 UTC 1 -1 - s0",
                          "2024-06-01 10:00:09.000 UTC 1757813 -1757813 -500000 s0"},
                         5});
    }
    {
        // A local type defined again, a field of a size that is not its type's left alone,
        // and a message of another global number that has latitude's field number.
        fit_messages m;
        // Latitude stands before the timestamp here, so fields have to be found by their number
        // and not by their place.
        fit_define(
            m, 0, fit_record,
            {{fit_lat, 4, fit_sint32}, {fit_timestamp, 4, fit_uint32}, {fit_lon, 4, fit_sint32}});
        fit_data(m, 0, {s32(fit_semicircles(5)), fit_time(t0), s32(fit_semicircles(6))});
        // The lap reuses local type 0 and has a valid latitude and time, yet it adds neither a
        // point nor a dropped record, because only record messages count.
        fit_define(m, 0, 19, {{fit_lat, 4, fit_sint32}, {fit_timestamp, 4, fit_uint32}}); // lap
        fit_data(m, 0, {s32(fit_semicircles(7)), fit_time(t0 + 1)});
        fit_define(m, 0, fit_record,
                   {{fit_timestamp, 4, fit_uint32},
                    {fit_lat, 4, fit_sint32},
                    {fit_lon, 4, fit_sint32},
                    {fit_altitude, 4, fit_uint32}});
        // Read as an altitude, 3000 would be 100 m, but the field has four bytes instead of two.
        // The point is expected without an altitude, and the rest of the record still counts.
        fit_data(m, 0, {fit_time(t0 + 2), s32(fit_semicircles(8)), 0, 3000});
        cases.push_back({"definitions replaced, other messages",
                         fit_file(m.data),
                         {"2024-06-01 10:00:00.000 UTC 50000000 60000000 - s0",
                          "2024-06-01 10:00:02.000 UTC 80000000 0 - s0"},
                         0});
    }
    return cases;
}

TEST(FitTrack, ReadsRecordsOfHandMadeFiles) {
    for (const fit_case &c : fit_cases()) {
        SCOPED_TRACE(c.name);
        const extras_result whole = read_fit(c.file);
        ASSERT_EQ(whole.reason, "");
        EXPECT_EQ(shown(whole.t), c.points);
        EXPECT_EQ(whole.report.points, c.points.size());
        EXPECT_EQ(whole.report.dropped, c.dropped);
        EXPECT_EQ(whole.t.segment_labels, std::vector<std::string>(c.segments, "t"));
        // The result may not depend on where the input is split. Pieces of one byte cut through
        // all headers and longer values, and the others end at varying places within messages.
        for (std::size_t piece : {1, 2, 3, 13, 64}) {
            SCOPED_TRACE(piece);
            const extras_result pieces = read_fit(c.file, piece);
            EXPECT_EQ(pieces.reason, "");
            EXPECT_EQ(shown(pieces.t), c.points);
            EXPECT_EQ(pieces.report.dropped, c.dropped);
        }
    }
}

TEST(FitTrack, GivesSpeedsInMillimetresASecond) {
    // enhanced_speed where valid, else speed; -1 where neither is.
    fit_messages m;
    fit_define(m, 0, fit_record,
               {{fit_timestamp, 4, fit_uint32},
                {fit_lat, 4, fit_sint32},
                {fit_lon, 4, fit_sint32},
                {fit_speed, 2, fit_uint16},
                {fit_enhanced_speed, 4, fit_uint32}},
               true);
    // Both fields are in mm/s, so 1234 passes through unscaled when the enhanced speed is invalid.
    fit_data(m, 0, {fit_time(t0), 0, 0, 1234, 0xFFFFFFFF});
    fit_data(m, 0, {fit_time(t0 + 1), 0, 0, 1234, 98765});
    fit_data(m, 0, {fit_time(t0 + 2), 0, 0, 0xFFFF, 0xFFFFFFFF});
    // 0x80000000 isn't the invalid mark, but it is one more than a signed 32-bit value can hold,
    // so the speed counts as not given.
    fit_data(m, 0, {fit_time(t0 + 3), 0, 0, 0xFFFF, 0x80000000});
    const extras_result r = read_fit(fit_file(m.data));
    ASSERT_EQ(r.reason, "");
    std::vector<std::int32_t> speeds, courses;
    for (const fix_extras &x : r.extras) {
        speeds.push_back(x.speed_mm_s);
        courses.push_back(x.course_cdeg);
    }
    EXPECT_EQ(speeds, (std::vector<std::int32_t>{1234, 98765, -1, -1}));
    EXPECT_EQ(courses, (std::vector<std::int32_t>{-1, -1, -1, -1}));
}

TEST(FitTrack, RefusesBrokenFiles) {
    const bytes good = fit_file(ride(false).data);
    struct bad_case {
        const char *name;
        bytes file;
        std::string reason;
    };
    std::vector<bad_case> cases;
    bytes crc = good;
    // Byte 40 is the base type of the records' first field. The sizes stay right, so the messages
    // can still be walked to the end, where the CRC fails.
    crc[40] ^= 0x01;
    cases.push_back(
        {"a byte changed", crc, "bad FIT file CRC at byte " + std::to_string(good.size() - 2)});
    bytes header_crc = good;
    // Byte 3 belongs to the profile version. The file's CRC covers the header as well, but the
    // header's own CRC is checked first and is the one named.
    header_crc[3] ^= 0x01;
    cases.push_back({"a header byte changed", header_crc, "bad FIT header CRC at byte 0"});
    // The header (14 bytes), file_id's definition (12) and data (6), the records' definition
    // (21), then the records of 21 bytes each from byte 53.
    cases.push_back({"cut in a message", bytes(good.begin(), good.begin() + 60),
                     "truncated message at byte 53"});
    cases.push_back({"cut before the CRC", bytes(good.begin(), good.end() - 2),
                     "truncated FIT file: no CRC at byte " + std::to_string(good.size() - 2)});
    {
        // Unlike the cut files above, this one gets a data size and CRC that fit the shortened
        // messages. The fault lies in the third record alone, which starts at 53 + 2 * 21 = 95.
        fit_messages m = ride(false);
        const bytes messages(m.data.begin(), m.data.end() - 3);
        cases.push_back(
            {"a message past the data size", fit_file(messages), "truncated message at byte 95"});
    }
    {
        fit_messages m;
        fit_define(m, 1, fit_record, record_fields);
        // The definition takes 21 bytes after the 14 of the header, so this byte is at 35, the
        // position in the message.
        m.data.push_back(0x02); // a data message of local type 2
        m.data.insert(m.data.end(), 20, 0);
        cases.push_back({"a local type without a definition", fit_file(m.data),
                         "message at byte 35 of local type 2, which has no definition"});
    }
    {
        bytes chained = good;
        // Twelve bytes are as long as the shortest FIT header, enough to be judged and refused as
        // one. With three fewer, the same text is reported as a header cut short.
        chained.insert(chained.end(), {'<', '?', 'x', 'm', 'l', ' ', 'v', 'e', 'r', 's', 'i', 'o'});
        cases.push_back({"no FIT file after the first", chained,
                         "not a FIT file header at byte " + std::to_string(good.size())});
        cases.push_back(
            {"a header cut short after the first", bytes(chained.begin(), chained.end() - 3),
             "not a FIT file: a header cut short at byte " + std::to_string(good.size())});
    }
    {
        // A 12-byte header has no CRC of its own, so changing the protocol byte doesn't lead to a
        // header CRC error instead. The major version is in the upper four bits, so 0x30 is
        // version 3.
        bytes protocol = fit_file({}, 12);
        protocol[1] = 0x30;
        cases.push_back(
            {"an unknown protocol", protocol, "FIT protocol version 3 is not known at byte 0"});
    }
    cases.push_back({"no records", fit_file({}), "no point with a time"});
    for (const bad_case &c : cases) {
        SCOPED_TRACE(c.name);
        // 0 reads the bytes whole. The reported position counts from the start of the file, so it
        // has to be the same for small pieces.
        for (std::size_t piece : {0, 1, 5}) {
            SCOPED_TRACE(piece);
            track t;
            track_report report;
            EXPECT_EQ(read_track_bytes(c.file.data(), c.file.size(), "t", t, report, piece),
                      c.reason);
            // Points read before the error may not remain, even when the error is the CRC at the
            // very end.
            EXPECT_TRUE(t.points.empty());
        }
    }
}

// A GPX 1.0 track of points around the globe, each with an altitude and a speed.
struct gpx_point {
    // Degrees, metres and metres a second; the time is in whole seconds since 1970, which FIT
    // timestamps can hold exactly.
    double lat, lon, ele, speed;
    std::int64_t time;
};

std::vector<gpx_point> reference_points() {
    std::vector<gpx_point> points;
    for (int i = 0; i < 400; ++i) {
        // The remainder keeps latitude between -89.5 and 89.5, and the one below keeps longitude
        // between -179.5 and 179.5, short of the poles and the antimeridian. Longitude starts
        // again from the west at i = 393.
        const double lat = -89.5 + std::fmod(i * 0.4471389, 179.0);
        const double lon = -179.5 + std::fmod(i * 0.9137713, 359.0);
        // Positions are rounded to the seven decimals that gpx_of() prints, so the comparison
        // isn't off by the text's own rounding. From i = 201 the times jump ahead by a day.
        points.push_back({std::round(lat * 1e7) / 1e7, std::round(lon * 1e7) / 1e7, -20.0 + i * 7.3,
                          i * 0.137, t0 + i * 3 + (i > 200 ? 86400 : 0)});
    }
    return points;
}

std::string gpx_of(const std::vector<gpx_point> &points) {
    // GPX 1.0 has a speed element in its track points; GPX 1.1 dropped it.
    std::string s = "<?xml version=\"1.0\"?>\n<gpx version=\"1.0\" creator=\"test\" "
                    "xmlns=\"http://www.topografix.com/GPX/1/0\"><trk><trkseg>\n";
    // A line comes to fewer than 130 characters with these points. snprintf would cut a longer one
    // short without failing, leaving broken XML.
    char line[256];
    for (const gpx_point &p : points) {
        const utc_fields f = fields_of(p.time * 1000);
        std::snprintf(line, sizeof line,
                      "<trkpt lat=\"%.7f\" lon=\"%.7f\"><ele>%.3f</ele>"
                      "<time>%04d-%02d-%02dT%02d:%02d:%02dZ</time><speed>%.3f</speed></trkpt>\n",
                      p.lat, p.lon, p.ele, f.year, f.month, f.day, f.hour, f.minute, f.second,
                      p.speed);
        s += line;
    }
    return s + "</trkseg></trk></gpx>\n";
}

TEST(FitTrack, MatchesTheGpxThatGpsbabelConverted) {
    // The shell's command -v only looks the program up. Where it isn't found the test is skipped,
    // not failed, and the hand-made files remain the check of the reader.
    if (std::system("command -v gpsbabel >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "gpsbabel is not installed: no FIT files of another writer to read";
    const fs::path dir = fresh_dir("gpsbabel_fit");
    const std::vector<gpx_point> points = reference_points();
    write_text(dir / "ref.gpx", gpx_of(points));
    const std::string command = "gpsbabel -i gpx -f '" + (dir / "ref.gpx").string() +
                                "' -o garmin_fit -F '" + (dir / "ref.fit").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const extras_result r = read_fit(read_file(dir / "ref.fit"));
    ASSERT_EQ(r.reason, "");
    // This has to stop the test on a mismatch, because the loop below indexes both lists by the
    // same i.
    ASSERT_EQ(r.t.points.size(), points.size());
    EXPECT_EQ(r.report.dropped, 0u);
    ASSERT_EQ(r.extras.size(), points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        SCOPED_TRACE(i);
        const track_point &p = r.t.points[i];
        EXPECT_EQ(p.time_ms, points[i].time * 1000);
        // Semicircles hold a position to 8.4e-8 degrees.
        EXPECT_NEAR(p.lat / 1e7, points[i].lat, 8.4e-8);
        EXPECT_NEAR(p.lon / 1e7, points[i].lon, 8.4e-8);
        // Altitude in fifths of a metre; speed in mm/s, times 3.6 the km/h of the GPX's m/s.
        EXPECT_NEAR(p.altitude_mm / 1000.0, points[i].ele, 0.2);
        // The margin of 0.02 km/h is about 5.6 mm/s, which leaves room for rounding in the
        // conversion between units.
        EXPECT_NEAR(r.extras[i].speed_mm_s * 3.6 / 1000, points[i].speed * 3.6, 0.02);
    }
}

} // namespace
