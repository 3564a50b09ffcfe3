// Hostile EXIF data: structures whose counts and offsets would make a careless reader take
// the machine's memory, or read the appended structures of the new block as the source's.
#include <cstdio>
#include <set>

#include <gtest/gtest.h>

#include "fixtures.h"
#include "geotag/exif/exif.h"
#include "geotag/geotag.h"
#include "geotag/jpeg/jpeg.h"
#include "hostile_exif.h"

namespace {

// The entries of every IFD but GPS, and the thumbnail, as libexif reads the payload.
std::string readings(const bytes &payload, bool unknown_tags_kept) {
    exif_data_ptr doc = load_document(payload, unknown_tags_kept);
    std::string out;
    for (int i = 0; i < EXIF_IFD_COUNT; ++i) {
        if (i == EXIF_IFD_GPS)
            continue;
        out += "ifd " + std::to_string(i) + ":";
        for (unsigned j = 0; j < doc->ifd[i]->count; ++j) {
            const ExifEntry *e = doc->ifd[i]->entries[j];
            out += " " + std::to_string(e->tag) + "/" + std::to_string(e->format) + "/" +
                   std::to_string(e->components) + "=";
            for (unsigned k = 0; k < e->size; ++k)
                out += std::to_string(e->data[k]) + ",";
        }
        out += "\n";
    }
    out += "thumbnail " + std::to_string(doc->size) + "\n";
    return out;
}

// The Exif payload of a written image.
bytes exif_of(const std::filesystem::path &path) {
    source_image s = open_source(path.string());
    EXPECT_EQ(s.error, "");
    return s.exif;
}

} // namespace

TEST(HostileExif, NothingAppendedIsReadThroughTheSourcesOffsets) {
    auto dir = fresh_dir("hostile");
    for (ExifByteOrder order : {EXIF_BYTE_ORDER_INTEL, EXIF_BYTE_ORDER_MOTOROLA})
        for (const named_payload &c : hostile_payloads(order)) {
            SCOPED_TRACE(c.name + (order == EXIF_BYTE_ORDER_INTEL ? ", Intel" : ", Motorola"));
            ASSERT_LE(c.payload.size(), 65533u);
            write_file(dir / "in.jpg", concat({soi, segment(0xE1, c.payload), scan_data(100)}));
            std::filesystem::remove(dir / "out_in.jpg");
            const geotag_result r =
                geotag_image((dir / "in.jpg").string(), (dir / "out_in.jpg").string(), {5, -7});
            if (c.name == "multiplying tags") {
                // Each tag's copy of the shared bytes counts: the load stops at the budget.
                EXPECT_EQ(r.error, "its EXIF data is too large to load");
                EXPECT_FALSE(std::filesystem::exists(dir / "out_in.jpg"));
                continue;
            }
            ASSERT_EQ(r.error, "");
            const bytes out = exif_of(dir / "out_in.jpg");
            for (bool unknown_tags_kept : {true, false})
                EXPECT_EQ(readings(out, unknown_tags_kept), readings(c.payload, unknown_tags_kept));
            exif_data_ptr back = load_document(out);
            EXPECT_EQ(entry_data(back.get(), EXIF_IFD_GPS, "GPSLongitudeRef"), text("W"));
        }
}

TEST(HostileExif, AMultiplyingFileIsSkippedWithinBoundedMemoryAndTheRunGoesOn) {
    auto dir = fresh_dir("multiplying");
    const bytes hostile = hostile_payloads(EXIF_BYTE_ORDER_INTEL)[0].payload;
    write_file(dir / "a.jpg", concat({soi, segment(0xE1, hostile), scan_data(100)}));
    write_file(dir / "b.jpg", camera_jpeg(EXIF_BYTE_ORDER_MOTOROLA, "Model B", 1000));
    write_data(dir, "1,2\n3,4\n");
    const run_result r = run_tool({dir.string()});
    EXPECT_EQ(r.status, 253);
    EXPECT_NE(r.out.find("  Skipping " + (dir / "a.jpg").string() +
                         ": its EXIF data is too large to load\n"),
              std::string::npos)
        << r.out;
    EXPECT_TRUE(std::filesystem::exists(dir / "out_b.jpg"));
    EXPECT_FALSE(std::filesystem::exists(dir / "out_a.jpg"));
    // Without the budget libexif takes over a gigabyte for this 63 kB file. Sanitizers
    // and wrappers (valgrind) add their own memory, so only a plain run is measured.
    if (!tool_runs_plain())
        GTEST_SKIP() << "the tool runs under a sanitizer or a wrapper";
    EXPECT_LT(r.max_rss_kb, 64 * 1024);
}

namespace {

// The warnings of exiftool's validation of the file, GPS aside.
std::set<std::string> exiftool_warnings(const std::filesystem::path &path) {
    const std::string cmd = "exiftool -a -G1 -s -warning -validate " + quoted(path.string());
    std::set<std::string> lines;
    for (const std::string &line : output_lines(cmd)) {
        const std::size_t name = line.find_first_not_of(' ', line.find(']') + 1);
        if (line.compare(name, 8, "Warning ") == 0 && line.find("GPS") == std::string::npos)
            lines.insert(line);
    }
    return lines;
}

} // namespace

TEST(HostileExif, ExiftoolFindsNoNewFaultInTheOutputs) {
    // A loop back to IFD0 that the copy breaks, or an IFD1 that exiftool bounds by the bytes
    // behind the moved IFD0, show as warnings that the source does not have.
    if (!have_exiftool())
        GTEST_SKIP() << "exiftool is not installed";
    auto dir = fresh_dir("exiftool");
    std::vector<std::string> names;
    for (ExifByteOrder order : {EXIF_BYTE_ORDER_INTEL, EXIF_BYTE_ORDER_MOTOROLA})
        for (const named_payload &c : hostile_payloads(order)) {
            if (c.name == "multiplying tags")
                continue;
            names.push_back(std::to_string(names.size()) + ".jpg");
            write_file(dir / names.back(), concat({soi, segment(0xE1, c.payload), scan_data(100)}));
        }
    std::string positions;
    for (std::size_t i = 0; i < names.size(); ++i)
        positions += "1,2\n";
    write_data(dir, positions);
    ASSERT_EQ(run_tool({dir.string()}).status, 0);
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        const std::set<std::string> before = exiftool_warnings(dir / name);
        for (const std::string &w : exiftool_warnings(dir / ("out_" + name)))
            EXPECT_TRUE(before.count(w)) << w;
    }
}
