// The hint of a wrong clock: the shift that places the most photos, photos piled up at an
// end of the track, and the dates where a shift of the zone would not explain them; and
// the lines of the zones the photos were taken in.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures.h"
#include "time/zone_lines.h"
#include "track/clock_hint.h"

namespace {

// Milliseconds since the Unix epoch, the unit of the other times here except the zones, which are
// in seconds.
constexpr std::int64_t t0 = 1717236000000; // 2024-06-01 10:00:00 UTC
const std::int64_t h = 3600000, minute = 60000;

// A track of two points, from t0 to t0 + length_ms.
track track_of(std::int64_t length_ms) {
    track t;
    t.points = {{t0, 0, 0, no_altitude, 0}, {t0 + length_ms, 10, 10, no_altitude, 0}};
    t.segment_labels = {"t"};
    return t;
}

// ms is the photo's time in UTC, with zone_s already applied to it. exif tells that the zone came
// from the photo's own data, and placed that the photo was matched to a point.
timed_photo photo(std::int64_t ms, std::int32_t zone_s = 0, bool exif = false,
                  bool placed = false) {
    return timed_photo{t0 + ms, zone_s, exif, placed};
}

struct shift_case {
    const char *name;
    std::vector<timed_photo> photos; // times after t0
    // The time offset already in the photos' times; a new one that is suggested has to include it.
    std::int64_t given_offset_ms;
    std::string line;
    // Comes last and has a default, so that a case names it only where the track is not two hours
    // long.
    std::int64_t track_length_ms = 2 * h; // 10:00 to 12:00 UTC
};

// A photo is inside from the first point to the last, both included. No hint comes when half of
// the photos are inside. Otherwise the shift goes into --timezone if the zone was not the photos'
// own and is the same for all, and into --time-offset if not. Photos later than the track need a
// zone further east, or a negative offset.
TEST(ShiftSuggestion, NamesTheShiftThatPlacesMostPhotosOrTheDates) {
    // Case 1: 3 h less puts the five photos between 0 and 2 h, the last one exactly on the end.
    // Case 3: 1:30, 2:00 and 3:00 would all place both photos; whole hours go first, then the
    // smallest, so 2:00. Case 4: zone -5 and 6 h too early gives -11. Case 5: -2:00:00 plus the 10
    // s given is -1:59:50. Ten minutes of track: 10:30 leaves both photos before it and 11:00 puts
    // both past it, so only the dates remain.
    const shift_case cases[] = {
        {"camera three hours ahead, zone from the machine",
         {photo(3 * h), photo(3 * h + minute), photo(4 * h), photo(4 * h + 1), photo(5 * h)},
         0,
         "The photos' times lie 3:00:00 after the track: with --timezone +03:00 all 5 would "
         "lie within it."},
        {"zones from the photos: a time offset",
         {photo(-h - h / 2, 3600, true), photo(-h - h / 2 + minute, 3600, true),
          photo(29 * minute, 3600, true)},
         0,
         "The photos' times lie 1:30:00 before the track: with --time-offset +1:30:00 all 3 "
         "would lie within it."},
        {"a whole hour before a half, then the smallest",
         {photo(-h - h / 4), photo(-h - h / 4 + 5 * minute)},
         0,
         "The photos' times lie 2:00:00 before the track: with --timezone -02:00 all 2 would "
         "lie within it."},
        {"a zone given: the new zone",
         {photo(-6 * h, -5 * 3600), photo(-6 * h + 1000, -5 * 3600), photo(h, -5 * 3600)},
         0,
         "The photos' times lie 6:00:00 before the track: with --timezone -11:00 2 of 3 would "
         "lie within it."},
        {"different zones: the time offset plus the one given",
         {photo(3 * h, 3600), photo(3 * h + 1000, 7200)},
         10000,
         "The photos' times lie 2:00:00 after the track: with --time-offset -1:59:50 all 2 "
         "would lie within it."},
        {"half within the track's span: nothing", {photo(h), photo(5 * h)}, 0, ""},
        // Within --max-gap of the last point, and placed there: outside all the same.
        {"placed by the nearest point after the end",
         {photo(h), photo(2 * h + 10 * minute, 0, false, true),
          photo(2 * h + 15 * minute, 0, false, true), photo(2 * h + 20 * minute, 0, false, true)},
         0,
         "The photos' times lie 1:00:00 after the track: with --timezone +01:00 all 4 would lie "
         "within it."},
        {"at the track's first and last point: inside", {photo(0), photo(2 * h)}, 0, ""},
        {"days off: the dates, no shift",
         {photo(72 * h), photo(73 * h)},
         0,
         "The photos were taken 2024-06-04, the track covers 2024-06-01: is it the right "
         "track?"},
        {"22 hours off: the dates, no shift",
         {photo(22 * h), photo(22 * h + minute), photo(23 * h)},
         0,
         "The photos were taken 2024-06-02, the track covers 2024-06-01: is it the right "
         "track?"},
        {"13 hours off: the dates and the zone",
         {photo(14 * h), photo(14 * h + h / 2)},
         0,
         "The photos were taken 2024-06-02, the track covers 2024-06-01: is it the right "
         "track? If the camera's zone was set wrong: with --timezone +13:00 all 2 would lie "
         "within it."},
        {"12 hours off on the same date: the dates and the zone",
         {photo(12 * h + 30 * minute), photo(12 * h + 40 * minute)},
         0,
         "The photos were taken 2024-06-01, the track covers 2024-06-01: is it the right "
         "track? If the camera's zone was set wrong: with --timezone +12:00 all 2 would lie "
         "within it.",
         h},
        {"14 hours off: no zone is that far from the right one",
         {photo(-14 * h), photo(-14 * h + minute)},
         0,
         "The photos were taken 2024-05-31, the track covers 2024-06-01: is it the right "
         "track?"},
        {"the day before, a whole hour off: the dates and the shift",
         {photo(-11 * h), photo(-11 * h + 5 * minute)},
         0,
         "The photos were taken 2024-05-31, the track covers 2024-06-01: is it the right "
         "track? If the camera's zone was set wrong: with --timezone -11:00 all 2 would lie "
         "within it."},
        {"the day before, half an hour off: the dates only",
         {photo(-10 * h - 40 * minute), photo(-10 * h - 35 * minute)},
         0,
         "The photos were taken 2024-05-31, the track covers 2024-06-01: is it the right track?",
         10 * minute},
        {"photos over days",
         {photo(-36 * h), photo(-60 * h)},
         0,
         "The photos were taken 2024-05-29 to 2024-05-30, the track covers 2024-06-01: is it "
         "the right track?"},
    };
    for (const shift_case &c : cases) {
        SCOPED_TRACE(c.name);
        // An empty line stands for no hint.
        EXPECT_EQ(shift_suggestion(c.photos, track_of(c.track_length_ms), c.given_offset_ms),
                  c.line);
    }
    // A track over days names its range.
    EXPECT_EQ(shift_suggestion({photo(-30 * h)}, track_of(50 * h), 0),
              "The photos were taken 2024-05-31, the track covers 2024-06-01 to 2024-06-03: is "
              "it the right track?");
}

// Only photos that were placed count, and only those strictly outside the track. Two are too few
// at an end, and each end is counted by itself.
TEST(EndPointLines, ThreeOrMorePlacedAtOneEndOfTheTrack) {
    const track t = track_of(2 * h);
    // Marks the photo as matched; the bare photo() in the third case is a skipped one.
    auto placed = [](std::int64_t ms) { return photo(ms, 0, false, true); };
    struct end_case {
        const char *name;
        std::vector<timed_photo> photos;
        std::vector<std::string> lines;
    };
    const std::string after = " lie after the track's last point (2024-06-01 12:00:00.000 UTC) "
                              "and were all placed there: is the camera's clock off?";
    const std::string before =
        " lie before the track's first point (2024-06-01 10:00:00.000 UTC) and were all placed "
        "there: is the camera's clock off?";
    // 2 * h + 1 is 1 ms past the last point, which is enough to lie after it, while 2 * h itself
    // is not. In the third case the skipped photo leaves a count of two, so no line comes. With
    // both ends crowded, the line for the start comes first.
    const end_case cases[] = {
        {"three after",
         {placed(2 * h + 1), placed(2 * h + minute), placed(3 * h)},
         {"3 photos" + after}},
        {"two after", {placed(2 * h + 1), placed(2 * h + minute), placed(h)}, {}},
        {"three after, one of them skipped",
         {placed(2 * h + 1), placed(2 * h + minute), photo(3 * h)},
         {}},
        {"at the last point itself", {placed(2 * h), placed(2 * h), placed(2 * h)}, {}},
        {"both ends",
         {placed(-1), placed(-2), placed(-3), placed(-4), placed(2 * h + 1), placed(2 * h + 2),
          placed(2 * h + 3)},
         {"4 photos" + before, "3 photos" + after}},
    };
    for (const end_case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(end_point_lines(c.photos, t), c.lines);
    }
}

// The first count is of photos with a zone in their EXIF data, the second of those without. A
// count of zero gives no line, and a count of one changes the wording to the singular.
TEST(ZoneLines, NameTheZoneThePhotosWithoutOneWereTakenIn) {
    // local keeps its defaults, which stand for the machine's zone.
    time_zone local, fixed, named;
    fixed.type = time_zone::kind::fixed;
    // The sign covers the hours and the minutes: -34200 s is printed as -09:30.
    fixed.offset_s = -(9 * 3600 + 30 * 60);
    named = {time_zone::kind::named, 0, "America/New_York"};
    const std::string exif2 = "2 photos took their zone from their EXIF data.";
    EXPECT_EQ(zone_lines(2, 0, local, false), std::vector<std::string>{exif2});
    EXPECT_EQ(zone_lines(1, 1, fixed, false),
              (std::vector<std::string>{"1 photo took its zone from its EXIF data.",
                                        "1 photo has no zone in its EXIF data: taken as -09:30 "
                                        "(--timezone)"}));
    EXPECT_EQ(zone_lines(0, 12, named, false),
              std::vector<std::string>{"12 photos have no zone in their EXIF data: taken as "
                                       "America/New_York (--timezone)"});
    // Quiet: only the machine's zone, which nobody chose.
    EXPECT_TRUE(zone_lines(2, 3, fixed, true).empty());
    const std::vector<std::string> quiet = zone_lines(2, 3, local, true);
    // ASSERT, because quiet[0] below needs an element.
    ASSERT_EQ(quiet.size(), 1u);
    // The zone's name depends on the machine that runs the test, so only the text before it and
    // the hint after it are compared.
    EXPECT_EQ(quiet[0].rfind("3 photos have no zone in their EXIF data: taken as ", 0), 0u);
    EXPECT_NE(quiet[0].find("--timezone sets another"), std::string::npos);
}

// TZ and both paths are passed in, so the machine's own settings do not reach the result.
TEST(MachineZoneName, FromTzThenTheTimezoneFileThenTheLocaltimeLink) {
    const auto dir = fresh_dir("machine_zone");
    write_text(dir / "timezone", "Europe/Berlin\n");
    write_text(dir / "empty", "");
    // The links' targets need not exist: the zone is taken from the link's text, from what follows
    // zoneinfo/. odd_link has no such part and gives no name.
    std::filesystem::create_symlink("/usr/share/zoneinfo/America/Sao_Paulo", dir / "localtime");
    std::filesystem::create_symlink("/elsewhere/UTC", dir / "odd_link");
    // none is never created, so it serves as the missing file and as the missing link.
    const std::string tz = (dir / "timezone").string(), empty = (dir / "empty").string(),
                      link = (dir / "localtime").string(), odd = (dir / "odd_link").string(),
                      none = (dir / "none").string();
    struct name_case {
        const char *name;
        // nullptr is TZ not set, which moves on to the files; an empty text is TZ set to nothing,
        // which means UTC and stops there.
        const char *tz;
        std::string file, link, zone;
    };
    // The cases with TZ also pass a usable file and link, which must lose to it. A leading colon
    // and the zoneinfo folder are cut off, and so is the newline that ends the timezone file.
    const name_case cases[] = {
        {"TZ", "Asia/Tokyo", tz, link, "Asia/Tokyo"},
        {"TZ with a colon", ":Asia/Tokyo", tz, link, "Asia/Tokyo"},
        {"TZ as a path", ":/usr/share/zoneinfo/Asia/Tokyo", tz, link, "Asia/Tokyo"},
        {"TZ empty: UTC", "", tz, link, "UTC"},
        {"the timezone file", nullptr, tz, link, "Europe/Berlin"},
        {"an empty file: the link", nullptr, empty, link, "America/Sao_Paulo"},
        {"no file: the link", nullptr, none, link, "America/Sao_Paulo"},
        {"a link elsewhere: none", nullptr, none, odd, ""},
        {"nothing", nullptr, none, none, ""},
    };
    for (const name_case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(machine_zone_name(c.tz, c.file, c.link), c.zone);
    }
}

} // namespace
