// The GPS tag editor on documents made in the test.
#include <climits>

#include <gtest/gtest.h>
#include <libexif/exif-utils.h>

#include "fixtures.h"
#include "geotag/exif/exif.h"
#include "geotag/geotag.h"
#include "geotag/jpeg/jpeg.h"

namespace {

// Keeps the two parts of a gps_edit that most tests check. The created names are copied into a
// tag_names so that they compare directly with all_six or a braced list.
struct edited {
    exif_data_ptr doc;
    tag_names created;
};

// Saves the document and hands the editor the bytes, so the source object itself is not edited and
// can be compared by its known contents. Only the point is given, so the altitude and time
// settings stay at their defaults; with those the tests expect an altitude of 20/1. The payload
// ends with this call, while the returned document is read afterwards.
edited edit(ExifData *doc, latlon point) {
    const bytes payload = save(doc);
    gps_edit e = set_gps_tags(payload, {point});
    return {std::move(e.doc), tag_names(e.created.begin(), e.created.end())};
}

// A GPS IFD with all six entries in the layout of a camera that writes them.
void add_all_gps(ExifData *doc, ExifByteOrder order) {
    // The old values differ from what the tests ask the editor to write: 9 for both coordinates,
    // 99 for the altitude and 1 for its reference. An entry left untouched is therefore told apart
    // from a rewritten one. The order must be that of the document, because the rationals are
    // added as raw bytes.
    add_entry(doc, EXIF_IFD_GPS, tag("GPSLatitudeRef"), EXIF_FORMAT_ASCII, 2, text("S"));
    add_entry(doc, EXIF_IFD_GPS, tag("GPSLatitude"), EXIF_FORMAT_RATIONAL, 3, degrees(order, 9));
    add_entry(doc, EXIF_IFD_GPS, tag("GPSLongitudeRef"), EXIF_FORMAT_ASCII, 2, text("W"));
    add_entry(doc, EXIF_IFD_GPS, tag("GPSLongitude"), EXIF_FORMAT_RATIONAL, 3, degrees(order, 9));
    add_entry(doc, EXIF_IFD_GPS, tag("GPSAltitudeRef"), EXIF_FORMAT_BYTE, 1, {1});
    add_entry(doc, EXIF_IFD_GPS, tag("GPSAltitude"), EXIF_FORMAT_RATIONAL, 1,
              rational(order, 99, 1));
    add_entry(doc, EXIF_IFD_GPS, static_cast<ExifTag>(EXIF_TAG_GPS_VERSION_ID), EXIF_FORMAT_BYTE, 4,
              {2, 2, 0, 0});
}

} // namespace

// Crosses both byte orders with a model whose entries are reused and one whose entries are not.
// The order of the written values has to follow the document alone, never the model.
TEST(SetGpsTags, WritesValuesInTheDocumentsByteOrder) {
    struct order_case {
        ExifByteOrder order;
        const char *model;
        // The first rational of the latitude, spelled out by hand so that the check does not rest
        // on the degrees() helper. It is 5 over 10000000, and 10000000 is 0x00989680, which Intel
        // order stores as 80 96 98 00.
        bytes first_eight;
    };
    const order_case cases[] = {
        {EXIF_BYTE_ORDER_INTEL, "YDXJ 2", {0x05, 0, 0, 0, 0x80, 0x96, 0x98, 0}},
        {EXIF_BYTE_ORDER_MOTOROLA, "Canon EOS", {0, 0, 0, 0x05, 0, 0x98, 0x96, 0x80}},
        {EXIF_BYTE_ORDER_INTEL, "Canon EOS", {0x05, 0, 0, 0, 0x80, 0x96, 0x98, 0}},
        {EXIF_BYTE_ORDER_MOTOROLA, "YDXJ 2", {0, 0, 0, 0x05, 0, 0x98, 0x96, 0x80}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.model) + (c.order == EXIF_BYTE_ORDER_INTEL ? " II" : " MM"));
        exif_data_ptr source = new_document(c.order, text(c.model));
        // The latitude of -5 must come out as the magnitude 5 with the reference S, as a rational
        // here has no sign. The longitude of 0 counts as not negative and gets E.
        edited out = edit(source.get(), {-5, 0});
        ASSERT_TRUE(out.doc);
        EXPECT_EQ(out.created, all_six);
        EXPECT_EQ(exif_data_get_byte_order(out.doc.get()), c.order);
        bytes lat = entry_data(out.doc.get(), EXIF_IFD_GPS, "GPSLatitude");
        EXPECT_EQ(bytes(lat.begin(), lat.begin() + 8), c.first_eight);
        EXPECT_EQ(lat, degrees(c.order, 5));
        EXPECT_EQ(entry_data(out.doc.get(), EXIF_IFD_GPS, "GPSLongitude"), degrees(c.order, 0));
        EXPECT_EQ(entry_data(out.doc.get(), EXIF_IFD_GPS, "GPSAltitude"), rational(c.order, 20, 1));
        EXPECT_EQ(entry_data(out.doc.get(), EXIF_IFD_GPS, "GPSLatitudeRef"), text("S"));
        EXPECT_EQ(entry_data(out.doc.get(), EXIF_IFD_GPS, "GPSLongitudeRef"), text("E"));
        EXPECT_EQ(entry_data(out.doc.get(), EXIF_IFD_GPS, "GPSAltitudeRef"), bytes{0});
        // Added without a line, as readers require it of a GPS IFD.
        EXPECT_EQ(entry_data(out.doc.get(), EXIF_IFD_GPS, "GPSVersionID"), (bytes{2, 3, 0, 0}));
    }
}

// The sign of a coordinate goes into the reference letter and the low 32 bits of its magnitude go
// into the numerator. The editor writes such values without a range check, so the extremes of the
// 64-bit type are covered too.
TEST(SetGpsTags, DegreesAndReferencesOfEveryMagnitude) {
    struct value_case {
        std::int64_t value;
        ExifLong numerator;
        char negative_ref; // 0 when the reference is N or E
    };
    // 2^32 + 5 keeps only its low half, 5, and INT64_MAX keeps 0xFFFFFFFF. INT64_MIN has the
    // magnitude 2^63, whose low 32 bits are 0, yet its reference is still the negative one, so the
    // sign must be taken from the value and not from the numerator. Negating INT64_MIN as a signed
    // number would overflow.
    const value_case cases[] = {
        {0, 0, 0},
        {-1, 1, 1},
        {900000000, 900000000, 0},
        {-1800000000, 1800000000, 1},
        {(std::int64_t{1} << 32) + 5, 5, 0},
        {INT64_MAX, 0xFFFFFFFFu, 0},
        {INT64_MIN, 0, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        exif_data_ptr source = new_document(EXIF_BYTE_ORDER_MOTOROLA, text("X"));
        // One value serves as both coordinates, so the latitude also gets numbers beyond 90
        // degrees, such as 1800000000 for 180.
        edited out = edit(source.get(), {c.value, c.value});
        ASSERT_TRUE(out.doc);
        bytes expected = degrees(EXIF_BYTE_ORDER_MOTOROLA, c.numerator);
        EXPECT_EQ(entry_data(out.doc.get(), EXIF_IFD_GPS, "GPSLatitude"), expected);
        EXPECT_EQ(entry_data(out.doc.get(), EXIF_IFD_GPS, "GPSLongitude"), expected);
        EXPECT_EQ(entry_data(out.doc.get(), EXIF_IFD_GPS, "GPSLatitudeRef"),
                  text(c.negative_ref ? "S" : "N"));
        EXPECT_EQ(entry_data(out.doc.get(), EXIF_IFD_GPS, "GPSLongitudeRef"),
                  text(c.negative_ref ? "W" : "E"));
    }
}

// Entries are reused only if the Model text, read up to its first zero byte or the end of the
// entry, is exactly "YDXJ 2". Case, a trailing space and a longer or shorter text each break the
// match.
TEST(SetGpsTags, ReusesEntriesOnlyForTheExactModel) {
    struct model_case {
        bytes model_data;
        bool matches;
    };
    const model_case cases[] = {
        {text("YDXJ 2"), true},
        {{'Y', 'D', 'X', 'J', ' ', '2'}, true}, // no zero byte in the entry
        {{'Y', 'D', 'X', 'J', ' ', '2', 0, 0, 'x', 'y'}, true},
        {text("YDXJ 2 "), false},
        {text("ydxj 2"), false},
        {text("YDXJ 22"), false},
        {text("YDXJ "), false},
        {{}, false}, // no Model entry
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.model_data.begin(), c.model_data.end()));
        exif_data_ptr source = new_document(EXIF_BYTE_ORDER_INTEL, c.model_data);
        // The source holds all six entries in a fitting form, so a matching model has nothing to
        // create and the created list is empty. For the other models all six are made anew.
        add_all_gps(source.get(), EXIF_BYTE_ORDER_INTEL);
        // Both coordinates are positive while the source says S and W, so the reference letters
        // have to be rewritten in reused entries too.
        edited out = edit(source.get(), {10, 20});
        ASSERT_TRUE(out.doc);
        EXPECT_EQ(out.created, c.matches ? tag_names{} : all_six);
        // Reused keeps the old altitude reference; created ones hold 0.
        EXPECT_EQ(entry_data(out.doc.get(), EXIF_IFD_GPS, "GPSAltitudeRef"),
                  bytes{static_cast<std::uint8_t>(c.matches ? 1 : 0)});
        EXPECT_EQ(entry_data(out.doc.get(), EXIF_IFD_GPS, "GPSLatitude"),
                  degrees(EXIF_BYTE_ORDER_INTEL, 10));
        EXPECT_EQ(entry_data(out.doc.get(), EXIF_IFD_GPS, "GPSLatitudeRef"), text("N"));
        EXPECT_EQ(entry_data(out.doc.get(), EXIF_IFD_GPS, "GPSAltitude"),
                  rational(EXIF_BYTE_ORDER_INTEL, 20, 1));
    }
}

// An entry with more room than needed is still reused: the new value goes over its start and the
// rest of its data stays.
TEST(SetGpsTags, MatchingModelWritesLargerEntriesInPlace) {
    exif_data_ptr source = new_document(EXIF_BYTE_ORDER_INTEL, text("YDXJ 2"));
    // Four rationals, 32 bytes, where a latitude needs three, 24 bytes. The last one, 7/7, marks
    // the part that must survive the edit.
    bytes wide = concat({degrees(EXIF_BYTE_ORDER_INTEL, 9), rational(EXIF_BYTE_ORDER_INTEL, 7, 7)});
    add_entry(source.get(), EXIF_IFD_GPS, tag("GPSLatitude"), EXIF_FORMAT_RATIONAL, 4, wide);
    edited out = edit(source.get(), {10, 20});
    ASSERT_TRUE(out.doc);
    // GPSLatitude is not listed because it was reused; the other five were not in the source.
    EXPECT_EQ(out.created, (tag_names{"GPSLongitude", "GPSAltitude", "GPSLatitudeRef",
                                      "GPSLongitudeRef", "GPSAltitudeRef"}));
    EXPECT_EQ(entry_data(out.doc.get(), EXIF_IFD_GPS, "GPSLatitude"),
              concat({degrees(EXIF_BYTE_ORDER_INTEL, 10), rational(EXIF_BYTE_ORDER_INTEL, 7, 7)}));
    // The component count has to stay 4, or the 7/7 at the end would no longer belong to the
    // entry's value.
    EXPECT_EQ(exif_content_get_entry(out.doc->ifd[EXIF_IFD_GPS], tag("GPSLatitude"))->components,
              4u);
}

// Even for the matching model, an entry is reused only if its format is right and it has room for
// the value. The unfit latitude has 12 shorts, the same 24 bytes as three rationals, so a check of
// the size alone would accept it.
TEST(SetGpsTags, MatchingModelReplacesMisfitEntries) {
    exif_data_ptr source = new_document(EXIF_BYTE_ORDER_INTEL, text("YDXJ 2"));
    add_all_gps(source.get(), EXIF_BYTE_ORDER_INTEL);
    ExifContent *gps = source->ifd[EXIF_IFD_GPS];
    // libexif holds a tag at most once in an IFD, so the fitting entries must go before unfit ones
    // with the same tags are added.
    exif_content_remove_entry(gps, exif_content_get_entry(gps, tag("GPSLatitude")));
    exif_content_remove_entry(gps, exif_content_get_entry(gps, tag("GPSAltitude")));
    exif_content_remove_entry(gps, exif_content_get_entry(gps, tag("GPSLongitudeRef")));
    // Wrong format, too small, and too small a text.
    add_entry(source.get(), EXIF_IFD_GPS, tag("GPSLatitude"), EXIF_FORMAT_SHORT, 12, bytes(24, 7));
    add_entry(source.get(), EXIF_IFD_GPS, tag("GPSAltitude"), EXIF_FORMAT_RATIONAL, 0, {});
    // One byte has room for the closing zero only, while "W" with its zero needs two.
    add_entry(source.get(), EXIF_IFD_GPS, tag("GPSLongitudeRef"), EXIF_FORMAT_ASCII, 1, {0});
    edited out = edit(source.get(), {-10, -20});
    ASSERT_TRUE(out.doc);
    // The three entries that were not swapped still fit and are reused, so they are absent from
    // the list.
    EXPECT_EQ(out.created, (tag_names{"GPSLatitude", "GPSAltitude", "GPSLongitudeRef"}));
    ExifEntry *lat = exif_content_get_entry(out.doc->ifd[EXIF_IFD_GPS], tag("GPSLatitude"));
    EXPECT_EQ(lat->format, EXIF_FORMAT_RATIONAL);
    EXPECT_EQ(entry_data(out.doc.get(), EXIF_IFD_GPS, "GPSLatitude"),
              degrees(EXIF_BYTE_ORDER_INTEL, 10));
    EXPECT_EQ(entry_data(out.doc.get(), EXIF_IFD_GPS, "GPSAltitude"),
              rational(EXIF_BYTE_ORDER_INTEL, 20, 1));
    EXPECT_EQ(entry_data(out.doc.get(), EXIF_IFD_GPS, "GPSLongitudeRef"), text("W"));
}

// The search for entries to reuse must stay within the GPS IFD. The matching model is used because
// that is where reuse happens: a search by tag number over the whole document could take
// InteroperabilityIndex, a text entry, for GPSLatitudeRef.
TEST(SetGpsTags, LeavesInteroperabilityEntriesAlone) {
    // The Interoperability IFD uses the tag numbers 1 and 2 as well.
    exif_data_ptr source = new_document(EXIF_BYTE_ORDER_INTEL, text("YDXJ 2"));
    add_entry(source.get(), EXIF_IFD_INTEROPERABILITY, EXIF_TAG_INTEROPERABILITY_INDEX,
              EXIF_FORMAT_ASCII, 4, text("R98"));
    add_entry(source.get(), EXIF_IFD_INTEROPERABILITY, EXIF_TAG_INTEROPERABILITY_VERSION,
              EXIF_FORMAT_UNDEFINED, 4, {'0', '1', '0', '0'});
    edited out = edit(source.get(), {-10, 20});
    ASSERT_TRUE(out.doc);
    // All six being created shows that neither Interoperability entry was taken for a GPS one.
    EXPECT_EQ(out.created, all_six);
    EXPECT_EQ(entry_data(out.doc.get(), EXIF_IFD_INTEROPERABILITY, "InteroperabilityIndex"),
              text("R98"));
    EXPECT_EQ(entry_data(out.doc.get(), EXIF_IFD_INTEROPERABILITY, "InteroperabilityVersion"),
              (bytes{'0', '1', '0', '0'}));
    EXPECT_EQ(entry_data(out.doc.get(), EXIF_IFD_GPS, "GPSLatitudeRef"), text("S"));
    EXPECT_EQ(entry_data(out.doc.get(), EXIF_IFD_GPS, "GPSLatitude"),
              degrees(EXIF_BYTE_ORDER_INTEL, 10));
}

// For a model that does not match, fitting entries are replaced rather than reused, and no old
// copy may remain beside the new one.
TEST(SetGpsTags, OtherModelsReplaceEveryGpsEntryOnce) {
    exif_data_ptr source = new_document(EXIF_BYTE_ORDER_MOTOROLA, text("NIKON D70"));
    add_all_gps(source.get(), EXIF_BYTE_ORDER_MOTOROLA);
    edited out = edit(source.get(), {123456789, -987654321});
    ASSERT_TRUE(out.doc);
    EXPECT_EQ(out.created, all_six);
    // Saved and loaded again, each tag is there once, with the new value; the source's
    // GPSVersionID is kept.
    exif_data_ptr back = load(save(out.doc.get()));
    // The six written entries and the kept version. A lookup by tag gives one entry, so a leftover
    // duplicate would show only in this count.
    EXPECT_EQ(back->ifd[EXIF_IFD_GPS]->count, 7u);
    EXPECT_EQ(entry_data(back.get(), EXIF_IFD_GPS, "GPSVersionID"), (bytes{2, 2, 0, 0}));
    EXPECT_EQ(entry_data(back.get(), EXIF_IFD_GPS, "GPSLatitude"),
              degrees(EXIF_BYTE_ORDER_MOTOROLA, 123456789));
    EXPECT_EQ(entry_data(back.get(), EXIF_IFD_GPS, "GPSLongitude"),
              degrees(EXIF_BYTE_ORDER_MOTOROLA, 987654321));
    EXPECT_EQ(entry_data(back.get(), EXIF_IFD_GPS, "GPSLatitudeRef"), text("N"));
    EXPECT_EQ(entry_data(back.get(), EXIF_IFD_GPS, "GPSLongitudeRef"), text("W"));
    EXPECT_EQ(entry_data(back.get(), EXIF_IFD_GPS, "GPSAltitudeRef"), bytes{0});
}

// Without a document to take the byte order from, the result is in Motorola order and holds no
// entries in IFD 0, not even a Model.
TEST(SetGpsTags, NoOrUnreadableExifDataGivesAnEmptyMotorolaDocument) {
    // One payload is empty; the other has the Exif header but no TIFF header after it. The editor
    // is called directly below because the edit() helper can only pass on a document that was
    // saved.
    for (const bytes &payload : {bytes{}, bytes{'E', 'x', 'i', 'f', 0, 0, 'j', 'u', 'n', 'k'}}) {
        SCOPED_TRACE(payload.size());
        gps_edit edit = set_gps_tags(payload, {{-5, 7}});
        EXPECT_EQ(tag_names(edit.created.begin(), edit.created.end()), all_six);
        exif_data_ptr doc = std::move(edit.doc);
        ASSERT_TRUE(doc);
        EXPECT_EQ(exif_data_get_byte_order(doc.get()), EXIF_BYTE_ORDER_MOTOROLA);
        EXPECT_EQ(doc->ifd[EXIF_IFD_0]->count, 0u);
        EXPECT_EQ(entry_data(doc.get(), EXIF_IFD_GPS, "GPSLatitude"),
                  degrees(EXIF_BYTE_ORDER_MOTOROLA, 5));
    }
}

TEST(SetGpsTags, KeepsTagsTheLibraryDoesNotKnow) {
    exif_data_ptr source = new_document(EXIF_BYTE_ORDER_INTEL, text("Some Model"));
    const auto private_tag = static_cast<ExifTag>(0xABCD);
    add_entry(source.get(), EXIF_IFD_0, private_tag, EXIF_FORMAT_UNDEFINED, 5, {1, 2, 3, 4, 5});
    edited out = edit(source.get(), {1, 2});
    ASSERT_TRUE(out.doc);
    EXPECT_EQ(entry_data(out.doc.get(), EXIF_IFD_0, "Model"), text("Some Model"));
    // Looked up by number, since a tag the library does not know has no name to search by.
    ExifEntry *kept = exif_content_get_entry(out.doc->ifd[EXIF_IFD_0], private_tag);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(bytes(kept->data, kept->data + kept->size), (bytes{1, 2, 3, 4, 5}));
}

TEST(SetGpsTags, KeepsAMakeEntryThatLibexifCannotFormat) {
    // Found by fuzzing: with a maker note present, loading formats Make as text, and
    // libexif's formatting of a SRATIONAL with the denominator -2^31 computes
    // log10(abs(-2^31)). The document must still load and be edited, with Make unchanged.
    exif_data_ptr source = new_document(EXIF_BYTE_ORDER_INTEL, text("Some Model"));
    // The int type has no +2^31, so abs() of this denominator is undefined. The entry is compared
    // byte for byte after the edit.
    const bytes make = {1, 0, 0, 0, 0, 0, 0, 0x80}; // 1 / -2^31, Intel
    add_entry(source.get(), EXIF_IFD_0, EXIF_TAG_MAKE, EXIF_FORMAT_SRATIONAL, 1, make);
    add_entry(source.get(), EXIF_IFD_EXIF, EXIF_TAG_MAKER_NOTE, EXIF_FORMAT_UNDEFINED, 7,
              {1, 2, 3, 4, 5, 6, 7});
    edited out = edit(source.get(), {1, 2});
    ASSERT_TRUE(out.doc);
    EXPECT_EQ(out.created, all_six);
    EXPECT_EQ(entry_data(out.doc.get(), EXIF_IFD_0, "Make"), make);
    EXPECT_EQ(entry_data(out.doc.get(), EXIF_IFD_GPS, "GPSLatitudeRef"), text("N"));
}

// The editor must read the old position before it overwrites or replaces the entries. It reports
// one only if both coordinates have a usable reference, no zero denominator and a value in range;
// one bad coordinate drops the whole position.
TEST(SetGpsTags, ReportsThePositionTheSourceHeldWhereBothCoordinatesAreValid) {
    struct held_case {
        const char *name;
        ExifByteOrder order;
        const char *lat_ref, *lon_ref; // null: the entry is missing
        bytes lat, lon;                // empty: the entry is missing
        bool held;
        latlon position;
    };
    const ExifByteOrder ii = EXIF_BYTE_ORDER_INTEL, mm = EXIF_BYTE_ORDER_MOTOROLA;
    // 43 + 28/60 + 5.67599999/3600 degrees is 43.46824333, which in units of 10^-7 degree gives
    // 434682433.
    const bytes dms = rationals(mm, {{43, 1}, {28, 1}, {567599999, 100000000}});
    // 47 + 37.23/60 degrees is 47.6205, or 476205000 in units of 10^-7 degree. The fraction sits
    // in the minutes and the seconds are 0.
    const bytes dm = rationals(ii, {{47, 1}, {3723, 100}, {0, 1}});
    // S and W make the held value negative. A latitude of 91 degrees is refused, while a longitude
    // of exactly 180 is still valid.
    const held_case cases[] = {
        {"degrees, minutes, seconds", mm, "N", "W", dms, dms, true, {434682433, -434682433}},
        {"decimal minutes", ii, "S", "E", dm, dm, true, {-476205000, 476205000}},
        {"no longitude", ii, "N", "E", dm, {}, false, {}},
        {"no reference", ii, nullptr, "E", dm, dm, false, {}},
        {"a reference of another letter", ii, "E", "E", dm, dm, false, {}},
        {"a zero denominator",
         ii,
         "N",
         "E",
         rationals(ii, {{47, 1}, {1, 0}, {0, 1}}),
         dm,
         false,
         {}},
        {"beyond 90 degrees",
         ii,
         "N",
         "E",
         rationals(ii, {{91, 1}, {0, 1}, {0, 1}}),
         dm,
         false,
         {}},
        {"a longitude of 180 degrees",
         ii,
         "N",
         "W",
         dm,
         rationals(ii, {{180, 1}, {0, 1}, {0, 1}}),
         true,
         {476205000, -1800000000}},
    };
    for (const held_case &c : cases) {
        SCOPED_TRACE(c.name);
        exif_data_ptr doc = new_document(c.order, text("Cam"));
        if (c.lat_ref)
            add_entry(doc.get(), EXIF_IFD_GPS, tag("GPSLatitudeRef"), EXIF_FORMAT_ASCII, 2,
                      text(c.lat_ref));
        if (!c.lat.empty())
            add_entry(doc.get(), EXIF_IFD_GPS, tag("GPSLatitude"), EXIF_FORMAT_RATIONAL, 3, c.lat);
        // Each case names a longitude reference, so only lat_ref can be null in this table.
        add_entry(doc.get(), EXIF_IFD_GPS, tag("GPSLongitudeRef"), EXIF_FORMAT_ASCII, 2,
                  text(c.lon_ref));
        if (!c.lon.empty())
            add_entry(doc.get(), EXIF_IFD_GPS, tag("GPSLongitude"), EXIF_FORMAT_RATIONAL, 3, c.lon);
        const bytes payload = save(doc.get());
        // The new point, 1 and 2, differs from each held position, so reporting the new values as
        // the old ones would fail.
        const gps_edit e = set_gps_tags(payload, {{1, 2}});
        ASSERT_TRUE(e.doc);
        // This has to stop the test on a mismatch, because the lines below read the optional's
        // value.
        ASSERT_EQ(e.held.has_value(), c.held);
        if (c.held) {
            EXPECT_EQ(e.held->lat, c.position.lat);
            EXPECT_EQ(e.held->lon, c.position.lon);
        }
    }
}

// The report in written has to agree with the entries of the returned document, including an
// altitude reference that was kept rather than set.
TEST(SetGpsTags, ReturnsWhatItWrote) {
    // A reused GPSAltitudeRef of 1 is kept unless an altitude is given; created, it is 0.
    struct written_case {
        const char *model;
        altitude height;
        unsigned altitude_ref;
    };
    // The source's reference is 1 in each case. With the matching model and no altitude given it
    // stays 1, and an altitude of 5/1 sets it to 0. For "Cam" the entry is new: 0 by default, and
    // 1 for 1225/100, whose first flag is set.
    const written_case cases[] = {
        {"YDXJ 2", {}, 1},
        {"YDXJ 2", {5, 1, false, true}, 0},
        {"Cam", {}, 0},
        {"Cam", {1225, 100, true, true}, 1},
    };
    for (const written_case &c : cases) {
        SCOPED_TRACE(std::string(c.model) + " " + std::to_string(c.height.numerator));
        exif_data_ptr doc = new_document(EXIF_BYTE_ORDER_INTEL, text(c.model));
        add_all_gps(doc.get(), EXIF_BYTE_ORDER_INTEL);
        const bytes payload = save(doc.get());
        const gps_edit e = set_gps_tags(payload, {{-3, 4}, c.height});
        ASSERT_TRUE(e.doc);
        // The report keeps the sign, -3, whereas the GPSLatitude entry holds the magnitude and
        // leaves the sign to its reference.
        EXPECT_EQ(e.written.point.lat, -3);
        EXPECT_EQ(e.written.point.lon, 4);
        EXPECT_EQ(e.written.height.numerator, c.height.numerator);
        EXPECT_EQ(e.written.height.denominator, c.height.denominator);
        EXPECT_EQ(e.written.altitude_ref, c.altitude_ref);
        EXPECT_EQ(entry_data(e.doc.get(), EXIF_IFD_GPS, "GPSAltitudeRef"),
                  bytes{static_cast<unsigned char>(c.altitude_ref)});
    }
}

// The time is split into a UTC date text and three rationals for hours, minutes and seconds, with
// the milliseconds kept in the seconds as a fraction over 1000. With the altitude turned off, both
// altitude entries must be gone from the result and those the source held must be listed as
// removed.
TEST(SetGpsTags, WritesTheTimeOfAFixAndNoAltitudeWhereThereIsNone) {
    // 2024-06-01 10:00:07.250 UTC, and a time before 1970.
    const std::int64_t t = 1717236007250, before_1970 = -1001;
    struct time_case {
        const char *name;
        ExifByteOrder order;
        const char *model; // "YDXJ 2" reuses the entries that fit
        // Adds the whole set from add_all_gps, not just the altitude, so the reuse case depends on
        // it for its coordinates and references.
        bool source_altitude;
        std::int64_t time_ms;
        bytes date;
        std::vector<ExifRational> time;
    };
    const time_case cases[] = {
        {"Intel, new entries",
         EXIF_BYTE_ORDER_INTEL,
         "Cam",
         false,
         t,
         text("2024:06:01"),
         {{10, 1}, {0, 1}, {7250, 1000}}},
        {"Motorola, an altitude held",
         EXIF_BYTE_ORDER_MOTOROLA,
         "Cam",
         true,
         t,
         text("2024:06:01"),
         {{10, 1}, {0, 1}, {7250, 1000}}},
        {"reused entries",
         EXIF_BYTE_ORDER_INTEL,
         "YDXJ 2",
         true,
         before_1970,
         text("1969:12:31"),
         {{23, 1}, {59, 1}, {58999, 1000}}},
    };
    for (const time_case &c : cases) {
        SCOPED_TRACE(c.name);
        document_ptr doc = new_document(c.order, text(c.model));
        if (c.source_altitude)
            add_all_gps(doc.get(), c.order);
        const bytes payload = save(doc.get());
        gps_values values;
        values.point = {-5, 7};
        // Leaves the altitude out altogether, unlike an altitude that is merely not given, for
        // which the default is written.
        values.with_altitude = false;
        values.time_ms = c.time_ms;
        const gps_edit e = set_gps_tags(payload, values);
        ASSERT_TRUE(e.doc);
        const tag_names created(e.created.begin(), e.created.end());
        const tag_names all_new = {"GPSLatitude",     "GPSLongitude", "GPSLatitudeRef",
                                   "GPSLongitudeRef", "GPSDateStamp", "GPSTimeStamp"};
        const tag_names stamps = {"GPSDateStamp", "GPSTimeStamp"};
        // The source never holds a date or time stamp, so those two are new even where the
        // coordinates and references are reused.
        EXPECT_EQ(created, std::string(c.model) == "Cam" ? all_new : stamps);
        EXPECT_EQ(entry_data(e.doc.get(), EXIF_IFD_GPS, "GPSDateStamp"), c.date);
        // Joins the expected rationals in the document's byte order into the single block of 24
        // bytes that the entry holds.
        bytes time;
        for (const ExifRational &r : c.time) {
            const bytes one = rational(c.order, r.numerator, r.denominator);
            time.insert(time.end(), one.begin(), one.end());
        }
        EXPECT_EQ(entry_data(e.doc.get(), EXIF_IFD_GPS, "GPSTimeStamp"), time);
        // None is made, and one of the position the source held goes with that fix.
        ExifContent *gps = e.doc->ifd[EXIF_IFD_GPS];
        EXPECT_EQ(exif_content_get_entry(gps, tag("GPSAltitude")), nullptr);
        EXPECT_EQ(exif_content_get_entry(gps, tag("GPSAltitudeRef")), nullptr);
        const tag_names removed(e.removed.begin(), e.removed.end());
        const tag_names altitude_entries = {"GPSAltitudeRef", "GPSAltitude"};
        // Only entries that were really in the source are reported, so the case without GPS data
        // expects an empty list.
        EXPECT_EQ(removed, c.source_altitude ? altitude_entries : tag_names{});
        EXPECT_FALSE(e.written.altitude_written);
    }
}
