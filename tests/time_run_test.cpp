// Runs of the built tool that geotag photos by their times on GPS tracks, or with one fixed
// position: the lines, the status, the files, and the entries as exiftool reads them back.
#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include "fixtures.h"

namespace {

// A camera's JPEG whose Exif IFD holds the clock texts given (none where empty), and a
// position where held is set.
bytes timed_jpeg(const std::string &date_time, const std::string &sub_sec,
                 const std::string &offset, bool held = false) {
    const ExifByteOrder order = EXIF_BYTE_ORDER_INTEL;
    document_ptr doc = new_document(order, text("Cam"));
    const std::pair<int, const std::string *> texts[] = {
        {EXIF_TAG_DATE_TIME_ORIGINAL, &date_time},
        {EXIF_TAG_SUB_SEC_TIME_ORIGINAL, &sub_sec},
        {EXIF_TAG_OFFSET_TIME_ORIGINAL, &offset},
    };
    // Each value takes size() + 1 bytes, as an Exif ASCII value counts its closing NUL. An empty
    // text leaves its tag out altogether, which is how a photo with no offset or with no time is
    // made.
    for (const auto &[t, value] : texts)
        if (!value->empty())
            add_entry(doc.get(), EXIF_IFD_EXIF, t, EXIF_FORMAT_ASCII, value->size() + 1,
                      text(*value));
    // degrees(order, 10) comes out as 10 units of 1e-7 degree, so the tool reports this position
    // as 0.0000010, 0.0000020. No altitude, date or time goes with it.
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
    // The Exif block goes in an APP1 segment (0xE1) right after the start-of-image marker, where
    // Exif wants it, and the scan data comes last.
    return concat(
        {soi, segment(0xE1, save(doc.get())), segment(0xDB, bytes(65, 2)), scan_data(200)});
}

// a: 12:00:07.250 at +02:00, so 10:00:07.250 UTC, between the track's two points; b:
// 10:00:20 in the zone of the run, 10 s after the last point; c: no time at all.
void write_photos(const std::filesystem::path &dir) {
    // The sub-second text is a decimal fraction: "25" means .25 s, printed as 07.250, and not 25
    // ms. Its own offset makes a independent of the zone of the run.
    write_file(dir / "a.jpg", timed_jpeg("2024:06:01 12:00:07", "25", "+02:00"));
    // With no offset text, b moves with --timezone or TZ, so b is the photo that shows which zone
    // a run used.
    write_file(dir / "b.jpg", timed_jpeg("2024:06:01 10:00:20", "", ""));
    write_file(dir / "c.jpg", camera_jpeg(EXIF_BYTE_ORDER_INTEL, "Cam", 200));
}

// The same two points in each format: 10:00:05 at 47, 8 (400 m) and 10:00:10 at 47.0001,
// 8.0002 (410 m).
struct track_format {
    const char *name, *file, *content;
};
// Other tests pick entries by index (0 GPX, 1 NMEA, 2 KML) and name the file themselves, so the
// order matters. 12:00:05+02:00 in the GPX and 100005.00 with the date 010624 in the NMEA are both
// 10:00:05 UTC. NMEA writes degrees and minutes together: 4700.006000 is 47 + 0.006 / 60 =
// 47.0001, and 00800.012000 is 8 + 0.012 / 60 = 8.0002. KML puts longitude before latitude and
// pairs the first when with the first coord, the second with the second.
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
    double lat = 0, lon = 0;
    // Kept as text, so that a missing entry can stay "-" and the digits are compared as exiftool
    // prints them.
    std::string altitude, date, time;
};
gps_read read_gps(const std::filesystem::path &path) {
    // -f prints "-" for a missing tag, so the line keeps its five fields whatever the image holds;
    // -n gives plain numbers instead of degrees, minutes and seconds.
    const auto lines =
        output_lines("exiftool -n -a -f -q -p '$GPSLatitude $GPSLongitude $GPSAltitude "
                     "$GPSDateStamp $GPSTimeStamp' " +
                     quoted(path.string()));
    gps_read g;
    char alt[64] = "", date[64] = "", time[64] = "";
    // The size is tested first, so sscanf reads lines[0] only when there is exactly one line. A
    // "-" for latitude or longitude is no number and stops sscanf short of five fields, so a
    // missing position fails here. ADD_FAILURE does not return: the caller still gets g, with
    // zeros or empty text for what was not parsed.
    if (lines.size() != 1 || std::sscanf(lines[0].c_str(), "%lf %lf %63s %63s %63s", &g.lat, &g.lon,
                                         alt, date, time) != 5)
        ADD_FAILURE() << "exiftool read " << path << " as " << (lines.empty() ? "" : lines[0]);
    g.altitude = alt;
    g.date = date;
    g.time = time;
    return g;
}

void expect_gps(const std::filesystem::path &path, double lat, double lon,
                const std::string &altitude, const std::string &date, const std::string &time) {
    SCOPED_TRACE(path.string());
    const gps_read g = read_gps(path);
    // 1e-7 degree is the unit of the integers the tool prints, about 1 cm on the ground.
    EXPECT_NEAR(g.lat, lat, 1e-7);
    EXPECT_NEAR(g.lon, lon, 1e-7);
    EXPECT_EQ(g.altitude, altitude);
    EXPECT_EQ(g.date, date);
    EXPECT_EQ(g.time, time);
}

// a and b as the two points give them.
void expect_matched(const std::filesystem::path &a, const std::filesystem::path &b) {
    // 10:00:07.25 lies 2.25 s into the 5 s between the points, a share of 0.45: 47 + 0.45 * 0.0001
    // = 47.000045, 8 + 0.45 * 0.0002 = 8.00009 and 400 + 0.45 * 10 = 404.5.
    expect_gps(a, 47.000045, 8.00009, "404.5", "2024:06:01", "10:00:07.25");
    // b takes the last point's position and altitude unchanged, but its time stamp is the photo's
    // own 10:00:20, not the point's 10:00:10.
    expect_gps(b, 47.0001, 8.0002, "410", "2024:06:01", "10:00:20");
}

// A photo matched by time gets a date and a time as well, after the entries that a fixed position
// with an altitude creates.
const std::string eight_created = all_created_lines + "  Creating GPSDateStamp entry\n"
                                                      "  Creating GPSTimeStamp entry\n";

// The lines of a run on the three photos with one track, up to the closing count.
std::string run_lines(const std::string &d, const std::string &track_path, int points) {
    // Positions are printed in units of 1e-7 degree: 470000450 is 47.000045. The photos are
    // expected in the order of their names, whatever the number of jobs.
    return "Read track " + track_path + ": " + std::to_string(points) +
           " points\nFound 3 JPEG files.\n"
           "Processing " +
           d + "/a.jpg:   470000450, 80000900\n" +
           "  2024-06-01 10:00:07.250 UTC, interpolated between points 5 s apart\n" +
           eight_created + "Processing " + d + "/b.jpg:   470001000, 80002000\n" +
           "  2024-06-01 10:00:20.000 UTC, nearest point, 10 s before\n" + eight_created +
           "  Skipping " + d +
           "/c.jpg: its EXIF data holds no date and time\n"
           "Matched 2 photos by time: 0 exact, 1 interpolated, 1 nearest point.\n"
           "Skipped 1 photo by time: 1 with no date and time.\n";
}

} // namespace

// The tracks hold the same two points, so the expected lines differ only in the track's path and
// the positions not at all.
TEST(TimeRun, EachTrackFormatPlacesThePhotosByTheirTimes) {
    if (!have_exiftool())
        GTEST_SKIP() << "exiftool is not installed";
    for (const track_format &f : formats) {
        SCOPED_TRACE(f.name);
        auto dir = fresh_dir("formats");
        write_photos(dir);
        // The track goes beside the folder, not into it, so that list_dir below finds photos and
        // outputs only.
        const auto track_path = dir.parent_path() / f.file;
        write_text(track_path, f.content);
        // The machine's zone is not the camera's: --timezone places b.
        run_options env;
        // Read as Tokyo time (+09:00), b would be at 01:00:20 UTC, 8:59:45 before the first point
        // and far beyond the default limit of 1800 s. A run that ignored -z would therefore skip
        // it.
        env.env = {"TZ=Asia/Tokyo"};
        const run_result r = run_tool({"-t", track_path.string(), "-z", "UTC", dir.string()}, env);
        EXPECT_EQ(r.out, run_lines(dir.string(), track_path.string(), 2) +
                             "1 of 3 images could not be geotagged.\n");
        // 253 tells that a photo could not be geotagged: here c, although the other two were
        // written.
        EXPECT_EQ(r.status, 253);
        expect_matched(dir / "out_a.jpg", dir / "out_b.jpg");
        // There is no out_c.jpg: a skipped photo is not copied to an output.
        EXPECT_EQ(list_dir(dir),
                  (std::vector<std::string>{"a.jpg", "b.jpg", "c.jpg", "out_a.jpg", "out_b.jpg"}));
    }
}

TEST(TimeRun, EveryOutputModeWorksByTime) {
    if (!have_exiftool())
        GTEST_SKIP() << "exiftool is not installed";
    auto base = fresh_dir("modes");
    // The track stays in base, out of reach of the remove_all calls between the cases.
    const auto track_path = base / "walk.gpx";
    write_text(track_path, formats[0].content);
    const auto folder = base / "photos";
    const std::string d = folder.string();
    const std::string lines = run_lines(d, track_path.string(), 2);
    const std::string failed = "1 of 3 images could not be geotagged.\n";
    struct mode_case {
        const char *name;
        std::vector<std::string> options;
        std::string out;
        std::filesystem::path a, b; // where the outputs are; empty: none written
    };
    // The first case has to write its files with four jobs, as its bytes are what "one job" is
    // compared with. The empty paths of the dry run send it to its own check in the loop. Quiet
    // keeps the skipped photo and the summary by time, drops the lines of the geotagged photos,
    // and closes with the count that succeeded (2 of 3) instead of the count that failed (1 of 3).
    const mode_case cases[] = {
        {"beside", {}, lines + failed, folder / "out_a.jpg", folder / "out_b.jpg"},
        {"one job", {"-j", "1"}, lines + failed, folder / "out_a.jpg", folder / "out_b.jpg"},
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
             "Matched 2 photos by time: 0 exact, 1 interpolated, 1 nearest point.\n"
             "Skipped 1 photo by time: 1 with no date and time.\n2 of 3 images geotagged.\n",
         folder / "out_a.jpg",
         folder / "out_b.jpg"},
    };
    std::map<std::string, bytes> first;
    for (const mode_case &c : cases) {
        SCOPED_TRACE(c.name);
        // --in-place rewrites the photos themselves, and an out_a.jpg left beside a.jpg would make
        // the next run print a line about an image left out. So each case starts with the folders
        // removed and the photos written anew.
        std::filesystem::remove_all(folder);
        std::filesystem::remove_all(base / "out");
        std::filesystem::create_directories(folder);
        write_photos(folder);
        const auto before = files_of(folder);
        // The case's options follow these, so "one job" passes -j twice, with its 1 after the 4.
        std::vector<std::string> args = {"-t", track_path.string(), "-z", "+00:00", "-j", "4"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(d);
        const run_result r = run_tool(args);
        EXPECT_EQ(r.out, c.out);
        // c has no time in any mode, so even the dry run ends with 253.
        EXPECT_EQ(r.status, 253);
        // A dry run has no outputs to read back; instead the photos' folder must match its
        // snapshot from before the run.
        if (c.a.empty()) {
            EXPECT_EQ(files_of(folder), before);
            continue;
        }
        expect_matched(c.a, c.b);
        // Four jobs and one write the same bytes.
        if (first.empty()) {
            first = {{"a", read_file(c.a)}, {"b", read_file(c.b)}};
        } else if (std::string(c.name) == "one job") {
            // Comparing with == inside EXPECT_TRUE reports a difference without printing whole
            // images.
            EXPECT_TRUE(read_file(c.a) == first["a"] && read_file(c.b) == first["b"]);
        }
    }
}

// a has no position and h already has one. Leaving h alone is not a failure: the status is 0 with
// and without --replace.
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
    // -33.5 * 1e7 = -335000000 and 151.2 * 1e7 = 1512000000. The case without an altitude adds the
    // two reference entries to these lines and nothing more.
    const std::string a_lines = "Processing " + d + "/a.jpg:   -335000000, 1512000000\n" +
                                "  Creating GPSLatitude entry\n"
                                "  Creating GPSLongitude entry\n";
    const std::string a_with_altitude =
        "Processing " + d + "/a.jpg:   -335000000, 1512000000\n" + all_created_lines;
    const std::string leaving = "  Leaving " + d +
                                "/h.jpg as it was: it already holds a position (--replace "
                                "writes over it)\n";
    // -12.25 comes back with its sign although Exif stores the altitude unsigned, so the reference
    // for below sea level has to be written too. -a supplies the altitude that a position of two
    // parts lacks. In the last case -q must stay the last option, as the loop looks at
    // options.back() to decide whether the "Found" line is expected.
    const position_case cases[] = {
        {"no altitude",
         {"--position", "-33.5,151.2"},
         a_lines + "  Creating GPSLatitudeRef entry\n  Creating GPSLongitudeRef entry\n" + leaving,
         "-",
         false},
        {"its altitude, replacing",
         {"-l", "-33.5,151.2,-12.25", "--replace"},
         a_with_altitude + "Processing " + d + "/h.jpg:   -335000000, 1512000000\n" +
             "  Replacing the position 0.0000010, 0.0000020 it held\n" + all_created_lines,
         "-12.25",
         true},
        {"--altitude",
         {"-a", "7", "-l", "-33.5,151.2", "-q"},
         leaving + "1 of 2 images geotagged.\n",
         "7",
         false},
    };
    for (const position_case &c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        write_file(dir / "a.jpg", timed_jpeg("2024:06:01 12:00:07", "", ""));
        // h has no time at all, which a fixed position does not need.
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
        EXPECT_EQ(std::filesystem::exists(dir / "out_h.jpg"), c.held_replaced);
        // The result goes to out_h.jpg, so h.jpg keeps its bytes even where its position is
        // replaced.
        EXPECT_EQ(read_file(dir / "h.jpg"), held);
    }
}

// out_a.jpg stands beside a.jpg and counts as an output; out_z.jpg has no z.jpg beside it and is
// handled as a photo. So 3 are found, 1 is left out and 2 are matched, and leaving one out does
// not change the status from 0.
TEST(TimeRun, OutputsOfAnEarlierRunAreLeftOut) {
    auto dir = fresh_dir("earlier");
    // With an offset in each photo the machine's zone plays no part, and 10:00:05 falls exactly on
    // the first point.
    write_file(dir / "a.jpg", timed_jpeg("2024:06:01 10:00:05", "", "+00:00"));
    write_file(dir / "out_a.jpg", timed_jpeg("2024:06:01 10:00:05", "", "+00:00"));
    write_file(dir / "out_z.jpg", timed_jpeg("2024:06:01 10:00:05", "", "+00:00"));
    const auto track_path = dir.parent_path() / "walk.kml";
    write_text(track_path, formats[2].content);
    const run_result r = run_tool({"-n", "-o", (dir.parent_path() / "out").string(), "-t",
                                   track_path.string(), dir.string()});
    const std::string d = dir.string();
    EXPECT_EQ(r.out, "Read track " + track_path.string() +
                         ": 2 points\nFound 3 JPEG files.\n"
                         "Left out 1 image named out_NAME beside an image NAME: output of an "
                         "earlier run.\n"
                         "Processing " +
                         d + "/a.jpg:   470000000, 80000000\n" +
                         "  2024-06-01 10:00:05.000 UTC, exact point\n" + eight_created +
                         "Processing " + d + "/out_z.jpg:   470000000, 80000000\n" +
                         "  2024-06-01 10:00:05.000 UTC, exact point\n" + eight_created +
                         "Matched 2 photos by time: 2 exact, 0 interpolated, 0 nearest point.\n"
                         "Dry run: nothing was written.\n");
    EXPECT_EQ(r.status, 0);
}

// Each case must print one line, end with status 255 rather than the 253 of skipped photos, and
// leave the folder as it was.
TEST(TimeRun, BadValuesAndBadTracksEndTheRunBeforeAnythingIsWritten) {
    auto dir = fresh_dir("bad");
    write_photos(dir);
    write_data(dir, "1,2\n3,4\n5,6\n");
    const auto good = dir.parent_path() / "good.kml";
    write_text(good, formats[2].content);
    const auto text_file = dir.parent_path() / "notes.txt";
    write_text(text_file, "just some words\n");
    const auto broken = dir.parent_path() / "broken.gpx";
    write_text(broken, "<gpx>\n<trk>\n</gpx>\n");
    struct bad_case {
        std::vector<std::string> args;
        // Compared as a prefix, so the reason that ends some messages, as for the missing file, is
        // left open.
        std::string first_line; // the run's first line
    };
    // Among the refused values are a zone's abbreviation, a latitude beyond 90 and a position with
    // no longitude. One unreadable track ends the run even when a good one follows it.
    const bad_case cases[] = {
        {{"--timezone", "+25:00"}, "Not a time zone"},
        {{"-z", "CEST"}, "Not a time zone"},
        {{"--time-offset", "1h"}, "Not a time offset"},
        {{"--max-gap", "-5"}, "Not a time in seconds"},
        {{"--position", "91,0"}, "Not a position LAT,LON[,ALT]"},
        {{"-l", "12.5"}, "Not a position LAT,LON[,ALT]"},
        {{"-l", "1,2", "-t", good.string()},
         "--position and --track cannot be used together: nothing was written."},
        {{"-t", text_file.string(), "-t", good.string()},
         "Could not read track " + text_file.string() +
             ": not a GPX, TCX, KML, NMEA, IGC or CSV file"},
        {{"-t", (dir / "missing.gpx").string()},
         "Could not read track " + dir.string() + "/missing.gpx: "},
        {{"-t", broken.string()}, "Could not read track " + broken.string() + ": line 3: "},
        {{"-t", "/dev/null"}, "Could not read track /dev/null: not a regular file"},
    };
    const auto before = files_of(dir);
    for (const bad_case &c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        std::vector<std::string> args = c.args;
        args.push_back(dir.string());
        const run_result r = run_tool(args);
        EXPECT_EQ(r.out.substr(0, c.first_line.size()), c.first_line);
        // A single newline means that no progress line or count comes after the error.
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(files_of(dir), before);
    }
}

// Taken as UTC, 13:00:07 is 2:59:57 after the last point at 10:00:10, beyond 1800 s, so the photos
// are skipped. A shift by 3 whole hours gives 10:00:07, between the points, so the hint names
// 3:00:00 and not the 2:59:57 to the nearest point.
TEST(TimeRun, PhotosHoursOffTheTrackGetTheShiftThatPlacesThem) {
    auto dir = fresh_dir("shift");
    // The camera's clock in UTC+3 with no offset in its EXIF data, the machine in UTC.
    for (const char *name : {"1.jpg", "2.jpg", "3.jpg"})
        write_file(dir / name, timed_jpeg("2024:06:01 13:00:07", "", ""));
    const auto track_path = dir.parent_path() / "walk.nmea";
    write_text(track_path, formats[1].content);
    run_options env;
    env.env = {"TZ=UTC"};
    const run_result r = run_tool({"-q", "-t", track_path.string(), dir.string()}, env);
    const std::string skip = ": no track point within 1800 s of 2024-06-01 13:00:07.000 UTC; "
                             "the nearest is 2:59:57 before\n";
    std::string expected;
    for (const char *name : {"1.jpg", "2.jpg", "3.jpg"})
        expected += "  Skipping " + dir.string() + "/" + name + skip;
    EXPECT_EQ(r.out, expected +
                         "Matched 0 photos by time: 0 exact, 0 interpolated, 0 nearest point.\n"
                         "Skipped 3 photos by time: 3 with no track point within 1800 s.\n"
                         "The photos' times lie 3:00:00 after the track: with --timezone +03:00 "
                         "all 3 would lie within it.\n"
                         "0 of 3 images geotagged.\n");
    EXPECT_EQ(r.status, 253);
    // The shift it gives places them.
    const run_result again =
        run_tool({"-q", "-z", "+03:00", "-t", track_path.string(), dir.string()}, env);
    // 10:00:07 is 2 s after the first point, so all three are interpolated, and no hint follows.
    EXPECT_EQ(again.out, "Matched 3 photos by time: 0 exact, 3 interpolated, 0 nearest point.\n"
                         "3 of 3 images geotagged.\n");
    EXPECT_EQ(again.status, 0);
}

TEST(TimeRun, TheXmpPositionFollowsAndAnAbsentAltitudeLeavesItsOwn) {
    if (!have_exiftool())
        GTEST_SKIP() << "exiftool is not installed";
    auto dir = fresh_dir("xmp");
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
    // Without an altitude the XMP keeps its 99 and the EXIF data gets none; with one, both read 5.
    // The last "-" is the date, which a fixed position does not have. The newline belongs to the
    // expected text, as output_lines keeps it.
    const xmp_case cases[] = {
        {"-33.5,151.2", "-33.5 151.2 99 - -\n"},
        {"-33.5,151.2,5", "-33.5 151.2 5 5 -\n"},
    };
    for (const xmp_case &c : cases) {
        SCOPED_TRACE(c.position);
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        write_file(dir / "a.jpg", photo);
        // ASSERT rather than EXPECT: after a failed run there may be no out_a.jpg to read.
        ASSERT_EQ(run_tool({"-q", "-l", c.position, dir.string()}).status, 0);
        EXPECT_EQ(output_lines("exiftool -n -f -q -p '$XMP:GPSLatitude $XMP:GPSLongitude "
                               "$XMP:GPSAltitude $EXIF:GPSAltitude $EXIF:GPSDateStamp' " +
                               quoted((dir / "out_a.jpg").string())),
                  std::vector<std::string>{c.lines});
    }
}

TEST(TimeRun, TheMatchingOptionsReachEveryPhoto) {
    auto dir = fresh_dir("matching");
    write_photos(dir);
    const auto track_path = dir.parent_path() / "walk.gpx";
    write_text(track_path, formats[0].content);
    const std::string d = dir.string();
    struct option_case {
        std::vector<std::string> options;
        std::string line; // a line the dry run prints
    };
    // b is 10 s after the last point, so 9.999 leaves it out and 10 still takes it: the limit is
    // inclusive. An offset of -10 s puts b on 10:00:10, and -2.25 s puts a on 10:00:05. Without
    // interpolation a goes to the first point, 2.25 s away, rather than the second, 2.75 s away.
    // The zones move b alone, since a has its own offset: at -01:00, b's 10:00:20 is 11:00:20 UTC,
    // 1:00:10 after the last point.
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
        // -z UTC comes before the case's options, and the expected lines of the zone cases need
        // the later -z to win. With -n nothing is written, so one set of photos serves all cases.
        std::vector<std::string> args = {"-n", "-z", "UTC", "-t", track_path.string()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(d);
        const run_result r = run_tool(args);
        // The newlines on both sides make this match a whole line, not a part of a longer one.
        EXPECT_NE(r.out.find("\n" + c.line + "\n"), std::string::npos) << r.out;
        EXPECT_EQ(r.status, 253);
    }
}
