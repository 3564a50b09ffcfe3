// The RAW and HEIF readers: which names are such photos, the clock, held position and
// thumbnail of each container as its files hold them, how little of a file is read, and a
// clean reason for each kind of damaged metadata.
#include <cstring>

#include <gtest/gtest.h>

#include "fixtures.h"
#include "geotag/geotag.h"
#include "geotag/jpeg/jpeg_format.h"
#include "geotag/raw/container.h"
#include "raw_fixtures.h"

namespace {

// Both numbers are compared for equality, without a tolerance, so the GPS fields the fixtures
// write must come back as exactly these integers.
const latlon fixture_position{434682433, 118801717};

// The photo's bytes written under the name in a fresh folder, and read as the tool does.
raw_photo read_photo(const std::string &name, const bytes &data, bool want_thumbnail = false) {
    // The name matters as much as the bytes: its ending picks the reader and is the format named
    // in the reasons, so the same kind of TIFF file is "not a NEF file" as a.nef and "not a SRW
    // file" as a.srw when damaged.
    const std::filesystem::path path = fresh_dir("photo") / name;
    write_file(path, data);
    geotag_options options;
    options.want_thumbnail = want_thumbnail;
    return read_raw_photo(path.string(), options);
}

// The clock, held position and thumbnail the fixture's metadata gives.
void expect_fixture_metadata(const raw_photo &photo, const raw_meta &m, bool thumbnail) {
    // A failed ASSERT returns from this helper alone, not from the test that called it, so the
    // caller's own checks still run afterwards.
    ASSERT_EQ(photo.error, "");
    EXPECT_EQ(photo.clock.original.date_time, m.original);
    EXPECT_EQ(photo.clock.original.sub_sec, m.sub_sec);
    EXPECT_EQ(photo.clock.original.offset, m.offset);
    EXPECT_EQ(photo.clock.digitized.date_time, m.digitized);
    EXPECT_EQ(photo.clock.modified.date_time, m.date_time);
    // This has to be an ASSERT: it ends the helper when a position was expected but none was read,
    // before the lines below dereference the empty optional.
    ASSERT_EQ(photo.held_position.has_value(), m.position);
    if (m.position) {
        EXPECT_EQ(photo.held_position->lat, fixture_position.lat);
        EXPECT_EQ(photo.held_position->lon, fixture_position.lon);
    }
    // Without a thumbnail the field has to be empty, not merely different. Callers pass false both
    // when they did not ask for one and when the container is expected to give none.
    EXPECT_EQ(photo.thumbnail, thumbnail ? m.thumbnail : bytes{});
    // A count of zero would satisfy each upper bound in these tests, so this line first shows that
    // reading is counted at all.
    EXPECT_GT(photo.bytes_read, 0u);
    EXPECT_LE(photo.bytes_read, container_read_limit);
}

// The offset of the value field of the tag's entry in the IFD at the offset.
std::size_t value_field(const bytes &t, ExifByteOrder order, std::size_t ifd, unsigned tag) {
    // An IFD is a 2-byte entry count followed by 12-byte entries: tag (2), format (2), number of
    // components (4), then the value or its offset (4). The value field of entry i is thus at ifd
    // + 2 + 12 * i + 8; for an IFD at offset 8, entry 0 has it at 18 and entry 1 at 30.
    const unsigned n = exif_get_short(t.data() + ifd, order);
    for (unsigned i = 0; i < n; ++i)
        if (exif_get_short(t.data() + ifd + 2 + 12 * i, order) == tag)
            return ifd + 2 + 12 * i + 8;
    // ADD_FAILURE marks the test as failed but does not stop it. The 0 returned is the start of
    // the TIFF header, so what the caller then reads or patches there means nothing.
    ADD_FAILURE() << "no entry " << tag;
    return 0;
}

// Neither this nor set32 checks bounds: the caller must make sure that four bytes lie at the
// offset.
std::uint32_t get32(const bytes &t, ExifByteOrder order, std::size_t at) {
    return exif_get_long(t.data() + at, order);
}
void set32(bytes &t, ExifByteOrder order, std::size_t at, std::uint32_t v) {
    exif_set_long(t.data() + at, order, v);
}

} // namespace

TEST(RawPhotoName, KnowsTheContainersByTheirEndingInAnyCase) {
    struct name_case {
        const char *name;
        container_kind kind;
    };
    // The last group holds the near misses: the last ending decides (a.cr3.jpg), a name without a
    // dot has none (nef), a dot in a folder's name does not count (a.nef.d/photo), and an ending
    // must match whole (a.nefx) and not be empty (a.).
    const name_case cases[] = {
        {"a.cr2", container_kind::tiff_raw},     {"A.NEF", container_kind::tiff_raw},
        {"a.Nrw", container_kind::tiff_raw},     {"a.arw", container_kind::tiff_raw},
        {"a.srf", container_kind::tiff_raw},     {"a.sr2", container_kind::tiff_raw},
        {"dir/a.dng", container_kind::tiff_raw}, {"a.orf", container_kind::tiff_raw},
        {"a.RW2", container_kind::tiff_raw},     {"a.rwl", container_kind::tiff_raw},
        {"a.pef", container_kind::tiff_raw},     {"a.srw", container_kind::tiff_raw},
        {"a.3FR", container_kind::tiff_raw},     {"a.erf", container_kind::tiff_raw},
        {"a.iiq", container_kind::tiff_raw},     {"a.mos", container_kind::tiff_raw},
        {"a.CR3", container_kind::cr3},          {"a.raf", container_kind::raf},
        {"a.HEIC", container_kind::heif},        {"a.heif", container_kind::heif},
        {"a.hif", container_kind::heif},         {"a.avif", container_kind::heif},
        {"a.jpg", container_kind::none},         {"a.cr3.jpg", container_kind::none},
        {"nef", container_kind::none},           {"a.nef.d/photo", container_kind::none},
        {"a.nefx", container_kind::none},        {"a.", container_kind::none},
    };
    for (const name_case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(container_of(c.name), c.kind);
        // The two functions must agree, so a kind added to container_of has to be accepted here as
        // well.
        EXPECT_EQ(is_raw_photo_name(c.name), c.kind != container_kind::none);
    }
}

TEST(RawPhotoName, WhatIsNoPhotoOfTheKindsOrNoFileIsSaid) {
    const std::filesystem::path dir = fresh_dir("names");
    // The folder carries a RAW ending so that it gets past the check of the name, and what it is
    // becomes the reason for refusing it.
    std::filesystem::create_directory(dir / "folder.nef");
    // No a.jpg exists in the fresh folder, yet the reason is about the name and not about opening:
    // the name is judged before the file is touched.
    EXPECT_EQ(read_raw_photo((dir / "a.jpg").string()).error,
              "not a RAW or HEIF photo by its name");
    EXPECT_EQ(read_raw_photo((dir / "none.cr3").string()).error,
              "cannot open: No such file or directory");
    EXPECT_EQ(read_raw_photo((dir / "folder.nef").string()).error, "is a folder");
}

// Every magic of TIFF-based RAW, in both byte orders, with the Exif and GPS IFDs and the
// thumbnail behind 3 MiB of image data: all found, the image data not read.
TEST(TiffRaw, ReadsTheClockPositionAndThumbnailOfEachMagic) {
    struct magic_case {
        const char *name;
        ExifByteOrder order;
        unsigned magic;
        const char *first_bytes;
    };
    // The first bytes follow from the magic and the byte order: 0x4F52 is stored as 52 4F, "RO",
    // in Intel order and as 4F 52, "OR", in Motorola order. Some of these strings hold a NUL, so
    // they are compared by memcmp over four bytes, and the trace shows them only up to the NUL.
    const magic_case cases[] = {
        {"a.dng", EXIF_BYTE_ORDER_INTEL, 42, "II*\0"},
        {"a.NEF", EXIF_BYTE_ORDER_MOTOROLA, 42, "MM\0*"},
        {"a.orf", EXIF_BYTE_ORDER_INTEL, 0x4F52, "IIRO"},
        {"a.orf", EXIF_BYTE_ORDER_INTEL, 0x5352, "IIRS"},
        {"a.ORF", EXIF_BYTE_ORDER_MOTOROLA, 0x4F52, "MMOR"},
        {"a.rw2", EXIF_BYTE_ORDER_INTEL, 0x0055, "IIU\0"},
    };
    const std::size_t image_size = std::size_t(3) << 20;
    for (const magic_case &c : cases) {
        SCOPED_TRACE(c.first_bytes);
        raw_meta m;
        m.order = c.order;
        m.thumbnail = fake_jpeg(3000);
        const bytes file = tiff_raw_file(m, c.magic, image_size);
        // This checks the fixture, not the reader: were the header written wrongly, the cases
        // below would not test the magic they claim to.
        ASSERT_EQ(std::memcmp(file.data(), c.first_bytes, 4), 0);
        const raw_photo photo = read_photo(c.name, file, true);
        expect_fixture_metadata(photo, m, true);
        // IFD0's block and the one of the IFDs behind the image data (and the thumbnail).
        EXPECT_LE(photo.bytes_read, 3 * block_size);
        // The same file is read again without asking for the thumbnail, which must then stay empty
        // although the file holds one, while the clock and position are unchanged.
        expect_fixture_metadata(read_photo(c.name, file, false), m, false);
    }
}

TEST(TiffRaw, APhotoWithoutTimeOrPositionReadsEmpty) {
    raw_meta m;
    m.date_time = m.original = m.digitized = m.sub_sec = m.offset = "";
    m.position = false;
    const raw_photo photo = read_photo("a.pef", tiff_raw_file(m, 42, 1000));
    // Metadata that is absent is no error. The empty reason is what tells such a photo from a
    // damaged one, whose fields are empty too.
    ASSERT_EQ(photo.error, "");
    EXPECT_EQ(photo.clock.original.date_time, "");
    EXPECT_EQ(photo.clock.digitized.date_time, "");
    EXPECT_EQ(photo.clock.modified.date_time, "");
    EXPECT_FALSE(photo.held_position);
}

// As for JPEGs: a GPSInfo entry that points at the Exif IFD gives no position.
TEST(TiffRaw, AGpsPointerAtTheExifIfdHoldsNoPosition) {
    raw_meta m;
    bytes file = tiff_raw_file(m, 42, 100);
    // Bytes 4 to 7 of a TIFF header hold the offset of IFD0.
    const std::size_t ifd0 = get32(file, m.order, 4);
    const std::uint32_t exif = get32(file, m.order, value_field(file, m.order, ifd0, 0x8769));
    // Tag 0x8825 points to the GPS IFD and 0x8769 to the Exif IFD; now both lead to the same,
    // intact IFD. The read therefore succeeds and keeps the clock, and only the position is
    // dropped.
    set32(file, m.order, value_field(file, m.order, ifd0, 0x8825), exif);
    const raw_photo photo = read_photo("a.arw", file);
    ASSERT_EQ(photo.error, "");
    EXPECT_EQ(photo.clock.original.date_time, m.original);
    EXPECT_FALSE(photo.held_position);
}

TEST(TiffRaw, DamagedStructuresGiveOneReasonThatNamesTheContainer) {
    const raw_meta m;
    const bytes good = tiff_raw_file(m, 42, 100);
    const ExifByteOrder o = m.order;
    const std::size_t ifd0 = get32(good, o, 4);
    const std::size_t exif_field = value_field(good, o, ifd0, 0x8769);
    const std::size_t gps_field = value_field(good, o, ifd0, 0x8825);
    // The offset of the next IFD follows the last entry, so it lies 2 + 12 * n bytes behind the
    // start of IFD0; with 5 entries that would be 62.
    const std::size_t next_field = ifd0 + 2 + 12 * exif_get_short(good.data() + ifd0, o);
    struct damage_case {
        const char *name;
        std::function<void(bytes &)> damage;
        std::string reason;
    };
    // The offsets are chosen near the limits. The GPS pointer equals the file's size, the first
    // offset outside it. IFD0 moved to 4 bytes before the end has room for its count, but even an
    // IFD without entries takes 6 bytes with its next offset. The last case leaves 5 of the
    // header's 8 bytes.
    const damage_case cases[] = {
        {"not TIFF", [](bytes &b) { b[0] = 'X'; }, "not a NEF file: no TIFF header"},
        {"other magic", [o](bytes &b) { exif_set_short(b.data() + 2, o, 43); },
         "not a NEF file: no TIFF header"},
        {"IFD0 past the end",
         [o](bytes &b) { set32(b, o, 4, static_cast<std::uint32_t>(b.size() + 10)); },
         "not a NEF file: IFD0 lies past the end of the file"},
        {"IFD0 cut short",
         [o](bytes &b) { set32(b, o, 4, static_cast<std::uint32_t>(b.size() - 4)); },
         "not a NEF file: IFD0 runs past the end of the file"},
        {"Exif IFD is IFD0",
         [o, exif_field, ifd0](bytes &b) {
             // Following this pointer would read IFD0 a second time as the Exif IFD, so it is
             // refused by name rather than walked.
             set32(b, o, exif_field, static_cast<std::uint32_t>(ifd0));
         },
         "not a NEF file: the Exif IFD pointer leads back to IFD0"},
        {"Exif IFD past the end",
         [o, exif_field](bytes &b) { set32(b, o, exif_field, 0x7FFFFFF0); },
         "not a NEF file: the Exif IFD lies past the end of the file"},
        {"GPS IFD past the end",
         [o, gps_field](bytes &b) { set32(b, o, gps_field, static_cast<std::uint32_t>(b.size())); },
         "not a NEF file: the GPS IFD lies past the end of the file"},
        {"IFD1 is IFD0",
         [o, next_field, ifd0](bytes &b) {
             // This makes the chain of IFDs a loop: a walk that did not remember the IFDs it had
             // read would never reach an end.
             set32(b, o, next_field, static_cast<std::uint32_t>(ifd0));
         },
         "not a NEF file: IFD1 leads back to an IFD read before"},
        {"too short", [](bytes &b) { b.resize(5); }, "not a NEF file: no room for a TIFF header"},
    };
    for (const damage_case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case damages its own copy, so that one fault never hides another.
        bytes file = good;
        c.damage(file);
        const raw_photo photo = read_photo("a.nef", file);
        EXPECT_EQ(photo.error, c.reason);
        // A failed read gives no partial result. With the GPS pointer past the end, for example,
        // IFD0 and the Exif IFD are still intact, yet the clock has to be empty as well.
        EXPECT_FALSE(photo.held_position);
        EXPECT_EQ(photo.clock.original.date_time, "");
    }
}

// An IFD whose values would take more than the budget: the walk stops at it.
TEST(TiffRaw, MetadataPastTheBudgetIsNotRead) {
    tiff_writer w = tiff_writer::begin(EXIF_BYTE_ORDER_INTEL);
    std::vector<tiff_field> fields;
    // 300 values of 4096 bytes are 1,228,800 bytes, above the 1,048,576 of the 1024 KiB budget.
    // Each value is small by itself, so it is their sum that has to be limited.
    for (unsigned i = 0; i < 300; ++i)
        fields.push_back({0x1000 + i, EXIF_FORMAT_UNDEFINED, 4096, bytes(4096, 1)});
    w.u32(4, static_cast<std::uint32_t>(put_ifd(w, fields)));
    const raw_photo photo = read_photo("a.srw", w.t);
    EXPECT_EQ(photo.error, "not a SRW file: its metadata takes more than 1024 KiB to read");
    EXPECT_LE(photo.bytes_read, container_read_limit);
}

// More entries than one payload holds: the clock and position are kept, before the
// thumbnail and the other entries.
TEST(TiffRaw, TheClockAndPositionComeFirstInTheComposedPayload) {
    raw_meta m;
    m.thumbnail = fake_jpeg(30000);
    tiff_writer w = tiff_writer::begin(m.order);
    std::vector<tiff_field> fields;
    // The 12 values of 4000 bytes and the thumbnail of 30000 make 78000 bytes, more than the
    // 16-bit length of a JPEG segment can count, so something has to be left out. These entries
    // are listed before the others, so keeping entries in file order would favour the wrong ones.
    for (unsigned i = 0; i < 12; ++i)
        fields.push_back({0x1000 + i, EXIF_FORMAT_UNDEFINED, 4000, bytes(4000, 2)});
    for (const tiff_field &f : ifd0_fields(m))
        fields.push_back(f);
    // The two pointers start as zeros, since the IFDs they lead to are written behind IFD0 and
    // their offsets are not known yet.
    fields.push_back({0x8769, EXIF_FORMAT_LONG, 1, bytes(4)});
    fields.push_back({0x8825, EXIF_FORMAT_LONG, 1, bytes(4)});
    const std::size_t ifd0 = put_ifd(w, fields);
    w.u32(4, static_cast<std::uint32_t>(ifd0));
    // The numbers 15 and 16 are the positions of the two pointers: 12 filler entries, the three of
    // ifd0_fields, then Exif and GPS. Their value fields lie at ifd0 + 190 and ifd0 + 202. Should
    // ifd0_fields give another number of entries, both indexes and the 3 subtracted further down
    // must change too.
    w.u32(ifd0 + 2 + 12 * 15 + 8, static_cast<std::uint32_t>(put_ifd(w, exif_fields(m))));
    w.u32(ifd0 + 2 + 12 * 16 + 8, static_cast<std::uint32_t>(put_ifd(w, gps_fields(m))));
    bytes compression(2), offset(4), length(4);
    // In IFD1, compression 6 marks a JPEG thumbnail, and tags 0x0201 and 0x0202 give its offset
    // and length. The thumbnail's bytes are appended first because the offset has to be known when
    // IFD1 is written.
    exif_set_short(compression.data(), m.order, 6);
    exif_set_long(offset.data(), m.order, static_cast<std::uint32_t>(w.data(m.thumbnail)));
    exif_set_long(length.data(), m.order, static_cast<std::uint32_t>(m.thumbnail.size()));
    w.set_next(ifd0,
               static_cast<std::uint32_t>(put_ifd(w, {{0x0103, EXIF_FORMAT_SHORT, 1, compression},
                                                      {0x0201, EXIF_FORMAT_LONG, 1, offset},
                                                      {0x0202, EXIF_FORMAT_LONG, 1, length}})));
    const std::filesystem::path path = fresh_dir("payload") / "a.dng";
    write_file(path, w.t);
    container_exif payload;
    // The container is read directly here because the composed payload itself is to be measured;
    // the photo read at the end goes through the same file the usual way.
    ASSERT_EQ(read_container(path.string(), container_kind::tiff_raw, true, payload), "");
    EXPECT_LE(payload.exif.size(), max_segment_payload);
    // The clock and position, the thumbnail, and then as many others as fit.
    const exif_data_ptr doc = load(payload.exif);
    EXPECT_EQ(doc->size, m.thumbnail.size());
    // The pointers to the Exif and GPS IFDs are not in the count, as libexif follows them instead
    // of keeping them as entries. The subtraction is unsigned: with fewer than three entries it
    // wraps to a huge number, which the upper bound below then catches.
    const unsigned others = doc->ifd[EXIF_IFD_0]->count - 3; // less Make, Model, DateTime
    EXPECT_GT(others, 0u);
    EXPECT_LT(others, 12u);
    geotag_options options;
    options.want_thumbnail = true;
    const raw_photo photo = read_raw_photo(path.string(), options);
    expect_fixture_metadata(photo, m, true);
}

TEST(Cr3, ReadsTheCanonBlocksAndTheirThumbnail) {
    for (ExifByteOrder order : {EXIF_BYTE_ORDER_INTEL, EXIF_BYTE_ORDER_MOTOROLA}) {
        for (bool other_order : {false, true}) {
            SCOPED_TRACE(std::to_string(order) + (other_order ? " CMT2 and CMT4 swapped" : ""));
            raw_meta m;
            m.order = order;
            m.thumbnail = fake_jpeg(5000);
            const bytes file = cr3_file(canon_boxes(m, other_order), std::size_t(2) << 20);
            const raw_photo photo = read_photo("a.cr3", file, true);
            expect_fixture_metadata(photo, m, true);
            // The 2 MiB of image data would show in the count if they were read; all the metadata
            // has to come from a single block.
            EXPECT_LE(photo.bytes_read, block_size);
        }
    }
}

TEST(Cr3, WithoutCmt2OrCmt4TheDateTimeAloneIsRead) {
    raw_meta m;
    // CMT1 holds the IFD0 fields, hence the DateTime alone. The original time comes from the Exif
    // fields of CMT2 and the position from CMT4, and their absence is not an error.
    const bytes canon = concat({bmff_box("CMT1", tiff_block(m.order, ifd0_fields(m)))});
    const raw_photo photo = read_photo("a.cr3", cr3_file(canon, 100));
    ASSERT_EQ(photo.error, "");
    EXPECT_EQ(photo.clock.modified.date_time, m.date_time);
    EXPECT_EQ(photo.clock.original.date_time, "");
    EXPECT_FALSE(photo.held_position);
}

TEST(Cr3, DamagedBoxesGiveOneReasonThatNamesTheContainer) {
    const raw_meta m;
    const bytes cmt1 = bmff_box("CMT1", tiff_block(m.order, ifd0_fields(m)));
    // This box is 16 bytes long, an 8-byte header and 8 of content, so moov starts at offset 16,
    // which the reasons and offsets below rely on.
    const bytes ftyp = bmff_box("ftyp", {'c', 'r', 'x', ' ', 0, 0, 0, 1});
    auto with_moov = [&](const bytes &moov_content) {
        return concat({ftyp, bmff_box("moov", moov_content), bmff_box("mdat", bytes(50))});
    };
    auto with_canon = [&](const bytes &canon) {
        return with_moov(bmff_uuid_box(canon_metadata_uuid, canon));
    };
    // Some 2000 moov boxes lie inside one another, so the depth is set by the file. The reader has
    // to answer with its ordinary reason, however deep they go.
    bytes nested = bmff_box("moov", {});
    for (int i = 0; i < 2000; ++i)
        nested = bmff_box("moov", nested);
    // 5000 empty boxes of 8 bytes take only 40000 bytes, well within the byte budget, so a
    // separate limit on the number of boxes has to stop them.
    bytes many;
    for (int i = 0; i < 5000; ++i)
        many = concat({many, bmff_box("free", {})});
    bytes long_moov = with_canon(cmt1);
    // Box sizes are big-endian, so the third byte counts in steps of 256. The mdat box behind moov
    // takes 58 bytes, and moov now ends 198 bytes past the end of the file.
    long_moov[16 + 2] = static_cast<std::uint8_t>(long_moov[16 + 2] + 1); // 256 bytes more
    bytes zero_size = cmt1;
    // Size 0 means "up to the end of the file", which makes sense for a last box at the top level
    // but not for one inside a parent.
    std::memset(zero_size.data(), 0, 4);
    bytes tiny = cmt1;
    // Only the lowest byte of the size is changed, so CMT1 must be shorter than 256 bytes for the
    // size to become 4, which is less than the 8-byte header.
    tiny[3] = 4;
    bytes cut_cmt2 = tiff_block(m.order, exif_fields(m));
    // The block's IFD0 offset now points 4 bytes before its end. In the file more bytes follow, so
    // the bound that has to be checked is the box's, as the reason says.
    exif_set_long(cut_cmt2.data() + 4, m.order, static_cast<std::uint32_t>(cut_cmt2.size() - 4));
    // The sum is 48: ftyp (16), the header of moov (8), the header of uuid (8) and its 16-byte
    // identifier. Reasons give offsets from the start of the file, not from the parent box.
    const std::size_t cmt1_at = 16 + 8 + 8 + 16; // behind ftyp and the headers of moov and uuid
    struct damage_case {
        const char *name;
        bytes file;
        std::string reason;
    };
    const damage_case cases[] = {
        {"no ftyp first", bmff_box("moov", {}),
         "not a CR3 file: it does not start with an ftyp box"},
        {"other brand", concat({bmff_box("ftyp", {'i', 's', 'o', 'm'}), bmff_box("moov", {})}),
         "not a CR3 file: its ftyp box names the brand 'isom', not 'crx '"},
        {"no moov", concat({ftyp, bmff_box("mdat", bytes(10))}), "not a CR3 file: no moov box"},
        {"no Canon box", with_moov(bmff_box("mvhd", bytes(20))),
         "not a CR3 file: no Canon metadata box in its moov box"},
        {"deep nesting", with_moov(nested),
         "not a CR3 file: no Canon metadata box in its moov box"},
        {"many boxes", with_moov(many), "not a CR3 file: more than 4096 boxes"},
        {"no CMT1", with_canon(bmff_box("CMT2", tiff_block(m.order, exif_fields(m)))),
         "not a CR3 file: no CMT1 box"},
        {"moov past the end", long_moov,
         "not a CR3 file: the 'moov' box runs past the end of its parent at offset 16"},
        {"size 0 inside", with_canon(zero_size),
         "not a CR3 file: a box of size 0 inside another at offset " + std::to_string(cmt1_at)},
        {"smaller than its header", with_canon(tiny),
         "not a CR3 file: the 'CMT1' box is smaller than its header at offset " +
             std::to_string(cmt1_at)},
        {"CMT1 no TIFF", with_canon(bmff_box("CMT1", bytes(30, 'x'))),
         "not a CR3 file: its CMT1 box: no TIFF header"},
        {"CMT2 cut short", with_canon(concat({cmt1, bmff_box("CMT2", cut_cmt2)})),
         "not a CR3 file: its CMT2 box: IFD0 runs past the end of the box"},
    };
    for (const damage_case &c : cases) {
        SCOPED_TRACE(c.name);
        const raw_photo photo = read_photo("a.cr3", c.file);
        EXPECT_EQ(photo.error, c.reason);
        // The limit on reading holds for damaged files too, where sizes and counts cannot be
        // relied on.
        EXPECT_LE(photo.bytes_read, container_read_limit);
    }
}

TEST(Raf, ReadsTheExifSegmentOfItsJpeg) {
    for (ExifByteOrder order : {EXIF_BYTE_ORDER_INTEL, EXIF_BYTE_ORDER_MOTOROLA}) {
        SCOPED_TRACE(order);
        raw_meta m;
        m.order = order;
        m.thumbnail = fake_jpeg(4000);
        const raw_photo photo = read_photo("a.RAF", raf_file(jpeg_with_exif(m), 3 << 20), true);
        expect_fixture_metadata(photo, m, true);
        EXPECT_LE(photo.bytes_read, block_size);
    }
}

TEST(Raf, DamagedHeadersAndJpegsGiveOneReason) {
    const raw_meta m;
    const bytes jpeg = jpeg_with_exif(m);
    bytes other = raf_file(jpeg, 10);
    other[0] = 'G';
    bytes past = raf_file(jpeg, 10);
    // Byte 88 is the top byte of the JPEG's big-endian length, so this adds 0x7F000000 to it while
    // the offset of 148 stays right. The expected reason below is computed from the same sum.
    past[88] = 0x7F;
    bytes long_segment = jpeg;
    // Bytes 0 to 3 are the start marker and the segment's marker, and byte 4 is the high byte of
    // its length. The length becomes at least 0xFF00, 65280 bytes, more than the file has left.
    // The offset 2 in the reason counts from the start of the JPEG, not of the RAF file.
    long_segment[4] = 0xFF; // the Exif segment's length
    struct damage_case {
        const char *name;
        bytes file;
        std::string reason;
    };
    const damage_case cases[] = {
        {"short", bytes(50, 0), "not a RAF file: the file is shorter than a RAF header"},
        {"other magic", other, "not a RAF file: no FUJIFILMCCD-RAW header"},
        {"JPEG past the end", past,
         "not a RAF file: its embedded JPEG (offset 148, " +
             std::to_string(0x7F000000 + jpeg.size()) + " bytes) does not lie within the file"},
        {"no JPEG", raf_file(bytes(100, 0), 10),
         "not a RAF file: its embedded JPEG: not a JPEG file"},
        {"segment past the end", raf_file(long_segment, 0),
         "not a RAF file: its embedded JPEG: malformed JPEG: the segment runs past the end of "
         "the file at offset 2"},
    };
    for (const damage_case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read_photo("a.raf", c.file).error, c.reason);
    }
}

// HEIF files made by libheif's encoders, HEVC and AV1: the primary image's Exif block,
// with only the metadata of the file read.
TEST(Heif, ReadsThePrimaryImagesExifBlockWithoutItsImageData) {
    struct format_case {
        heif_compression_format format;
        const char *name;
    };
    const format_case cases[] = {{heif_compression_HEVC, "a.heic"},
                                 {heif_compression_AV1, "a.avif"}};
    heif_init(nullptr);
    int made = 0;
    std::string why_not;
    for (const format_case &c : cases) {
        SCOPED_TRACE(c.name);
        raw_meta m;
        // Each format gets its own byte order, so two files cover both.
        m.order =
            c.format == heif_compression_AV1 ? EXIF_BYTE_ORDER_MOTOROLA : EXIF_BYTE_ORDER_INTEL;
        // An empty result means that no such file could be made here, for which why_not gives the
        // reason. That format is passed over, and the test is skipped only if neither could be
        // made.
        const bytes file = heif_file(m, c.format, 512, true, why_not);
        if (file.empty())
            continue;
        ++made;
        // The bound of two blocks below proves something only if the file is much larger than
        // that.
        ASSERT_GT(file.size(), 8 * block_size);
        const raw_photo photo = read_photo(c.name, file, true);
        // A thumbnail was asked for, but none is expected from a HEIF file.
        expect_fixture_metadata(photo, m, false);
        // The block of ftyp and meta, and the one of the Exif block.
        EXPECT_LE(photo.bytes_read, 2 * block_size);
        // A small image written without an Exif block: a valid photo, read without an error and
        // with nothing in it.
        const bytes bare = heif_file(m, c.format, 64, false, why_not);
        const raw_photo none = read_photo(c.name, bare);
        EXPECT_EQ(none.error, "");
        EXPECT_EQ(none.clock.original.date_time, "");
        EXPECT_FALSE(none.held_position);
    }
    heif_deinit();
    if (made == 0)
        GTEST_SKIP() << "no HEIF made: " << why_not;
}

TEST(Heif, DamagedBoxesGiveOneReasonThatNamesTheContainer) {
    const bytes ftyp =
        bmff_box("ftyp", {'h', 'e', 'i', 'c', 0, 0, 0, 0, 'm', 'i', 'f', '1', 'h', 'e', 'i', 'c'});
    bytes long_meta = concat({ftyp, bmff_box("meta", bytes(40))});
    // ftyp takes 24 bytes, so byte 27 is the lowest of meta's size. It goes from 48 to 200, and
    // the box would end at 224 in a file of 72 bytes.
    long_meta[24 + 3] = 200;
    // iloc version 0, 4-byte offsets and lengths, 400 items of one extent over the file.
    bytes iloc = {0, 0, 0, 0, 0x44, 0x00, 400 >> 8, 400 & 0xFF};
    // Each item takes 14 bytes: id, data reference and extent count of 2 bytes each, then offset 0
    // and length 0x1000. One extent of 4096 bytes fits in the file of 5652, but the 400 together
    // claim 1,638,400, so only a check of the sum refuses them.
    for (unsigned i = 1; i <= 400; ++i)
        iloc = concat({iloc,
                       {static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i), 0, 0, 0, 1,
                        0, 0, 0, 0, 0, 0, 0x10, 0}});
    // The 4 bytes put before iloc are the version and flags with which the content of a meta box
    // begins.
    const bytes claims =
        concat({ftyp, bmff_box("meta", concat({bytes(4), bmff_box("iloc", iloc)}))});
    bytes cut_iloc = iloc;
    // The first 8 bytes and one item take 22, so the cut falls 8 bytes into the second item. The
    // box is built around the shortened content, so its own size is right and only the item count
    // promises too much.
    cut_iloc.resize(30);
    struct damage_case {
        const char *name;
        bytes file;
        std::string reason;
    };
    const damage_case cases[] = {
        {"no ftyp first", bmff_box("meta", bytes(4)),
         "not a HEIC file: it does not start with an ftyp box"},
        {"no meta", concat({ftyp, bmff_box("mdat", bytes(10))}), "not a HEIC file: no meta box"},
        {"meta past the end", long_meta,
         "not a HEIC file: the 'meta' box runs past the end of its parent at offset 24"},
        {"items claim too much", claims,
         "not a HEIC file: its items claim more bytes than the file holds"},
        {"iloc past the budget",
         concat({ftyp, bmff_box("meta", concat({bytes(4), bmff_box("iloc", bytes(1100000))}))}),
         "not a HEIC file: its metadata takes more than 1024 KiB to read"},
        {"iloc cut short",
         concat({ftyp, bmff_box("meta", concat({bytes(4), bmff_box("iloc", cut_iloc)}))}),
         "not a HEIC file: its iloc box ends inside an item"},
    };
    for (const damage_case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read_photo("a.heic", c.file).error, c.reason);
    }
    // What libheif itself refuses, in its words, on one line.
    const std::string refused =
        read_photo("a.heic", concat({ftyp, bmff_box("meta", bytes(4))})).error;
    // Only the beginning is compared, since the rest is libheif's wording and can differ between
    // its versions; the next line makes sure that some wording follows.
    EXPECT_EQ(refused.rfind("not a HEIC file: libheif: ", 0), 0u) << refused;
    EXPECT_GT(refused.size(), std::strlen("not a HEIC file: libheif: "));
    EXPECT_EQ(refused.find('\n'), std::string::npos);
}
