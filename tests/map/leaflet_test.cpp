// Finding Leaflet: a folder without it refused with its reason, and its files readied to
// stand inside the page's elements; Leaflet.markercluster beside it, or a line without it.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "fixtures.h"
#include "map/leaflet.h"

// The tests write small files into a folder and compare what read_leaflet puts into a
// leaflet_files with exact text. Leaflet's own script and style sheet are required: without
// either, the returned string carries the message. The cluster files are optional: without one of
// them the call still succeeds, and the reason goes into clusters_off instead. Several tests
// change the folder between calls, so their steps must keep their order.
TEST(Leaflet, RefusesAFolderWithoutIt) {
    const auto dir = fresh_dir("leaflet_missing");
    const std::string expected = "The map page needs Leaflet, from the Debian package "
                                 "libjs-leaflet: cannot read " +
                                 dir.string() + "/leaflet.js: No such file or directory";
    EXPECT_EQ(check_leaflet(dir.string()), expected);
    leaflet_files files;
    EXPECT_EQ(read_leaflet(files, dir.string()), expected);
    // Only the style sheet is missing now, and the message must name it instead of the script.
    write_text(dir / "leaflet.js", "var L;");
    EXPECT_EQ(check_leaflet(dir.string()), "The map page needs Leaflet, from the Debian package "
                                           "libjs-leaflet: cannot read " +
                                               dir.string() +
                                               "/leaflet.css: No such file or directory");
}

TEST(Leaflet, ReadiesItsFilesForInlining) {
    const auto dir = fresh_dir("leaflet_inline");
    write_text(dir / "leaflet.js", "plain");
    // Holds each sequence that matters inside a script element: closing tags in small and capital
    // letters, and the opening of an HTML comment. The last line is a source map reference.
    write_text(dir / "leaflet.min.js", "var a='<a></a>', b='</SCRIPT>', c='<!--';\n//# "
                                       "sourceMappingURL=leaflet.min.js.map\n");
    write_text(dir / "leaflet.css",
               ".x{content:'</style>'}\n/*# sourceMappingURL=leaflet.css.map */\n");
    ASSERT_EQ(check_leaflet(dir.string()), "");
    leaflet_files files;
    ASSERT_EQ(read_leaflet(files, dir.string()), "");
    // The reference is reduced to an ordinary comment with the file's name, so a browser finds no
    // map to ask for.
    EXPECT_EQ(files.script,
              "var a='<a><\\/a>', b='<\\/SCRIPT>', c='<\\!--';\n// leaflet.min.js.map\n");
    EXPECT_EQ(files.style, ".x{content:'<\\/style>'}\n/* leaflet.css.map */\n");
    // Without the minified file the plain one is read, and its text replaces what the earlier call
    // left in files.
    std::filesystem::remove(dir / "leaflet.min.js");
    ASSERT_EQ(read_leaflet(files, dir.string()), "");
    EXPECT_EQ(files.script, "plain");
}

// Leaflet.markercluster beside Leaflet: its minified script where there is one, its two style
// sheets one after the other, each readied as Leaflet's files are.
TEST(Leaflet, ReadsMarkerClusterBesideIt) {
    const auto dir = fresh_dir("leaflet_clusters");
    write_text(dir / "leaflet.js", "var L;");
    write_text(dir / "leaflet.css", ".leaflet{}");
    write_text(dir / "leaflet.markercluster.js", "plain");
    write_text(dir / "leaflet.markercluster.min.js",
               "var s='</script>';\n//# sourceMappingURL=leaflet.markercluster.min.js.map\n");
    // This sheet ends without a newline, which shows below that one is put between the two sheets.
    write_text(dir / "MarkerCluster.css", ".a{}\n/*# sourceMappingURL=MarkerCluster.css.map */");
    write_text(dir / "MarkerCluster.Default.css", ".b{content:'<!--'}");
    leaflet_files files;
    ASSERT_EQ(read_leaflet(files, dir.string()), "");
    EXPECT_EQ(files.cluster_script, "var s='<\\/script>';\n// leaflet.markercluster.min.js.map\n");
    // The default sheet follows the basic one, so that its rules win where both set the same
    // property. Each was readied before joining: the first lost its map reference, the second had
    // its "<!--" broken up.
    EXPECT_EQ(files.cluster_style, ".a{}\n/* MarkerCluster.css.map */\n.b{content:'<\\!--'}");
    EXPECT_EQ(files.clusters_off, "");
    std::filesystem::remove(dir / "leaflet.markercluster.min.js");
    ASSERT_EQ(read_leaflet(files, dir.string()), "");
    EXPECT_EQ(files.cluster_script, "plain");
}

// Without any one of its three files, the page is made all the same, without clusters, and
// a line names the file that is missing and the package.
TEST(Leaflet, WithoutMarkerClusterThePageDrawsNoClusters) {
    // The plain script stands for the script in the message, as no minified one is written in this
    // test.
    const char *const cluster_files[] = {"leaflet.markercluster.js", "MarkerCluster.css",
                                         "MarkerCluster.Default.css"};
    for (const char *missing : cluster_files) {
        SCOPED_TRACE(missing);
        // The folder is taken anew for each round, because a file left from the round before could
        // be the one that should now be missing.
        const auto dir = fresh_dir("leaflet_no_clusters");
        write_text(dir / "leaflet.js", "var L;");
        write_text(dir / "leaflet.css", ".leaflet{}");
        // The names are compared as pointers, which works because missing is itself taken from
        // this array.
        for (const char *name : cluster_files)
            if (name != missing)
                write_text(dir / name, "/* there */");
        leaflet_files files;
        // Filled beforehand to show that read_leaflet empties both when clusters are off, even
        // though two of the three files can be read. Old text left here would put half of the
        // plugin into the page.
        files.cluster_script = files.cluster_style = "from before";
        ASSERT_EQ(read_leaflet(files, dir.string()), "");
        EXPECT_EQ(files.script, "var L;");
        EXPECT_EQ(files.cluster_script, "");
        EXPECT_EQ(files.cluster_style, "");
        // The reason names the exact path, while the returned string stays empty, so a caller that
        // looks only at that string does not learn that clusters are off.
        EXPECT_EQ(files.clusters_off, "The map page draws no clusters: cannot read " +
                                          (dir / missing).string() +
                                          ": No such file or directory "
                                          "(libjs-leaflet.markercluster)");
    }
}
