// A camera clock put right by photos of a known time: the values of --sync, the true time
// of a time of day, the offset between and beyond the sync photos, and the texts.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "time/calendar.h"
#include "time/clock_sync.h"

namespace {

const std::int64_t h = 3600000, day = 24 * h;
const std::int64_t t0 = days_from_civil(2024, 6, 15) * day; // 2024-06-15 00:00 UTC

TEST(SyncOption, ReadsPhotoAndTimeAndRefusesOtherForms) {
    struct option_case {
        const char *text;
        bool ok;
        std::string photo;
        bool time_of_day;
        std::int64_t ms;
    };
    const option_case cases[] = {
        {"IMG_0042.JPG=2024-06-15T08:10:01.5Z", true, "IMG_0042.JPG", false, t0 + 8 * h + 601500},
        {"a=2024-06-15T10:10:01+02:00", true, "a", false, t0 + 8 * h + 601000},
        {"a=2024-06-15T03:10:01.123-0500", true, "a", false, t0 + 8 * h + 601123},
        {"dir/x=y.jpg=08:10:01", true, "dir/x=y.jpg", true, 8 * h + 601000},
        {"a=23:59:59.999", true, "a", true, day - 1},
        {"a=00:00:00", true, "a", true, 0},
        {"a=2024-06-15T08:10:01", false, "", false, 0},       // no zone
        {"a=2024-06-15T08:10:01.1234Z", false, "", false, 0}, // four decimals
        {"a=2024-06-15T08:10:01.Z", false, "", false, 0},
        {"a=2024-06-15 08:10:01Z", false, "", false, 0},
        {"a=2024-02-30T08:10:01Z", false, "", false, 0},
        {"a=2024-06-15T08:10:01Z ", false, "", false, 0},
        {"a=24:00:00", false, "", false, 0},
        {"a=8:10:01", false, "", false, 0},
        {"a=08:10:01Z", false, "", false, 0},
        {"a=08:10", false, "", false, 0},
        {"=08:10:01", false, "", false, 0},
        {"IMG_0042.JPG", false, "", false, 0},
        {"a=", false, "", false, 0},
    };
    for (const option_case &c : cases) {
        SCOPED_TRACE(c.text);
        clock_sync sync;
        const std::string why = parse_sync_option(c.text, sync);
        EXPECT_EQ(why.empty(), c.ok) << why;
        if (!c.ok) {
            EXPECT_EQ(why.rfind("Not a sync PHOTO=TIME", 0), 0u) << why;
            continue;
        }
        EXPECT_EQ(sync.photo, c.photo);
        EXPECT_EQ(sync.time.time_of_day, c.time_of_day);
        EXPECT_EQ(sync.time.ms, c.ms);
    }
}

TEST(SyncTime, ATimeOfDayGoesOnThePhotosLocalDateInItsZone) {
    struct day_case {
        const char *name;
        std::int64_t read_ms;
        std::int32_t zone_s;
        std::int64_t time_of_day_ms;
        std::int64_t true_ms;
    };
    const day_case cases[] = {
        {"UTC", t0 + 9 * h, 0, 8 * h + 500, t0 + 8 * h + 500},
        // 22:30 UTC is 00:30 on the 16th at +02:00: 00:10 there is 22:10 UTC on the 15th.
        {"east, after local midnight", t0 + 22 * h + h / 2, 7200, h / 6, t0 + 22 * h + h / 6},
        // 02:00 UTC on the 15th is 21:00 on the 14th at -05:00.
        {"west, before local midnight", t0 + 2 * h, -18000, 21 * h + 1, t0 + 2 * h + 1},
        {"before 1970", -h, 0, 23 * h - 5, -h - 5},
    };
    for (const day_case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(true_time_of({true, c.time_of_day_ms}, c.read_ms, c.zone_s), c.true_ms);
    }
    // A full time is the time given, whatever the photo read.
    EXPECT_EQ(true_time_of({false, t0 + 5}, t0 + 9 * h, 7200), t0 + 5);
}

TEST(ClockOffset, InterpolatedBetweenTheSyncPhotosAndHeldBeyond) {
    // A clock 1 h fast at 08:00 that gains 60 s a day, then a third photo it is 2 s later.
    const std::vector<clock_point> points = {
        {t0 + 9 * h, -h}, {t0 + day + 9 * h, -h - 60000}, {t0 + day + 10 * h, -h - 58000}};
    struct offset_case {
        std::int64_t read_ms, offset_ms;
    };
    const offset_case cases[] = {
        {t0, -h},                               // before the first: held
        {t0 + 9 * h, -h},                       // at the first
        {t0 + 21 * h, -h - 30000},              // half way
        {t0 + 9 * h + 1440, -h - 1},            // 1 ms of drift
        {t0 + 9 * h + 720, -h - 1},             // half a millisecond: away from zero
        {t0 + 9 * h + 719, -h},                 // below half
        {t0 + day + 9 * h, -h - 60000},         // at the second
        {t0 + day + 9 * h + h / 2, -h - 59000}, // between the second and the third
        {t0 + day + 10 * h, -h - 58000},        // at the last
        {t0 + 5 * day, -h - 58000},             // after the last: held
    };
    for (const offset_case &c : cases) {
        SCOPED_TRACE(c.read_ms - t0);
        EXPECT_EQ(clock_offset_at(points, c.read_ms), c.offset_ms);
    }
    EXPECT_EQ(clock_offset_at({}, t0), 0);
    EXPECT_EQ(clock_offset_at({{t0, 1500}}, t0 - day), 1500);
    EXPECT_EQ(clock_offset_at({{t0, 1500}}, t0 + day), 1500);
}

TEST(ClockTexts, OffsetAndDriftAsTheRunPrintsThem) {
    EXPECT_EQ(clock_offset_text(-(59 * 60000 + 58500)), "-0:59:58.500");
    EXPECT_EQ(clock_offset_text(0), "+0:00:00.000");
    EXPECT_EQ(clock_offset_text(26 * h + 1), "+26:00:00.001");
    // 60 s gained in a day of true time: the camera counts a day and a minute.
    EXPECT_EQ(drift_text({t0, 0}, {t0 + day + 60000, -60000}),
              "the camera's clock gains 60.000 s per day");
    EXPECT_EQ(drift_text({t0, -h}, {t0 + day / 2 - 1250, -h + 1250}),
              "the camera's clock loses 2.500 s per day");
    EXPECT_EQ(drift_text({t0, 0}, {t0 + h, 0}), "the camera's clock gains 0.000 s per day");
}

} // namespace
