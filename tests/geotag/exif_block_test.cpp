// The new EXIF block, on Exif payloads laid out by hand in the test.
#include <cstring>

#include <gtest/gtest.h>
#include <libexif/exif-utils.h>

#include "fixtures.h"
#include "geotag/exif/exif.h"
#include "geotag/geotag.h"
#include "geotag/jpeg/jpeg.h"

namespace {

struct made {
    exif_block block;
    tag_names created;
};

made geotag_block(const bytes &payload, latlon point, const jfif_density &density = {}) {
    made m;
    gps_edit edit = set_gps_tags(payload, {point});
    EXPECT_TRUE(edit.doc);
    if (edit.doc)
        m.block = make_exif_block(edit.doc.get(), payload, edit.layout, density);
    m.created.assign(edit.created.begin(), edit.created.end());
    return m;
}

bytes from_hex(const char *hex) {
    bytes b;
    for (; hex[0] && hex[1]; hex += 2)
        b.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex, 2), nullptr, 16)));
    return b;
}

ExifLong u32_at(const bytes &payload, ExifByteOrder order, std::size_t tiff_offset) {
    return exif_get_long(payload.data() + 6 + tiff_offset, order);
}

} // namespace

TEST(MakeExifBlock, KeepsEverySourceByteAndAppendsTheGpsIfd) {
    const layout cases[] = {
        {EXIF_BYTE_ORDER_INTEL, gps_ifd::none, thumb::jpeg, false, false},
        {EXIF_BYTE_ORDER_MOTOROLA, gps_ifd::none, thumb::strips, false, false},
        {EXIF_BYTE_ORDER_INTEL, gps_ifd::own, thumb::strips, true, false},
        {EXIF_BYTE_ORDER_MOTOROLA, gps_ifd::own, thumb::jpeg, false, false},
        {EXIF_BYTE_ORDER_MOTOROLA, gps_ifd::none, thumb::none, true, false},
        {EXIF_BYTE_ORDER_INTEL, gps_ifd::points_at_exif_ifd, thumb::jpeg, false, false},
        {EXIF_BYTE_ORDER_INTEL, gps_ifd::none, thumb::none, false, true},
        {EXIF_BYTE_ORDER_MOTOROLA, gps_ifd::own, thumb::none, true, true},
    };
    for (const layout &c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << (c.order == EXIF_BYTE_ORDER_INTEL ? "II" : "MM") << " gps "
                     << static_cast<int>(c.gps) << " thumb " << static_cast<int>(c.thumbnail)
                     << (c.odd_length ? " odd" : "") << (c.ifd1_past_end ? " stray IFD1" : ""));
        const built src = camera_payload(c);
        ASSERT_EQ(src.payload.size() % 2, c.odd_length ? 1u : 0u);
        const made m = geotag_block(src.payload, {-123456789, 987654321});
        ASSERT_EQ(m.block.error, "");
        ASSERT_EQ(m.block.path, block_path::kept);
        const bytes &out = m.block.payload;
        ASSERT_GT(out.size(), src.payload.size());

        // Every byte in place but the GPSInfo entry, or IFD0's offset when IFD0 is copied;
        // the source's own GPS IFD and its time stamp, which nothing else reads, are zeros.
        const std::size_t changed_at = 6 + (c.gps == gps_ifd::none ? 4 : src.gps_entry);
        const std::size_t changed_size = c.gps == gps_ifd::none ? 4 : 12;
        auto within = [](std::size_t i, std::size_t at, std::size_t n) {
            return at != 0 && i >= 6 + at && i < 6 + at + n;
        };
        for (std::size_t i = 0; i < src.payload.size(); ++i) {
            if (within(i, src.gps_ifd, 18) || within(i, src.gps_stamp, 24)) {
                ASSERT_EQ(out[i], 0) << "at " << i;
            } else if (i < changed_at || i >= changed_at + changed_size) {
                ASSERT_EQ(out[i], src.payload[i]) << "at " << i;
            }
        }
        // New structures start at even offsets from the TIFF header.
        const ExifLong ifd0 = u32_at(out, c.order, 4);
        EXPECT_EQ(ifd0 % 2, 0u);
        if (c.gps == gps_ifd::none)
            EXPECT_GE(ifd0 + 6, src.payload.size());
        else
            EXPECT_EQ(ifd0, src.ifd0);
        // A stray IFD1 pointer behind the payload reads an empty IFD, not the new ones.
        if (c.ifd1_past_end) {
            const ExifLong stray =
                u32_at(src.payload, c.order, src.ifd0 + 2 + 12 * (c.gps == gps_ifd::none ? 3 : 4));
            ASSERT_LE(6 + stray + 6, out.size());
            EXPECT_EQ(bytes(out.begin() + 6 + stray, out.begin() + 6 + stray + 6), bytes(6, 0));
        }

        // libexif reads the position, the tags, the maker note's value through its offset
        // from the TIFF header, and the thumbnail.
        exif_data_ptr back = load(out);
        EXPECT_EQ(entry_data(back.get(), EXIF_IFD_0, "Make"), text("Camera Maker Inc"));
        EXPECT_EQ(entry_data(back.get(), EXIF_IFD_GPS, "GPSLatitudeRef"), text("S"));
        EXPECT_EQ(entry_data(back.get(), EXIF_IFD_GPS, "GPSLongitudeRef"), text("E"));
        ExifRational lat =
            exif_get_rational(entry_data(back.get(), EXIF_IFD_GPS, "GPSLatitude").data(), c.order);
        EXPECT_EQ(lat.numerator, 123456789u);
        EXPECT_EQ(entry_data(back.get(), EXIF_IFD_GPS, "GPSVersionID"), (bytes{2, 3, 0, 0}));
        const bytes note = entry_data(back.get(), EXIF_IFD_EXIF, "MakerNote");
        ASSERT_EQ(note.size(), 18 + sizeof lens_text);
        const ExifLong lens_at = exif_get_long(note.data() + 10, c.order);
        ASSERT_LT(6 + lens_at + sizeof lens_text, out.size() + 1);
        EXPECT_EQ(std::memcmp(out.data() + 6 + lens_at, lens_text, sizeof lens_text), 0);
        // The source's GPS time stamp is kept; an IFD that GPSInfo wrongly points at is not
        // copied into the GPS IFD.
        const unsigned expected_gps = c.gps == gps_ifd::own ? 8 : 7;
        EXPECT_EQ(back->ifd[EXIF_IFD_GPS]->count, expected_gps);
        EXPECT_EQ(count_entries(back.get(), EXIF_IFD_GPS, static_cast<ExifTag>(0x927C)), 0);
        EXPECT_EQ(back->ifd[EXIF_IFD_EXIF]->count, 2u);
        // libexif holds a JPEG thumbnail apart, without its two entries.
        if (c.thumbnail == thumb::jpeg) {
            EXPECT_EQ(bytes(back->data, back->data + back->size), thumb_bytes);
            EXPECT_EQ(back->ifd[EXIF_IFD_1]->count, 1u);
        } else if (c.thumbnail == thumb::strips) {
            const bytes strip = entry_data(back.get(), EXIF_IFD_1, "StripOffsets");
            const std::size_t at = 6 + exif_get_long(strip.data(), c.order);
            ASSERT_LE(at + thumb_bytes.size(), out.size());
            EXPECT_EQ(bytes(out.begin() + at, out.begin() + at + thumb_bytes.size()), thumb_bytes);
        } else {
            EXPECT_EQ(back->ifd[EXIF_IFD_1]->count, 0u);
        }
    }
}

TEST(MakeExifBlock, FallsBackToTheSerialisedDocument) {
    const built good =
        camera_payload({EXIF_BYTE_ORDER_INTEL, gps_ifd::none, thumb::jpeg, false, false});
    auto with = [&](std::size_t at, bytes b) {
        bytes p = good.payload;
        std::copy(b.begin(), b.end(), p.begin() + static_cast<std::ptrdiff_t>(at));
        return p;
    };
    struct fallback_case {
        const char *name;
        bytes payload;
        latlon point = {10, 20};
    };
    const fallback_case cases[] = {
        {"no exif data", {}},
        {"shorter than its header", {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42}},
        {"no byte-order mark", with(6, {'I', 'M'})},
        {"not 42", with(8, {43, 0})},
        {"ifd0 past the end", with(10, {0xF0, 0xFF, 0, 0})},
        {"ifd0 count past the end", with(6 + good.ifd0, {0xFF, 0x00})},
        // Found by fuzzing: the Interoperability IFD claims 1440 entries, which run past the
        // source's bytes into the appended ones, and the longitude 34853 (0x8825) makes a
        // GPSInfo entry of its value there. As the tool loads it the kept block holds the
        // new position; with unknown tags dropped, as libexif's defaults read, its
        // GPSLatitude is 45 degrees 30 minutes instead.
        {"entries that run into the appended bytes",
         from_hex("45786966000049492a000800000004000f010200050000003e00000010010200"
                  "070000004400000069870400010000004c000000457869660000000084000000"
                  "000000005465737400005944584a203202009a0082000500010000006a000000"
                  "05a0040001000000720000000000000001000000fa000000a005010002000400"
                  "000052393800000000000100020005000300000096000000000000002d000000"
                  "010000001e000000010000000000000001000000"),
         {0, 34853}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const made m = geotag_block(c.payload, c.point);
        ASSERT_EQ(m.block.error, "");
        EXPECT_NE(m.block.path, block_path::kept);
        for (bool unknown_tags_kept : {true, false}) {
            exif_data_ptr back = load_document(m.block.payload, unknown_tags_kept);
            EXPECT_EQ(entry_data(back.get(), EXIF_IFD_GPS, "GPSLatitudeRef"), text("N"));
            const bytes lat = entry_data(back.get(), EXIF_IFD_GPS, "GPSLatitude");
            ASSERT_EQ(lat.size(), 24u);
            const ExifRational r =
                exif_get_rational(lat.data(), exif_data_get_byte_order(back.get()));
            EXPECT_EQ(r.numerator, static_cast<ExifLong>(c.point.lat));
            EXPECT_EQ(r.denominator, 10000000u);
            EXPECT_EQ(entry_data(back.get(), EXIF_IFD_GPS, "GPSVersionID"), (bytes{2, 3, 0, 0}));
        }
    }
}

TEST(MakeExifBlock, AnEmptyDocumentGetsIfd0sRequiredEntries) {
    struct density_case {
        jfif_density density;
        ExifLong x, y;
        ExifShort unit;
    };
    const density_case cases[] = {
        {{}, 72, 72, 2},
        {{true, 1, 300, 300}, 300, 300, 2},
        {{true, 2, 118, 118}, 118, 118, 3},
        {{true, 0, 1, 2}, 1, 2, 1}, // an aspect ratio only
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.x);
        const made m = geotag_block({}, {10, 20}, c.density);
        EXPECT_EQ(m.created, all_six);
        exif_data_ptr back = load(m.block.payload);
        const ExifByteOrder o = exif_data_get_byte_order(back.get());
        EXPECT_EQ(exif_get_rational(entry_data(back.get(), EXIF_IFD_0, "XResolution").data(), o)
                      .numerator,
                  c.x);
        EXPECT_EQ(exif_get_rational(entry_data(back.get(), EXIF_IFD_0, "YResolution").data(), o)
                      .numerator,
                  c.y);
        EXPECT_EQ(exif_get_short(entry_data(back.get(), EXIF_IFD_0, "ResolutionUnit").data(), o),
                  c.unit);
        EXPECT_EQ(exif_get_short(entry_data(back.get(), EXIF_IFD_0, "YCbCrPositioning").data(), o),
                  1);
    }
    // A document with entries of its own gets none added.
    exif_data_ptr doc = new_document(EXIF_BYTE_ORDER_INTEL, text("M"));
    const exif_block block = make_exif_block(doc.get(), {}, {}, {true, 1, 300, 300});
    EXPECT_EQ(block.path, block_path::compact_no_exif);
    exif_data_ptr back = load(block.payload);
    EXPECT_EQ(entry_data(back.get(), EXIF_IFD_0, "Model"), text("M"));
    EXPECT_EQ(count_entries(back.get(), EXIF_IFD_0, EXIF_TAG_X_RESOLUTION), 0);
}

namespace {

// A payload whose GPS IFD (a latitude and its reference) is read by another structure too:
// IFD0's WhitePoint points at the latitude's value, or IFD1's uncompressed thumbnail strip
// (which libexif does not load, so its read-back cannot see it) spans it.
bytes shared_gps_payload(ExifByteOrder order, bool thumbnail) {
    tiff_writer w = tiff_writer::begin(order);
    const auto lat = static_cast<std::uint32_t>(w.data(camera_latitude(order)));
    const std::uint32_t n = order == EXIF_BYTE_ORDER_INTEL ? 'N' : 'N' << 24;
    const auto gps = static_cast<std::uint32_t>(
        w.ifd({{1, EXIF_FORMAT_ASCII, 2, n}, {2, EXIF_FORMAT_RATIONAL, 3, lat}}));
    const auto make = static_cast<std::uint32_t>(w.data(text("Maker")));
    std::vector<tiff_writer::field> ifd0 = {{0x010F, EXIF_FORMAT_ASCII, 6, make}};
    if (!thumbnail)
        ifd0.push_back({0x013E, EXIF_FORMAT_RATIONAL, 2, lat});
    ifd0.push_back({0x8825, EXIF_FORMAT_LONG, 1, gps});
    const std::size_t ifd0_at = w.ifd(ifd0);
    w.u32(4, static_cast<std::uint32_t>(ifd0_at));
    if (thumbnail) {
        const std::size_t ifd1 = w.ifd({{0x0103, EXIF_FORMAT_SHORT, 1, 1},
                                        {0x0111, EXIF_FORMAT_LONG, 1, lat},
                                        {0x0117, EXIF_FORMAT_LONG, 1, 40}});
        w.set_next(ifd0_at, static_cast<std::uint32_t>(ifd1));
    }
    return w.app1_payload();
}

} // namespace

TEST(MakeExifBlock, ZeroesAnOldGpsIfdOnlyWhereNothingElseReadsIt) {
    struct old_gps_case {
        const char *name;
        bytes payload;
        bool zeroed;
    };
    for (ExifByteOrder order : {EXIF_BYTE_ORDER_INTEL, EXIF_BYTE_ORDER_MOTOROLA}) {
        const old_gps_case cases[] = {
            {"inside the block, clear of the rest",
             camera_payload({order, gps_ifd::position, thumb::jpeg, false, false}).payload, true},
            {"its latitude shared with IFD0's WhitePoint", shared_gps_payload(order, false), false},
            {"inside IFD1's thumbnail strip", shared_gps_payload(order, true), false},
        };
        for (const old_gps_case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (order == EXIF_BYTE_ORDER_INTEL ? " II" : " MM"));
            ASSERT_TRUE(holds(c.payload, camera_latitude(order)));
            const made m = geotag_block(c.payload, {-123456789, 987654321});
            ASSERT_EQ(m.block.path, block_path::kept);
            const bytes &out = m.block.payload;
            EXPECT_EQ(holds(out, camera_latitude(order)), !c.zeroed);
            // Every byte of the source is kept but the GPSInfo entry and, where zeroed,
            // the old GPS IFD: the block grows by the new GPS IFD alone.
            std::size_t differ = 0;
            for (std::size_t i = 0; i < c.payload.size(); ++i)
                differ += out[i] != c.payload[i];
            EXPECT_EQ(differ > 12, c.zeroed);
            exif_data_ptr back = load(out);
            const ExifRational lat = exif_get_rational(
                entry_data(back.get(), EXIF_IFD_GPS, "GPSLatitude").data(), order);
            EXPECT_EQ(lat.numerator, 123456789u);
            EXPECT_EQ(entry_data(back.get(), EXIF_IFD_GPS, "GPSLatitudeRef"), text("S"));
        }
    }
}

TEST(MakeExifBlock, ANewGpsIfdTakesThePlaceOfOneThatEndsTheBlock) {
    // Made from its own output, again and again: the GPS IFD stays where it is, the block
    // keeps its size, and no earlier position remains in it.
    for (gps_ifd gps : {gps_ifd::none, gps_ifd::position}) {
        SCOPED_TRACE(static_cast<int>(gps));
        const bytes source =
            camera_payload({EXIF_BYTE_ORDER_MOTOROLA, gps, thumb::jpeg, false, false}).payload;
        const bytes first = geotag_block(source, {476205000, -81234567}).block.payload;
        ASSERT_GT(first.size(), source.size());
        const bytes second = geotag_block(first, {-336543210, 1512345678}).block.payload;
        const bytes third = geotag_block(second, {476205000, -81234567}).block.payload;
        EXPECT_EQ(second.size(), first.size());
        EXPECT_EQ(third, first);
        EXPECT_FALSE(holds(third, degrees(EXIF_BYTE_ORDER_MOTOROLA, 336543210)));
        EXPECT_FALSE(holds(third, camera_latitude(EXIF_BYTE_ORDER_MOTOROLA)));
    }
}
