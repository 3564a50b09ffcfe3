// The values of --position, --timezone, --time-offset, --max-gap, --max-dop and
// --min-satellites: what each takes, and the message that names a bad one.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "app/option_values.h"
#include "fixtures.h"

namespace {

// A rejected value is reported as this prefix followed directly by the text given, so the failing
// rows below build their expected message by concatenation.
const std::string not_position = "Not a position LAT,LON[,ALT] in decimal degrees (at most 7 "
                                 "decimals, within 90 and 180): ";
// A bad third field has its own message, which quotes that field alone: "1,2,x" ends in "x", not
// in the whole value.
const std::string not_altitude = "Not an altitude in metres (at most 3 decimals, within "
                                 "100000): ";

TEST(TrackOptions, Position) {
    // An empty message marks a value that must be accepted; the fields after it are compared only
    // then, so failing rows leave the point at {}.
    struct position_case {
        const char *text;
        std::string message;
        latlon point;
        bool altitude_given;
    };
    // Coordinates are integers in units of 1e-7 degree, so 47.3769123 becomes 473769123 and ".5"
    // becomes 5000000. The limits are inclusive: 180 passes and 180.0000001, one unit more, fails.
    // The row with \x1b shows that a control character is echoed as "?" in the message, and "1,2,"
    // shows that an empty altitude is an error rather than an absent one.
    const position_case cases[] = {
        {"47.3769123,8.5417456", "", {473769123, 85417456}, false},
        {"-33.5,-70.25,12.5", "", {-335000000, -702500000}, true},
        {"+90,-180", "", {900000000, -1800000000}, false},
        {"0,.5", "", {0, 5000000}, false},
        {"91,0", not_position + "91,0", {}, false},
        {"0,180.0000001", not_position + "0,180.0000001", {}, false},
        {"12.5", not_position + "12.5", {}, false},
        {"1.12345678,0", not_position + "1.12345678,0", {}, false},
        {"1,,2", not_position + "1,,2", {}, false},
        {" 1,2", not_position + " 1,2", {}, false},
        {"1,2e1", not_position + "1,2e1", {}, false},
        {"1.,2", not_position + "1.,2", {}, false},
        {"1,2\x1b", not_position + "1,2?", {}, false},
        {"1,2,x", not_altitude + "x", {}, false},
        {"1,2,", not_altitude, {}, false},
    };
    for (const position_case &c : cases) {
        SCOPED_TRACE(c.text);
        // The 7 is a marker that no accepted row yields, so finding it after a failure shows that
        // the parser left the caller's point alone.
        latlon point{7, 7};
        altitude height;
        EXPECT_EQ(parse_position_option(c.text, point, height), c.message);
        if (!c.message.empty()) {
            EXPECT_EQ(point.lat, 7); // as it was
            continue;
        }
        EXPECT_EQ(point.lat, c.point.lat);
        EXPECT_EQ(point.lon, c.point.lon);
        EXPECT_EQ(height.given, c.altitude_given);
    }
    // The altitude is kept as an exact fraction, not a rounded number: 12.5 is 125 over 10.
    altitude height;
    latlon point{};
    EXPECT_EQ(parse_position_option("1,2,12.5", point, height), "");
    EXPECT_EQ(height.numerator, 125u);
    EXPECT_EQ(height.denominator, 10u);
}

TEST(TrackOptions, TimeZone) {
    const std::string bad = "Not a time zone (+HH:MM, -HH:MM, +HH, Z, UTC, or a zone name such "
                            "as Europe/Berlin): ";
    struct zone_case {
        const char *text;
        std::string message;
        time_zone::kind kind;
        std::int32_t offset_s;
    };
    const auto fixed = time_zone::kind::fixed, named = time_zone::kind::named;
    // Offsets are in seconds with the sign applied to hours and minutes together: -03:30 is -(3 *
    // 3600 + 30 * 60) = -12600. A lone hour may have one digit, as in "-0", but "+3:0" is refused.
    // Named zones expect offset 0 and have to exist in the zone database of the machine running
    // the test. A path with ".." or a leading slash is refused even where it would lead to a real
    // zone file.
    const zone_case cases[] = {
        {"+03:00", "", fixed, 10800},
        {"-03:30", "", fixed, -12600},
        {"+05", "", fixed, 18000},
        {"-0", "", fixed, 0},
        {"+23:59", "", fixed, 86340},
        {"Z", "", fixed, 0},
        {"UTC", "", fixed, 0},
        {"Europe/Berlin", "", named, 0},
        {"America/Argentina/Buenos_Aires", "", named, 0},
        {"+25:00", bad + "+25:00", fixed, 0},
        {"+24", bad + "+24", fixed, 0},
        {"+03:60", bad + "+03:60", fixed, 0},
        {"+3:0", bad + "+3:0", fixed, 0},
        {"03:00", bad + "03:00", fixed, 0},
        {"+003", bad + "+003", fixed, 0},
        {"CEST", bad + "CEST", fixed, 0},
        {"Europe/Atlantis", bad + "Europe/Atlantis", fixed, 0},
        {"Europe", bad + "Europe", fixed, 0},
        {"Europe/../Europe/Berlin", bad + "Europe/../Europe/Berlin", fixed, 0},
        {"/usr/share/zoneinfo/UTC", bad + "/usr/share/zoneinfo/UTC", fixed, 0},
        {"", bad, fixed, 0},
    };
    for (const zone_case &c : cases) {
        SCOPED_TRACE(c.text);
        // A new zone for each row starts as local, a kind that no accepted row produces, so the
        // check after a failure can tell that nothing was written.
        time_zone zone;
        EXPECT_EQ(parse_time_zone_option(c.text, zone), c.message);
        if (!c.message.empty()) {
            EXPECT_EQ(zone.type, time_zone::kind::local); // as it was
            continue;
        }
        EXPECT_EQ(zone.type, c.kind);
        EXPECT_EQ(zone.offset_s, c.offset_s);
        // Only a named zone keeps its text; "Z" and "UTC" become fixed offsets with an empty name.
        EXPECT_EQ(zone.name, c.kind == named ? c.text : "");
    }
}

TEST(TrackOptions, TimeZoneNamesComeFromTzdir) {
    const auto dir = fresh_dir("zones");
    // Zone files begin with the magic "TZif" and a version byte. These five bytes are enough for
    // the name to be accepted, while Fake exists but lacks the magic.
    write_file(dir / "Home", bytes{'T', 'Z', 'i', 'f', '2'});
    write_file(dir / "Fake", bytes{'n', 'o', 'n', 'e'});
    const char *old = std::getenv("TZDIR");
    // The value is copied because setenv may invalidate the pointer from getenv; afterwards old
    // serves only to tell whether the variable was set.
    const std::string kept = old ? old : "";
    setenv("TZDIR", dir.c_str(), 1);
    time_zone zone;
    EXPECT_EQ(parse_time_zone_option("Home", zone), "");
    EXPECT_NE(parse_time_zone_option("Fake", zone), "");
    // With TZDIR set, a usual name missing from that directory is refused, so there is no fallback
    // to the system's zones.
    EXPECT_NE(parse_time_zone_option("Europe/Berlin", zone), "");
    // The environment is shared by the whole process, so later tests need it back as it was, with
    // unset kept distinct from empty. The checks above are EXPECT, not ASSERT, so a failed one
    // still reaches this point.
    if (old)
        setenv("TZDIR", kept.c_str(), 1);
    else
        unsetenv("TZDIR");
}

TEST(TrackOptions, TimeOffsetAndMaxGap) {
    const std::string bad_offset =
        "Not a time offset ([+-]SECONDS[.FRACTION] or [+-]HH:MM:SS[.FRACTION]): ";
    const std::string bad_gap = "Not a time in seconds (0 or more, at most 3 decimals): ";
    struct value_case {
        const char *text;
        std::string offset_message;
        std::int64_t offset_ms;
        std::string gap_message;
        std::int64_t gap_ms;
    };
    // Each text goes to both parsers, and results are in milliseconds. An offset rounds half a
    // millisecond away from zero, so 0.0005 gives 1 and -0.0005 gives -1, whereas a gap refuses
    // the fourth decimal and any sign. Hours may pass 24: 100:59:59.999 is 363599 s and 999 ms. In
    // "-0:00:01.25" the sign counts although the hour is zero.
    const value_case cases[] = {
        {"3600", "", 3600000, "", 3600000},
        {"0", "", 0, "", 0},
        {"2.5", "", 2500, "", 2500},
        {"-1.5", "", -1500, bad_gap + "-1.5", 0},
        {"-5", "", -5000, bad_gap + "-5", 0},
        {"+7", "", 7000, bad_gap + "+7", 0},
        {"0.0005", "", 1, bad_gap + "0.0005", 0},
        {"-0.0005", "", -1, bad_gap + "-0.0005", 0},
        {"+01:00:00", "", 3600000, bad_gap + "+01:00:00", 0},
        {"-0:00:01.25", "", -1250, bad_gap + "-0:00:01.25", 0},
        {"100:59:59.999", "", 363599999, bad_gap + "100:59:59.999", 0},
        {"1h", bad_offset + "1h", 0, bad_gap + "1h", 0},
        {"1:60:00", bad_offset + "1:60:00", 0, bad_gap + "1:60:00", 0},
        {"1:00:60", bad_offset + "1:00:60", 0, bad_gap + "1:00:60", 0},
        {"1:2:3", bad_offset + "1:2:3", 0, bad_gap + "1:2:3", 0},
        {"12:00", bad_offset + "12:00", 0, bad_gap + "12:00", 0},
        {"1:00:00.", bad_offset + "1:00:00.", 0, bad_gap + "1:00:00.", 0},
        {"5.", bad_offset + "5.", 0, bad_gap + "5.", 0},
        {"--5", bad_offset + "--5", 0, bad_gap + "--5", 0},
        {"+", bad_offset + "+", 0, bad_gap + "+", 0},
        {"1e3", bad_offset + "1e3", 0, bad_gap + "1e3", 0},
        {"", bad_offset, 0, bad_gap, 0},
    };
    for (const value_case &c : cases) {
        SCOPED_TRACE(c.text);
        // No row expects 42, so it reveals a write made by a parser that reported an error.
        std::int64_t offset = 42, gap = 42;
        EXPECT_EQ(parse_time_offset_option(c.text, offset), c.offset_message);
        EXPECT_EQ(offset, c.offset_message.empty() ? c.offset_ms : 42);
        EXPECT_EQ(parse_max_gap_option(c.text, gap), c.gap_message);
        EXPECT_EQ(gap, c.gap_message.empty() ? c.gap_ms : 42);
    }
}

TEST(TrackOptions, MaxDopAndMinSatellites) {
    const std::string bad_dop = "Not a dilution of precision (0 to 1000000, at most 2 decimals): ";
    const std::string bad_count = "Not a number of satellites (a whole number from 0 to 1000): ";
    struct filter_case {
        const char *text;
        std::string dop_message;
        std::int32_t dop_c;
        std::string count_message;
        std::int32_t count;
    };
    // The dilution is held in hundredths, so 2.5 is 250 and the upper limit of 1000000 is
    // 100000000, which still fits 32 bits. Both upper limits are inclusive: 1000 satellites pass
    // and 1001 fail.
    const filter_case cases[] = {
        {"2.5", "", 250, bad_count + "2.5", 0},
        {"4", "", 400, "", 4},
        {"0", "", 0, "", 0},
        {"1000", "", 100000, "", 1000},
        {"1001", "", 100100, bad_count + "1001", 0},
        {"1000000", "", 100000000, bad_count + "1000000", 0},
        {"1000000.01", bad_dop + "1000000.01", 0, bad_count + "1000000.01", 0},
        {"1.255", bad_dop + "1.255", 0, bad_count + "1.255", 0},
        {"-1", bad_dop + "-1", 0, bad_count + "-1", 0},
        {"+3", bad_dop + "+3", 0, bad_count + "+3", 0},
        {"3.", bad_dop + "3.", 0, bad_count + "3.", 0},
        {".5", bad_dop + ".5", 0, bad_count + ".5", 0},
        {"five", bad_dop + "five", 0, bad_count + "five", 0},
        {"", bad_dop, 0, bad_count, 0},
    };
    for (const filter_case &c : cases) {
        SCOPED_TRACE(c.text);
        std::int32_t dop = 42, count = 42;
        EXPECT_EQ(parse_max_dop_option(c.text, dop), c.dop_message);
        EXPECT_EQ(dop, c.dop_message.empty() ? c.dop_c : 42);
        EXPECT_EQ(parse_min_satellites_option(c.text, count), c.count_message);
        EXPECT_EQ(count, c.count_message.empty() ? c.count : 42);
    }
}

} // namespace
