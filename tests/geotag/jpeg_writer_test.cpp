// The geotagged image writer on byte fixtures made in the test.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "fixtures.h"
#include "geotag/exif/exif.h"
#include "geotag/geotag.h"
#include "geotag/jpeg/jpeg.h"

namespace {

bytes camera_exif() {
    exif_data_ptr doc = new_document(EXIF_BYTE_ORDER_INTEL, text("Test Camera"));
    return save(doc.get());
}

// The EXIF block the editor makes of the payload, as the writer must write it.
bytes edited_block(const bytes &payload, latlon point, const jfif_density &density = {}) {
    gps_edit edit = set_gps_tags(payload, {point});
    return make_exif_block(edit.doc.get(), payload, edit.layout, density).payload;
}

// A payload that libexif cannot read, so that the new block is the small serialised one,
// padded to be a page longer than that block: the rest of the source then lies at the same
// offset within a page in the source and the output.
bytes page_longer_payload(latlon point) {
    bytes payload = {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0xFF, 0xFF, 0xFF, 0xFF};
    payload.resize(edited_block(payload, point).size() + 4096, 0);
    return payload;
}

geotag_result geotag(const std::filesystem::path &source, const std::filesystem::path &output,
                     latlon point = {10, 20}) {
    return geotag_image(source.string(), output.string(), point);
}

} // namespace

TEST(WriteGeotagged, ReplacesTheExifSegmentAndKeepsEverythingElse) {
    const bytes exif = segment(0xE1, camera_exif());
    const bytes dqt = segment(0xDB, bytes(65, 1));
    const bytes app3 = segment(0xE3, {'M', 'E', 'T', 'A', 0, 1, 2});
    const bytes icc = segment(0xE2, bytes(300, 9));
    // The source is SOI, before, the Exif segment (when there is one), after; the output
    // is SOI, before, the new segment, after.
    struct layout_case {
        const char *name;
        bytes before;
        bool has_exif;
        bytes after;
    };
    const layout_case cases[] = {
        {"exif first", {}, true, concat({dqt, scan_data(1000)})},
        {"app0 first", jfif_segment(), true, concat({dqt, scan_data(1000)})},
        {"xmp after exif", {}, true, concat({xmp_segment(), icc, dqt, scan_data(10)})},
        {"segments before exif", concat({xmp_segment(), app3}), true, scan_data(10)},
        {"fill bytes and a lone marker", {0xFF, 0x01, 0xFF, 0xFF}, true, scan_data(10)},
        {"nothing examined behind sos",
         {},
         true,
         concat({scan_data(10), {0x00, 0xFF, 0x00, 0x12}})},
        {"large image data", {}, true, scan_data(3u << 20)},
        {"no exif", {}, false, concat({dqt, scan_data(100)})},
        {"no exif, app0 first", jfif_segment(), false, concat({icc, dqt, scan_data(100)})},
        {"no exif, behind jfif and ciff",
         concat({jfif_segment(), segment(0xE0, {'C', 'I', 'F', 'F'})}), false,
         concat({dqt, scan_data(100)})},
        {"no exif, xmp only", {}, false, concat({xmp_segment(), dqt, scan_data(100)})},
    };
    auto dir = fresh_dir("layouts");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const bytes source = concat({soi, c.before, c.has_exif ? exif : bytes{}, c.after});
        write_file(dir / "in.jpg", source);
        std::filesystem::remove(dir / "out_in.jpg");
        geotag_result r = geotag(dir / "in.jpg", dir / "out_in.jpg", {-5, 7});
        ASSERT_EQ(r.error, "");
        // The fixture's JFIF segment gives an aspect ratio of 1:1.
        const bool jfif_first = c.before.size() > 4 && c.before[1] == 0xE0;
        const jfif_density density = jfif_first ? jfif_density{true, 0, 1, 1} : jfif_density{};
        const bytes block = edited_block(c.has_exif ? camera_exif() : bytes{}, {-5, 7}, density);
        const bytes expected = concat({soi, c.before, segment(0xE1, block), c.after});
        const bytes out = read_file(dir / "out_in.jpg");
        EXPECT_EQ(out.size(), expected.size());
        EXPECT_TRUE(out == expected);
        EXPECT_TRUE(read_file(dir / "in.jpg") == source);
        EXPECT_EQ(list_dir(dir), (std::vector<std::string>{"in.jpg", "out_in.jpg"}));
    }
}

TEST(WriteGeotagged, SameBytesWhenTheRestLiesAlikeWithinAPage) {
    auto dir = fresh_dir("aligned");
    const bytes padded = page_longer_payload({-5, 7});
    const bytes block = edited_block(padded, {-5, 7});
    const bytes rest = concat({xmp_segment(), scan_data(2u << 20)});
    write_file(dir / "in.jpg", concat({soi, segment(0xE1, padded), rest}));
    ASSERT_EQ(geotag(dir / "in.jpg", dir / "out_in.jpg", {-5, 7}).error, "");
    EXPECT_TRUE(read_file(dir / "out_in.jpg") == concat({soi, segment(0xE1, block), rest}));
}

TEST(WriteGeotagged, LengthFieldCountsItselfAndTheBlock) {
    // The block grows with the private entry, and stays even: 65532 bytes is the largest
    // that fits, 65534 the smallest that does not.
    auto dir = fresh_dir("sizes");
    auto payload_with = [](std::size_t extra) {
        exif_data_ptr doc = new_document(EXIF_BYTE_ORDER_MOTOROLA, text("Big"));
        add_entry(doc.get(), EXIF_IFD_0, static_cast<ExifTag>(0xABCD), EXIF_FORMAT_UNDEFINED, extra,
                  bytes(extra, 0x5A));
        return save(doc.get());
    };
    auto geotagged = [&](const bytes &payload) {
        write_file(dir / "in.jpg", concat({soi, segment(0xE1, payload), scan_data(5)}));
        std::filesystem::remove(dir / "out_in.jpg");
        return geotag(dir / "in.jpg", dir / "out_in.jpg", {1, 1});
    };
    const std::size_t base = edited_block(payload_with(1000), {1, 1}).size() - 1000;
    struct size_case {
        std::size_t block;
        std::uint8_t hi, lo;
    };
    const size_case cases[] = {{300, 0x01, 0x2E}, {65532, 0xFF, 0xFE}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.block);
        ASSERT_GE(c.block, base + 2);
        const bytes payload = payload_with(c.block - base);
        ASSERT_EQ(edited_block(payload, {1, 1}).size(), c.block);
        ASSERT_EQ(geotagged(payload).error, "");
        const bytes out = read_file(dir / "out_in.jpg");
        EXPECT_EQ(bytes(out.begin() + 2, out.begin() + 6), (bytes{0xFF, 0xE1, c.hi, c.lo}));
    }
    // Kept whole, two bytes more would not fit: the document serialised by libexif, which
    // leaves out the copy of IFD0, takes its place.
    const bytes near_limit = payload_with(65534 - base);
    gps_edit edit = set_gps_tags(near_limit, {{1, 1}});
    const exif_block block = make_exif_block(edit.doc.get(), near_limit, edit.layout, {});
    EXPECT_EQ(block.path, block_path::compact_too_large);
    EXPECT_LE(block.payload.size(), 65533u);
    ASSERT_EQ(geotagged(near_limit).error, "");
    EXPECT_TRUE(read_file(dir / "out_in.jpg") ==
                concat({soi, segment(0xE1, block.payload), scan_data(5)}));
    // A source segment that is full already fits in neither form: refused, nothing written.
    const bytes full = payload_with(65532 - (payload_with(0).size()));
    ASSERT_EQ(full.size(), 65532u);
    const geotag_result r = geotagged(full);
    EXPECT_EQ(r.error.rfind("the EXIF data (", 0), 0u) << r.error;
    EXPECT_NE(r.error.find(" bytes) does not fit into one segment"), std::string::npos);
    EXPECT_EQ(list_dir(dir), std::vector<std::string>{"in.jpg"});
}

TEST(WriteGeotagged, NeverReplacesWhatIsAtTheOutputPath) {
    auto dir = fresh_dir("replace");
    const bytes source = concat({soi, segment(0xE1, camera_exif()), scan_data(50)});
    write_file(dir / "in.jpg", source);
    write_file(dir / "target", {1, 2, 3});
    std::filesystem::create_symlink(dir / "target", dir / "out_link.jpg");
    std::filesystem::create_symlink(dir / "missing", dir / "out_dangling.jpg");
    write_file(dir / "out_old.jpg", bytes(100000, 7));
    for (const char *name : {"out_link.jpg", "out_dangling.jpg", "out_old.jpg"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(geotag(dir / "in.jpg", dir / name).error,
                  "its output " + (dir / name).string() + " exists");
    }
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "out_link.jpg"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "out_dangling.jpg"));
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
    EXPECT_EQ(read_file(dir / "target"), (bytes{1, 2, 3}));
    EXPECT_TRUE(read_file(dir / "out_old.jpg") == bytes(100000, 7));
    EXPECT_TRUE(read_file(dir / "in.jpg") == source);
    EXPECT_EQ(list_dir(dir).size(), 5u);
}

TEST(WriteGeotagged, TheOutputTakesTheSourcesReadAndWriteBits) {
    struct mode_case {
        mode_t source, mask, output;
    };
    const mode_case cases[] = {
        {0600, 022, 0600}, {0644, 027, 0640}, {0666, 022, 0644}, {0755, 022, 0644}, {0444, 0, 0444},
    };
    auto dir = fresh_dir("modes");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.source);
        write_file(dir / "in.jpg", concat({soi, segment(0xE1, camera_exif()), scan_data(50)}));
        ASSERT_EQ(chmod((dir / "in.jpg").c_str(), c.source), 0);
        std::filesystem::remove(dir / "out_in.jpg");
        const mode_t old_mask = umask(c.mask);
        const geotag_result r = geotag(dir / "in.jpg", dir / "out_in.jpg");
        umask(old_mask);
        ASSERT_EQ(r.error, "");
        struct stat st;
        ASSERT_EQ(stat((dir / "out_in.jpg").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.output);
        std::filesystem::remove(dir / "in.jpg");
    }
}

TEST(WriteGeotagged, LeavesNothingBehindWhenTheOutputCannotBeWritten) {
    auto dir = fresh_dir("unwritable");
    write_file(dir / "in.jpg", concat({soi, segment(0xE1, camera_exif()), scan_data(50)}));
    std::filesystem::create_directory(dir / "out_in.jpg");
    geotag_result onto_folder = geotag(dir / "in.jpg", dir / "out_in.jpg");
    EXPECT_EQ(onto_folder.error, "its output " + (dir / "out_in.jpg").string() + " exists");
    EXPECT_TRUE(std::filesystem::is_directory(dir / "out_in.jpg"));
    EXPECT_EQ(list_dir(dir), (std::vector<std::string>{"in.jpg", "out_in.jpg"}));
    geotag_result no_folder = geotag(dir / "in.jpg", dir / "missing" / "out_in.jpg");
    EXPECT_EQ(no_folder.error, "cannot create the output: No such file or directory");
}

TEST(WriteGeotagged, RefusesASourceThatChangesWhileItIsCopied) {
    // Changed behind the Exif segment, after the walk: cut short, grown, or written in
    // place at the same size (only its modification time tells). The output would be
    // neither the old image nor the new one, so none is written. Both copy paths: read and
    // write, and the kernel copy, for which padding puts the rest at the same offset
    // within a page (see above).
    struct change_case {
        const char *name;
        void (*change)(const std::filesystem::path &, std::size_t size);
    };
    const change_case changes[] = {
        {"cut short",
         [](const std::filesystem::path &p, std::size_t size) {
             ASSERT_EQ(truncate(p.c_str(), static_cast<off_t>(size - 1000)), 0);
         }},
        {"grown",
         [](const std::filesystem::path &p, std::size_t size) {
             ASSERT_EQ(truncate(p.c_str(), static_cast<off_t>(size + 1000)), 0);
         }},
        {"written in place",
         [](const std::filesystem::path &p, std::size_t size) {
             // A time that no write of this run can have given it.
             const int fd = open(p.c_str(), O_WRONLY);
             ASSERT_GE(fd, 0);
             ASSERT_EQ(pwrite(fd, "\x11", 1, static_cast<off_t>(size - 100)), 1);
             const timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
             ASSERT_EQ(futimens(fd, times), 0);
             close(fd);
         }},
    };
    auto dir = fresh_dir("changes");
    for (const change_case &c : changes)
        for (const bytes &exif : {camera_exif(), page_longer_payload({1, 2})}) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(exif.size()));
            const bytes source = concat({soi, segment(0xE1, exif), scan_data(300000)});
            write_file(dir / "in.jpg", source);
            source_image src = open_source((dir / "in.jpg").string());
            ASSERT_EQ(src.error, "");
            c.change(dir / "in.jpg", source.size());
            const bytes block = edited_block(src.exif, {1, 2});
            EXPECT_EQ(write_geotagged(block, std::move(src), (dir / "out_in.jpg").string()),
                      "the source changed while it was copied");
            EXPECT_EQ(list_dir(dir), (std::vector<std::string>{"in.jpg"}));
        }
}

TEST(FolderOf, GivesTheFolderThatHoldsTheLastNameWithItsSlash) {
    struct folder_case {
        const char *path, *folder;
    };
    const folder_case cases[] = {{"a/b.jpg", "a/"}, {"b.jpg", "./"},    {"/b.jpg", "/"},
                                 {"a/b/", "a/"},    {"out//", "./"},    {"/x/y//", "/x/"},
                                 {"/", "/"},        {"a//b.jpg", "a//"}};
    for (const folder_case &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(folder_of(c.path), c.folder);
    }
}
