// Runs of the built tool on folders made in the test whose lines say what to do: why
// DATA.TXT was not found, which line of it is wrong and how, positions that look like
// degrees, names that are not counted, an output that exists, and in place, the photo.
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "fixtures.h"

namespace fs = std::filesystem;

namespace {

const std::string mismatch =
    "The number of JPEG files should match the number of location points.\n";
const std::string comma_message =
    "Found DATA.TXT\nData file should contain lat/lon separated by commas on each line\n";

// A photo for each name, and DATA.TXT with the content.
std::function<void(const fs::path &)> photos(std::vector<std::string> names, std::string data) {
    // Names and data are captured by value, because the returned function is run later from the
    // case table, when the arguments of this call are gone.
    return [names, data](const fs::path &dir) {
        for (const std::string &name : names)
            write_file(dir / name, camera_jpeg(EXIF_BYTE_ORDER_INTEL, "Cam", 1000));
        write_data(dir, data);
    };
}

// Every entry below the folder, by relative path, with a file's bytes.
std::map<std::string, bytes> tree(const fs::path &dir) {
    std::map<std::string, bytes> all;
    // The case without a folder has removed it before this is called, and the directory iterator
    // throws on a missing path. Such a folder gives an empty map.
    if (!fs::exists(dir))
        return all;
    for (const auto &e : fs::recursive_directory_iterator(dir))
        all[fs::relative(e.path(), dir).string()] =
            e.is_regular_file() ? read_file(e.path()) : text("not a file");
    return all;
}

} // namespace

TEST(Messages, EachLineSaysWhatIsWrongAndWhere) {
    // DIR stands for the photo folder, OUT for an output folder of its own.
    struct message_case {
        const char *name;
        std::function<void(const fs::path &)> make;
        std::vector<std::string> options; // before the folder
        std::string out;
        int status;
        std::uint64_t file_size_limit = 0;
    };
    const std::string utf16_data = std::string("\xFF\xFE") + [] {
        std::string wide;
        // The zero is added as a char; the string literal "\0" would count as empty and add
        // nothing.
        for (char c : std::string("476205000,81234567\r\n"))
            wide += std::string(1, c) + '\0';
        return wide;
    }();
    // Positions count ten-millionths of a degree, so 10000 is 0.001 degrees: 47,8 draws the
    // near-origin line, while 10001,0 is just past the bound and draws none. One far position
    // among near ones also silences it. The longitude 1812153000 is 181.2153 degrees, beyond the
    // bound of 180.
    const message_case cases[] = {
        {"no folder",
         [](const fs::path &dir) { fs::remove_all(dir); },
         {},
         "Could not find DATA.TXT\n  DIR: No such file or directory\n",
         254},
        {"a data.txt",
         [](const fs::path &dir) {
             photos({"a.jpg"}, "476205000,81234567\n")(dir);
             fs::rename(dir / "DATA.TXT", dir / "data.txt");
         },
         {},
         "Could not find DATA.TXT\n  there is a data.txt: the name must be DATA.TXT, in upper "
         "case\n",
         254},
        {"a trailing blank line",
         photos({"a.jpg"}, "476205000,81234567\n\n"),
         {},
         comma_message + "  DATA.TXT line 2 is empty\n",
         255},
        {"a semicolon",
         photos({"a.jpg", "b.jpg"}, "476205000,81234567\n47.6205;8.1234\n"),
         {},
         comma_message + "  DATA.TXT line 2 has no comma: 47.6205;8.1234\n",
         255},
        {"a longitude out of range",
         photos({"a.jpg", "b.jpg"}, "476205000,81234567\n-338568000,1812153000\n"),
         {},
         "Found DATA.TXT\nDATA.TXT line 2 is not a position in ten-millionths of a degree: "
         "-338568000,1812153000 (latitude within \xC2\xB1"
         "900000000, longitude within \xC2\xB1"
         "1800000000)\n",
         255},
        {"saved as UTF-16",
         photos({"a.jpg"}, utf16_data),
         {},
         "Found DATA.TXT\nDATA.TXT line 1 is not a position in ten-millionths of a degree: "
         "??4?7?6?2?0?5?0?0?0?,?8?1?2?3?4?5?6?7???\n"
         "  DATA.TXT is UTF-16: save it as UTF-8 or ASCII\n",
         255},
        {"degrees, quiet",
         photos({"a.jpg"}, "47,8\n"),
         {"-q"},
         near_origin_line + "1 of 1 images geotagged.\n",
         0},
        {"within 0.001 degrees, a dry run",
         photos({"a.jpg"}, "-10000,10000\n"),
         {"-n"},
         header(1, 1) + "Processing DIR/a.jpg:   -10000, 10000\n" + all_created_lines +
             "Dry run: nothing was written.\n",
         0},
        {"just past 0.001 degrees",
         photos({"a.jpg"}, "10001,0\n"),
         {"-q"},
         "1 of 1 images geotagged.\n",
         0},
        {"one position far from 0,0",
         photos({"a.jpg", "b.jpg"}, "1,1\n476205000,81234567\n"),
         {"-q"},
         "2 of 2 images geotagged.\n",
         0},
        {"names that are not counted",
         photos({"a.jpg", "IMG_0005.Jpg", "b.jpe"}, "1,1\n2,2\n3,3\n"),
         {},
         "Found DATA.TXT\nData file contains 3 points.\nFound 1 JPEG files.\n" + near_origin_line +
             mismatch +
             "  2 names look like photos but are not counted (the name must contain jpg, jpeg, "
             "JPG or JPEG): IMG_0005.Jpg, b.jpe\n",
         255},
        {"an output that exists",
         photos({"a.jpg", "b.jpg"}, "1,1\n2,2\n"),
         {"-o", "OUT"},
         header(2, 2) + processing("DIR", "a.jpg", 1) + all_created_lines +
             "  Skipping DIR/a.jpg: its output OUT/a.jpg exists\n" + processing("DIR", "b.jpg", 2) +
             all_created_lines + "1 of 2 images could not be geotagged.\n",
         253},
        {"an output that exists, a dry run",
         photos({"a.jpg", "b.jpg"}, "1,1\n2,2\n"),
         {"-n", "-o", "OUT"},
         header(2, 2) + processing("DIR", "a.jpg", 1) + all_created_lines +
             "  Skipping DIR/a.jpg: its output OUT/a.jpg exists\n" + processing("DIR", "b.jpg", 2) +
             all_created_lines +
             "1 of 2 images could not be geotagged.\nDry run: nothing was written.\n",
         253},
        {"in place, a write that fails",
         [](const fs::path &dir) {
             // One name but two lines: b.jpg is added next, so the counts agree at 2 and 2 and the
             // run gets as far as the images.
             photos({"a.jpg"}, "1,1\n2,2\n")(dir);
             // Made with 3 << 20 where a.jpg has 1000, b.jpg outgrows the case's limit of 1 << 20
             // bytes, so its output fails after that of a.jpg went through.
             write_file(dir / "b.jpg", camera_jpeg(EXIF_BYTE_ORDER_INTEL, "Cam", 3 << 20));
         },
         {"--in-place"},
         header(2, 2) + processing("DIR", "a.jpg", 1) + all_created_lines +
             processing("DIR", "b.jpg", 2) + all_created_lines +
             "  Skipping DIR/b.jpg: cannot write beside the photo: File too large\n"
             "1 of 2 images could not be geotagged.\n",
         253,
         1 << 20},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto dir = fresh_dir("photos");
        auto out = fresh_dir("out");
        write_file(out / "a.jpg", text("taken"));
        c.make(dir);
        const std::string d = dir.string(), o = out.string();
        const auto before = tree(dir);
        std::vector<std::string> args;
        for (const std::string &option : c.options)
            args.push_back(option == "OUT" ? o : option);
        args.push_back(d);
        run_options limits;
        limits.file_size_limit = c.file_size_limit;
        run_result r = run_tool(args, limits);
        // DIR is replaced first, so the photo folder's own path is then searched for OUT as well;
        // it must not contain that word.
        EXPECT_EQ(r.out, replace_all(replace_all(c.out, "DIR", d), "OUT", o));
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, "");
        // Nothing written where the run stops before the images, nor by a dry run.
        if (c.status > 253 || (!c.options.empty() && c.options[0] == "-n")) {
            // A dry run is known by "-n" as its first option, so a new dry case must put it there
            // or this check is passed over. Status 253 alone is not enough: such a run goes on
            // past the failed image and may have written others.
            EXPECT_TRUE(tree(dir) == before);
        }
        EXPECT_EQ(read_file(out / "a.jpg"), text("taken"));
    }
}

// Two runs cover two kinds of line. The first has one point for seven counted names, so it stops
// at the counts and prints the hints; the second takes its position from -l and reaches the
// "Processing" lines.
TEST(Messages, ControlCharactersOfNamesShowAsOneQuestionMarkEach) {
    // A name cannot forge a line or drive the terminal: each control character, C1 and the
    // line and paragraph separators of UTF-8 among them, shows as one "?"; other UTF-8 as it is.
    const struct {
        // The "?" stands for a character, not a byte: C2 9B and E2 80 A8 each become one, and of
        // the escape sequence only the 1B goes while "[31m" stays. The C1 name is written as two
        // literals because a hex escape takes every hex digit behind it and would swallow the
        // "31".
        std::string name, shown;
    } names[] = {
        {"IMG_0002\nProcessing fake.jpg", "IMG_0002?Processing fake.jpg"},
        {"red\x1b[31m.jpg", "red?[31m.jpg"},
        {"c1\xc2\x9b"
         "31m.jpg",
         "c1?31m.jpg"},
        {"line\xe2\x80\xa8sep.jpg", "line?sep.jpg"},
        {"caf\xc3\xa9.jpg", "caf\xc3\xa9.jpg"},
        {"del\x7f.jpg", "del?.jpg"},
    };
    auto dir = fresh_dir("control_names");
    std::vector<std::string> all;
    for (const auto &n : names) {
        write_file(dir / n.name, camera_jpeg(EXIF_BYTE_ORDER_INTEL, "Cam", 1000));
        all.push_back(n.name);
    }
    // The count hints show the names the same way.
    write_data(dir, "1,2\n");
    // It contains jpg but does not end in it, so it is counted and then named by a hint. It is
    // removed before the second run, which would count it too.
    write_file(dir / "hint\x1b[31mjpg.txt", camera_jpeg(EXIF_BYTE_ORDER_INTEL, "Cam", 1000));
    const run_result counted = run_tool({dir.string()});
    EXPECT_NE(counted.status, 0);
    fs::remove(dir / "hint\x1b[31mjpg.txt");
    const run_result by_position =
        run_tool({"-l", "1,2", "-o", (dir / "out").string(), dir.string()});
    ASSERT_EQ(by_position.status, 0) << by_position.out;
    // The colon closes the name, so bytes left over behind the shown form fail the search as well.
    for (const auto &n : names)
        EXPECT_NE(by_position.out.find("Processing " + dir.string() + "/" + n.shown + ":"),
                  std::string::npos)
            << n.shown << "\n"
            << by_position.out;
    // The line break belongs to the last search: "Processing fake.jpg" is rightly in the output
    // behind a "?", and only at the start of a line would it be a forged one.
    for (const std::string &out : {by_position.out, counted.out}) {
        EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
        EXPECT_EQ(out.find("\xc2\x9b"), std::string::npos) << out;
        EXPECT_EQ(out.find("\xe2\x80\xa8"), std::string::npos) << out;
        EXPECT_EQ(out.find("\nProcessing fake.jpg"), std::string::npos) << out;
    }
    EXPECT_NE(counted.out.find("does not end in .jpg or .jpeg: hint?[31mjpg.txt"),
              std::string::npos)
        << counted.out;
}
