// Runs of the tool on RAW and HEIF photos (and JPEGs with --sidecars): their positions go
// into XMP sidecars, equal to a JPEG's of the same time; the photos stay as they were.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures.h"
#include "raw_fixtures.h"

namespace fs = std::filesystem;

namespace {

// Photos of 2024-06-01 10:00:00.25 +02:00 (08:00:00.250 UTC) without a position.
raw_meta untagged() {
    raw_meta m;
    m.position = false;
    return m;
}

// A walk of two points around that time, with altitudes.
std::string walk() {
    return "<gpx version=\"1.1\" xmlns=\"http://www.topografix.com/GPX/1/1\"><trk><trkseg>\n"
           "<trkpt lat=\"47.1234567\" lon=\"8.7654321\"><ele>400</ele>"
           "<time>2024-06-01T07:59:50Z</time></trkpt>\n"
           "<trkpt lat=\"47.1334567\" lon=\"8.7754321\"><ele>420</ele>"
           "<time>2024-06-01T08:00:10Z</time></trkpt>\n"
           "</trkseg></trk></gpx>\n";
}

// exiftool's reading of the tags of a file, "NAME=VALUE" each, numbers as such; "" for none.
std::string tags(const std::string &names, const fs::path &p) {
    std::string all;
    for (const std::string &line :
         output_lines("exiftool -q -n -s -s -s -f " + names + " " + quoted(p.string())))
        all += (all.empty() ? "" : " ") + line.substr(0, line.find('\n'));
    return all;
}

bool has_line(const std::string &out, const std::string &line) {
    return ("\n" + out).find("\n" + line + "\n") != std::string::npos;
}

} // namespace

TEST(SidecarRun, RawPhotosGetTheJpegsPositionInTheirSidecarsAndStayAsTheyWere) {
    if (!have_exiftool())
        GTEST_SKIP() << "exiftool is not installed";
    auto dir = fresh_dir("raw_run");
    const raw_meta m = untagged();
    const std::vector<std::pair<std::string, bytes>> photos = {
        {"a.NEF", tiff_raw_file(m, 42, 3 << 20)},
        {"b.ORF", tiff_raw_file(m, 0x4F52, 4096)},
        {"c.CR3", cr3_file(canon_boxes(m), 4096)},
        {"d.RAF", raf_file(jpeg_with_exif(m), 4096)},
        {"e.jpg", jpeg_with_exif(m)},
    };
    for (const auto &[name, content] : photos)
        write_file(dir / name, content);
    const auto track = fresh_dir("raw_run_track") / "walk.gpx";
    write_text(track, walk());
    const run_result r = run_tool({"-t", track.string(), dir.string()});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(has_line(r.out, "Found 5 photos (1 JPEG, 4 RAW or HEIF).")) << r.out;
    EXPECT_TRUE(has_line(r.out, "  Writing the sidecar " + (dir / "a.NEF.xmp").string())) << r.out;
    const std::string jpeg = tags("-GPSLatitude -GPSLongitude -GPSAltitude", dir / "out_e.jpg");
    ASSERT_NE(jpeg.find("47.12"), std::string::npos) << jpeg;
    for (const auto &[name, content] : photos) {
        SCOPED_TRACE(name);
        EXPECT_EQ(read_file(dir / name), content); // only read
        if (name == "e.jpg")
            continue;
        EXPECT_EQ(
            tags("-XMP:GPSLatitude -XMP:GPSLongitude -XMP:GPSAltitude", dir / (name + ".xmp")),
            jpeg);
        EXPECT_EQ(tags("-XMP:GPSDateTime", dir / (name + ".xmp")), "2024:06:01 08:00:00.250Z");
    }
}

TEST(SidecarRun, AHeldSidecarStaysUnlessReplacedAndANewFixLeavesNoneOfTheOld) {
    if (!have_exiftool())
        GTEST_SKIP() << "exiftool is not installed";
    auto dir = fresh_dir("raw_rerun");
    write_file(dir / "a.DNG", tiff_raw_file(untagged(), 42, 4096));
    const auto track = fresh_dir("raw_rerun_track") / "walk.gpx";
    write_text(track, walk());
    ASSERT_EQ(run_tool({"-q", "-t", track.string(), dir.string()}).status, 0);
    const fs::path sidecar = dir / "a.DNG.xmp";
    const bytes first = read_file(sidecar);
    // Without --replace: left as it was.
    const run_result again = run_tool({"-l", "1,2", dir.string()});
    EXPECT_EQ(again.status, 0);
    EXPECT_NE(again.out.find("as it was: it already holds a position"), std::string::npos);
    EXPECT_EQ(read_file(sidecar), first);
    // With it: the new position, and no altitude or time of the old fix.
    ASSERT_EQ(run_tool({"-l", "-33.8568,151.2153", "--replace", dir.string()}).status, 0);
    EXPECT_EQ(tags("-XMP:GPSLatitude -XMP:GPSLongitude -XMP:GPSAltitude -XMP:GPSDateTime", sidecar),
              "-33.8568 151.2153 - -");
}

TEST(SidecarRun, SidecarNamesOutputFolderDryRunAndJpegSidecars) {
    if (!have_exiftool())
        GTEST_SKIP() << "exiftool is not installed";
    auto dir = fresh_dir("raw_names");
    const bytes raw = tiff_raw_file(untagged(), 42, 4096);
    write_file(dir / "X.ARW", raw);
    write_file(dir / "X.DNG", raw);
    const bytes jpeg = jpeg_with_exif(untagged());
    write_file(dir / "Y.jpg", jpeg);
    // NAME.xmp: the second photo of one name would share the first's sidecar.
    const run_result base = run_tool({"-l", "1,2", "--sidecar-name", "base", dir.string()});
    EXPECT_EQ(base.status, 253) << base.out;
    EXPECT_TRUE(has_line(base.out, "  Skipping " + (dir / "X.DNG").string() + ": its sidecar " +
                                       (dir / "X.xmp").string() + " is that of " +
                                       (dir / "X.ARW").string() +
                                       " already: --sidecar-name ext gives each photo its own"))
        << base.out;
    EXPECT_TRUE(fs::exists(dir / "X.xmp"));
    EXPECT_FALSE(fs::exists(dir / "X.ARW.xmp"));
    fs::remove(dir / "X.xmp");
    fs::remove(dir / "out_Y.jpg");
    // A dry run says what it would write, and writes nothing.
    const run_result dry = run_tool({"-n", "-l", "1,2", dir.string()});
    EXPECT_EQ(dry.status, 0) << dry.out;
    EXPECT_TRUE(has_line(dry.out, "  Would write the sidecar " + (dir / "X.ARW.xmp").string()))
        << dry.out;
    EXPECT_EQ(list_dir(dir), (std::vector<std::string>{"X.ARW", "X.DNG", "Y.jpg"}));
    // -o: the sidecars go there; --sidecars: the JPEG gets one too and stays as it was.
    const auto out = fresh_dir("raw_names_out") / "out";
    const run_result o = run_tool({"-l", "1,2", "--sidecars", "-o", out.string(), dir.string()});
    EXPECT_EQ(o.status, 0) << o.out;
    EXPECT_EQ(list_dir(out), (std::vector<std::string>{"X.ARW.xmp", "X.DNG.xmp", "Y.jpg.xmp"}));
    EXPECT_EQ(list_dir(dir), (std::vector<std::string>{"X.ARW", "X.DNG", "Y.jpg"}));
    EXPECT_EQ(read_file(dir / "Y.jpg"), jpeg);
    EXPECT_EQ(tags("-XMP:GPSLatitude -XMP:GPSLongitude", out / "Y.jpg.xmp"), "1 2");
}
