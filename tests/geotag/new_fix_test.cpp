// A new position as one fix: the GPS entries of the old fix that a write does not set are
// removed (read back by libexif, the kept block's old bytes zeroed, a photo that exiftool
// tagged read by exiftool), and the fix's speed, course and DOP are written.
#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include <gtest/gtest.h>
#include <libexif/exif-utils.h>

#include "fixtures.h"
#include "geotag/base/fix_values.h"
#include "geotag/exif/exif.h"
#include "geotag/geotag.h"
#include "geotag/jpeg/jpeg.h"
#include "geotag/xmp/xmp.h"

namespace {

// Checks what is left of a photo's old GPS data once a new fix is written, from the edited
// document through the saved block to whole files read by exiftool. old_fix supplies the source's
// entries and written_by what a given new_fix should produce; expected_gps merges the two into the
// wanted GPS IFD, and expect_gps_ifd compares a document with it. Sources are either serialised by
// libexif (source_with) or laid out by hand (hand_made_fix), the latter so that the place of the
// old bytes is known. The last three tests work on files and are skipped where exiftool is not
// installed.
const ExifByteOrder ii = EXIF_BYTE_ORDER_INTEL, mm = EXIF_BYTE_ORDER_MOTOROLA;
// The number lies outside the GPS tags that EXIF defines, so the entry stands for data the write
// knows nothing about. expected_gps wants it kept in all cases.
const auto private_gps_tag = static_cast<ExifTag>(0x0100);

// One GPS entry of a source: its tag, layout and data.
struct old_entry {
    ExifTag tag;
    ExifFormat format;
    // Counted in units of the format, not in bytes: three RATIONALs are 3 components but 24 bytes
    // of data.
    unsigned long components;
    // Already encoded in the byte order of the document it goes into, so an entry built for one
    // order must not be added to a document of the other.
    bytes data;
};

// libexif does the encoding, so the value 1 gives the bytes 01 00 in Intel order and 00 01 in
// Motorola order.
bytes one_short(ExifByteOrder o, ExifShort v) {
    bytes b(2);
    exif_set_short(b.data(), o, v);
    return b;
}

old_entry entry(const char *name, ExifFormat format, unsigned long components, bytes data) {
    return {tag(name), format, components, std::move(data)};
}

// The GPS entries of an old fix as cameras and exiftool write them: altitude, time, speed,
// course, direction, DOP, quality, destination and the datum given, GPSVersionID 2.2.0.0
// and a private tag; with position, its coordinates too.
std::vector<old_entry> old_fix(ExifByteOrder o, const std::string &datum, bool position) {
    // ASCII counts include the terminating NUL that text() supplies: "A" has 2 components, "07"
    // has 3 and a date 11. The datum varies in length, hence its size() + 1.
    const ExifFormat r = EXIF_FORMAT_RATIONAL, a = EXIF_FORMAT_ASCII, u = EXIF_FORMAT_UNDEFINED;
    std::vector<old_entry> v = {
        entry("GPSVersionID", EXIF_FORMAT_BYTE, 4, {2, 2, 0, 0}),
        entry("GPSAltitudeRef", EXIF_FORMAT_BYTE, 1, {0}),
        entry("GPSAltitude", r, 1, rational(o, 555, 1)),
        entry("GPSTimeStamp", r, 3, rationals(o, {{12, 1}, {34, 1}, {5678, 100}})),
        entry("GPSSatellites", a, 3, text("07")),
        entry("GPSStatus", a, 2, text("A")),
        entry("GPSMeasureMode", a, 2, text("3")),
        entry("GPSDOP", r, 1, rational(o, 137, 100)),
        entry("GPSSpeedRef", a, 2, text("M")),
        entry("GPSSpeed", r, 1, rational(o, 4321, 100)),
        entry("GPSTrackRef", a, 2, text("M")),
        entry("GPSTrack", r, 1, rational(o, 9001, 100)),
        entry("GPSImgDirectionRef", a, 2, text("M")),
        entry("GPSImgDirection", r, 1, rational(o, 27001, 100)),
        entry("GPSMapDatum", a, datum.size() + 1, text(datum)),
        entry("GPSDestLatitudeRef", a, 2, text("N")),
        entry("GPSDestLatitude", r, 3, rationals(o, {{46, 1}, {57, 1}, {4321, 100}})),
        entry("GPSDestBearing", r, 1, rational(o, 4567, 100)),
        entry("GPSDestDistance", r, 1, rational(o, 89, 10)),
        entry("GPSProcessingMethod", u, 11, {'A', 'S', 'C', 'I', 'I', 0, 0, 0, 'G', 'P', 'S'}),
        entry("GPSAreaInformation", u, 12, {'A', 'S', 'C', 'I', 'I', 0, 0, 0, 'B', 'e', 'r', 'n'}),
        entry("GPSDateStamp", a, 11, text("2019:07:14")),
        entry("GPSDifferential", EXIF_FORMAT_SHORT, 1, one_short(o, 1)),
        entry("GPSHPositioningError", r, 1, rational(o, 35, 10)),
        {private_gps_tag, u, 3, {7, 8, 9}},
    };
    if (position) {
        v.push_back(entry("GPSLatitudeRef", a, 2, text("N")));
        v.push_back(entry("GPSLatitude", r, 3, rationals(o, {{46, 1}, {56, 1}, {1234, 100}})));
        v.push_back(entry("GPSLongitudeRef", a, 2, text("E")));
        v.push_back(entry("GPSLongitude", r, 3, rationals(o, {{7, 1}, {26, 1}, {5678, 100}})));
    }
    // The coordinates were pushed behind the private tag although their numbers are among the
    // lowest. TIFF wants the entries of an IFD in ascending order, and hand_made_fix passes them
    // on in the order they have here.
    std::sort(v.begin(), v.end(),
              [](const old_entry &x, const old_entry &y) { return x.tag < y.tag; });
    return v;
}

// The fix written: the position, and the altitude, time, speed, course and DOP where wanted.
struct new_fix {
    const char *name;
    // Speed, course and DOP are switched together. What a fix leaves out matters as much as what
    // it sets: with altitude false, the old GPSAltitude of a source with a position has to
    // disappear rather than stay beside the new coordinates.
    bool altitude, time, motion;
};
// TheGpsIfdHoldsItsEntriesByTagOnEitherPath picks the last row by its index, 4, and relies on it
// having time and motion but no altitude. Add new rows behind it.
const new_fix new_fixes[] = {
    {"altitude and time", true, true, false},           {"altitude, no time", true, false, false},
    {"time, no altitude", false, true, false},          {"neither", false, false, false},
    {"time, speed, course and DOP", false, true, true},
};

gps_values values_of(const new_fix &f) {
    gps_values v;
    // Coordinates are in units of 1e-7 degree: -33.8568 and 151.2153, south and east.
    v.point = {-338568000, 1512153000};
    v.with_altitude = f.altitude;
    // Filled in even when with_altitude is false, so a write that ignored the flag would show up
    // as an unexpected GPSAltitude. Where it is written it comes out as 1225/100 with
    // GPSAltitudeRef 1, which is 12.25 m below sea level.
    v.height = {1225, 100, true, true};
    if (f.time)
        v.time_ms = 1717236007250; // 2024-06-01 10:00:07.250 UTC
    if (f.motion) {
        v.speed_mm_s = 12345; // 44.442 km/h
        // Both this and the DOP are in hundredths: a course of 45.01 degrees and a DOP of 1.5.
        v.course_cdeg = 4501;
        v.dop_c = 150;
    }
    return v;
}

// What the fix writes, entry by entry, in the byte order.
std::vector<old_entry> written_by(const new_fix &f, ExifByteOrder o) {
    const ExifFormat r = EXIF_FORMAT_RATIONAL, a = EXIF_FORMAT_ASCII;
    // EXIF coordinates are unsigned, so the sign moves into the reference: a latitude of
    // -338568000 is expected as the magnitude 338568000 with S.
    std::vector<old_entry> w = {entry("GPSLatitude", r, 3, degrees(o, 338568000)),
                                entry("GPSLongitude", r, 3, degrees(o, 1512153000)),
                                entry("GPSLatitudeRef", a, 2, text("S")),
                                entry("GPSLongitudeRef", a, 2, text("E"))};
    if (f.altitude) {
        w.push_back(entry("GPSAltitude", r, 1, rational(o, 1225, 100)));
        w.push_back(entry("GPSAltitudeRef", EXIF_FORMAT_BYTE, 1, {1}));
    }
    if (f.time) {
        w.push_back(entry("GPSDateStamp", a, 11, text("2024:06:01")));
        // The milliseconds stay in the seconds, over a fixed 1000: 10:00:07.250 is 10/1, 0/1 and
        // 7250/1000. Unlike the speed and the DOP below, this fraction is not reduced, and the
        // comparison is by bytes, so 29/4 would fail.
        w.push_back(entry("GPSTimeStamp", r, 3, rationals(o, {{10, 1}, {0, 1}, {7250, 1000}})));
    }
    if (f.motion) {
        // One mm/s is 9/2500 km/h, so 12345 mm/s is 111105/2500, which reduces to 22221/500 or
        // 44.442 km/h. In the same way the DOP of 150 hundredths becomes 3/2, while 4501/100 has
        // no common factor.
        w.push_back(entry("GPSSpeed", r, 1, rational(o, 22221, 500)));
        w.push_back(entry("GPSSpeedRef", a, 2, text("K")));
        w.push_back(entry("GPSTrack", r, 1, rational(o, 4501, 100)));
        w.push_back(entry("GPSTrackRef", a, 2, text("T")));
        w.push_back(entry("GPSDOP", r, 1, rational(o, 3, 2)));
    }
    return w;
}

// The GPS IFD a source with that old fix must end with: what the write sets, and of the
// source's entries GPSVersionID, the private tag and a WGS-84 datum, or all of them where
// it held no position; tag by tag.
std::map<unsigned, old_entry> expected_gps(const std::vector<old_entry> &old, bool position,
                                           bool wgs84, const std::vector<old_entry> &written) {
    std::map<unsigned, old_entry> out;
    // Without a position the whole condition is true and wgs84 plays no part, so even a Tokyo
    // datum and the old speed are expected to survive.
    for (const old_entry &e : old)
        if (!position || e.tag == tag("GPSVersionID") || e.tag == private_gps_tag ||
            (e.tag == tag("GPSMapDatum") && wgs84))
            out[e.tag] = e;
    // Runs after the old entries so that a written value takes the place of a kept one with the
    // same tag. In a source without a position this is how the old altitude gives way to the new
    // one.
    for (const old_entry &e : written)
        out[e.tag] = e;
    return out;
}

std::string name_of(unsigned t) {
    const char *name = exif_tag_get_name_in_ifd(static_cast<ExifTag>(t), EXIF_IFD_GPS);
    // Tags that libexif has no name for in the GPS IFD are shown by number, so that a failure
    // about the private entry still says which one it means: "tag 256".
    return name ? name : "tag " + std::to_string(t);
}

// Compares in both directions: a wanted entry must exist with the same format, count and bytes,
// and whatever else the IFD holds is gathered into one string, so that a single failure names all
// the leftovers.
void expect_gps_ifd(ExifData *doc, const std::map<unsigned, old_entry> &want) {
    ExifContent *gps = doc->ifd[EXIF_IFD_GPS];
    // Keyed by tag, the map forgets the order of the entries.
    // TheGpsIfdHoldsItsEntriesByTagOnEitherPath is the test that looks at the order.
    std::map<unsigned, old_entry> got;
    for (unsigned i = 0; i < gps->count; ++i) {
        const ExifEntry *e = gps->entries[i];
        got[e->tag] = {e->tag, e->format, e->components, bytes(e->data, e->data + e->size)};
    }
    for (const auto &[t, e] : want) {
        SCOPED_TRACE(name_of(t));
        // A fatal failure returns from this helper alone; the test that called it goes on with its
        // next statement.
        ASSERT_EQ(got.count(t), 1u);
        EXPECT_EQ(got[t].format, e.format);
        EXPECT_EQ(got[t].components, e.components);
        EXPECT_EQ(got[t].data, e.data);
    }
    std::string extra;
    for (const auto &[t, e] : got)
        if (!want.count(t))
            extra += " " + name_of(t);
    EXPECT_EQ(extra, "");
}

// The source's old fix laid out by hand: IFD0 (Make, Model, GPSInfo) with the GPS IFD and
// its values in front of Model's text, so that they do not end the block. The ranges of the
// old GPS IFD (its entry table and each value longer than 4 bytes), and where GPSInfo's
// offset lies.
struct hand_made {
    bytes payload;
    // Offsets count from the TIFF header, as they do inside EXIF data. The index into payload is 6
    // higher, because the payload begins with the Exif identifier and its two zeros.
    std::vector<std::pair<std::size_t, std::size_t>> old_bytes; // offset, size
    std::size_t gps_info_value = 0;
};

// Up to four bytes as the LONG that holds them inline.
std::uint32_t inline_value(ExifByteOrder o, const bytes &b) {
    // A short value fills its field from the first byte in either byte order, and reading the four
    // bytes as a LONG in the same order lets the writer put the same bytes back. GPSVersionID {2,
    // 2, 0, 0} becomes 0x00000202 for Intel and 0x02020000 for Motorola. More than four bytes
    // would overrun the buffer; the caller tests the size first.
    bytes four(4, 0);
    std::copy(b.begin(), b.end(), four.begin());
    return exif_get_long(four.data(), o);
}

// The order of the writes is the layout: Make's text, the old values, the GPS IFD, Model's text
// and last IFD0. Each piece is written before the entry that points at it, so its offset is known
// by then.
hand_made hand_made_fix(ExifByteOrder o, const std::string &datum) {
    tiff_writer w = tiff_writer::begin(o);
    hand_made h;
    const auto make = static_cast<std::uint32_t>(w.data(text("Camera Maker")));
    std::vector<tiff_writer::field> fields;
    for (const old_entry &e : old_fix(o, datum, true)) {
        std::uint32_t value = 0;
        // A value of up to four bytes lies in the entry itself and is covered by the range of the
        // entry table, so only longer ones get a range of their own. GPSSatellites with 3 bytes
        // stays inline; a RATIONAL with 8 goes outside.
        if (e.data.size() > 4) {
            const std::size_t at = w.data(e.data);
            h.old_bytes.push_back({at, e.data.size()});
            value = static_cast<std::uint32_t>(at);
        } else if (e.format == EXIF_FORMAT_SHORT) {
            // A SHORT is handed over as its number, whereas the other inline values go as the LONG
            // that their bytes spell.
            value = exif_get_short(e.data.data(), o);
        } else {
            value = inline_value(o, e.data);
        }
        fields.push_back({e.tag, e.format, static_cast<std::uint32_t>(e.components), value});
    }
    const std::size_t gps = w.ifd(fields);
    // An IFD is a 2-byte count, 12 bytes per entry and the 4-byte offset of the next IFD. The 29
    // entries of an old fix with its position take 2 + 348 + 4 = 354 bytes.
    h.old_bytes.push_back({gps, 2 + 12 * fields.size() + 4});
    const auto model = static_cast<std::uint32_t>(w.data(text("Model X")));
    const std::size_t ifd0 =
        w.ifd({{0x010F, EXIF_FORMAT_ASCII, 13, make},
               {0x0110, EXIF_FORMAT_ASCII, 8, model},
               {0x8825, EXIF_FORMAT_LONG, 1, static_cast<std::uint32_t>(gps)}});
    // Bytes 4 to 7 of the TIFF header hold the offset of IFD0, which is known only now that IFD0
    // has been written last.
    w.u32(4, static_cast<std::uint32_t>(ifd0));
    // GPSInfo is the third entry: behind the 2-byte count and two entries of 12 bytes, its value
    // starts after 8 bytes of tag, type and count. That is 34 bytes into IFD0.
    h.gps_info_value = ifd0 + 2 + 12 * 2 + 8;
    h.payload = w.app1_payload();
    return h;
}

// The source documents of the tests: a camera's with the old fix's entries added.
bytes source_with(ExifByteOrder o, const char *model, const std::vector<old_entry> &entries) {
    document_ptr doc = new_document(o, text(model));
    for (const old_entry &e : entries)
        add_entry(doc.get(), EXIF_IFD_GPS, e.tag, e.format, e.components, e.data);
    return save(doc.get());
}

} // namespace

// Crosses the six old fixes with the five new ones, two camera models and both byte orders, 120
// cases in all. Each checks the edited document, the same document after saving and loading, and
// the list of removed tags that the edit reports.
TEST(NewFix, TheOldFixLosesWhatTheWriteDoesNotSet) {
    struct old_case {
        const char *name;
        std::string datum;
        // wgs84 is the verdict expected for the datum's text, whatever its spelling. It has no
        // effect in the row without a position, where all entries are kept.
        bool position, wgs84;
    };
    const old_case olds[] = {
        {"WGS-84", "WGS-84", true, true},
        {"Tokyo", "Tokyo", true, false},
        {"wgs 84, blanks behind", "wgs 84   ", true, true},
        {"WGS84", "WGS84", true, true},
        {"WGS-72", "WGS-72", true, false},
        {"no position, Tokyo", "Tokyo", false, false},
    };
    for (const old_case &old : olds)
        for (const new_fix &f : new_fixes)
            for (const char *model : {"Cam", "YDXJ 2"}) // entries created; reused where they fit
                for (ExifByteOrder o : {ii, mm}) {
                    SCOPED_TRACE(std::string(old.name) + ", " + f.name + ", " + model +
                                 (o == ii ? " II" : " MM"));
                    const std::vector<old_entry> entries = old_fix(o, old.datum, old.position);
                    const bytes payload = source_with(o, model, entries);
                    const gps_edit e = set_gps_tags(payload, values_of(f));
                    ASSERT_TRUE(e.doc);
                    const auto want =
                        expected_gps(entries, old.position, old.wgs84, written_by(f, o));
                    expect_gps_ifd(e.doc.get(), want);
                    // Saved and read back, the same.
                    expect_gps_ifd(load(save(e.doc.get())).get(), want);
                    // The removed ones are named: the source's entries that are not kept.
                    std::set<unsigned> removed;
                    for (const char *name : e.removed)
                        removed.insert(tag(name));
                    // Derived from the source and the wanted result, not from the edit. An old
                    // entry that gets a new value under the same tag is in want, so it must not be
                    // reported as removed.
                    std::set<unsigned> gone;
                    for (const old_entry &s : entries)
                        if (!want.count(s.tag))
                            gone.insert(s.tag);
                    EXPECT_EQ(removed, gone);
                    // The set would swallow a repeated name; equal sizes show that none is listed
                    // twice.
                    EXPECT_EQ(removed.size(), e.removed.size());
                }
}

// In a kept block the source's bytes stay at their offsets and the new GPS IFD goes behind them.
// Repointing GPSInfo alone would therefore leave the old coordinates in the file for anyone who
// searches its bytes, which is why they have to be zeroed.
TEST(NewFix, TheKeptBlockZeroesTheOldFixsBytes) {
    for (ExifByteOrder o : {ii, mm})
        for (const char *datum : {"WGS-84", "Tokyo"})
            for (const new_fix &f : new_fixes) {
                SCOPED_TRACE(std::string(datum) + ", " + f.name + (o == ii ? " II" : " MM"));
                const hand_made src = hand_made_fix(o, datum);
                gps_edit edit = set_gps_tags(src.payload, values_of(f));
                ASSERT_TRUE(edit.doc);
                const exif_block block =
                    make_exif_block(edit.doc.get(), src.payload, edit.layout, {});
                // The comparison by offset below makes sense for this path alone: a block
                // serialised anew by libexif need not have anything at its old place.
                ASSERT_EQ(block.path, block_path::kept);
                const bytes &out = block.payload;
                // Also makes it valid to index out with each offset of the source in the loop
                // below.
                ASSERT_GT(out.size(), src.payload.size());
                // The old GPS IFD and every value it pointed at are zeros, whether its entry
                // is kept, written anew or removed; every other byte of the source is as it
                // was, but GPSInfo's offset.
                std::vector<bool> old(src.payload.size(), false);
                // The 6 turns an offset from the TIFF header into an index of the payload, as it
                // does for GPSInfo's field below.
                for (const auto &[at, size] : src.old_bytes)
                    for (std::size_t i = 6 + at; i < 6 + at + size; ++i)
                        old[i] = true;
                for (std::size_t i = 0; i < src.payload.size(); ++i) {
                    // These four bytes are neither compared nor expected to be zero. The load
                    // further down covers them: with a wrong offset libexif would not find the new
                    // entries.
                    const bool gps_info =
                        i >= 6 + src.gps_info_value && i < 6 + src.gps_info_value + 4;
                    if (old[i]) {
                        // Fatal on purpose of brevity: the first wrong byte ends the test, where a
                        // non-fatal check could print a line for hundreds of them.
                        ASSERT_EQ(out[i], 0) << "at " << i;
                    } else if (!gps_info) {
                        ASSERT_EQ(out[i], src.payload[i]) << "at " << i;
                    }
                }
                // libexif reads the new GPS IFD with no entry of the old fix left but those
                // kept, and IFD0 as before.
                exif_data_ptr back = load(out);
                expect_gps_ifd(back.get(),
                               expected_gps(old_fix(o, datum, true), true,
                                            std::string(datum) == "WGS-84", written_by(f, o)));
                // Model's text lies behind the old GPS data and Make's in front of it, so zeroing
                // that ran too far in either direction would damage one of the two.
                EXPECT_EQ(entry_data(back.get(), EXIF_IFD_0, "Model"), text("Model X"));
                EXPECT_EQ(entry_data(back.get(), EXIF_IFD_0, "Make"), text("Camera Maker"));
            }
}

TEST(NewFix, SpeedCourseAndDopAreWrittenAsExactFractions) {
    struct motion_case {
        // Speed is in mm/s, course and DOP are in hundredths. An empty optional means that the fix
        // does not have the value.
        std::optional<std::int32_t> speed_mm_s, course_cdeg, dop_c;
        const char *speed, *course, *dop; // as fractions; "" none
    };
    // A course is wrapped into one turn: -100 is -1 degree and gives 359, 36000 gives 0, 38050
    // gives 20.5 or 41/2, and INT32_MIN leaves 24352 hundredths, 6088/25. A negative speed or DOP
    // is dropped instead. At INT32_MAX mm/s the numerator 2147483647 * 9 no longer fits a 32-bit
    // RATIONAL, so the speed is expected in whole km/h: 7730941/1.
    const motion_case cases[] = {
        {12345, 4501, 150, "22221/500", "4501/100", "3/2"},
        {1000, 0, 100, "18/5", "0/1", "1/1"},
        {0, 36000, 0, "0/1", "0/1", "0/1"},
        {1, -100, 1, "9/2500", "359/1", "1/100"},
        {INT32_MAX, 38050, INT32_MAX, "7730941/1", "41/2", "2147483647/100"},
        {-1, std::nullopt, -5, "", "", ""},
        {std::nullopt, INT32_MIN, std::nullopt, "", "6088/25", ""},
    };
    for (const motion_case &c : cases) {
        SCOPED_TRACE(std::string(c.speed) + " " + c.course + " " + c.dop);
        // The conversions are checked on their own first, so that a failure tells a wrong fraction
        // from a wrong entry. A value left out reads as an empty text.
        EXPECT_EQ(fraction_text(speed_kmh(c.speed_mm_s)), c.speed);
        EXPECT_EQ(fraction_text(course_degrees(c.course_cdeg)), c.course);
        EXPECT_EQ(fraction_text(dilution(c.dop_c)), c.dop);
        gps_values v;
        v.point = {1, 2};
        v.speed_mm_s = c.speed_mm_s;
        v.course_cdeg = c.course_cdeg;
        v.dop_c = c.dop_c;
        for (ExifByteOrder o : {ii, mm}) {
            const bytes payload = save(new_document(o, text("Cam")).get());
            const gps_edit e = set_gps_tags(payload, v);
            ASSERT_TRUE(e.doc);
            ExifContent *gps = e.doc->ifd[EXIF_IFD_GPS];
            const std::pair<const char *, const char *> pairs[] = {
                {"GPSSpeed", c.speed}, {"GPSTrack", c.course}, {"GPSDOP", c.dop}};
            for (const auto &[name, value] : pairs) {
                const ExifEntry *entry = exif_content_get_entry(gps, tag(name));
                // The test is on the first character: an empty text means that no entry may exist,
                // while a speed of "0/1" is a real value and must be written.
                ASSERT_EQ(entry != nullptr, *value != 0) << name;
                if (!entry)
                    continue;
                EXPECT_EQ(entry->format, EXIF_FORMAT_RATIONAL);
                EXPECT_EQ(entry->components, 1u);
                const ExifRational r = exif_get_rational(entry->data, o);
                EXPECT_EQ(std::to_string(r.numerator) + "/" + std::to_string(r.denominator), value);
            }
            const ExifEntry *speed_ref = exif_content_get_entry(gps, tag("GPSSpeedRef"));
            const ExifEntry *track_ref = exif_content_get_entry(gps, tag("GPSTrackRef"));
            // A reference must come and go with its value: a unit without a speed, or a course
            // without T for true north, would be half an entry. DOP has no reference tag.
            ASSERT_EQ(speed_ref != nullptr, *c.speed != 0);
            ASSERT_EQ(track_ref != nullptr, *c.course != 0);
            if (speed_ref) {
                EXPECT_EQ(bytes(speed_ref->data, speed_ref->data + speed_ref->size), text("K"));
            }
            if (track_ref) {
                EXPECT_EQ(bytes(track_ref->data, track_ref->data + track_ref->size), text("T"));
            }
        }
    }
}

TEST(NewFix, TheGpsIfdHoldsItsEntriesByTagOnEitherPath) {
    // Created in the table's order and reported so, written sorted by tag: the kept block
    // of a camera's payload, and libexif's serialisation of a photo without EXIF data (in
    // Motorola order).
    const new_fix &f = new_fixes[4];
    // This order is not ascending by tag: GPSLatitude is 2 and its reference 1, yet the value
    // comes first. Sorting must therefore happen when the block is written. GPSVersionID is in the
    // block too but is not reported here.
    const tag_names created = {"GPSLatitude",  "GPSLongitude", "GPSLatitudeRef", "GPSLongitudeRef",
                               "GPSDateStamp", "GPSTimeStamp", "GPSSpeed",       "GPSSpeedRef",
                               "GPSTrack",     "GPSTrackRef",  "GPSDOP"};
    for (ExifByteOrder o : {ii, mm}) {
        const bytes camera = camera_payload({o, gps_ifd::none, thumb::jpeg, false, false}).payload;
        for (const bytes &payload : {camera, bytes{}}) {
            SCOPED_TRACE(std::string(o == ii ? "II" : "MM") + (payload.empty() ? " none" : ""));
            gps_edit edit = set_gps_tags(payload, values_of(f));
            ASSERT_TRUE(edit.doc);
            EXPECT_EQ(tag_names(edit.created.begin(), edit.created.end()), created);
            const exif_block block =
                make_exif_block(edit.doc.get(), payload, edit.layout, jfif_density{});
            EXPECT_EQ(block.path, payload.empty() ? block_path::compact_no_exif : block_path::kept);
            // libexif keeps the order of the entries as the block holds them.
            exif_data_ptr back = load(block.payload);
            ExifContent *gps = back->ifd[EXIF_IFD_GPS];
            // Eleven entries are created, so the IFD must hold twelve. The strict comparison of
            // neighbours below also rules out a tag that occurs twice.
            ASSERT_EQ(gps->count, created.size() + 1); // and GPSVersionID
            for (unsigned i = 1; i < gps->count; ++i)
                EXPECT_LT(gps->entries[i - 1]->tag, gps->entries[i]->tag) << i;
            const std::vector<old_entry> version = {
                entry("GPSVersionID", EXIF_FORMAT_BYTE, 4, {2, 3, 0, 0})};
            expect_gps_ifd(back.get(), expected_gps(version, false, false,
                                                    written_by(f, payload.empty() ? mm : o)));
        }
    }
}

TEST(NewFix, FixValuesInTheirTextForms) {
    struct datum_case {
        std::string text;
        bool wgs84;
    };
    // Letter case, blanks around the text and a single blank or hyphen before 84 make no
    // difference, and the text ends at its first NUL. A second hyphen, an underscore or a further
    // digit does make one. The two texts with a NUL inside give their length, since a string made
    // from the bare literal would stop there.
    const datum_case datums[] = {
        {"WGS-84", true},
        {"WGS84", true},
        {"WGS 84", true},
        {"wgs-84", true},
        {"Wgs84", true},
        {"WGS-84   ", true},
        {std::string("WGS-84\0xy", 9), true},
        {" WGS 84 ", true},
        {"Tokyo", false},
        {"WGS-72", false},
        {"WGS--84", false},
        {"WGS-840", false},
        {"", false},
        {std::string("\0WGS-84", 7), false},
        {"NAD27", false},
        {"WGS_84", false},
    };
    for (const datum_case &c : datums)
        EXPECT_EQ(is_wgs84(c.text), c.wgs84) << "'" << c.text << "'";
    // The fraction loses its trailing zeros, .250 becoming .25, and disappears at a whole second,
    // but keeps its leading ones, as in .001.
    EXPECT_EQ(xmp_time_stamp(1717236007250), "2024-06-01T10:00:07.25Z");
    EXPECT_EQ(xmp_time_stamp(1717236007000), "2024-06-01T10:00:07Z");
    EXPECT_EQ(xmp_time_stamp(1717236007001), "2024-06-01T10:00:07.001Z");
    // Times before 1970 have to round down, not towards zero: -1001 ms is second -2 plus 999 ms,
    // hence 23:59:58.999.
    EXPECT_EQ(xmp_time_stamp(-1001), "1969-12-31T23:59:58.999Z");
}

namespace {

// exiftool's reading of the tags of a file, one "-GROUP:NAME=VALUE" each, numbers as such.
std::vector<std::string> exiftool_lines(const std::string &tags, const std::filesystem::path &p) {
    std::vector<std::string> out;
    // The last character of each line, its newline, is cut off so that the lines compare equal to
    // the literals in the tests.
    for (const std::string &line :
         output_lines("exiftool -args -a -G1 -n " + tags + " " + quoted(p.string())))
        out.push_back(line.substr(0, line.size() - 1));
    return out;
}

} // namespace

TEST(NewFix, APhotoThatExiftoolTaggedKeepsNoStaleEntryWhenReplaced) {
    if (!have_exiftool())
        GTEST_SKIP() << "exiftool is not installed";
    auto dir = fresh_dir("replaced");
    // The text goes through a shell, so the argument with a blank in it is in single quotes. A #
    // behind a tag's name makes exiftool take the value as it is stored, K or A, instead of its
    // printed description.
    const std::string old_fix =
        "-GPSLatitude=47.1 -GPSLatitudeRef=N -GPSLongitude=8.5 -GPSLongitudeRef=E "
        "-GPSAltitude=555 -GPSAltitudeRef=0 -GPSDateStamp=2019:07:14 -GPSTimeStamp=12:34:56 "
        "-GPSSpeed=43.21 -GPSSpeedRef#=K -GPSTrack=90.01 -GPSTrackRef=T -GPSDOP=1.37 "
        "-GPSImgDirection=270 -GPSImgDirectionRef=M -GPSSatellites=07 -GPSStatus#=A "
        "-GPSMeasureMode=3 -GPSDestLatitude=46.9 -GPSDestLatitudeRef=N "
        "-XMP:GPSLatitude=47.1 -XMP:GPSLongitude=8.5 -XMP:GPSAltitude=555 -XMP:GPSSpeed=43.21 "
        "'-XMP:GPSDateTime=2019:07:14 12:34:56Z' -XMP:CreatorTool=Cam";
    struct replace_case {
        const char *datum, *position;
        std::vector<std::string> gps; // exiftool's reading after, EXIF GPS then XMP-exif
    };
    // EXIF keeps magnitude and reference apart, so the latitude reads 33.8568 beside an S, while
    // the XMP lines below carry the sign. The lists are compared in order, which makes the order
    // of the tags part of the expectation.
    const std::vector<std::string> exif_position = {
        "-GPS:GPSVersionID=2 3 0 0", "-GPS:GPSLatitudeRef=S", "-GPS:GPSLatitude=33.8568",
        "-GPS:GPSLongitudeRef=E", "-GPS:GPSLongitude=151.2153"};
    // Takes the first list by value, so exif_position stays unchanged for the next row.
    auto with = [](std::vector<std::string> a, const std::vector<std::string> &b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // Tokyo must vanish from EXIF and XMP alike, and WGS-84 must stay in both. The second position
    // has a third number, the altitude, which replaces the old 555; the first has none, so the old
    // altitude goes.
    const replace_case cases[] = {
        {"Tokyo", "-33.8568,151.2153",
         with(exif_position,
              {"-XMP-exif:GPSLatitude=-33.8568", "-XMP-exif:GPSLongitude=151.2153"})},
        {"WGS-84", "-33.8568,151.2153,12.5",
         with(exif_position,
              {"-GPS:GPSAltitudeRef=0", "-GPS:GPSAltitude=12.5", "-GPS:GPSMapDatum=WGS-84",
               "-XMP-exif:GPSAltitude=12.5", "-XMP-exif:GPSLatitude=-33.8568",
               "-XMP-exif:GPSLongitude=151.2153", "-XMP-exif:GPSMapDatum=WGS-84"})},
    };
    for (const replace_case &c : cases) {
        SCOPED_TRACE(c.datum);
        // The tool is given the whole folder, so the photo of the previous row must not be there
        // any more.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        const auto photo = dir / "a.jpg";
        write_file(photo, camera_jpeg(ii, "Cam", 300));
        const std::string datum =
            std::string(" -GPSMapDatum=") + c.datum + " -XMP:GPSMapDatum=" + c.datum;
        // Without -overwrite_original exiftool would leave a backup of the photo beside it in the
        // folder that the tool then works on.
        ASSERT_EQ(std::system(("exiftool -q -overwrite_original " + old_fix + datum + " " +
                               quoted(photo.string()))
                                  .c_str()),
                  0);
        // The 21 entries given, and GPSVersionID 2.3.0.0, which exiftool adds.
        ASSERT_EQ(exiftool_lines("-GPS:all", photo).size(), 22u);
        // A double dash excludes a group: this reads all EXIF tags outside the GPS IFD and all XMP
        // tags outside XMP-exif, the ones that a new position must leave alone.
        const std::string others = "-EXIF:all --GPS:all -XMP:all --XMP-exif:all";
        const std::vector<std::string> before = exiftool_lines(others, photo);
        // If exiftool had read nothing here, the comparison of before and after would pass without
        // proving anything.
        for (const char *tag_line : {"-IFD0:Model=Cam", "-XMP-xmp:CreatorTool=Cam"})
            ASSERT_NE(std::find(before.begin(), before.end(), tag_line), before.end()) << tag_line;
        const run_result r =
            run_tool({"-q", "-l", c.position, "--replace", "--in-place", dir.string()});
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(exiftool_lines("-GPS:all -XMP-exif:all", photo), c.gps);
        EXPECT_EQ(exiftool_lines(others, photo), before);
    }
}

TEST(NewFix, ExiftoolReadsTheFixsSpeedCourseAndDopInExifAndXmp) {
    if (!have_exiftool())
        GTEST_SKIP() << "exiftool is not installed";
    auto dir = fresh_dir("motion");
    const bytes exif = segment(0xE1, save(new_document(mm, text("Cam")).get()));
    const std::string position = " exif:GPSLatitude=\"1,0.0N\" exif:GPSLongitude=\"2,0.0E\"";
    struct motion_case {
        const char *name;
        bytes photo;
        bool xmp;
    };
    const motion_case cases[] = {
        {"no XMP", concat({soi, exif, scan_data(100)}), false},
        {"XMP attributes",
         concat({soi, exif, xmp_packet_segment(position, "", 200), scan_data(100)}), true},
        {"XMP elements, an old speed among them",
         concat({soi, exif,
                 xmp_packet_segment("",
                                    "<exif:GPSLatitude>1,0.0N</exif:GPSLatitude>"
                                    "<exif:GPSLongitude>2,0.0E</exif:GPSLongitude>"
                                    "<exif:GPSSpeed>7/1</exif:GPSSpeed>",
                                    200),
                 scan_data(100)}),
         true},
    };
    geotag_options options;
    // Returns the same fix whatever clock texts the photo offers, so the three photos can share
    // one expected reading.
    options.position_of = [](const photo_clock_texts &) {
        position_fix fix;
        fix.point = {-338568000, 1512153000};
        fix.time_ms = 1717236007250;
        fix.speed_mm_s = 12345;
        // In hundredths, 359.99 degrees: close to a full turn, where rounding up would show as 360
        // or 0. The DOP of 270 is 2.7.
        fix.course_cdeg = 35999;
        fix.dop_c = 270;
        return fix;
    };
    const std::string tags = "-GPS:GPSSpeed -GPS:GPSSpeedRef -GPS:GPSTrack -GPS:GPSTrackRef "
                             "-GPS:GPSDOP -XMP:GPSSpeed -XMP:GPSSpeedRef -XMP:GPSTrack "
                             "-XMP:GPSTrackRef -XMP:GPSDOP";
    for (const motion_case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto in = dir / (std::string(c.name) + ".jpg"), out = dir / "out.jpg";
        std::filesystem::remove(out);
        write_file(in, c.photo);
        const geotag_result r = geotag_image(in.string(), out.string(), {0, 0}, options);
        ASSERT_EQ(r.error, "");
        EXPECT_EQ(r.xmp_left, "");
        const std::string exif_values = "44.442 K 359.99 T 2.7";
        // -s3 prints bare values and -f a dash for a tag that is missing, so the ten tags give ten
        // values in a known order. tr joins them into one line and turns the last newline into the
        // blank that the expected text ends with.
        const std::string line = output_lines("exiftool -n -s3 -f " + tags + " " +
                                              quoted(out.string()) + " | tr '\\n' ' '")
                                     .at(0);
        // A photo without XMP gets none added, hence the five dashes. In the last photo the old
        // exif:GPSSpeed of 7/1 must now read 44.442.
        EXPECT_EQ(line, exif_values + " " + (c.xmp ? exif_values : "- - - - -") + " ");
    }
}

// Runs the removal over a folder with one tagged photo and one that never had a position, and
// checks the report as well as both files.
TEST(NewFix, RemovePositionLeavesOnlyTheVersionOfTheGpsData) {
    if (!have_exiftool())
        GTEST_SKIP() << "exiftool is not installed";
    auto dir = fresh_dir("removed");
    const auto photo = dir / "a.jpg";
    write_file(photo, camera_jpeg(ii, "Cam", 300));
    write_file(dir / "none.jpg", camera_jpeg(ii, "Cam", 300));
    ASSERT_EQ(std::system(("exiftool -q -overwrite_original -GPSLatitude=47.1 -GPSLatitudeRef=N "
                           "-GPSLongitude=8.5 -GPSLongitudeRef=E -GPSAltitude=555 "
                           "-GPSMapDatum=WGS-84 -GPSDateStamp=2019:07:14 -XMP:GPSLatitude=47.1 "
                           "-XMP:GPSLongitude=8.5 -XMP:GPSMapDatum=WGS-84 -XMP:CreatorTool=Cam " +
                           quoted(photo.string()))
                              .c_str()),
              0);
    const std::string others = "-EXIF:all --GPS:all -XMP:all --XMP-exif:all";
    const std::vector<std::string> before = exiftool_lines(others, photo);
    const bytes untagged = read_file(dir / "none.jpg");
    const run_result r = run_tool({"--remove-position", "-v", "--in-place", dir.string()});
    ASSERT_EQ(r.status, 0) << r.out;
    // The coordinates are reported before they are lost, with seven decimals: 47.1 is printed as
    // 47.1000000.
    EXPECT_NE(r.out.find("Removing the position of " + photo.string() +
                         "\n  It held 47.1000000, 8.5000000\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("  Removing GPSAltitude entry\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  Leaving " + (dir / "none.jpg").string() +
                         " as it was: it holds no position\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("1 of 2 photos had their position removed, 1 left as it was, 0 skipped."),
              std::string::npos)
        << r.out;
    // The rest of the fix, altitude, date and datum, must go along with the coordinates, and so
    // must its copy in XMP. A WGS-84 datum, kept when a position is replaced, is not kept here.
    EXPECT_EQ(exiftool_lines("-GPS:all -XMP-exif:all", photo),
              (std::vector<std::string>{"-GPS:GPSVersionID=2 3 0 0"}));
    EXPECT_EQ(exiftool_lines(others, photo), before);
    // Compared byte by byte: a photo without a position must not be written anew even if the
    // result would read the same.
    EXPECT_EQ(read_file(dir / "none.jpg"), untagged);
    // Refused beside a position to write.
    EXPECT_EQ(run_tool({"--remove-position", "-l", "1,2", dir.string()}).status, 255);
}
