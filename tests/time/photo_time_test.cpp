// The photo's time: which EXIF clock, its sub-seconds and offset, the zone by option or by
// the machine (TZ, across summer time changes), the time offset; and the option values.
#include <cstdlib>
#include <ctime>
#include <string>

#include <gtest/gtest.h>
#include <libexif/exif-data.h>

#include "app/option_values.h"
#include "fixtures.h"
#include "time/photo_time.h"
#include "time/time_texts.h"
#include "time/utc_offset.h"

namespace {

// Sets TZ for the test and puts it back after.
struct tz_setting {
    // A copy, because the setenv that follows may overwrite the text getenv points to.
    std::string old;
    // Tells an unset TZ from an empty one: unset means the system's default zone, while an empty
    // value usually means UTC, so putting back "" would not restore the first.
    bool had = false;
    explicit tz_setting(const char *tz) {
        if (const char *v = std::getenv("TZ")) {
            old = v;
            had = true;
        }
        setenv("TZ", tz, 1);
        // The C library may keep the zone it read earlier. localtime_r, unlike localtime, need not
        // look at TZ again, so the change is made known here.
        tzset();
    }
    // Runs on every way out of the scope, also when an ASSERT returns early or a loop goes on to
    // its next case, so no zone leaks into later tests. TZ belongs to the whole process, so these
    // tests must not run in parallel threads of one process.
    ~tz_setting() {
        if (had)
            setenv("TZ", old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
};

// One row: the clocks read from a photo and the settings of the run, then the result expected from
// them.
struct time_case {
    const char *name;
    const char *tz; // the machine's zone
    // Applies only where the clock used has no valid offset of its own.
    time_zone zone;
    photo_clock_texts texts;
    // Milliseconds added after the change to UTC. With -10600, 12:00:07.5 at -01:00 is 13:00:07.5
    // UTC and becomes 12:59:56.9.
    std::int64_t offset_ms;
    std::string utc; // "" for no usable time
    // Seconds east of UTC in force at the photo's time, so Berlin gives 7200 in summer and 3600 in
    // winter.
    std::int32_t zone_offset_s;
    // True only if the offset came from the photo; an unreadable one such as "3Z12" leaves it
    // false.
    bool from_exif;
};

// The default value means the machine's zone, which each row sets through TZ.
const time_zone local{};
time_zone fixed(std::int32_t s) { return {time_zone::kind::fixed, s, ""}; }
// An empty text stands for an absent tag, the same as read_photo_clock gives for one.
clock_texts clock(const char *dt, const char *sub = "", const char *off = "") {
    return {dt, sub, off};
}

// The clocks are tried in the order original, digitized, IFD0, and the first with a real date wins
// together with its own sub-seconds and offset. Sub-seconds are a decimal fraction: "25" is 250
// ms, not 25, and "9995" rounds to 1000 ms, which carries through to the next year.
TEST(PhotoTime, TakesTheFirstUsableClockWithItsZone) {
    // In Berlin 02:30 on 27 October 2024 comes twice, as 00:30 UTC at +02:00 and 01:30 UTC at
    // +01:00; the earlier is expected. On 31 March 02:30 does not exist and is read with the
    // winter offset, giving 01:30 UTC. That is later than 03:00 of the same day, which is 01:00
    // UTC.
    const time_case cases[] = {
        {"original with sub-seconds and offset",
         "UTC",
         local,
         {clock("2024:06:01 12:00:07", "25", "+02:00"), clock("2000:01:01 00:00:00"), {}},
         0,
         "2024-06-01 10:00:07.250 UTC",
         7200,
         true},
        {"an invalid offset counts as absent: the option's zone",
         "UTC",
         fixed(3 * 3600),
         {clock("2024:06:01 12:00:07", "", "3Z12"), {}, {}},
         0,
         "2024-06-01 09:00:07.000 UTC",
         10800,
         false},
        {"an unset original: the digitized clock",
         "UTC",
         local,
         {clock("0000:00:00 00:00:00"), clock("2024:06:01 12:00:07", "5", "-04:30"), {}},
         0,
         "2024-06-01 16:30:07.500 UTC",
         -16200,
         true},
        {"blanks for an original: IFD0's DateTime",
         "UTC",
         fixed(0),
         {clock("    :  :     :  :  "), {}, clock("2024:02:29 23:59:59", "123456 ", " +00:00")},
         0,
         "2024-02-29 23:59:59.123 UTC",
         0,
         true},
        {"sub-seconds that round up into the next second",
         "UTC",
         fixed(0),
         {clock("2024:12:31 23:59:59", "9995"), {}, {}},
         0,
         "2025-01-01 00:00:00.000 UTC",
         0,
         false},
        {"sub-seconds that are no digits count as none",
         "UTC",
         fixed(0),
         {clock("2024:06:01 12:00:07", "1a"), {}, {}},
         0,
         "2024-06-01 12:00:07.000 UTC",
         0,
         false},
        {"the time offset is added",
         "UTC",
         fixed(-3600),
         {clock("2024:06:01 12:00:07", "5"), {}, {}},
         -10600,
         "2024-06-01 12:59:56.900 UTC",
         -3600,
         false},
        {"no date and time",
         "UTC",
         local,
         {clock("2024:02:30 10:00:00"), clock("garbage"), {}},
         0,
         "",
         0,
         false},
        {"the machine's zone in summer",
         "Europe/Berlin",
         local,
         {clock("2024:06:01 12:00:00"), {}, {}},
         0,
         "2024-06-01 10:00:00.000 UTC",
         7200,
         false},
        {"the machine's zone in winter",
         "Europe/Berlin",
         local,
         {clock("2024:01:15 12:00:00"), {}, {}},
         0,
         "2024-01-15 11:00:00.000 UTC",
         3600,
         false},
        {"twice when summer time ends: the earlier",
         "Europe/Berlin",
         local,
         {clock("2024:10:27 02:30:00"), {}, {}},
         0,
         "2024-10-27 00:30:00.000 UTC",
         7200,
         false},
        {"after the hour that came twice",
         "Europe/Berlin",
         local,
         {clock("2024:10:27 03:00:00"), {}, {}},
         0,
         "2024-10-27 02:00:00.000 UTC",
         3600,
         false},
        {"skipped when summer time begins: as if the clock had not moved",
         "Europe/Berlin",
         local,
         {clock("2024:03:31 02:30:00"), {}, {}},
         0,
         "2024-03-31 01:30:00.000 UTC",
         3600,
         false},
        {"just after the skipped hour",
         "Europe/Berlin",
         local,
         {clock("2024:03:31 03:00:00"), {}, {}},
         0,
         "2024-03-31 01:00:00.000 UTC",
         7200,
         false},
        {"a fixed zone is not the machine's",
         "Europe/Berlin",
         fixed(0),
         {clock("2024:06:01 12:00:00"), {}, {}},
         0,
         "2024-06-01 12:00:00.000 UTC",
         0,
         false},
        {"the photo's offset is not the machine's",
         "Europe/Berlin",
         local,
         {clock("2024:06:01 12:00:00", "", "+09:00"), {}, {}},
         0,
         "2024-06-01 03:00:00.000 UTC",
         32400,
         true},
    };
    for (const time_case &c : cases) {
        SCOPED_TRACE(c.name);
        // Must stand before the time is worked out and have a name, since an unnamed object would
        // put the old zone back at once.
        tz_setting tz(c.tz);
        const photo_time t = photo_time_of(c.texts, c.zone, c.offset_ms);
        EXPECT_EQ(t.found, !c.utc.empty());
        // Without a time the remaining fields have no expected value.
        if (!t.found)
            continue;
        EXPECT_EQ(utc_text(t.time_ms), c.utc);
        EXPECT_EQ(t.zone_offset_s, c.zone_offset_s);
        EXPECT_EQ(t.zone_from_exif, c.from_exif);
    }
}

TEST(PhotoTime, ANamedZoneIsAppliedByEachPhotosDate) {
    // Starts from a zone other than the named one: were New York not applied, the first row would
    // give 12:00 and not 16:00.
    tz_setting tz("UTC");
    time_zone zone;
    // An empty text means the option was accepted. A refusal ends the test here, as the rows need
    // the zone.
    ASSERT_EQ(parse_time_zone_option("America/New_York", zone), "");
    // Comes after parsing and before the first photo time, as the zone has to be in force by then.
    use_time_zone(zone);
    // New York is at -04:00 in summer and -05:00 in winter, so noon becomes 16:00 or 17:00 UTC.
    // The time that comes twice takes -04:00, the skipped one -05:00.
    const std::pair<const char *, const char *> cases[] = {
        {"2024:07:04 12:00:00", "2024-07-04 16:00:00.000 UTC"},
        {"2024:12:25 12:00:00", "2024-12-25 17:00:00.000 UTC"},
        {"2024:11:03 01:30:00", "2024-11-03 05:30:00.000 UTC"}, // twice: the earlier
        {"2024:03:10 02:30:00", "2024-03-10 07:30:00.000 UTC"}, // skipped
    };
    for (const auto &[text, utc] : cases) {
        SCOPED_TRACE(text);
        const photo_time t = photo_time_of({clock(text), {}, {}}, zone, 0);
        ASSERT_TRUE(t.found);
        EXPECT_EQ(utc_text(t.time_ms), utc);
    }
}

// An ASCII entry of the text, with its zero byte or (as some cameras write) without.
void add_ascii(ExifData *doc, ExifIfd ifd, ExifTag tag, const std::string &text, bool nul) {
    const std::size_t size = text.size() + (nul ? 1 : 0);
    // c_str() ends with a zero byte, so reading one byte past the text is within bounds when that
    // byte is wanted.
    add_entry(doc, ifd, tag, EXIF_FORMAT_ASCII, size, bytes(text.c_str(), text.c_str() + size));
}

// The three clocks get different values, so a text taken from the wrong tag shows up.
TEST(PhotoClock, ReadsTheTextsOfTheDocument) {
    exif_data_ptr doc(exif_data_new(), unref_exif_data);
    add_ascii(doc.get(), EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL, "2024:06:01 12:00:07", true);
    // Stored without its zero byte: the reader has to stop at the entry's size and still give
    // "25".
    add_ascii(doc.get(), EXIF_IFD_EXIF, EXIF_TAG_SUB_SEC_TIME_ORIGINAL, "25", false);
    add_ascii(doc.get(), EXIF_IFD_EXIF, EXIF_TAG_OFFSET_TIME_ORIGINAL, "+02:00", true);
    add_ascii(doc.get(), EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_DIGITIZED, "2024:06:01 12:00:08", true);
    // Only the date and time of this clock lie in IFD0; its sub-seconds and offset are in the EXIF
    // IFD.
    add_ascii(doc.get(), EXIF_IFD_0, EXIF_TAG_DATE_TIME, "2024:06:02 08:00:00", true);
    add_ascii(doc.get(), EXIF_IFD_EXIF, EXIF_TAG_SUB_SEC_TIME, "5", true);
    add_ascii(doc.get(), EXIF_IFD_EXIF, EXIF_TAG_OFFSET_TIME, "-01:00", true);
    const photo_clock_texts t = read_photo_clock(doc.get());
    EXPECT_EQ(t.original.date_time, "2024:06:01 12:00:07");
    EXPECT_EQ(t.original.sub_sec, "25");
    EXPECT_EQ(t.original.offset, "+02:00");
    EXPECT_EQ(t.digitized.date_time, "2024:06:01 12:00:08");
    // Not filled in from the original clock, which does have both texts.
    EXPECT_EQ(t.digitized.sub_sec, "");
    EXPECT_EQ(t.digitized.offset, "");
    EXPECT_EQ(t.modified.date_time, "2024:06:02 08:00:00");
    EXPECT_EQ(t.modified.sub_sec, "5");
    EXPECT_EQ(t.modified.offset, "-01:00");
    // A photo without EXIF data may be passed as null and gives empty texts.
    const photo_clock_texts none = read_photo_clock(nullptr);
    EXPECT_EQ(none.original.date_time, "");
}

} // namespace

// The sign is required and holds for the minutes too: "-05:30" is -(5 * 3600 + 30 * 60) = -19800.
// A single hour digit is taken only without minutes, so "-3" is valid and "+2:00" is not. Hours
// end at 23 and minutes at 59.
TEST(UtcOffset, OneParserForExifIsoAndTheZoneOption) {
    const struct {
        const char *text;
        bool valid;
        std::int32_t seconds;
    } cases[] = {
        {"+02:00", true, 7200}, {"-05:30", true, -19800}, {"+0530", true, 19800},
        {"+05", true, 18000},   {"-3", true, -10800},     {"+23:59", true, 86340},
        {"+24:00", false, 0},   {"+02:60", false, 0},     {"02:00", false, 0},
        {"+2:00", false, 0},    {"+02:0", false, 0},      {"+02:00 ", false, 0},
        {"", false, 0},         {"+", false, 0},          {"+02:00:00", false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // No valid row expects -1, so a parser that accepts a text without setting the seconds
        // fails.
        std::int32_t seconds = -1;
        const std::string t = c.text;
        // The parser gets a range and has to use all of it, which is why a trailing blank or added
        // seconds make the text invalid.
        EXPECT_EQ(parse_utc_offset(t.data(), t.data() + t.size(), seconds), c.valid);
        if (c.valid) {
            EXPECT_EQ(seconds, c.seconds);
        }
    }
}
