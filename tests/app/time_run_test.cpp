// Runs of the built tool that geotag photos by their times on GPS tracks, or with one fixed
// position: the lines, the status, the files, and the entries as exiftool reads them back.
#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include "fixtures.h"
#include "time/iso8601.h"
#include "track/match.h"
#include "track/match_text.h"
#include "track/summary.h"
#include "track/track.h"

namespace {

// A camera's JPEG whose Exif IFD holds the clock texts given (none where empty), and a
// position where held is set.
bytes timed_jpeg(const std::string &date_time, const std::string &sub_sec,
                 const std::string &offset, bool held = false) {
    // One byte order serves both the document and the rationals that degrees() encodes below. The
    // entry data goes in as raw bytes, so a second order here would make the held position read
    // back as other numbers.
    const ExifByteOrder order = EXIF_BYTE_ORDER_INTEL;
    document_ptr doc = new_document(order, text("Cam"));
    // The table points at the caller's strings and copies none of them, which is fine because it
    // does not outlive the call. An empty string leaves its entry out altogether, and so the tests
    // get a photo without a zone, without fractions of a second or without any clock.
    const std::pair<int, const std::string *> texts[] = {
        {EXIF_TAG_DATE_TIME_ORIGINAL, &date_time},
        {EXIF_TAG_SUB_SEC_TIME_ORIGINAL, &sub_sec},
        {EXIF_TAG_OFFSET_TIME_ORIGINAL, &offset},
    };
    // An EXIF ASCII entry counts its closing NUL, hence size() + 1: "2024:06:01 12:00:07" has 19
    // characters and is entered with a count of 20.
    for (const auto &[t, value] : texts)
        if (!value->empty())
            add_entry(doc.get(), EXIF_IFD_EXIF, t, EXIF_FORMAT_ASCII, value->size() + 1,
                      text(*value));
    // The four GPS entries go in together, as a latitude or longitude without its reference has no
    // hemisphere. The values 10 and 20 are in units of 1e-7 degrees: the tool names this position
    // as 0.0000010, 0.0000020 when it replaces it.
    if (held) {
        add_entry(doc.get(), EXIF_IFD_GPS, EXIF_TAG_GPS_LATITUDE_REF, EXIF_FORMAT_ASCII, 2,
                  text("N"));
        add_entry(doc.get(), EXIF_IFD_GPS, EXIF_TAG_GPS_LATITUDE, EXIF_FORMAT_RATIONAL, 3,
                  degrees(order, 10));
        add_entry(doc.get(), EXIF_IFD_GPS, EXIF_TAG_GPS_LONGITUDE_REF, EXIF_FORMAT_ASCII, 2,
                  text("E"));
        add_entry(doc.get(), EXIF_IFD_GPS, EXIF_TAG_GPS_LONGITUDE, EXIF_FORMAT_RATIONAL, 3,
                  degrees(order, 20));
    }
    return concat(
        {soi, segment(0xE1, save(doc.get())), segment(0xDB, bytes(65, 2)), scan_data(200)});
}

// a: 12:00:07.250 at +02:00, so 10:00:07.250 UTC, between the track's two points; b:
// 10:00:20 in the zone of the run, 10 s after the last point; c: no time at all.
void write_photos(const std::filesystem::path &dir) {
    // The zone in a's own EXIF data fixes its time whatever --timezone says, while b moves with
    // that option. The matching tests rely on this: with -z Europe/Berlin it is b that falls off
    // the track. As c has no time, each run by time on these three photos skips at least one.
    write_file(dir / "a.jpg", timed_jpeg("2024:06:01 12:00:07", "25", "+02:00"));
    write_file(dir / "b.jpg", timed_jpeg("2024:06:01 10:00:20", "", ""));
    write_file(dir / "c.jpg", camera_jpeg(EXIF_BYTE_ORDER_INTEL, "Cam", 200));
}

// The same two points in each format: 10:00:05 at 47, 8 (400 m) and 10:00:10 at 47.0001,
// 8.0002 (410 m).
struct track_format {
    const char *name, *file, *content;
};
// Other tests pick their track by index (0 is GPX, 1 NMEA, 2 KML), so the order must stay. The
// three texts agree only after conversion: 12:00:05+02:00 is 10:00:05 UTC, NMEA's 4700.006 is 47
// degrees and 0.006 minutes, so 47 + 0.006 / 60 = 47.0001, and gx:coord puts the longitude before
// the latitude.
const track_format formats[] = {
    {"GPX 1.1 with a prefix", "walk.gpx",
     "<?xml version=\"1.0\"?>\n<g:gpx version=\"1.1\" "
     "xmlns:g=\"http://www.topografix.com/GPX/1/1\"><g:trk><g:trkseg>\n"
     "<g:trkpt lat=\"47.0\" lon=\"8.0\"><g:ele>400</g:ele>"
     "<g:time>2024-06-01T12:00:05+02:00</g:time></g:trkpt>\n"
     "<g:trkpt lat=\"47.0001\" lon=\"8.0002\"><g:ele>410</g:ele>"
     "<g:time>2024-06-01T10:00:10.000Z</g:time></g:trkpt>\n"
     "</g:trkseg></g:trk></g:gpx>\n"},
    {"NMEA", "walk.nmea",
     "$GPRMC,100005.00,A,4700.000000,N,00800.000000,E,0.0,0.0,010624,,,A\r\n"
     "$GPGGA,100005.00,4700.000000,N,00800.000000,E,1,08,1.0,400.0,M,0.0,M,,\r\n"
     "$GNRMC,100010.00,A,4700.006000,N,00800.012000,E,0.0,0.0,010624,,,A\r\n"
     "$GNGGA,100010.00,4700.006000,N,00800.012000,E,1,08,1.0,410.0,M,0.0,M,,\r\n"},
    {"KML", "walk.kml",
     "<kml xmlns=\"http://www.opengis.net/kml/2.2\" xmlns:gx=\"http://www.google.com/kml/ext/2.2\">"
     "<Document><Placemark><gx:Track>\n<when>2024-06-01T10:00:05Z</when>"
     "<when>2024-06-01T10:00:10Z</when>\n<gx:coord>8.0 47.0 400</gx:coord>"
     "<gx:coord>8.0002 47.0001 410</gx:coord>\n</gx:Track></Placemark></Document></kml>\n"},
};

// What exiftool reads of an image's GPS entries: "-" for each that is missing.
struct gps_read {
    // Only the three texts can carry the "-" of a missing entry. A missing latitude or longitude
    // does not parse as a number, so read_gps reports it as a failure and the zeros here remain.
    double lat = 0, lon = 0;
    std::string altitude, date, time;
};
gps_read read_gps(const std::filesystem::path &path) {
    // With -f exiftool prints "-" for a missing tag and does not drop it, so the line keeps its
    // five fields and they cannot shift into each other's place. With -n the values come as plain
    // signed numbers, which sscanf can read.
    const auto lines =
        output_lines("exiftool -n -a -f -q -p '$GPSLatitude $GPSLongitude $GPSAltitude "
                     "$GPSDateStamp $GPSTimeStamp' " +
                     quoted(path.string()));
    gps_read g;
    // The widths of 63 in the format below leave room for the closing NUL in these 64-byte
    // buffers; change both together. They start empty so that a line that stops parsing early
    // still gives defined strings.
    char alt[64] = "", date[64] = "", time[64] = "";
    // The size is tested first, so lines[0] is read here only when there is exactly one line.
    // ADD_FAILURE records the failure and goes on, where an ASSERT would not compile in a function
    // that returns a value; the caller then compares what was read so far.
    if (lines.size() != 1 || std::sscanf(lines[0].c_str(), "%lf %lf %63s %63s %63s", &g.lat, &g.lon,
                                         alt, date, time) != 5)
        ADD_FAILURE() << "exiftool read " << path << " as " << (lines.empty() ? "" : lines[0]);
    g.altitude = alt;
    g.date = date;
    g.time = time;
    return g;
}

// Compares the position as numbers, within one unit of 1e-7 degrees, but altitude, date and time
// as text. The expected strings must therefore be spelled as exiftool prints them: "10:00:07.25"
// and not "10:00:07.250", "410" and not "410.0", and "-" where the entry must be absent.
void expect_gps(const std::filesystem::path &path, double lat, double lon,
                const std::string &altitude, const std::string &date, const std::string &time) {
    SCOPED_TRACE(path.string());
    const gps_read g = read_gps(path);
    EXPECT_NEAR(g.lat, lat, 1e-7);
    EXPECT_NEAR(g.lon, lon, 1e-7);
    EXPECT_EQ(g.altitude, altitude);
    EXPECT_EQ(g.date, date);
    EXPECT_EQ(g.time, time);
}

// a and b as the two points give them.
void expect_matched(const std::filesystem::path &a, const std::filesystem::path &b) {
    // Photo a lies 2.25 s into the 5 s between the points, a share of 0.45: latitude 47 + 0.45 *
    // 0.0001 = 47.000045, longitude 8 + 0.45 * 0.0002 = 8.00009, altitude 400 + 0.45 * 10 = 404.5
    // m.
    expect_gps(a, 47.000045, 8.00009, "404.5", "2024:06:01", "10:00:07.25");
    // Photo b takes place and altitude unchanged from the last point, but its time stamp is its
    // own 10:00:20, not the 10:00:10 of that point.
    expect_gps(b, 47.0001, 8.0002, "410", "2024:06:01", "10:00:20");
}

// A fix from a track has a time, so a run by time creates the date and time stamps on top of the
// entries that a position without a time gets.
const std::string eight_created = all_created_lines + "  Creating GPSDateStamp entry\n"
                                                      "  Creating GPSTimeStamp entry\n";

// The lines of a run on the three photos with one track, up to the closing count; with -v
// the GPS entries created too.
std::string run_lines(const std::string &d, const std::string &track_path, int points,
                      bool verbose = false) {
    // An empty string unless verbose, so one expression below serves both kinds of run.
    const std::string created = verbose ? eight_created : "";
    // Positions are printed in units of 1e-7 degrees: 47.000045 becomes 470000450 and 8.00009
    // becomes 80000900. The skipped photo gets a "Skipping" line and no "Processing" line. The
    // zone reads +00:00 whether the run was given UTC or +00:00. Callers add the closing count
    // themselves, since a dry run prints one more line after it.
    return "Read track " + track_path + ": " + std::to_string(points) +
           " points\nFound 3 JPEG files.\n"
           "Processing " +
           d + "/a.jpg:   470000450, 80000900\n" +
           "  2024-06-01 10:00:07.250 UTC, interpolated between points 5 s apart\n" + created +
           "Processing " + d + "/b.jpg:   470001000, 80002000\n" +
           "  2024-06-01 10:00:20.000 UTC, nearest point, 10 s before\n" + created + "  Skipping " +
           d +
           "/c.jpg: its EXIF data holds no date and time\n"
           "1 photo took its zone from its EXIF data.\n"
           "1 photo has no zone in its EXIF data: taken as +00:00 (--timezone)\n"
           "Matched 2 photos by time: 0 exact, 1 interpolated, 1 nearest point, up to 10 s away.\n"
           "Skipped 1 photo by time: 1 with no date and time.\n";
}

} // namespace

// Runs the same photos against each format and expects the same lines and positions, so a parser
// that differs in a unit, an axis or a zone shows up against the others.
TEST(TimeRun, EachTrackFormatPlacesThePhotosByTheirTimes) {
    if (!have_exiftool())
        GTEST_SKIP() << "exiftool is not installed";
    for (const track_format &f : formats) {
        SCOPED_TRACE(f.name);
        auto dir = fresh_dir("formats");
        write_photos(dir);
        // The track goes beside the photo folder, not into it, so that the listing at the end
        // holds nothing but photos and outputs.
        const auto track_path = dir.parent_path() / f.file;
        write_text(track_path, f.content);
        // The machine's zone is not the camera's: --timezone places b.
        run_options env;
        // Tokyo is nine hours ahead of UTC. If the tool took b's clock in the machine's zone, it
        // would be 01:00:20 UTC, hours before the track, and b would be skipped instead of placed.
        env.env = {"TZ=Asia/Tokyo"};
        const run_result r = run_tool({"-t", track_path.string(), "-z", "UTC", dir.string()}, env);
        EXPECT_EQ(r.out, run_lines(dir.string(), track_path.string(), 2) +
                             "2 of 3 photos geotagged, 0 left as it was, 1 skipped.\n");
        // A skipped photo, here c, makes the status 253 even though the other two were written.
        // The tests below see 0 when nothing is skipped and 255 when the run ends before its first
        // photo.
        EXPECT_EQ(r.status, 253);
        expect_matched(dir / "out_a.jpg", dir / "out_b.jpg");
        // The full listing also proves that c got no output and that no temporary file stayed
        // behind.
        EXPECT_EQ(list_dir(dir),
                  (std::vector<std::string>{"a.jpg", "b.jpg", "c.jpg", "out_a.jpg", "out_b.jpg"}));
    }
}

// Each mode starts from freshly written photos and must place them alike; the modes differ in
// where the outputs go and which lines are printed.
TEST(TimeRun, EveryOutputModeWorksByTime) {
    if (!have_exiftool())
        GTEST_SKIP() << "exiftool is not installed";
    auto base = fresh_dir("modes");
    const auto track_path = base / "walk.gpx";
    write_text(track_path, formats[0].content);
    const auto folder = base / "photos";
    const std::string d = folder.string();
    // Shared by the modes that print the normal lines. The verbose case builds its own, and the
    // quiet case spells out the few lines that remain.
    const std::string lines = run_lines(d, track_path.string(), 2);
    const std::string failed = "2 of 3 photos geotagged, 0 left as it was, 1 skipped.\n";
    struct mode_case {
        const char *name;
        std::vector<std::string> options;
        std::string out;
        // An empty path is the mark of the dry run: the loop then compares the folder with its
        // earlier state and looks for no outputs.
        std::filesystem::path a, b; // where the outputs are; empty: none written
    };
    // The order counts: the first case fills the reference bytes and "one job" is compared with
    // them. The quiet case keeps the skip line and the counts, but drops the lines on zones,
    // because -z chose the zone.
    const mode_case cases[] = {
        {"beside", {}, lines + failed, folder / "out_a.jpg", folder / "out_b.jpg"},
        {"one job", {"-j", "1"}, lines + failed, folder / "out_a.jpg", folder / "out_b.jpg"},
        {"verbose",
         {"-v"},
         run_lines(d, track_path.string(), 2, true) + failed,
         folder / "out_a.jpg",
         folder / "out_b.jpg"},
        {"output folder",
         {"-o", (base / "out").string()},
         lines + failed,
         base / "out/a.jpg",
         base / "out/b.jpg"},
        {"in place", {"--in-place", "-P"}, lines + failed, folder / "a.jpg", folder / "b.jpg"},
        {"dry run", {"-n"}, lines + failed + "Dry run: nothing was written.\n", {}, {}},
        {"quiet",
         {"-q"},
         "  Skipping " + d +
             "/c.jpg: its EXIF data holds no date and time\n"
             "Matched 2 photos by time: 0 exact, 1 interpolated, 1 nearest point, up to 10 s "
             "away.\n"
             "Skipped 1 photo by time: 1 with no date and time.\n2 of 3 photos geotagged, 0 left "
             "as it was, 1 skipped.\n",
         folder / "out_a.jpg",
         folder / "out_b.jpg"},
    };
    std::map<std::string, bytes> first;
    for (const mode_case &c : cases) {
        SCOPED_TRACE(c.name);
        // Outputs of the case before would change this one, since a tool that finds them leaves
        // images out or skips photos. Both the photo folder and the output folder go, and the
        // output folder is not made again here.
        std::filesystem::remove_all(folder);
        std::filesystem::remove_all(base / "out");
        std::filesystem::create_directories(folder);
        write_photos(folder);
        const auto before = files_of(folder);
        // These come before the case's own options, so "one job" passes -j twice and needs the
        // later value to count.
        std::vector<std::string> args = {"-t", track_path.string(), "-z", "+00:00", "-j", "4"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(d);
        const run_result r = run_tool(args);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.status, 253);
        // The dry run must leave the names and the bytes of the folder as they were. The continue
        // is needed because the checks below would read outputs from empty paths.
        if (c.a.empty()) {
            EXPECT_EQ(files_of(folder), before);
            continue;
        }
        expect_matched(c.a, c.b);
        // Four jobs and one write the same bytes.
        if (first.empty()) {
            // Taken from the first case, which runs with four jobs. Keeping the bytes in memory
            // matters, as the next case deletes the files.
            first = {{"a", read_file(c.a)}, {"b", read_file(c.b)}};
        } else if (std::string(c.name) == "one job") {
            EXPECT_TRUE(read_file(c.a) == first["a"] && read_file(c.b) == first["b"]);
        }
    }
}

// Uses one photo without a position and one that holds one. The second is left alone unless
// --replace is given, and being left is not being skipped: the status stays 0.
TEST(TimeRun, OnePositionForEveryPhotoAndHeldPositionsLeftUnlessReplaced) {
    if (!have_exiftool())
        GTEST_SKIP() << "exiftool is not installed";
    auto dir = fresh_dir("position");
    const std::string d = dir.string();
    struct position_case {
        const char *name;
        std::vector<std::string> options;
        std::string out;
        std::string altitude; // of a.jpg, as exiftool reads it; "-": none
        bool held_replaced;   // h.jpg geotagged over its position
    };
    // The fixed position in units of 1e-7 degrees: -33.5 gives -335000000 and 151.2 gives
    // 1512000000. These numbers have no decimal point, unlike the position named in the
    // "Replacing" line.
    const std::string a_lines = "Processing " + d + "/a.jpg:   -335000000, 1512000000\n";
    const std::string leaving = "  Leaving " + d +
                                "/h.jpg as it was: it already holds a position (--replace "
                                "writes over it)\n";
    // The altitude may come as the third part of the position or from --altitude, and the cases
    // cover both as well as neither. A case that runs quietly must have -q as its last option,
    // because the loop looks only there to decide whether the "Found" line is expected.
    const position_case cases[] = {
        {"no altitude",
         {"--position", "-33.5,151.2"},
         a_lines + leaving + "1 of 2 photos geotagged, 1 left as it was, 0 skipped.\n",
         "-",
         false},
        {"its altitude, replacing",
         {"-l", "-33.5,151.2,-12.25", "--replace"},
         a_lines + "Processing " + d + "/h.jpg:   -335000000, 1512000000\n" +
             "  Replacing the position 0.0000010, 0.0000020 it held\n" +
             "2 of 2 photos geotagged, 0 left as it was, 0 skipped.\n",
         "-12.25",
         true},
        {"--altitude",
         {"-a", "7", "-l", "-33.5,151.2", "-q"},
         leaving + "1 of 2 photos geotagged, 1 left as it was, 0 skipped.\n",
         "7",
         false},
    };
    for (const position_case &c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        write_file(dir / "a.jpg", timed_jpeg("2024:06:01 12:00:07", "", ""));
        // All clock texts are empty, so h.jpg holds a position and no time. The bytes are kept for
        // the comparison at the end of the loop.
        const bytes held = timed_jpeg("", "", "", true);
        write_file(dir / "h.jpg", held);
        std::vector<std::string> args = c.options;
        args.push_back(d);
        const run_result r = run_tool(args);
        const std::string found = c.options.back() == "-q" ? "" : "Found 2 JPEG files.\n";
        EXPECT_EQ(r.out, found + c.out);
        EXPECT_EQ(r.status, 0);
        // A fixed position knows no time of a fix: no GPSDateStamp, no GPSTimeStamp.
        expect_gps(dir / "out_a.jpg", -33.5, 151.2, c.altitude, "-", "-");
        // An output for h.jpg exists only where it was geotagged: a photo left as it was is not
        // copied either.
        EXPECT_EQ(std::filesystem::exists(dir / "out_h.jpg"), c.held_replaced);
        // Even with --replace the source keeps its old position, because without --in-place the
        // new one goes into out_h.jpg.
        EXPECT_EQ(read_file(dir / "h.jpg"), held);
    }
}

// An image out_NAME is taken for an output only if NAME lies beside it. Here out_a.jpg is left out
// because of a.jpg, while out_z.jpg has no z.jpg and is geotagged like any photo. The rule holds
// although -o sends the new outputs elsewhere.
TEST(TimeRun, OutputsOfAnEarlierRunAreLeftOut) {
    auto dir = fresh_dir("earlier");
    write_file(dir / "a.jpg", timed_jpeg("2024:06:01 10:00:05", "", "+00:00"));
    write_file(dir / "out_a.jpg", timed_jpeg("2024:06:01 10:00:05", "", "+00:00"));
    write_file(dir / "out_z.jpg", timed_jpeg("2024:06:01 10:00:05", "", "+00:00"));
    const auto track_path = dir.parent_path() / "walk.kml";
    write_text(track_path, formats[2].content);
    // No -z is needed: the photos state +00:00 themselves, so the machine's zone has no part in
    // the result.
    const run_result r = run_tool({"-n", "-o", (dir.parent_path() / "out").string(), "-t",
                                   track_path.string(), dir.string()});
    const std::string d = dir.string();
    // "Found" counts all three images before one is left out, and the later counts speak of two.
    // With no photo placed by a nearest point, the "Matched" line ends without the "up to ...
    // away" part.
    EXPECT_EQ(r.out, "Read track " + track_path.string() +
                         ": 2 points\nFound 3 JPEG files.\n"
                         "Left out 1 image named out_NAME beside an image NAME: output of an "
                         "earlier run.\n"
                         "Processing " +
                         d + "/a.jpg:   470000000, 80000000\n" +
                         "  2024-06-01 10:00:05.000 UTC, exact point\n" + "Processing " + d +
                         "/out_z.jpg:   470000000, 80000000\n" +
                         "  2024-06-01 10:00:05.000 UTC, exact point\n" +
                         "2 photos took their zone from their EXIF data.\n"
                         "Matched 2 photos by time: 2 exact, 0 interpolated, 0 nearest point.\n"
                         "2 of 2 photos geotagged, 0 left as it was, 0 skipped.\n"
                         "Dry run: nothing was written.\n");
    EXPECT_EQ(r.status, 0);
}

TEST(TimeRun, BadValuesAndBadTracksEndTheRunBeforeAnythingIsWritten) {
    auto dir = fresh_dir("bad");
    write_photos(dir);
    // With rows for all three photos the folder could be geotagged without a track, so it is the
    // bad value that must stop the run and not a lack of positions.
    write_data(dir, "1,2\n3,4\n5,6\n");
    const auto good = dir.parent_path() / "good.kml";
    write_text(good, formats[2].content);
    const auto text_file = dir.parent_path() / "notes.txt";
    write_text(text_file, "just some words\n");
    const auto broken = dir.parent_path() / "broken.gpx";
    write_text(broken, "<gpx>\n<trk>\n</gpx>\n");
    struct bad_case {
        std::vector<std::string> args;
        // Only a prefix is compared. Some messages go on with the bad value or with the reason the
        // file could not be read, and those parts are not pinned here.
        std::string first_line; // the run's first line
    };
    // The values fail in different ways: 91 is past the latitude limit of 90, "12.5" has no
    // longitude, and 2.5 is no whole number of satellites. The case with two tracks puts the
    // unreadable one before a good one, so a single bad track is enough to end the run.
    const bad_case cases[] = {
        {{"--timezone", "+25:00"}, "Not a time zone"},
        {{"-z", "CEST"}, "Not a time zone"},
        {{"--time-offset", "1h"}, "Not a time offset"},
        {{"--max-gap", "-5"}, "Not a time in seconds"},
        {{"--max-extrapolation", "1m"}, "Not a time in seconds"},
        {{"--max-dop", "x"}, "Not a dilution of precision"},
        {{"--min-satellites", "2.5"}, "Not a number of satellites"},
        {{"--position", "91,0"}, "Not a position LAT,LON[,ALT]"},
        {{"-l", "12.5"}, "Not a position LAT,LON[,ALT]"},
        {{"-l", "1,2", "-t", good.string()},
         "--position and --track cannot be used together: nothing was written."},
        {{"-t", text_file.string(), "-t", good.string()},
         "Could not read track " + text_file.string() +
             ": not a GPX, TCX, KML, NMEA, IGC, CSV, FIT or JSON file"},
        {{"-t", (dir / "missing.gpx").string()},
         "Could not read track " + dir.string() + "/missing.gpx: "},
        {{"-t", broken.string()}, "Could not read track " + broken.string() + ": line 3: "},
        {{"-t", "/dev/null"}, "Could not read track /dev/null: not a regular file"},
    };
    const auto before = files_of(dir);
    for (const bad_case &c : cases) {
        // Reads the first two arguments of the case, so a new case needs at least two.
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        std::vector<std::string> args = c.args;
        args.push_back(dir.string());
        const run_result r = run_tool(args);
        EXPECT_EQ(r.out.substr(0, c.first_line.size()), c.first_line);
        // Exactly one newline means the run printed its message and stopped there, with no line
        // about photos or counts after it.
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
        EXPECT_EQ(r.status, 255);
        // Names and contents are compared after each case, so one that wrote anything would be
        // caught by itself and not by a later one.
        EXPECT_EQ(files_of(dir), before);
    }
}

TEST(TimeRun, PhotosHoursOffTheTrackGetTheShiftThatPlacesThem) {
    auto dir = fresh_dir("shift");
    // The camera's clock in UTC+3 with no offset in its EXIF data, the machine in UTC.
    for (const char *name : {"1.jpg", "2.jpg", "3.jpg"})
        write_file(dir / name, timed_jpeg("2024:06:01 13:00:07", "", ""));
    const auto track_path = dir.parent_path() / "walk.nmea";
    write_text(track_path, formats[1].content);
    run_options env;
    // The expected text names the machine's zone as UTC, so the test must set it and not depend on
    // where it runs.
    env.env = {"TZ=UTC"};
    const run_result r = run_tool({"-q", "-t", track_path.string(), dir.string()}, env);
    // The nearest point is the last one: 13:00:07 less 10:00:10 is 2:59:57, far beyond the limit
    // of 1800 s that holds when no option sets another.
    const std::string skip = ": no track point within 1800 s of 2024-06-01 13:00:07.000 UTC; "
                             "the nearest is 2:59:57 before\n";
    std::string expected;
    // The loop builds one skip line for each photo in the order of their names, which is the order
    // the tool must print them in.
    for (const char *name : {"1.jpg", "2.jpg", "3.jpg"})
        expected += "  Skipping " + dir.string() + "/" + name + skip;
    // Under -q too: the machine's zone is what nobody chose.
    EXPECT_EQ(r.out, expected +
                         "3 photos have no zone in their EXIF data: taken as UTC (the machine's "
                         "zone); --timezone sets another\n"
                         "Matched 0 photos by time: 0 exact, 0 interpolated, 0 nearest point.\n"
                         "Skipped 3 photos by time: 3 with no track point within 1800 s.\n"
                         "The photos' times lie 3:00:00 after the track: with --timezone +03:00 "
                         "all 3 would lie within it.\n"
                         "0 of 3 photos geotagged, 0 left as it was, 3 skipped.\n");
    // A run that places nothing has the same status as one that skips a single photo.
    EXPECT_EQ(r.status, 253);
    // The shift it gives places them.
    const run_result again =
        run_tool({"-q", "-z", "+03:00", "-t", track_path.string(), dir.string()}, env);
    // With 3 hours taken off, the photos lie at 10:00:07, between the points at 10:00:05 and
    // 10:00:10. Any shift from 2:59:57 to 3:00:02 would do that, and the one offered is the one
    // that can be a zone. As -z now chooses the zone, the quiet run says nothing about it.
    EXPECT_EQ(again.out, "Matched 3 photos by time: 0 exact, 3 interpolated, 0 nearest point.\n"
                         "3 of 3 photos geotagged, 0 left as it was, 0 skipped.\n");
    EXPECT_EQ(again.status, 0);
}

TEST(TimeRun, ThePhotosSkippedAfterTheirMatchAreNotCountedAsMatched) {
    auto dir = fresh_dir("rerun_counts");
    for (const char *name : {"1.jpg", "2.jpg", "3.jpg"})
        write_file(dir / name, timed_jpeg("2024:06:01 13:00:07", "", ""));
    // Track and outputs have folders of their own, so neither run finds anything in the photo
    // folder but the three photos.
    const auto track_path = fresh_dir("rerun_counts_track") / "walk.nmea";
    write_text(track_path, formats[1].content);
    run_options env;
    env.env = {"TZ=UTC"};
    // Both runs take this same list, and the expected text uses args[6], the output folder. An
    // argument added before it moves that index.
    const std::vector<std::string> args = {"-q",
                                           "-z",
                                           "+03:00",
                                           "-t",
                                           track_path.string(),
                                           "-o",
                                           (fresh_dir("rerun_counts_out") / "out").string(),
                                           dir.string()};
    // The first run must succeed, since the second only has something to refuse if all three
    // outputs exist.
    ASSERT_EQ(run_tool(args, env).status, 0);
    // Into the same folder again: every output exists, so no position is written.
    const run_result again = run_tool(args, env);
    // The times still match the track, yet the matched count is 0: a photo whose output already
    // exists moves from there to the line of those skipped after their match. Otherwise the counts
    // would claim three positions that were not written.
    EXPECT_NE(again.out.find("Matched 0 photos by time: 0 exact, 0 interpolated, 0 nearest point.\n"
                             "Skipped 3 photos after their match: their lines say why.\n"
                             "0 of 3 photos geotagged, 0 left as it was, 3 skipped.\n"
                             "All 3 skipped photos have an output in " +
                             args[6] +
                             " already: choose another -o folder or remove the old "
                             "outputs.\n"),
              std::string::npos)
        << again.out;
    EXPECT_NE(again.status, 0);
}

TEST(TimeRun, TheXmpPositionFollowsAndLosesTheOldFixsAltitudeWhereNoneIsWritten) {
    if (!have_exiftool())
        GTEST_SKIP() << "exiftool is not installed";
    auto dir = fresh_dir("xmp");
    // The document made here is a temporary that lives until the end of the whole statement, so
    // the pointer handed to save() stays valid during the call. The photo's EXIF part gets no
    // position, while its XMP packet holds 1 N, 2 E at 99 m.
    const bytes photo =
        concat({soi, segment(0xE1, save(new_document(EXIF_BYTE_ORDER_MOTOROLA, text("Cam")).get())),
                xmp_packet_segment(" exif:GPSLatitude=\"1,0.0N\" exif:GPSLongitude=\"2,0.0E\" "
                                   "exif:GPSAltitude=\"99/1\"",
                                   "", 64),
                scan_data(100)});
    struct xmp_case {
        const char *position;
        std::string lines; // exiftool's reading of the output's XMP and EXIF
    };
    // The five fields are XMP latitude, longitude and altitude, then EXIF altitude and date. In
    // the first case the 99 m must be gone, or the photo would pair the new place with the height
    // of the old one. In the second, 5 stands in both. The date is "-" as a fixed position has no
    // time.
    const xmp_case cases[] = {
        {"-33.5,151.2", "-33.5 151.2 - - -\n"},
        {"-33.5,151.2,5", "-33.5 151.2 5 5 -\n"},
    };
    for (const xmp_case &c : cases) {
        SCOPED_TRACE(c.position);
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        write_file(dir / "a.jpg", photo);
        ASSERT_EQ(run_tool({"-q", "-l", c.position, dir.string()}).status, 0);
        EXPECT_EQ(output_lines("exiftool -n -f -q -p '$XMP:GPSLatitude $XMP:GPSLongitude "
                               "$XMP:GPSAltitude $EXIF:GPSAltitude $EXIF:GPSDateStamp' " +
                               quoted((dir / "out_a.jpg").string())),
                  std::vector<std::string>{c.lines});
    }
}

TEST(TimeRun, TheMatchingOptionsReachEveryPhoto) {
    auto dir = fresh_dir("matching");
    // One set of photos serves all cases because -n writes nothing.
    write_photos(dir);
    const auto track_path = dir.parent_path() / "walk.gpx";
    write_text(track_path, formats[0].content);
    const std::string d = dir.string();
    struct option_case {
        std::vector<std::string> options;
        std::string line; // a line the dry run prints
    };
    // Limits include their own value: b is 10 s past the last point, so 10 places it and 9.999
    // does not. Without interpolation a takes the first point, 2.25 s away, over the second, 2.75
    // s away. With --max-gap 4 the points 5 s apart are too far from each other to interpolate,
    // and a again takes the nearest. In Berlin's summer time b is 08:00:20 UTC, 1:59:45 before the
    // first point.
    const option_case cases[] = {
        {{"--max-gap", "9.999"},
         "  Skipping " + d +
             "/b.jpg: no track point within 9.999 s of 2024-06-01 10:00:20.000 UTC; the nearest "
             "is 10 s before"},
        {{"--max-gap", "10"}, "  2024-06-01 10:00:20.000 UTC, nearest point, 10 s before"},
        {{"--time-offset", "-10"}, "  2024-06-01 10:00:10.000 UTC, exact point"},
        {{"--time-offset", "-0:00:02.250"},
         "  2024-06-01 10:00:05.000 UTC, exact point"}, // a, at the first point
        {{"--no-interpolation"}, "  2024-06-01 10:00:07.250 UTC, nearest point, 2.25 s before"},
        {{"--max-extrapolation", "9.5"},
         "  Skipping " + d +
             "/b.jpg: no track point within 9.5 s of 2024-06-01 10:00:20.000 UTC; the nearest "
             "is 10 s before"},
        {{"--max-gap", "4", "--max-extrapolation", "10"},
         "  2024-06-01 10:00:07.250 UTC, nearest point, 2.25 s before"},
        {{"-z", "Europe/Berlin"}, // summer time in June: +02:00
         "  Skipping " + d +
             "/b.jpg: no track point within 1800 s of 2024-06-01 08:00:20.000 UTC; the nearest "
             "is 1:59:45 after"},
        {{"-z", "-01:00"},
         "  Skipping " + d +
             "/b.jpg: no track point within 1800 s of 2024-06-01 11:00:20.000 UTC; the nearest "
             "is 1:00:10 before"},
    };
    for (const option_case &c : cases) {
        SCOPED_TRACE(c.options[0] + " " + c.options.back());
        // The zone cases pass a second -z after this one, and their expected lines hold only if
        // the later one wins.
        std::vector<std::string> args = {"-n", "-z", "UTC", "-t", track_path.string()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(d);
        const run_result r = run_tool(args);
        // The newlines on both sides make this a match of a whole line, so a line that merely
        // begins with the expected text does not pass.
        EXPECT_NE(r.out.find("\n" + c.line + "\n"), std::string::npos) << r.out;
        // c.jpg has no time, so it is skipped under any of these options and the status cannot be
        // 0.
        EXPECT_EQ(r.status, 253);
    }
}

// Three runs in place on one file, each starting from what the last one left, so their order is
// the test. The runs after the first need --replace, because a photo that holds a position is
// otherwise left as it was.
TEST(TimeRun, APositionWrittenOverATrackFixLeavesNoneOfThatFixsAltitudeOrTime) {
    if (!have_exiftool())
        GTEST_SKIP() << "exiftool is not installed";
    auto dir = fresh_dir("over_track");
    write_file(dir / "a.jpg", timed_jpeg("2024:06:01 12:00:07", "25", "+02:00"));
    const auto track_path = dir.parent_path() / "day.gpx";
    write_text(track_path, formats[0].content);
    // ASSERT and not EXPECT: if this run failed there would be no track fix in the file, and the
    // later checks would pass or fail for the wrong reason.
    ASSERT_EQ(run_tool({"-q", "-t", track_path.string(), "--in-place", dir.string()}).status, 0);
    expect_gps(dir / "a.jpg", 47.000045, 8.00009, "404.5", "2024:06:01", "10:00:07.25");
    // A new position of no altitude and no time: none of the old ones stays.
    ASSERT_EQ(
        run_tool({"-q", "-l", "-33.8568,151.2153", "--replace", "--in-place", dir.string()}).status,
        0);
    // Altitude, date and time must be missing, not zero. Had 404.5 m or 10:00:07.25 stayed, they
    // would describe a place the photo no longer names.
    expect_gps(dir / "a.jpg", -33.8568, 151.2153, "-", "-", "-");
    // A track's fix over it again: its own altitude and time.
    ASSERT_EQ(
        run_tool({"-q", "-t", track_path.string(), "--replace", "--in-place", dir.string()}).status,
        0);
    expect_gps(dir / "a.jpg", 47.000045, 8.00009, "404.5", "2024:06:01", "10:00:07.25");
}

TEST(TimeRun, TheProgressLineIsShownOnATerminalOnlyWhereThePhotoLinesAreNot) {
    if (std::system("command -v script > /dev/null") != 0)
        GTEST_SKIP() << "script (util-linux) is not installed";
    auto dir = fresh_dir("progress");
    for (const char *name : {"1.jpg", "2.jpg", "3.jpg"})
        write_file(dir / name, timed_jpeg("2024:06:01 13:00:07", "", ""));
    // The typescript lies outside the photo folder, so it is not among the files the tool looks
    // through.
    const auto log = fresh_dir("progress_log") / "typescript";
    // Under a pseudo-terminal, -q: the line is drawn, then erased before the closing line.
    const std::string command = "script -qec '" + std::string(PELLMORO_BIN) + " -q -l 1,2 " +
                                dir.string() + "' " + log.string() + " > /dev/null";
    // The -e of script passes on the exit status of the command it runs, so this also checks that
    // the tool itself ended with 0.
    ASSERT_EQ(std::system(command.c_str()), 0);
    // The file is read as raw bytes because the carriage returns that redraw the line are what the
    // test looks for.
    const bytes raw = read_file(log);
    const std::string seen(raw.begin(), raw.end());
    const std::size_t drawn = seen.find("\r  0 of 3 photos");
    EXPECT_NE(drawn, std::string::npos) << seen;
    const std::size_t closing = seen.find("3 of 3 photos geotagged");
    EXPECT_NE(closing, std::string::npos) << seen;
    // The first progress line must come before the closing count, which is what shows it was drawn
    // during the run.
    EXPECT_LT(drawn, closing);
    EXPECT_NE(seen.rfind("\r", closing), std::string::npos);
    // In a pipe (the tests' own runs), nothing of it.
    const run_result piped =
        run_tool({"-q", "-l", "1,2", "-o", (dir / "again").string(), dir.string()});
    // The earlier run left out_1.jpg to out_3.jpg in the same folder. They lie beside their
    // sources and stay out of the count, and -o names a new folder, so all three photos are
    // geotagged again.
    EXPECT_EQ(piped.err, "");
    EXPECT_EQ(piped.out, "3 of 3 photos geotagged, 0 left as it was, 0 skipped.\n");
}

namespace {

// A track and photo times (UTC, whole seconds) that exiftool -geotag reads alike.
struct exiftool_case {
    const char *name, *file;
    std::string content;
    // Each time becomes a photo with no offset of its own. Both tools are run in UTC, so they read
    // the same instant from it.
    std::vector<std::string> times; // "YYYY:MM:DD HH:MM:SS"
};

// Each case has times before the first fix, on a fix, between fixes and after the last. The TCX
// point at 10:00:30 has no position, so 10:00:45 lies between 10:00:20 and 10:01:00, a share of
// 25/40. The IGC file dates only its first day: the record of 00:00:05 belongs to 1 January 2025.
// The NMEA log has no dates, so a photo of another year is placed by its time of day.
const exiftool_case exiftool_cases[] = {
    {"TCX",
     "ride.tcx",
     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<TrainingCenterDatabase "
     "xmlns=\"http://www.garmin.com/xmlschemas/TrainingCenterDatabase/v2\"><Activities>"
     "<Activity Sport=\"Biking\"><Id>2024-06-01T10:00:00Z</Id><Lap "
     "StartTime=\"2024-06-01T10:00:00Z\"><Track>\n"
     "<Trackpoint><Time>2024-06-01T10:00:00Z</Time><Position><LatitudeDegrees>47.1234567"
     "</LatitudeDegrees><LongitudeDegrees>8.7654321</LongitudeDegrees></Position>"
     "<AltitudeMeters>412.5</AltitudeMeters></Trackpoint>\n"
     "<Trackpoint><Time>2024-06-01T10:00:10Z</Time><Position><LatitudeDegrees>47.1240001"
     "</LatitudeDegrees><LongitudeDegrees>8.7660009</LongitudeDegrees></Position>"
     "<AltitudeMeters>413.25</AltitudeMeters></Trackpoint>\n"
     "<Trackpoint><Time>2024-06-01T10:00:20Z</Time><Position><LatitudeDegrees>47.1251234"
     "</LatitudeDegrees><LongitudeDegrees>8.7649876</LongitudeDegrees></Position>"
     "<AltitudeMeters>415</AltitudeMeters></Trackpoint>\n"
     "<Trackpoint><Time>2024-06-01T10:00:30Z</Time><HeartRateBpm><Value>130</Value>"
     "</HeartRateBpm></Trackpoint>\n"
     "<Trackpoint><Time>2024-06-01T10:01:00Z</Time><Position><LatitudeDegrees>47.1299999"
     "</LatitudeDegrees><LongitudeDegrees>8.7600001</LongitudeDegrees></Position>"
     "<AltitudeMeters>420.75</AltitudeMeters></Trackpoint>\n"
     "</Track></Lap></Activity></Activities></TrainingCenterDatabase>\n",
     {"2024:06:01 09:59:00", "2024:06:01 10:00:03", "2024:06:01 10:00:10", "2024:06:01 10:00:15",
      "2024:06:01 10:00:45", "2024:06:01 10:05:00"}},
    {"IGC across midnight",
     "flight.igc",
     "AXCTabc123\r\nHFDTE311224\r\nHFPLTPILOTINCHARGE:Someone\r\n"
     "B2359504707407N00845926EA0120001234\r\n"
     "B2359554707555N00846001EA0120501240\r\n"
     "B0000054707700S00846123WA0121001251\r\n"
     "B0000154707901S00846300WA0121501262\r\n",
     {"2024:12:31 23:59:00", "2024:12:31 23:59:52", "2025:01:01 00:00:00", "2025:01:01 00:00:10",
      "2025:01:01 00:00:15", "2025:01:01 00:20:00"}},
    {"CSV of exiftool's names",
     "log.csv",
     "GPSDateTime,GPSLatitude,GPSLongitude,GPSAltitude\n"
     "2024:06:01 10:00:00Z,-33.8567891,151.2152967,12.5\n"
     "2024:06:01 10:00:10Z,-33.8570123,151.2160001,13\n"
     "2024:06:01 10:00:40Z,-33.8581111,151.2149999,11.25\n",
     {"2024:06:01 09:45:00", "2024:06:01 10:00:04", "2024:06:01 10:00:10", "2024:06:01 10:00:33",
      "2024:06:01 10:10:00"}},
    {"NMEA of GGA only, without dates",
     "walk.nmea",
     "$GPGGA,100000,4730.000,N,00815.000,E,1,08,0.9,412.5,M,,,,\r\n"
     "$GPGGA,100010,4730.011,N,00815.023,E,1,08,0.9,413.0,M,,,,\r\n"
     "$GPGGA,100020,4730.037,N,00815.031,E,1,08,0.9,414.0,M,,,,\r\n",
     {"2024:06:01 09:59:00", "2024:06:01 10:00:04", "2024:06:01 10:00:10", "2024:06:01 10:00:17",
      "2023:11:30 10:00:13"}},
};

// exiftool's reading of a photo's position and altitude: "-" for each that is missing.
std::string position_read(const std::filesystem::path &path) {
    const auto lines = output_lines("exiftool -n -f -q -p '$GPSLatitude $GPSLongitude "
                                    "$GPSAltitude $GPSAltitudeRef' " +
                                    quoted(path.string()));
    // Anything but a single line becomes an empty string, which fails the parse in
    // expect_same_position with the text shown.
    return lines.size() == 1 ? lines[0] : "";
}

// The ASSERTs leave only this function, so one unreadable photo does not keep the caller from
// comparing the rest. All four fields must parse: a missing altitude, "-", is a failure even if
// both sides lack it.
void expect_same_position(const std::string &ours, const std::string &theirs) {
    double lat1 = 0, lon1 = 0, alt1 = 0, lat2 = 0, lon2 = 0, alt2 = 0;
    char ref1[8] = "", ref2[8] = "";
    ASSERT_EQ(std::sscanf(ours.c_str(), "%lf %lf %lf %7s", &lat1, &lon1, &alt1, ref1), 4) << ours;
    ASSERT_EQ(std::sscanf(theirs.c_str(), "%lf %lf %lf %7s", &lat2, &lon2, &alt2, ref2), 4)
        << theirs;
    // The two tools may round differently, so one and a half units of 1e-7 degrees and 1.5 mm of
    // altitude are allowed. The altitude reference must be equal.
    EXPECT_NEAR(lat1, lat2, 1.5e-7);
    EXPECT_NEAR(lon1, lon2, 1.5e-7);
    EXPECT_NEAR(alt1, alt2, 0.0015);
    EXPECT_STREQ(ref1, ref2);
}

} // namespace

TEST(TimeRun, TcxIgcCsvAndDatelessNmeaPlaceThePhotosAsExiftoolDoes) {
    if (!have_exiftool())
        GTEST_SKIP() << "exiftool is not installed";
    for (const exiftool_case &c : exiftool_cases) {
        SCOPED_TRACE(c.name);
        const auto base = fresh_dir("as_exiftool");
        // Two equal sets are needed because exiftool changes its photos in place. If the tool ran
        // on those, it would find positions already there and leave them.
        const auto ours = base / "ours", theirs = base / "theirs";
        std::filesystem::create_directories(ours);
        std::filesystem::create_directories(theirs);
        const auto track_path = base / c.file;
        write_text(track_path, c.content);
        for (std::size_t i = 0; i < c.times.size(); ++i) {
            const std::string name = "p" + std::to_string(i) + ".jpg";
            write_file(ours / name, timed_jpeg(c.times[i], "", ""));
            write_file(theirs / name, timed_jpeg(c.times[i], "", ""));
        }
        const run_result r =
            run_tool({"-q", "-z", "UTC", "-t", track_path.string(), ours.string()});
        // Status 0 means no photo was skipped, including those before and after the track. The
        // farthest is the IGC photo of 00:20:00, 1185 s after the last record and within 1800 s.
        EXPECT_EQ(r.status, 0) << r.out;
        // TZ=UTC does for exiftool what -z UTC does above, as the photos state no zone. The option
        // -overwrite_original keeps it from leaving backup copies in the folder.
        ASSERT_EQ(std::system(("TZ=UTC exiftool -q -q -overwrite_original -geotag " +
                               quoted(track_path.string()) + " " + quoted(theirs.string()))
                                  .c_str()),
                  0);
        for (std::size_t i = 0; i < c.times.size(); ++i) {
            SCOPED_TRACE(c.times[i]);
            const std::string name = "p" + std::to_string(i) + ".jpg";
            // The tool's result is in the out_ file and exiftool's in the photo itself, hence the
            // two different names.
            expect_same_position(position_read(ours / ("out_" + name)),
                                 position_read(theirs / name));
        }
    }
}

TEST(TimeRun, AWaypointBesideTheTrackIsLeftOutAndCounted) {
    // A walk east along 47 N from 06:10 to 06:30, a point every five minutes, and a café
    // 10 km north of it at 06:20: the photos of 06:19:30 and 06:20:30 lie on the walk.
    auto dir = fresh_dir("waypoint");
    write_file(dir / "a.jpg", timed_jpeg("2024:06:01 06:19:30", "", ""));
    write_file(dir / "b.jpg", timed_jpeg("2024:06:01 06:20:30", "", ""));
    std::string gpx = "<gpx version=\"1.1\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
                      "<wpt lat=\"47.09\" lon=\"8.02\"><time>2024-06-01T06:20:00Z</time>"
                      "<name>Caf\xC3\xA9</name></wpt>\n<trk><trkseg>\n";
    // Gives longitudes 8.00 to 8.04 at 06:10 to 06:30. The digits are joined without padding,
    // which works because i stays below 10 and the minutes start at 10.
    for (int i = 0; i < 5; ++i)
        gpx += "<trkpt lat=\"47\" lon=\"8.0" + std::to_string(i) +
               "\"><time>2024-06-01T06:" + std::to_string(10 + 5 * i) + ":00Z</time></trkpt>\n";
    const auto track_path = dir.parent_path() / "walk.gpx";
    write_text(track_path, gpx + "</trkseg></trk></gpx>\n");
    const run_result r = run_tool({"-n", "-z", "UTC", "-t", track_path.string(), dir.string()});
    const std::string d = dir.string();
    // Photo a is 270 of 300 s past the point at 8.01, so 8.01 + 0.9 * 0.01 = 8.019; b is 30 s past
    // 8.02, so 8.021. If the waypoint stood for the walk at 06:20, a's latitude would be 47 + 0.9
    // * 0.09 = 47.081 and not 47.
    EXPECT_EQ(r.out, "Read track " + track_path.string() +
                         ": 5 points (1 waypoint left out)\nFound 2 JPEG files.\nProcessing " + d +
                         "/a.jpg:   470000000, 80190000\n" +
                         "  2024-06-01 06:19:30.000 UTC, interpolated between points 300 s "
                         "apart\n" +
                         "Processing " + d + "/b.jpg:   470000000, 80210000\n" +
                         "  2024-06-01 06:20:30.000 UTC, interpolated between points 300 s "
                         "apart\n" +
                         "2 photos have no zone in their EXIF data: taken as +00:00 (--timezone)\n"
                         "Matched 2 photos by time: 0 exact, 2 interpolated, 0 nearest point.\n"
                         "2 of 2 photos geotagged, 0 left as it was, 0 skipped.\n"
                         "Dry run: nothing was written.\n");
    EXPECT_EQ(r.status, 0);
}

TEST(TimeRun, TheFiltersAndALogWithoutDatesSayWhatTheyDid) {
    auto dir = fresh_dir("filters");
    write_file(dir / "a.jpg", timed_jpeg("2024:06:01 10:00:07", "25", ""));
    const auto track_path = dir.parent_path() / "log.nmea";
    // Fixes at 10:00:05 and 10:00:10, and between them one of HDOP 3.5 and one of three
    // satellites; no RMC, so no dates.
    write_text(track_path, "$GPGGA,100005,4700.000,N,00800.000,E,1,08,1.0,400,M,,,,\r\n"
                           "$GPGGA,100006,4700.001,N,00800.002,E,1,08,3.5,401,M,,,,\r\n"
                           "$GPGGA,100008,4700.003,N,00800.006,E,1,03,1.0,403,M,,,,\r\n"
                           "$GPGLL,4700.006,N,00800.012,E,100010,A,A\r\n");
    struct filter_case {
        std::vector<std::string> options;
        std::string track_line, match_line;
    };
    const std::string t = "Read track " + track_path.string() + ": ";
    const std::string no_dates = " (no dates: matched by time of day on each photo's UTC date)";
    // The photo is at 10:00:07.250, and the gap in the expected line tells which fixes were kept.
    // With all four it lies between :06 and :08. Both filters leave :05 and :10. At least 8
    // satellites drops only :08, leaving :06 and :10. A limit of 3.5 keeps the fix of exactly 3.5,
    // where 3.49 drops it. The GLL fix states no satellites either and is kept under that filter
    // too.
    const filter_case cases[] = {
        {{},
         t + "4 points" + no_dates,
         "  2024-06-01 10:00:07.250 UTC, interpolated between points 2 s apart"},
        {{"--max-dop", "3.49", "--min-satellites", "4"},
         t + "2 points" + no_dates + ", 1 left out by --max-dop, 1 by --min-satellites",
         "  2024-06-01 10:00:07.250 UTC, interpolated between points 5 s apart"},
        {{"--min-satellites", "8"},
         t + "3 points" + no_dates + ", 1 left out by --min-satellites",
         "  2024-06-01 10:00:07.250 UTC, interpolated between points 4 s apart"},
        {{"--max-dop", "3.5"},
         t + "4 points" + no_dates,
         "  2024-06-01 10:00:07.250 UTC, interpolated between points 2 s apart"},
        // The GLL fix gives no HDOP: it is kept.
        {{"--max-dop", "0.5"},
         t + "1 point" + no_dates + ", 3 left out by --max-dop",
         "  2024-06-01 10:00:07.250 UTC, nearest point, 2.75 s after"},
    };
    for (const filter_case &c : cases) {
        SCOPED_TRACE(c.track_line);
        std::vector<std::string> args = {"-n", "-z", "UTC", "-t", track_path.string()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(dir.string());
        const run_result r = run_tool(args);
        // The first line is compared whole, up to its newline, so a filter that dropped nothing
        // must not be mentioned.
        EXPECT_EQ(r.out.substr(0, r.out.find('\n')), c.track_line);
        EXPECT_NE(r.out.find("\n" + c.match_line + "\n"), std::string::npos) << r.out;
        EXPECT_EQ(r.status, 0);
    }
    // Every fix left out: the track cannot be used.
    const auto gga_path = dir.parent_path() / "gga.nmea";
    // Both fixes state an HDOP above 0.5, and there is no fix without one to fall back on as in
    // the last case above.
    write_text(gga_path, "$GPGGA,100005,4700.000,N,00800.000,E,1,08,1.0,400,M,,,,\r\n"
                         "$GPGGA,100006,4700.001,N,00800.002,E,1,08,3.5,401,M,,,,\r\n");
    const run_result r =
        run_tool({"-n", "--max-dop", "0.5", "-t", gga_path.string(), dir.string()});
    EXPECT_EQ(r.out, "Could not read track " + gga_path.string() +
                         ": no point with a time (2 left out by --max-dop)\n");
    // A track emptied by the filters ends the run like one that cannot be read, before the photo
    // is looked at.
    EXPECT_EQ(r.status, 255);
}

TEST(TimeRun, SpeedAndCourseOfAnNmeaLogAreInterpolatedAsExiftoolDoes) {
    if (!have_exiftool())
        GTEST_SKIP() << "exiftool is not installed";
    // RMC fixes every 10 s, the course across north between the first two.
    const auto dir = fresh_dir("speed");
    const auto log = dir.parent_path() / "speed.nmea";
    // From 350 to 10 degrees the short way is 20 degrees through north: at 10:00:03 the course is
    // 350 + 0.3 * 20 = 356, where plain arithmetic would give 248. The speed there is 10 + 0.3 *
    // 2.5 = 10.75 knots, or 19.909 km/h.
    write_text(log, "$GPRMC,100000,A,4700.000,N,00800.000,E,10.0,350.0,010624,,\r\n"
                    "$GPRMC,100010,A,4700.100,N,00800.050,E,12.5,10.0,010624,,\r\n"
                    "$GPRMC,100020,A,4700.200,N,00800.300,E,7.25,90.5,010624,,\r\n"
                    "$GPRMC,100030,A,4700.250,N,00800.400,E,0.0,270.0,010624,,\r\n");
    const char *times[] = {"10:00:03", "10:00:08", "10:00:10", "10:00:14", "10:00:25"};
    // Minutes and seconds make the name, so 10:00:03 becomes 0003.jpg. The loop below builds the
    // same name again to find the photo, so both must change together.
    for (const char *time : times)
        write_file(dir / (std::string(time).substr(3, 2) + std::string(time).substr(6) + ".jpg"),
                   timed_jpeg(std::string("2024:06:01 ") + time, "", ""));
    // The tool's outputs of the photos as they are before exiftool tags them in place.
    const auto out = fresh_dir("speed_out");
    // This has to run before exiftool does: afterwards the photos would hold positions, and the
    // tool would leave them as they were.
    const run_result r =
        run_tool({"-q", "-z", "UTC", "-t", log.string(), "-o", out.string(), dir.string()});
    ASSERT_EQ(r.status, 0) << r.out;
    ASSERT_EQ(std::system(("TZ=UTC exiftool -q -q -overwrite_original -geotag " +
                           quoted(log.string()) + " " + quoted(dir.string()))
                              .c_str()),
              0);
    track t;
    track_report report;
    // An empty string means the track was read. The test takes the same log through the library as
    // well, reading it, finishing it and then matching, so a difference can be traced to the
    // matching or to the writing.
    ASSERT_EQ(read_track(log.string(), t, report), "");
    finish_track(t);
    for (const char *time : times) {
        SCOPED_TRACE(time);
        const std::string iso = std::string("2024-06-01T") + time + "Z";
        std::int64_t ms = 0;
        ASSERT_TRUE(parse_iso_time(iso.data(), iso.data() + iso.size(), ms));
        const match_result m = match_time(t, ms, {});
        // Both values are optional and are dereferenced below, so the test must stop here if
        // either is missing.
        ASSERT_TRUE(m.speed_mm_s && m.course_cdeg);
        const auto lines = output_lines(
            "exiftool -n -q -p '$GPSSpeed $GPSSpeedRef $GPSTrack $GPSTrackRef' " +
            quoted((dir / (std::string(time).substr(3, 2) + std::string(time).substr(6) + ".jpg"))
                       .string()));
        double knots = 0, course = 0;
        char speed_ref[8] = "", track_ref[8] = "";
        ASSERT_EQ(lines.size(), 1u);
        ASSERT_EQ(
            std::sscanf(lines[0].c_str(), "%lf %7s %lf %7s", &knots, speed_ref, &course, track_ref),
            4)
            << lines[0];
        // exiftool keeps the log's knots, while the tool writes km/h, so the references differ on
        // purpose and the numbers are converted before they are compared.
        EXPECT_STREQ(speed_ref, "N");
        EXPECT_STREQ(track_ref, "T");
        // One mm/s is 0.0036 km/h and one knot is 1.852 km/h, so both sides are in km/h. The
        // course is held in hundredths of a degree, hence the division by 100 below.
        EXPECT_NEAR(*m.speed_mm_s * 0.0036, knots * 1.852, 0.01); // km/h
        EXPECT_NEAR(*m.course_cdeg / 100.0, course, 0.01);
        // What the tool wrote: GPSSpeed in km/h, GPSTrack in degrees true.
        const auto written = output_lines(
            "exiftool -n -q -p '$GPSSpeed $GPSSpeedRef $GPSTrack $GPSTrackRef' " +
            quoted((out / (std::string(time).substr(3, 2) + std::string(time).substr(6) + ".jpg"))
                       .string()));
        double kmh = 0, degrees = 0;
        ASSERT_EQ(written.size(), 1u);
        ASSERT_EQ(std::sscanf(written[0].c_str(), "%lf %7s %lf %7s", &kmh, speed_ref, &degrees,
                              track_ref),
                  4)
            << written[0];
        // The two reference buffers are filled anew by the second parse, so this checks the tool's
        // file and not what exiftool wrote.
        EXPECT_STREQ(speed_ref, "K");
        EXPECT_STREQ(track_ref, "T");
        EXPECT_NEAR(kmh, knots * 1.852, 0.01);
        EXPECT_NEAR(degrees, course, 0.01);
    }
}
