// Finding Leaflet: a folder without it refused with its reason, and its files readied to
// stand inside the page's elements.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "fixtures.h"
#include "map/leaflet.h"

// Each test fills a folder from fresh_dir with tiny files and hands its path to check_leaflet and
// read_leaflet, which return an empty string on success and the full message otherwise. The steps
// build on one another: files are added or removed between calls, and the next call must answer
// for the folder as it then is.
TEST(Leaflet, RefusesAFolderWithoutIt) {
    const auto dir = fresh_dir("leaflet_missing");
    const std::string expected = "The map page needs Leaflet, from the Debian package "
                                 "libjs-leaflet: cannot read " +
                                 dir.string() + "/leaflet.js: No such file or directory";
    EXPECT_EQ(check_leaflet(dir.string()), expected);
    leaflet_files files;
    EXPECT_EQ(read_leaflet(files, dir.string()), expected);
    // With the script there, the message moves on to the style sheet, so one missing file is named
    // at a time, the script first.
    write_text(dir / "leaflet.js", "var L;");
    EXPECT_EQ(check_leaflet(dir.string()), "The map page needs Leaflet, from the Debian package "
                                           "libjs-leaflet: cannot read " +
                                               dir.string() +
                                               "/leaflet.css: No such file or directory");
}

TEST(Leaflet, ReadiesItsFilesForInlining) {
    const auto dir = fresh_dir("leaflet_inline");
    write_text(dir / "leaflet.js", "plain");
    write_text(dir / "leaflet.min.js", "var a='<a></a>', b='</SCRIPT>', c='<!--';\n//# "
                                       "sourceMappingURL=leaflet.min.js.map\n");
    write_text(dir / "leaflet.css",
               ".x{content:'</style>'}\n/*# sourceMappingURL=leaflet.css.map */\n");
    ASSERT_EQ(check_leaflet(dir.string()), "");
    leaflet_files files;
    ASSERT_EQ(read_leaflet(files, dir.string()), "");
    // The minified script is chosen although leaflet.js is there too. A backslash after the "<" of
    // "</" and "<!--" keeps the HTML parser from acting on them, while a script string still reads
    // the same text.
    EXPECT_EQ(files.script,
              "var a='<a><\\/a>', b='<\\/SCRIPT>', c='<\\!--';\n// leaflet.min.js.map\n");
    EXPECT_EQ(files.style, ".x{content:'<\\/style>'}\n/* leaflet.css.map */\n");
    std::filesystem::remove(dir / "leaflet.min.js");
    ASSERT_EQ(read_leaflet(files, dir.string()), "");
    EXPECT_EQ(files.script, "plain");
}
