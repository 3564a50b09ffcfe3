// Runs the built tool on folders made in the test and checks its lines, status and files.
#include <cstdio>

#include <gtest/gtest.h>

#include "fixtures.h"

// Each case rebuilds the folder, runs the tool on it and compares output, status and listing with
// what the case expects. The runs after the loop cover help, version and a folder that does not
// exist.
TEST(EndToEnd, FailuresBeforeTheLoopWriteNothing) {
    auto dir = fresh_dir("folder");
    const std::string d = dir.string();
    struct early_case {
        const char *name;
        std::string data; // no DATA.TXT when null
        // This flag, not the content of data, decides whether DATA.TXT is written.
        bool has_data;
        std::string out;
        // 254 is expected where DATA.TXT cannot be found, 255 where it is found but its lines or
        // their number do not fit.
        int status;
    };
    const early_case cases[] = {
        {"no data file", "", false,
         "Could not find DATA.TXT\n  " + d + "/DATA.TXT: No such file or directory\n", 254},
        {"line without comma", "1,2\n\n", true,
         "Found DATA.TXT\nData file should contain lat/lon separated by commas on each line\n"
         "  DATA.TXT line 2 is empty\n",
         255},
        {"a line in another format", "1,2\n46.5,7.5\n", true,
         "Found DATA.TXT\nDATA.TXT line 2 is not a position in ten-millionths of a degree: "
         "46.5,7.5\n",
         255},
        {"counts differ", "1,2\n", true,
         header(1, 2) + "The number of JPEG files should match the number of location points.\n",
         255},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The path stays the same for every case, so the messages built from d above remain valid,
        // while nothing of the previous case carries over.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        write_file(dir / "a.jpg", camera_jpeg(EXIF_BYTE_ORDER_INTEL, "Cam", 10));
        write_file(dir / "b.jpg", camera_jpeg(EXIF_BYTE_ORDER_INTEL, "Cam", 10));
        if (c.has_data)
            write_data(dir, c.data);
        // Taken once the inputs are written, so a name that appears or disappears afterwards is
        // the tool's doing. Only names are compared, not contents.
        std::vector<std::string> before = list_dir(dir);
        run_result r = run_tool({d});
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(list_dir(dir), before);
    }
    const std::string usage_text =
        "Usage: pellmoro folder\n"
        "  folder should contain a file called DATA.TXT and the images to process\n";
    // Without an argument the usage alone; the help begins with the usage line of options.
    const std::string help_line = "Usage: pellmoro [OPTION]... FOLDER\n";
    // The folder still holds one point and two photos, for which a real run ends with 255. Status
    // 0 for -h with that folder therefore shows that the help is given instead of a run.
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{}, {"--help"}, {"-h", d}}) {
        // An empty vector has no args[0], so the run without arguments needs its own label.
        SCOPED_TRACE(args.empty() ? "no argument" : args[0]);
        run_result usage = run_tool(args);
        if (args.empty())
            EXPECT_EQ(usage.out, usage_text);
        else
            EXPECT_EQ(usage.out.substr(0, help_line.size()), help_line);
        EXPECT_EQ(usage.status, 0);
        EXPECT_EQ(usage.err, "");
    }
    run_result version = run_tool({"--version"});
    // The version is joined to its neighbours as adjacent literals, so PELLMORO_VERSION must be
    // defined as a quoted string.
    EXPECT_EQ(version.out, "pellmoro " PELLMORO_VERSION "\n");
    EXPECT_EQ(version.status, 0);
    // Here the error line names the folder itself, whereas a folder that exists without DATA.TXT
    // is reported with the path of that file.
    run_result missing = run_tool({d + "/nowhere"});
    EXPECT_EQ(missing.out,
              "Could not find DATA.TXT\n  " + d + "/nowhere: No such file or directory\n");
    EXPECT_EQ(missing.status, 254);
}

// Follows one successful run down to the bytes of an output, then runs again on the same folder,
// where the outputs now count as photos too.
TEST(EndToEnd, GeotagsEveryImageAndRefusesASecondRun) {
    auto dir = fresh_dir("photos");
    const std::string d = dir.string();
    const bytes b = camera_jpeg(EXIF_BYTE_ORDER_MOTOROLA, "NIKON D70", 5000);
    // The same photo with a JFIF segment put in: the first two bytes of b, its SOI marker, are
    // left out because soi already supplies them.
    const bytes a = concat({soi, jfif_segment(), bytes(b.begin() + 2, b.end())});
    // Written in the reverse of name order. The expected lines still give the first point, -5,7,
    // to a.JPG, so points are paired with names in sorted order.
    write_file(dir / "b.jpg", b);
    write_file(dir / "a.JPG", a);
    write_data(dir, "-5,7\n123456789,-987654321\n");
    // The trailing separator and a second argument are kept and ignored as they are.
    run_result r = run_tool({d + "/", "ignored"});
    EXPECT_EQ(r.out, "Found DATA.TXT\nData file contains 2 points.\nFound 2 JPEG files.\n"
                     "Processing " +
                         d + "//a.JPG:   -5, 7\n" + all_created_lines + "Processing " + d +
                         "//b.jpg:   123456789, -987654321\n" + all_created_lines);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(list_dir(dir),
              (std::vector<std::string>{"DATA.TXT", "a.JPG", "b.jpg", "out_a.JPG", "out_b.jpg"}));
    EXPECT_TRUE(read_file(dir / "a.JPG") == a);
    EXPECT_TRUE(read_file(dir / "b.jpg") == b);

    // The output keeps the JFIF segment and every byte from the tables on.
    const bytes out = read_file(dir / "out_a.JPG");
    jpeg_layout layout = walk_segments(out);
    // An assertion that ends the test, because the checks below index three segments: JFIF, the
    // Exif segment and the table.
    ASSERT_EQ(layout.segments.size(), 3u);
    EXPECT_EQ(layout.segments[0], jfif_segment());
    EXPECT_EQ(layout.segments[2], segment(0xDB, bytes(65, 2)));
    // Both photos end in the same scan data, so the tail of b serves as the reference for the
    // output of a.
    EXPECT_TRUE(bytes(out.begin() + static_cast<long>(layout.sos), out.end()) ==
                bytes(b.end() - static_cast<long>(scan_data(5000).size()), b.end()));
    // A segment is held with its two marker bytes and two length bytes; the Exif payload starts
    // after these four.
    exif_data_ptr doc = load(bytes(layout.segments[1].begin() + 4, layout.segments[1].end()));
    EXPECT_EQ(entry_data(doc.get(), EXIF_IFD_0, "Model"), text("NIKON D70"));
    // The latitude of the first point is -5, and its sign shows up as the reference S.
    EXPECT_EQ(entry_data(doc.get(), EXIF_IFD_GPS, "GPSLatitudeRef"), text("S"));

    // The outputs end in .JPG and .jpg like their sources, so four photos now face two points and
    // the run stops before the first image.
    run_result again = run_tool({d});
    EXPECT_EQ(again.out, "Found DATA.TXT\nData file contains 2 points.\nFound 4 JPEG files.\n"
                         "The number of JPEG files should match the number of location points.\n"
                         "  2 counted names are outputs of an earlier run: out_a.JPG, out_b.jpg "
                         "(remove them, or write outputs elsewhere with --output-dir)\n");
    EXPECT_EQ(again.status, 255);
}

// A skipped image still uses up its point: 3.jpg gets 3,3 although both entries before it fail.
// Status 253 tells that some images failed while the run went on.
TEST(EndToEnd, SkipsImagesThatCannotBeGeotaggedAndGoesOn) {
    auto dir = fresh_dir("mixed");
    const std::string d = dir.string();
    write_file(dir / "1.jpg", {'n', 'o', 't', ' ', 'a', ' ', 'j', 'p', 'e', 'g'});
    // The name has no dot and belongs to a folder, yet it is counted among the five and takes the
    // second point.
    std::filesystem::create_directory(dir / "2_jpg");
    write_file(dir / "3.jpg", camera_jpeg(EXIF_BYTE_ORDER_INTEL, "Cam", 100));
    // A JPEG without any Exif segment is no failure: 4.jpg is expected to get an output.
    const bytes no_exif = concat({soi, segment(0xDB, bytes(65, 2)), scan_data(100)});
    write_file(dir / "4.jpg", no_exif);
    // The table segment starts at offset 2 and takes 2 marker bytes, 2 length bytes and 65 data
    // bytes, so it would end at 71. Cut to 30 bytes, the file ends inside it, hence offset 2 in
    // the message.
    write_file(dir / "5.jpg", bytes(no_exif.begin(), no_exif.begin() + 30));
    write_data(dir, "1,1\n2,2\n3,3\n4,4\n5,5\n");
    run_result r = run_tool({d});
    EXPECT_EQ(r.out, header(5, 5) + "Processing " + d +
                         "/1.jpg:   1, 1\n"
                         "  Skipping " +
                         d +
                         "/1.jpg: not a JPEG file\n"
                         "Processing " +
                         d +
                         "/2_jpg:   2, 2\n"
                         "  Skipping " +
                         d +
                         "/2_jpg: is a folder\n"
                         "Processing " +
                         d + "/3.jpg:   3, 3\n" + all_created_lines + "Processing " + d +
                         "/4.jpg:   4, 4\n" + all_created_lines + "Processing " + d +
                         "/5.jpg:   5, 5\n"
                         "  Skipping " +
                         d +
                         "/5.jpg: malformed JPEG: the segment runs past the "
                         "end of the file at offset 2\n"
                         "3 of 5 images could not be geotagged.\n");
    EXPECT_EQ(r.status, 253);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(list_dir(dir), (std::vector<std::string>{"1.jpg", "2_jpg", "3.jpg", "4.jpg", "5.jpg",
                                                       "DATA.TXT", "out_3.jpg", "out_4.jpg"}));
}

// Reads the outputs with exiftool, so that a mistake shared by the tool and the other checks here
// cannot go unnoticed. The sources are Exif in each byte order and a photo without Exif.
TEST(EndToEnd, AnIndependentReaderSeesTheExactPositions) {
    if (!have_exiftool())
        GTEST_SKIP() << "exiftool is not installed";
    auto dir = fresh_dir("exiftool");
    write_file(dir / "a.jpg", camera_jpeg(EXIF_BYTE_ORDER_INTEL, "Canon EOS", 100));
    write_file(dir / "b.jpg", camera_jpeg(EXIF_BYTE_ORDER_MOTOROLA, "YDXJ 2", 100));
    write_file(dir / "c.jpg", concat({soi, segment(0xDB, bytes(65, 2)), scan_data(100)}));
    // Units are ten-millionths of a degree: 123456789 is read back as 12.3456789 and -5 as -5e-07.
    // The last line holds the extremes, latitude -90 and longitude 180.
    write_data(dir, "123456789,-987654321\n-5,7\n-900000000,1800000000\n");
    ASSERT_EQ(run_tool({dir.string()}).status, 0);
    // The single quotes keep the shell from expanding the $ names, which are for exiftool. With -n
    // it prints plain numbers, and -p gives one line per file.
    const std::string cmd = "exiftool -n -q -p '$GPSLatitude $GPSLongitude $GPSLatitudeRef "
                            "$GPSLongitudeRef $GPSAltitude $GPSAltitudeRef' " +
                            quoted((dir / "out_a.jpg").string()) + " " +
                            quoted((dir / "out_b.jpg").string()) + " " +
                            quoted((dir / "out_c.jpg").string());
    EXPECT_EQ(output_lines(cmd),
              (std::vector<std::string>{"12.3456789 -98.7654321 N W 20 0\n",
                                        "-5e-07 7e-07 S E 20 0\n", "-90 180 S E 20 0\n"}));
}

namespace {

// exiftool's reading of every tag, by group, apart from the file's own and GPS.
std::vector<std::string> tags_read_by_exiftool(const std::filesystem::path &path) {
    // -a keeps duplicate tags, -G1 puts the group in front of each line, which the filter below
    // relies on, and -e leaves out composite tags.
    const std::string cmd = "exiftool -a -G1 -s -e -n " + quoted(path.string());
    std::vector<std::string> lines;
    for (const std::string &line : output_lines(cmd)) {
        bool own = false;
        // These groups describe the file or the reading of it, or hold the added position, so they
        // may differ between a source and its output. rfind with position 0 matches only at the
        // start of a line.
        for (const char *group : {"[System]", "[File]", "[GPS]", "[Composite]", "[ExifTool]"})
            own = own || line.rfind(group, 0) == 0;
        if (!own)
            lines.push_back(line);
    }
    return lines;
}

} // namespace

TEST(EndToEnd, AnIndependentReaderSeesEverySourceTagUnchanged) {
    if (!have_exiftool())
        GTEST_SKIP() << "exiftool is not installed";
    auto dir = fresh_dir("all_tags");
    // Both byte orders are tried, since every multi-byte value and offset in the Exif data is
    // stored differently in each.
    for (ExifByteOrder order : {EXIF_BYTE_ORDER_INTEL, EXIF_BYTE_ORDER_MOTOROLA}) {
        SCOPED_TRACE(order);
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        const built exif =
            camera_payload({order, gps_ifd::none, thumb::jpeg, false, false, "Canon"});
        write_file(dir / "a.jpg", concat({soi, jfif_segment(), segment(0xE1, exif.payload),
                                          segment(0xDB, bytes(65, 2)), scan_data(100)}));
        write_data(dir, "123456789,-987654321\n");
        ASSERT_EQ(run_tool({dir.string()}).status, 0);
        // The source's list is first checked for a known maker note tag; otherwise two lists that
        // both lack it would compare equal and prove nothing.
        const std::vector<std::string> source = tags_read_by_exiftool(dir / "a.jpg");
        // The maker note is read through its offsets from the TIFF header.
        EXPECT_NE(std::find(source.begin(), source.end(),
                            "[Canon]         LensModel                       : LENS-50mm\n"),
                  source.end());
        EXPECT_EQ(tags_read_by_exiftool(dir / "out_a.jpg"), source);
    }
}

// Two points match two photos, so the count check that stops a second run does not apply here, and
// the clash of names has to be caught at the image itself.
TEST(EndToEnd, NoSourceIsReplacedByAnOutput) {
    auto dir = fresh_dir("replace");
    const std::string d = dir.string();
    const bytes a = camera_jpeg(EXIF_BYTE_ORDER_INTEL, "Cam", 100);
    const bytes out_a = camera_jpeg(EXIF_BYTE_ORDER_MOTOROLA, "Other", 200);
    write_file(dir / "a.jpg", a);
    write_file(dir / "out_a.jpg", out_a); // a photo of its own, named like an output
    // a.jpg uses up 1,2 although it is skipped; out_a.jpg gets 3,4 and is written as
    // out_out_a.jpg.
    write_data(dir, "1,2\n3,4\n");
    run_result r = run_tool({d});
    EXPECT_EQ(r.out, header(2, 2) + "Processing " + d + "/a.jpg:   1, 2\n  Skipping " + d +
                         "/a.jpg: its output would replace the image out_a.jpg\n"
                         "Processing " +
                         d + "/out_a.jpg:   3, 4\n" + all_created_lines +
                         "1 of 2 images could not be geotagged.\n");
    EXPECT_EQ(r.status, 253);
    EXPECT_TRUE(read_file(dir / "a.jpg") == a);
    EXPECT_TRUE(read_file(dir / "out_a.jpg") == out_a);
    EXPECT_EQ(list_dir(dir),
              (std::vector<std::string>{"DATA.TXT", "a.jpg", "out_a.jpg", "out_out_a.jpg"}));
}
