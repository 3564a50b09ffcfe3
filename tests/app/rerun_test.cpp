// A photo that already holds a position, geotagged through the built tool: the line that
// names the position it held, and re-runs in place that neither grow it nor leave the old
// position in its bytes.
#include <algorithm>

#include <gtest/gtest.h>

#include "fixtures.h"

namespace {

// A camera's photo whose GPS IFD holds a position, inside the block (IFD0, the maker note
// and the thumbnail lie behind it).
bytes photo_with_position(ExifByteOrder order) {
    const built exif = camera_payload({order, gps_ifd::position, thumb::jpeg, false, false});
    return concat({soi, jfif_segment(), segment(0xE1, exif.payload), segment(0xDB, bytes(65, 2)),
                   scan_data(100)});
}

// The document of the photo's Exif segment.
exif_data_ptr exif_of(const bytes &jpeg) {
    for (const bytes &s : walk_segments(jpeg).segments)
        if (s.size() > 10 && s[1] == 0xE1 && std::equal(s.begin() + 4, s.begin() + 10, "Exif\0"))
            return load(bytes(s.begin() + 4, s.end()));
    return load({});
}

const std::string camera_held = "  Replacing the position 43.4682433, 11.8801717 it held\n";

} // namespace

TEST(Rerun, APhotoThatHeldAPositionIsNamedInEveryModeButQuiet) {
    struct mode_case {
        std::vector<std::string> options;
        bool named;
        std::string last_line;
    };
    const mode_case cases[] = {
        {{}, true, ""},
        {{"--dry-run"}, true, "Dry run: nothing was written.\n"},
        {{"-o", "OUT"}, true, ""},
        {{"--in-place"}, true, ""},
        {{"-q"}, false, ""},
    };
    for (const mode_case &c : cases) {
        SCOPED_TRACE(c.options.empty() ? "default" : c.options[0]);
        auto dir = fresh_dir("photos");
        const std::string d = dir.string();
        write_file(dir / "a.jpg", photo_with_position(EXIF_BYTE_ORDER_MOTOROLA));
        write_file(dir / "b.jpg", camera_jpeg(EXIF_BYTE_ORDER_INTEL, "Cam", 100));
        write_data(dir, "1,1\n2,2\n");
        std::vector<std::string> args;
        for (const std::string &o : c.options)
            args.push_back(o == "OUT" ? fresh_dir("out").string() : o);
        args.push_back(d);
        const run_result r = run_tool(args);
        EXPECT_EQ(r.status, 0);
        const std::string a_lines = processing(d, "a.jpg", 1) + camera_held + all_created_lines;
        if (c.named)
            EXPECT_EQ(r.out, header(2, 2) + a_lines + processing(d, "b.jpg", 2) +
                                 all_created_lines + c.last_line);
        else
            EXPECT_EQ(r.out.find("Replacing"), std::string::npos) << r.out;
    }
}

TEST(Rerun, InPlaceReRunsNeitherGrowAPhotoNorKeepItsOldPosition) {
    for (ExifByteOrder order : {EXIF_BYTE_ORDER_INTEL, EXIF_BYTE_ORDER_MOTOROLA}) {
        SCOPED_TRACE(order);
        auto dir = fresh_dir("photos");
        const std::string d = dir.string();
        const bytes source = photo_with_position(order);
        write_file(dir / "a.jpg", source);
        write_data(dir, "476205000,-81234567\n");
        ASSERT_TRUE(holds(source, camera_latitude(order)));

        const std::string held[] = {camera_held,
                                    "  Replacing the position 47.6205000, -8.1234567 it held\n"};
        std::vector<bytes> runs;
        for (int i = 0; i < 3; ++i) {
            const run_result r = run_tool({"--in-place", d});
            ASSERT_EQ(r.status, 0);
            EXPECT_EQ(r.out, header(1, 1, false) + "Processing " + d +
                                 "/a.jpg:   476205000, -81234567\n" + held[i > 0] +
                                 all_created_lines);
            runs.push_back(read_file(dir / "a.jpg"));
            EXPECT_FALSE(holds(runs.back(), camera_latitude(order))) << "run " << i;
        }
        EXPECT_EQ(runs[1], runs[0]);
        EXPECT_EQ(runs[2], runs[1]);

        // libexif still reads the maker note and the thumbnail as in the source.
        const exif_data_ptr before = exif_of(source), after = exif_of(runs[2]);
        EXPECT_EQ(entry_data(after.get(), EXIF_IFD_EXIF, "MakerNote"),
                  entry_data(before.get(), EXIF_IFD_EXIF, "MakerNote"));
        EXPECT_EQ(bytes(after->data, after->data + after->size), thumb_bytes);

        const std::string path = quoted((dir / "a.jpg").string());
        if (have_exiftool()) {
            EXPECT_EQ(output_lines("exiftool -n -q -p '$GPSLatitude $GPSLongitude' " + path),
                      std::vector<std::string>{"47.6205 -8.1234567\n"});
        }
        if (have_exiv2()) { // in the order of the tags in the file
            EXPECT_EQ(
                output_lines("exiv2 -K Exif.GPSInfo.GPSLatitude -K "
                             "Exif.GPSInfo.GPSLongitude -K Exif.GPSInfo.GPSLongitudeRef -Pv " +
                             path),
                (std::vector<std::string>{"476205000/10000000 0/1 0/1\n", "W\n",
                                          "81234567/10000000 0/1 0/1\n"}));
        }
    }
}
