// The segment walk on byte fixtures made in the test.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "fixtures.h"
#include "geotag/exif/exif.h"
#include "geotag/geotag.h"
#include "geotag/jpeg/jpeg.h"

namespace {

// Checks which files open_source turns down and with what message. The malformed images are
// spliced together in memory from valid segments, one table row for each kind of damage, then
// written over the same in.jpg and opened in turn. A second test gives it paths that lead to a
// folder, a pipe, a device or nothing. camera_exif supplies the intact Exif segment that several
// rows build on or cut.
bytes camera_exif() {
    exif_data_ptr doc = new_document(EXIF_BYTE_ORDER_INTEL, text("Test Camera"));
    return save(doc.get());
}

} // namespace

TEST(OpenSource, RefusesWhatIsNotAWellFormedJpeg) {
    const bytes exif = segment(0xE1, camera_exif());
    const bytes dqt = segment(0xDB, bytes(65, 1));
    struct bad_case {
        const char *name;
        bytes source;
        std::string error;
    };
    // Offsets in the messages count from the start of the file and name the place where the walk
    // stopped: 2 is the first marker behind SOI, 2 + exif.size() the first behind the Exif
    // segment, and 20 follows SOI and the 18 bytes of the JFIF segment.
    const bad_case cases[] = {
        {"empty", {}, "not a JPEG file"},
        {"gif", {'G', 'I', 'F', '8', '9', 'a', 0, 0}, "not a JPEG file"},
        {"soi only", soi, "malformed JPEG: the file ends before the image data"},
        {"no sos", concat({soi, segment(0xDB, bytes(10, 1))}),
         "malformed JPEG: the file ends before the image data"},
        {"ends behind the exif segment", concat({soi, exif}),
         "malformed JPEG: the file ends before the image data"},
        {"cut inside the tables behind exif",
         concat({soi, exif, bytes(dqt.begin(), dqt.begin() + 30)}),
         "malformed JPEG: the segment runs past the end of the file at offset " +
             std::to_string(2 + exif.size())},
        {"no marker behind exif", concat({soi, exif, {0x00, 0xFF, 0x00, 0x12}}),
         "malformed JPEG: no marker at offset " + std::to_string(2 + exif.size())},
        {"cut inside the exif segment", concat({soi, bytes(exif.begin(), exif.begin() + 40)}),
         "malformed JPEG: the segment runs past the end of the file at offset 2"},
        {"cut inside a length", concat({soi, {0xFF, 0xE0, 0x00}}),
         "malformed JPEG: the file ends before the image data"},
        {"length below 2", concat({soi, {0xFF, 0xE1, 0x00, 0x01}, scan_data(4)}),
         "malformed JPEG: segment length below 2 at offset 2"},
        {"no marker", concat({soi, jfif_segment(), {0x12, 0x34}, exif}),
         "malformed JPEG: no marker at offset 20"},
        {"stuffed zero", concat({soi, {0xFF, 0x00}, exif}),
         "malformed JPEG: no marker at offset 2"},
    };
    auto dir = fresh_dir("bad");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir / "in.jpg", c.source);
        EXPECT_EQ(open_source((dir / "in.jpg").string()).error, c.error);
    }
}

TEST(OpenSource, RefusesWhatIsNotARegularFile) {
    auto dir = fresh_dir("kinds");
    std::filesystem::create_directory(dir / "folder.jpg");
    // Opening a pipe that has no writer normally blocks, so a reader that opened it plainly would
    // hang the test here instead of failing it.
    ASSERT_EQ(mkfifo((dir / "pipe.jpg").c_str(), 0644), 0);
    EXPECT_EQ(open_source((dir / "folder.jpg").string()).error, "is a folder");
    EXPECT_EQ(open_source((dir / "pipe.jpg").string()).error, "not a regular file");
    // The device yields zeros without end: a reader that loaded it whole would not finish.
    EXPECT_EQ(open_source("/dev/zero").error, "not a regular file");
    EXPECT_EQ(open_source((dir / "missing.jpg").string()).error,
              "cannot open: No such file or directory");
}
