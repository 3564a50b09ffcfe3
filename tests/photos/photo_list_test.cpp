// Runs by time or with one position on photos named as exiftool users name them: files and
// several folders as operands, -r with the subfolder paths kept under -o, and a run that
// finds no photo.
#include <filesystem>

#include <gtest/gtest.h>

#include "fixtures.h"
#include "photos/photo_list.h"

namespace fs = std::filesystem;

namespace {

// The tests differ only in where the files lie and what they are called; the content is the same
// JPEG bytes for each of them.
bytes photo() { return camera_jpeg(EXIF_BYTE_ORDER_INTEL, "Cam", 1000); }

// Finds the text only as a whole line. The newline put before the output lets its first line match
// too, and the one after the text keeps a longer line with the same start from matching. An
// unfinished last line does not match.
bool has_line(const std::string &out, const std::string &line) {
    return ("\n" + out).find("\n" + line + "\n") != std::string::npos;
}

} // namespace

// Upper and lower case are alike, and "x_jpg.txt" counts as a JPEG although its extension is
// another. The bare name "cr2" is refused, and in "a.NEF.xmp" the raw ending does not count
// because it is not last.
TEST(PhotoList, KindsByTheNamesEnding) {
    const struct {
        const char *name;
        bool taken;
        // In the rows that are not taken this is only a filler and is not compared.
        photo_kind kind;
    } cases[] = {
        {"IMG_1.JPG", true, photo_kind::jpeg},  {"a.jpeg", true, photo_kind::jpeg},
        {"x_jpg.txt", true, photo_kind::jpeg},  {"DSC_1.NEF", true, photo_kind::raw},
        {"a.Cr3", true, photo_kind::raw},       {"a.dng", true, photo_kind::raw},
        {"a.RAF", true, photo_kind::raw},       {"a.rw2", true, photo_kind::raw},
        {"a.HIF", true, photo_kind::heif},      {"a.heic", true, photo_kind::heif},
        {"a.avif", true, photo_kind::heif},     {"a.xmp", false, photo_kind::jpeg},
        {"a.NEF.xmp", false, photo_kind::jpeg}, {"cr2", false, photo_kind::jpeg},
        {"a.png", false, photo_kind::jpeg},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        photo_kind kind = photo_kind::jpeg;
        EXPECT_EQ(photo_kind_of(c.name, kind), c.taken);
        if (c.taken) {
            EXPECT_EQ(kind, c.kind);
        }
    }
}

// One file that is no photo is skipped with a message and does not fail the run. The folder stands
// between two single files, so the order of the output shows whether operands are handled as given
// or sorted by kind.
TEST(PhotoList, FilesAndSeveralFoldersAreOperands) {
    auto a = fresh_dir("operands_a"), b = fresh_dir("operands_b");
    write_file(a / "1.jpg", photo());
    write_file(a / "2.jpg", photo());
    write_file(b / "3.jpg", photo());
    write_file(a / "notes.txt", text("no photo"));
    const run_result r = run_tool({"-l", "1,2", (a / "1.jpg").string(), (a / "notes.txt").string(),
                                   b.string(), (a / "2.jpg").string()});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(has_line(r.out, "  Skipping " + (a / "notes.txt").string() +
                                    ": not a JPEG, RAW or HEIF photo by its name"))
        << r.out;
    EXPECT_TRUE(has_line(r.out, "Found 3 JPEG files.")) << r.out;
    // In the order given.
    const std::size_t first = r.out.find("Processing " + (a / "1.jpg").string());
    const std::size_t second = r.out.find("Processing " + (b / "3.jpg").string());
    const std::size_t third = r.out.find("Processing " + (a / "2.jpg").string());
    // A missing text gives npos, the largest value. The two comparisons thus fail if the first or
    // second photo is missing, but would pass without the third, which needs its own check.
    EXPECT_LT(first, second);
    EXPECT_LT(second, third);
    EXPECT_NE(third, std::string::npos) << r.out;
    // Without -o an output goes into its own photo's folder, so the outputs are spread over both
    // folders.
    for (const fs::path &out : {a / "out_1.jpg", a / "out_2.jpg", b / "out_3.jpg"})
        EXPECT_TRUE(fs::exists(out)) << out;
    EXPECT_FALSE(fs::exists(a / "out_notes.txt"));
}

TEST(PhotoList, RecursionKeepsTheSubfolderPathUnderTheOutputFolder) {
    auto dir = fresh_dir("recursive");
    fs::create_directories(dir / "day1" / "morning");
    fs::create_directories(dir / ".hidden");
    write_file(dir / "top.jpg", photo());
    write_file(dir / "day1" / "a.jpg", photo());
    write_file(dir / "day1" / "morning" / "b.jpg", photo());
    write_file(dir / ".hidden" / "c.jpg", photo());
    // Following this link would find a.jpg and b.jpg a second time, and the next one leads back to
    // the top folder, so a walk that followed it would go round in circles.
    fs::create_directory_symlink(dir / "day1", dir / "link_to_day1");
    fs::create_directory_symlink(dir, dir / "day1" / "loop");
    // The last folder is not made here, so the run has to create it along with the subfolders.
    auto out = fresh_dir("recursive_out") / "geotagged";
    const run_result r = run_tool({"-l", "1,2", "-r", "-o", out.string(), dir.string()});
    EXPECT_EQ(r.status, 0) << r.out;
    // The three are top.jpg, a.jpg and b.jpg; a photo from the hidden folder or through a link
    // would raise the count.
    EXPECT_TRUE(has_line(r.out, "Found 3 JPEG files.")) << r.out;
    // Under -o the outputs keep their photos' names, without the "out_" they get beside the photo.
    EXPECT_TRUE(fs::exists(out / "top.jpg"));
    EXPECT_TRUE(fs::exists(out / "day1" / "a.jpg"));
    EXPECT_TRUE(fs::exists(out / "day1" / "morning" / "b.jpg"));
    EXPECT_FALSE(fs::exists(out / ".hidden"));
    EXPECT_FALSE(fs::exists(out / "link_to_day1"));
    EXPECT_FALSE(fs::exists(out / "day1" / "loop"));
    // Without -o each output lies beside its photo.
    const run_result beside = run_tool({"-l", "1,2", "-r", dir.string()});
    EXPECT_EQ(beside.status, 0) << beside.out;
    EXPECT_TRUE(fs::exists(dir / "day1" / "morning" / "out_b.jpg"));
}

// Comparing the whole output also shows that nothing else is printed. The hint about -r is
// expected only where a subfolder does hold a photo.
TEST(PhotoList, ARunThatFindsNoPhotoSaysSoAndFails) {
    auto dir = fresh_dir("no_photo");
    fs::create_directories(dir / "sub");
    write_file(dir / "sub" / "a.jpg", photo());
    const run_result r = run_tool({"-l", "1,2", dir.string()});
    EXPECT_EQ(r.out, "Found no photo (JPEG, RAW or HEIF): " + dir.string() +
                         " has photos in subfolders, which -r (--recursive) takes in.\n");
    EXPECT_EQ(r.status, 255);
    // With -r given and no photo at any depth, the hint would be of no use, so the plain message
    // is expected.
    auto empty = fresh_dir("no_photo_at_all");
    const run_result none = run_tool({"-l", "1,2", "-r", empty.string()});
    EXPECT_EQ(none.out, "Found no photo (JPEG, RAW or HEIF): nothing was written.\n");
    EXPECT_EQ(none.status, 255);
    // A DATA.TXT run takes one folder: -r is refused.
    const run_result data = run_tool({"-r", dir.string()});
    EXPECT_EQ(data.status, 255);
    EXPECT_NE(data.out.find("--recursive needs --track or --position"), std::string::npos);
}
