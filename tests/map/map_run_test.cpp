// The map page and the export through the built tool: the export against what exiftool
// reads from the outputs and at 180° E, the refusals before the run, the dry run's line, a
// signal, and a page without Leaflet.markercluster.
#include <cmath>
#include <csignal>
#include <filesystem>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <sys/wait.h>

#include "fixtures.h"
#include "jpeg_fixtures.h"
#include "map/leaflet.h"
#include "map/map_outputs.h"
#include "time/time_texts.h"

namespace fs = std::filesystem;

namespace {

// The markup in the name has to reach the GPX and GeoJSON files escaped. Since '<' sorts before
// the letters, this photo is the first of its folder and takes the first line of DATA.TXT.
const char hostile_name[] = "<img src=x onerror=alert(1)>.jpg";

// A camera's photo with the thumbnail in its EXIF data.
bytes photo_with_thumbnail(int index, const bytes &thumbnail) {
    // The modulo keeps the camera index inside the table, so an index past the last camera starts
    // again at the first one.
    return concat({soi, segment(0xE1, camera_exif(cameras[index % camera_count], index, thumbnail)),
                   scan_data(500)});
}

// The small batch: four photos by name, the third no JPEG (skipped, so a gap at 3).
fs::path write_small_batch(const std::string &name) {
    const fs::path dir = fresh_dir(name);
    write_file(dir / hostile_name, photo_with_thumbnail(0, fake_jpeg(3000)));
    write_file(dir / "a.jpg", photo_with_thumbnail(1, bytes{1, 2, 3, 4}));
    // These bytes lack the JPEG start marker, which makes the run skip the photo and end with
    // status 253 instead of 0.
    write_file(dir / "b.jpg", bytes{'n', 'o', 't', ' ', 'a', ' ', 'J', 'P', 'E', 'G'});
    write_file(dir / "c.jpg", camera_jpeg(EXIF_BYTE_ORDER_MOTOROLA, "YDXJ 2", 200));
    write_data(dir, "476205000,81234567\n-327439567,-81111112\n100000000,200000000\n"
                    "-1,1799999999\n");
    return dir;
}

// Text as the export's formats escape it, back to itself.
std::string unescaped(std::string s) {
    // The order of the pairs matters, and "&amp;" has to come last. The escaped form of a literal
    // "&lt;" is "&amp;lt;", which this order turns back into "&lt;"; with "&amp;" replaced first,
    // the next step would go on to make it "<".
    for (const auto &[from, to] : std::vector<std::pair<std::string, std::string>>{
             {"&lt;", "<"}, {"&gt;", ">"}, {"\\u003c", "<"}, {"\\u003e", ">"}, {"&amp;", "&"}})
        s = replace_all(s, from, to);
    return s;
}

// One point read back from an export. Integers let the tests compare it exactly with the values of
// DATA.TXT.
struct exported {
    std::string name;
    long long lat, lon; // ten-millionths of a degree
};

// Rounds instead of cutting off, because a decimal fraction times 1e7 can land just below the
// whole number in a double. "-0.0000001" gives -1 and "179.9999999" gives 1799999999. Text that
// does not begin with a number makes std::stod throw.
long long ten_millionths(const std::string &degrees) {
    return std::llround(std::stod(degrees) * 1e7);
}

// The points of a GPX or GeoJSON export, in file order.
std::vector<exported> read_export(const std::string &text, bool gpx) {
    // The lazy ".*?" joins a position to the nearest name behind it. A dot does not match a line
    // end in this grammar, so position and name have to stand on one line. The expression is a
    // named object because the iterators below keep a pointer to it.
    const std::regex re(
        gpx ? "lat=\"([-0-9.]+)\" lon=\"([-0-9.]+)\".*?<name>([^<]*)</name>"
            : "\"coordinates\":\\[([-0-9.]+),([-0-9.]+)\\].*?\"name\":\"([^\"]*)\"");
    std::vector<exported> points;
    for (auto m = std::sregex_iterator(text.begin(), text.end(), re); m != std::sregex_iterator();
         ++m) {
        // GeoJSON writes longitude before latitude and GPX is matched with latitude first, so the
        // two groups change places with the format.
        const std::string lat = (*m)[gpx ? 1 : 2], lon = (*m)[gpx ? 2 : 1];
        points.push_back({unescaped((*m)[3]), ten_millionths(lat), ten_millionths(lon)});
    }
    return points;
}

} // namespace

// Runs the tool once for each export name and compares three sources for each placed photo: the
// export, the path in the printed "Processing" line, and the position that exiftool finds in the
// written photo.
TEST(MapRun, ExportHoldsWhatExiftoolReadsFromTheOutputs) {
    if (!have_exiftool())
        GTEST_SKIP() << "exiftool is not installed";
    // The upper-case JSON ending shows that the format is chosen without regard to case. Only
    // ".gpx" is read back as GPX below, so batch.JSON has to hold GeoJSON.
    for (const char *file : {"batch.gpx", "batch.geojson", "batch.JSON"}) {
        SCOPED_TRACE(file);
        const fs::path dir = write_small_batch("export");
        const fs::path out = fresh_dir("export-out");
        const run_result r =
            run_tool({dir.string(), "-o", out.string(), "--export", (out / file).string()});
        EXPECT_EQ(r.status, 253) << r.out; // b.jpg is skipped
        const std::string text = read_text(out / file);
        const auto points = read_export(text, fs::path(file).extension() == ".gpx");
        // The photos that get a position, in the order of the run; b.jpg leaves no point behind.
        const std::vector<std::string> placed = {hostile_name, "a.jpg", "c.jpg"};
        // An assertion and not an expectation, since the loop below indexes points by the places
        // in this list.
        ASSERT_EQ(points.size(), placed.size()) << text;
        for (std::size_t i = 0; i < placed.size(); ++i) {
            SCOPED_TRACE(placed[i]);
            EXPECT_EQ(points[i].name, (dir / placed[i]).string());
            EXPECT_NE(r.out.find("Processing " + points[i].name + ":"), std::string::npos);
            // With -n exiftool prints plain signed numbers, and its Composite tags already join
            // the value with its N/S or E/W reference. The path has to be quoted for the shell,
            // because the hostile name holds spaces, parentheses and angle brackets.
            const auto read =
                output_lines("exiftool -n -a -p '$Composite:GPSLatitude $Composite:GPSLongitude' " +
                             quoted((out / placed[i]).string()));
            ASSERT_EQ(read.size(), 1u);
            // The output line has the form "latitude longitude", so the first space parts the two
            // numbers.
            const std::size_t space = read[0].find(' ');
            EXPECT_EQ(points[i].lat, ten_millionths(read[0].substr(0, space)));
            EXPECT_EQ(points[i].lon, ten_millionths(read[0].substr(space + 1)));
        }
        EXPECT_EQ(points[2].lat, -1);
        EXPECT_EQ(points[2].lon, 1799999999);
    }
}

// A photo placed at 180° E is exported at -180°, within GPX 1.1's longitudeType [-180, 180),
// in both formats; its neighbours just inside the range are exported as they are.
TEST(MapRun, AnExportAt180EastStaysWithinGpxLongitudes) {
    const fs::path dir = fresh_dir("export-180");
    for (const char *name : {"a.jpg", "b.jpg", "c.jpg"})
        write_file(dir / name, camera_jpeg(EXIF_BYTE_ORDER_INTEL, "Canon EOS", 100));
    // One line for each photo: exactly 180° E, the last step below it, and exactly 180° W. Only
    // the first has to change in the export.
    write_data(dir, "123456789,1800000000\n-1,1799999999\n0,-1800000000\n");
    for (const char *file : {"east.gpx", "east.geojson"}) {
        SCOPED_TRACE(file);
        const fs::path out = fresh_dir("export-180-out");
        const run_result r =
            run_tool({dir.string(), "-o", out.string(), "--export", (out / file).string()});
        ASSERT_EQ(r.status, 0) << r.out;
        const std::string text = read_text(out / file);
        // Takes the longitude as raw text up to the closing quote or the comma, unlike
        // read_export, which would turn it into a rounded number and hide how many decimals were
        // written.
        const std::regex lon(fs::path(file).extension() == ".gpx" ? " lon=\"([^\"]*)\""
                                                                  : "\"coordinates\":\\[([^,]*),");
        std::vector<std::string> longitudes;
        for (auto m = std::sregex_iterator(text.begin(), text.end(), lon);
             m != std::sregex_iterator(); ++m)
            longitudes.push_back((*m)[1]);
        // 1800000000 comes out as -180.0000000, while 1799999999 stays 179.9999999 and is not
        // rounded up to 180. Seven decimals are expected even where they are all zero.
        EXPECT_EQ(longitudes,
                  (std::vector<std::string>{"-180.0000000", "179.9999999", "-180.0000000"}))
            << text;
        // States the rule itself apart from the exact values: a plain decimal number without an
        // exponent, at least -180 and less than 180. The pattern is tested first, so std::stod
        // sees only text that is a number.
        for (const std::string &l : longitudes)
            EXPECT_TRUE(std::regex_match(l, std::regex("-?[0-9]+\\.[0-9]+")) &&
                        std::stod(l) >= -180 && std::stod(l) < 180)
                << l;
    }
}

// Each refusal has to end the run with status 255, print its one line and nothing else, and leave
// the folder as it was, with --dry-run as well as without it.
TEST(MapRun, RefusedBeforeTheRunWithOneLine) {
    const fs::path dir = write_small_batch("refused");
    // These two files stand in the way of an output. The tool has to refuse them instead of
    // writing over them.
    write_file(dir / "there.gpx", bytes{'x'});
    write_file(dir / "there.html", bytes{'x'});
    struct refusal {
        std::vector<std::string> args;
        std::string line;
    };
    const std::string d = dir.string();
    std::vector<refusal> cases = {
        {{"--export", d + "/x.kml"},
         "Cannot tell the export's format from its name " + d +
             "/x.kml: it must end in .gpx, .geojson or .json\n"},
        {{"--export", d + "/there.gpx"},
         "Could not write the export " + d + "/there.gpx: it exists already\n"},
        {{"--export", d + "/none/x.gpx"},
         "Could not write the export " + d +
             "/none/x.gpx: cannot look at its folder: No such "
             "file or directory\n"},
        {{"--export", d + "/m.json", "--map", d + "/m.json"},
         "--map and --export name the same file: " + d + "/m.json\n"},
    };
    // This case counts on Leaflet being installed, so it is added only then. The case with the
    // same name for --map and --export stands in the list above in any event: its refusal is
    // expected with or without Leaflet.
    if (check_leaflet().empty())
        cases.push_back({{"--map", d + "/there.html"},
                         "Could not write the map " + d + "/there.html: it exists already\n"});
    // Taken after the last file is made and before the first run, so that a photo, export or
    // temporary file left by any of the runs shows up as a difference.
    const auto before = files_of(dir);
    for (const refusal &c : cases) {
        SCOPED_TRACE(c.line);
        for (bool dry : {false, true}) {
            // A copy, because the same case runs twice and the folder and --dry-run are added to
            // its arguments each time.
            std::vector<std::string> args = c.args;
            args.push_back(d);
            if (dry)
                args.push_back("--dry-run");
            const run_result r = run_tool(args);
            EXPECT_EQ(r.status, 255);
            // The whole output is compared, so not even the "Found DATA.TXT" line may come before
            // the refusal.
            EXPECT_EQ(r.out, c.line);
            EXPECT_EQ(files_of(dir), before);
        }
    }
}

// A dry run writes no photos but still writes the map and the export asked for. Its closing line
// has to name just those files, in each of the four combinations.
TEST(MapRun, DryRunLineNamesTheFilesWritten) {
    const bool leaflet = check_leaflet().empty();
    struct line_case {
        bool map, exported;
        std::string said; // %M: the map's path, %E: the export's
    };
    const std::vector<line_case> cases = {
        {false, false, "Dry run: nothing was written.\n"},
        {false, true, "Dry run: no photo was written; wrote the export %E.\n"},
        {true, false, "Dry run: no photo was written; wrote the map %M.\n"},
        {true, true, "Dry run: no photo was written; wrote the map %M and the export %E.\n"},
    };
    for (const line_case &c : cases) {
        // Without Leaflet the two cases with a map are left out and the other two still run.
        if (c.map && !leaflet)
            continue;
        SCOPED_TRACE(c.said);
        const fs::path dir = write_small_batch("dry");
        // The map and the export go into a folder of their own, so that the count of files beside
        // the photos stays a check on the photos alone.
        const fs::path files = fresh_dir("dry-files");
        const std::string map = (files / "map.html").string(), exp = (files / "e.geojson").string();
        std::vector<std::string> args = {"-n", "-q", dir.string()};
        if (c.map)
            args.insert(args.end(), {"--map", map});
        if (c.exported)
            args.insert(args.end(), {"--export", exp});
        const run_result r = run_tool(args);
        // The status tells of the skipped b.jpg in a dry run too.
        EXPECT_EQ(r.status, 253);
        // Puts the real paths in place of the marks: "wrote the map %M." becomes "wrote the map",
        // the full path of map.html and the full stop.
        const std::string said = replace_all(replace_all(c.said, "%M", map), "%E", exp);
        // Asserted first because sizes are unsigned: with an output shorter than the expected
        // line, the subtraction below would wrap around and substr would throw.
        ASSERT_GE(r.out.size(), said.size());
        EXPECT_EQ(r.out.substr(r.out.size() - said.size()), said) << r.out;
        EXPECT_EQ(fs::exists(map), c.map);
        EXPECT_EQ(fs::exists(exp), c.exported);
        // The positions are worked out in a dry run as in a real one, so the export holds the
        // three photos that can be placed.
        if (c.exported) {
            EXPECT_EQ(read_export(read_text(exp), false).size(), 3u);
        }
        std::vector<std::string> left = list_dir(dir);
        EXPECT_EQ(left.size(), 5u); // the four photos and DATA.TXT: no output
    }
}

// Stops a run halfway with SIGINT and with SIGTERM, and expects that neither the export nor the
// map nor a temporary file for them stays behind.
TEST(MapRun, ASignalDuringTheRunLeavesNeitherFile) {
    const fs::path dir = fresh_dir("signal");
    const bytes photo = photo_with_thumbnail(0, fake_jpeg(2000));
    // The batch is made large against the five outputs awaited below, so that the signal finds the
    // run still at work.
    write_batch(dir, photo, 300);
    const fs::path files = fresh_dir("signal-files");
    std::vector<std::string> args = {"-j", "2", dir.string(), "--export",
                                     (files / "e.gpx").string()};
    if (check_leaflet().empty())
        args.insert(args.end(), {"--map", (files / "m.html").string()});
    // The files are written while the run goes on: with anonymous temporaries, and with
    // named ones where the file system makes no anonymous files (the shim refuses them).
    const std::vector<std::string> named = shim_env({"PELLMORO_SHIM_NO_TMPFILE=1"});
    // Each signal is tried with an empty environment, where files without a name can be used, and
    // with the shim that refuses them, so both ways of writing have to clean up.
    for (const auto &[sig, env] : {std::pair(SIGINT, std::vector<std::string>{}),
                                   std::pair(SIGTERM, std::vector<std::string>{}),
                                   std::pair(SIGINT, named), std::pair(SIGTERM, named)}) {
        SCOPED_TRACE(std::to_string(sig) + (env.empty() ? " anonymous" : " named"));
        // Clears the outputs of the round before. Left in place, they would satisfy the count of
        // five at once, and the signal would come before the new run had done anything.
        for (const auto &e : fs::directory_iterator(dir))
            if (e.path().filename().string().rfind("out_", 0) == 0)
                fs::remove(e.path());
        const int pid = start_tool(args, env);
        ASSERT_GT(pid, 0);
        // Waits for five finished outputs before it sends the signal, so the run is certainly past
        // its start. The result is the raw wait status, not an exit code.
        const int raw = signal_when(pid, sig, [&] { return outputs_in(dir) >= 5; });
        // Holds only when the process was ended by a signal. A run that finished first, or one
        // that caught the signal and exited normally, fails here.
        ASSERT_TRUE(WIFSIGNALED(raw)) << "the run ended before the signal";
        // The listing has to be empty, which rules out a leftover named temporary as well as a
        // finished file.
        EXPECT_EQ(list_dir(files), std::vector<std::string>{});
    }
}

// track_lines has to sort the points of one time-ordered list into one line for each segment,
// without changing their order in time.
TEST(MapRun, TrackLinesFollowEachSegmentInTimeOrder) {
    track t;
    // The last number of each point below is an index into these labels. No point has index 2, so
    // "empty" gives no line.
    t.segment_labels = {"walk.gpx", "Morning ride", "empty"};
    // Sorted by time, as finish_track leaves them; the segments interleave.
    t.points = {{1000, 10, 20, 0, 0},
                {2000, 30, 40, 0, 1},
                {3000, 11, 21, no_altitude, 0},
                {4000, 31, 41, 0, 1},
                {5000, 12, 22, 0, 0}};
    const std::vector<map_line> lines = track_lines(t);
    ASSERT_EQ(lines.size(), 2u); // a segment without points gives no line
    EXPECT_EQ(lines[0].label, "walk.gpx");
    EXPECT_EQ(lines[1].label, "Morning ride");
    // Segment 0 holds the points of 1000, 3000 and 5000, and segment 1 those of 2000 and 4000. The
    // point without an altitude stays on its line.
    const std::vector<std::vector<long long>> want = {{10, 20, 11, 21, 12, 22}, {30, 40, 31, 41}};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Flattened to latitude, longitude, latitude, longitude, so that plain numbers are
        // compared.
        std::vector<long long> got;
        for (const latlon &p : lines[i].points)
            got.insert(got.end(), {p.lat, p.lon});
        EXPECT_EQ(got, want[i]);
    }
}

// note_image sorts each result into the photos or the skipped ones. The results here cover a
// placed photo, another match text, a time from the photo's clock, an error and a photo left as it
// was.
TEST(MapRun, NotedImagesKeepTheirNumberAndReason) {
    map_contents c;
    geotag_result placed;
    placed.written = {476205000, -81234567};
    placed.altitude_mm = -12250;
    placed.time_ms = 1700000000123;
    placed.thumbnail = {0xFF, 0xD8, 0xFF, 0xD9};
    geotag_result skipped;
    skipped.error = "not a JPEG file";
    placed.matched = "DATA.TXT line 1";
    geotag_result matched = placed;
    matched.matched = "between two points";
    // No time of the run: the photo's own clock gives it, in the zone given where the photo
    // has no offset, and with the offset added.
    geotag_result clocked = placed;
    // With time_ms empty, the time has to come from the clock text. The three parts set below are
    // the date and time, the fraction of a second and the offset, which is empty here, so that the
    // zone passed in counts.
    clocked.time_ms.reset();
    clocked.clock_read = true;
    clocked.clock.original = {"2024:06:01 12:00:07", "25", ""};
    const time_zone plus_two{time_zone::kind::fixed, 7200, ""};
    // The index counts from 0 and the number shown from 1. The skipped image at index 1 uses up
    // number 2, so the second placed photo has number 3.
    note_image(c, 0, "d/a.jpg", placed, plus_two, 0);
    note_image(c, 1, "d/b.jpg", skipped, plus_two, 0);
    note_image(c, 2, "d/c.jpg", matched, plus_two, 0);
    note_image(c, 3, "d/d.jpg", clocked, plus_two, 1000);
    geotag_result left;
    // This result carries no error text. The flag alone has to send it to the skipped images, with
    // a reason that note_image supplies.
    left.left_held = true;
    note_image(c, 4, "d/e.jpg", left, plus_two, 0);
    ASSERT_EQ(c.photos.size(), 3u);
    ASSERT_EQ(c.skipped.size(), 2u);
    EXPECT_EQ(c.skipped[1].path, "d/e.jpg");
    EXPECT_EQ(c.skipped[1].reason, "left as it was: it already holds a position");
    // Asserted before the value is read, since reading an empty optional is undefined.
    ASSERT_TRUE(c.photos[2].time_ms.has_value());
    // 12:00:07 with the fraction 25 is 12:00:07.250; less the two hours of the zone it is
    // 10:00:07.250 UTC, and the offset of 1000 ms makes it 10:00:08.250.
    EXPECT_EQ(utc_text(*c.photos[2].time_ms), "2024-06-01 10:00:08.250 UTC");
    EXPECT_EQ(c.photos[0].number, 1);
    EXPECT_EQ(c.photos[1].number, 3);
    EXPECT_EQ(c.photos[0].matched, "DATA.TXT line 1");
    EXPECT_EQ(c.photos[1].matched, "between two points");
    // A western longitude and an altitude below zero have to keep their signs.
    EXPECT_EQ(c.photos[0].position.lon, -81234567);
    EXPECT_EQ(c.photos[0].altitude_mm, -12250);
    EXPECT_EQ(c.photos[0].time_ms, 1700000000123);
    EXPECT_EQ(c.photos[0].thumbnail, (std::vector<std::uint8_t>{0xFF, 0xD8, 0xFF, 0xD9}));
    EXPECT_EQ(c.skipped[0].path, "d/b.jpg");
    EXPECT_EQ(c.skipped[0].reason, "not a JPEG file");
}

// The map fails only after the photos are done. The test expects the photos to stay, one line that
// says so, and no part of the map.
TEST(MapRun, AFileThatCannotBeWrittenAfterTheRunGivesOneLine) {
    if (!check_leaflet().empty())
        GTEST_SKIP() << check_leaflet();
    // Files may grow to 64 KiB: the photos fit, the page with Leaflet inlined does not.
    const fs::path dir = write_small_batch("late");
    const fs::path out = fresh_dir("late-out");
    const std::string map = (out / "map.html").string();
    run_options limited;
    limited.file_size_limit = 64 * 1024;
    const run_result r = run_tool({dir.string(), "-o", out.string(), "--map", map}, limited);
    // The map that could not be written decides the status: 255, and not the 253 that the skipped
    // b.jpg alone would give.
    EXPECT_EQ(r.status, 255);
    const std::string line = "Could not write the map " + map +
                             ": cannot write it: File too large (the photos are geotagged all "
                             "the same)\n";
    ASSERT_GE(r.out.size(), line.size());
    EXPECT_EQ(r.out.substr(r.out.size() - line.size()), line) << r.out;
    // Neither a cut-off map.html nor a temporary file may stand beside the three photos.
    EXPECT_EQ(list_dir(out), (std::vector<std::string>{hostile_name, "a.jpg", "c.jpg"}));
}

// Where Leaflet.markercluster cannot be read, the page is written all the same, without it,
// and one line says why; the run's status is what the photos make it.
TEST(MapRun, APageWithoutMarkerClusterIsWrittenWithALine) {
    leaflet_files installed;
    if (std::string why = read_leaflet(installed); !why.empty())
        GTEST_SKIP() << why;
    // Where the installed plugin already cannot be used, the readable half of the comparison
    // cannot be made, so the test is skipped with the reason given.
    if (!installed.clusters_off.empty())
        GTEST_SKIP() << installed.clusters_off;
    // This has to be the very path that the tool opens: the shim compares whole strings, and the
    // message names the file. The minified script is preferred where it exists.
    std::string script = std::string(leaflet_folder) + "/leaflet.markercluster.min.js";
    if (!fs::exists(script))
        script = std::string(leaflet_folder) + "/leaflet.markercluster.js";
    const fs::path dir = write_small_batch("no-clusters");
    // The first round, with the plugin readable, is the control. It shows that the page does hold
    // the clusters and that the line is not printed then.
    for (const bool readable : {true, false}) {
        SCOPED_TRACE(readable);
        const fs::path out = fresh_dir("no-clusters-out");
        // The shim makes the open fail with EACCES. Unlike a file mode without read permission,
        // this also works when the tests run as root.
        run_options shim;
        if (!readable)
            shim.env = shim_env({"PELLMORO_SHIM_UNREADABLE=" + script});
        const std::string map = (out / "map.html").string();
        const run_result r = run_tool({dir.string(), "-o", out.string(), "--map", map}, shim);
        EXPECT_EQ(r.status, 253) << r.out; // b.jpg is skipped
        const std::string line = "The map page draws no clusters: cannot read " + script +
                                 ": Permission denied (libjs-leaflet.markercluster)\n";
        // The last line, once, and only where the page has no clusters.
        const std::size_t at = r.out.find("The map page draws no clusters");
        // The text from the first match to the end of the output has to equal the line, which
        // shows at once that it is the last line and that it stands there once.
        EXPECT_EQ(at == std::string::npos ? "" : r.out.substr(at), readable ? "" : line) << r.out;
        const std::string page = read_text(map);
        // Leaflet itself is inlined in both rounds. Only the script and the style of the plugin
        // depend on whether it could be read.
        EXPECT_NE(page.find(installed.script), std::string::npos);
        EXPECT_EQ(page.find(installed.cluster_script) != std::string::npos, readable);
        EXPECT_EQ(page.find(installed.cluster_style) != std::string::npos, readable);
    }
}

// The check of the export's folder before the run has to allow for an output folder that is still
// to be made, but only in a run that will make it.
TEST(MapRun, TheExportMayGoIntoTheOutputFolderThatTheRunMakes) {
    const fs::path dir = write_small_batch("into-out");
    // Only the parent exists. The folder "made" is left for the tool to create.
    const fs::path out = fresh_dir("into-out-parent") / "made";
    const std::string exported = (out / "e.gpx").string();
    // A dry run makes no folder, so it has nowhere to put the file.
    const run_result dry = run_tool({"-n", dir.string(), "-o", out.string(), "--export", exported});
    EXPECT_EQ(dry.status, 255);
    EXPECT_EQ(dry.out, "Could not write the export " + exported +
                           ": cannot look at its folder: No such file or directory\n");
    EXPECT_FALSE(fs::exists(out));
    // The same arguments without -n: now the folder is made, and the export lands in it with the
    // three placed photos.
    const run_result r = run_tool({dir.string(), "-o", out.string(), "--export", exported});
    EXPECT_EQ(r.status, 253) << r.out;
    EXPECT_EQ(read_export(read_text(exported), true).size(), 3u);
}
