// Runs of the built tool with a camera clock that is wrong: the hint that sees it, the
// dates named for photos of another day, the zones assumed, and --sync with one photo (a
// fixed offset) and with two (a clock that drifts), compared with exiftool's -geosync.
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures.h"
#include "time/calendar.h"
#include "time/time_texts.h"

namespace {

const std::int64_t second = 1000, minute = 60 * second, hour = 60 * minute;
const std::int64_t june15 = days_from_civil(2024, 6, 15) * 24 * hour; // 00:00 UTC

// A JPEG whose DateTimeOriginal and SubSecTimeOriginal show the UTC time read_ms in the
// zone zone_s east of UTC, with that zone as OffsetTimeOriginal where exif_zone is set.
bytes clock_jpeg(std::int64_t read_ms, std::int32_t zone_s, bool exif_zone) {
    const utc_fields f = fields_of(read_ms + zone_s * second);
    char date_time[64], sub_sec[16], offset[16];
    std::snprintf(date_time, sizeof date_time, "%04d:%02d:%02d %02d:%02d:%02d", f.year, f.month,
                  f.day, f.hour, f.minute, f.second);
    std::snprintf(sub_sec, sizeof sub_sec, "%03d", f.millisecond);
    const int a = zone_s < 0 ? -zone_s : zone_s;
    std::snprintf(offset, sizeof offset, "%c%02d:%02d", zone_s < 0 ? '-' : '+', a / 3600,
                  a / 60 % 60);
    document_ptr doc = new_document(EXIF_BYTE_ORDER_INTEL, text("Cam"));
    std::vector<std::pair<int, std::string>> texts = {{EXIF_TAG_DATE_TIME_ORIGINAL, date_time}};
    if (f.millisecond != 0)
        texts.push_back({EXIF_TAG_SUB_SEC_TIME_ORIGINAL, sub_sec});
    if (exif_zone)
        texts.push_back({EXIF_TAG_OFFSET_TIME_ORIGINAL, offset});
    for (const auto &[tag, value] : texts)
        add_entry(doc.get(), EXIF_IFD_EXIF, tag, EXIF_FORMAT_ASCII, value.size() + 1, text(value));
    return concat(
        {soi, segment(0xE1, save(doc.get())), segment(0xDB, bytes(65, 2)), scan_data(200)});
}

// A GPX track of count points from start_ms, one every step_ms, the latitude rising by
// 0.001 degrees a point and the longitude going back and forth.
std::string gpx_track(std::int64_t start_ms, std::int64_t step_ms, int count) {
    std::string gpx = "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" "
                      "xmlns=\"http://www.topografix.com/GPX/1/1\"><trk><trkseg>\n";
    for (int i = 0; i < count; ++i) {
        const std::string when = utc_text(start_ms + i * step_ms); // "YYYY-MM-DD HH:MM:SS.fff UTC"
        char point[160];
        std::snprintf(point, sizeof point,
                      "<trkpt lat=\"%.3f\" lon=\"%.3f\"><time>%sT%sZ</time></trkpt>\n",
                      47 + 0.001 * i, 8 + 0.001 * (i % 2), when.substr(0, 10).c_str(),
                      when.substr(11, 12).c_str());
        gpx += point;
    }
    return gpx + "</trkseg></trk></gpx>\n";
}

bool has_line(const std::string &out, const std::string &line) {
    return ("\n" + out).find("\n" + line + "\n") != std::string::npos;
}

// The UTC time a run matched the photo at, from the line after its Processing line.
std::string matched_time(const std::string &out, const std::string &photo_path) {
    const std::size_t at = out.find("Processing " + photo_path + ":");
    if (at == std::string::npos)
        return "";
    const std::size_t line = out.find('\n', at) + 1;
    return out.substr(line + 2, 27); // "2024-06-15 08:10:00.000 UTC"
}

// The track of the short walk: 08:00 to 09:00 UTC on 2024-06-15, a point a minute.
std::filesystem::path short_track(const std::filesystem::path &dir) {
    const auto path = dir / "walk.gpx";
    write_text(path, gpx_track(june15 + 8 * hour, minute, 61));
    return path;
}

TEST(ClockRun, AnHourFastClockAgainstAShortTrackGetsTheHintThatPlacesEveryPhoto) {
    const auto base = fresh_dir("hour_fast");
    const auto track_path = short_track(base);
    const auto dir = base / "photos";
    std::filesystem::create_directories(dir);
    // Truly 08:10 to 08:50 UTC, the camera an hour ahead, in +02:00 by its EXIF data: five
    // photos lie within --max-gap of the last point, four beyond it.
    for (int i = 0; i < 9; ++i)
        write_file(dir / ("p" + std::to_string(i) + ".jpg"),
                   clock_jpeg(june15 + 8 * hour + (10 + 5 * i) * minute + hour, 7200, true));
    const run_result r = run_tool({"-n", "-t", track_path.string(), dir.string()});
    EXPECT_TRUE(has_line(r.out, "9 photos took their zone from their EXIF data.")) << r.out;
    EXPECT_TRUE(has_line(r.out, "5 photos lie after the track's last point (2024-06-15 "
                                "09:00:00.000 UTC) and were all placed there: is the camera's "
                                "clock off?"))
        << r.out;
    EXPECT_TRUE(has_line(r.out, "The photos' times lie 1:00:00 after the track: with "
                                "--time-offset -1:00:00 all 9 would lie within it."))
        << r.out;
    EXPECT_EQ(r.status, 253);
    // The hint followed: every photo at its own point, and no hint.
    const run_result again =
        run_tool({"-n", "--time-offset", "-1:00:00", "-t", track_path.string(), dir.string()});
    EXPECT_TRUE(
        has_line(again.out, "Matched 9 photos by time: 9 exact, 0 interpolated, 0 nearest point."))
        << again.out;
    EXPECT_EQ(again.out.find("clock off"), std::string::npos) << again.out;
    EXPECT_EQ(again.out.find("would lie within"), std::string::npos) << again.out;
    EXPECT_EQ(again.status, 0);
}

TEST(ClockRun, PhotosOfAnotherDayNameTheDatesAndNoShift) {
    const auto base = fresh_dir("another_day");
    const auto track_path = short_track(base);
    const auto dir = base / "photos";
    std::filesystem::create_directories(dir);
    // 06:10 to 06:40 UTC on the 16th: a shift of 22 hours would place them.
    for (int i = 0; i < 4; ++i)
        write_file(dir / ("p" + std::to_string(i) + ".jpg"),
                   clock_jpeg(june15 + 30 * hour + (10 + 10 * i) * minute, 0, true));
    const run_result r = run_tool({"-q", "-t", track_path.string(), dir.string()});
    EXPECT_TRUE(has_line(r.out, "The photos were taken 2024-06-16, the track covers 2024-06-15: "
                                "is it the right track?"))
        << r.out;
    EXPECT_EQ(r.out.find("--time-offset"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("--timezone "), std::string::npos) << r.out;
    EXPECT_EQ(r.status, 253);
}

TEST(ClockRun, TheZonesAssumedAreNamedBeforeTheSummary) {
    const auto base = fresh_dir("zones");
    const auto track_path = short_track(base);
    const auto dir = base / "photos";
    std::filesystem::create_directories(dir);
    // Two with their zone, three without: all 08:30 UTC when the others are in +02:00.
    for (int i = 0; i < 5; ++i)
        write_file(dir / ("p" + std::to_string(i) + ".jpg"),
                   clock_jpeg(june15 + 8 * hour + 30 * minute, 7200, i < 2));
    const std::string exif = "2 photos took their zone from their EXIF data.\n";
    const std::string machine = "3 photos have no zone in their EXIF data: taken as "
                                "Europe/Berlin (the machine's zone); --timezone sets another\n";
    const std::string option = "3 photos have no zone in their EXIF data: taken as +02:00 "
                               "(--timezone)\n";
    const std::string matched = "Matched 5 photos by time: 5 exact, 0 interpolated, 0 nearest "
                                "point.\n";
    struct zone_case {
        std::vector<std::string> options;
        std::string lines; // the zone lines and the summary's first line
    };
    const zone_case cases[] = {
        {{}, exif + machine + matched},
        {{"-q"}, machine + matched},
        {{"-z", "+02:00"}, exif + option + matched},
        {{"-q", "-z", "+02:00"}, matched},
    };
    run_options env;
    env.env = {"TZ=Europe/Berlin"}; // summer time in June: +02:00
    for (const zone_case &c : cases) {
        SCOPED_TRACE(c.options.empty() ? "none" : c.options[0]);
        std::vector<std::string> args = {"-n", "-t", track_path.string()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(dir.string());
        const run_result r = run_tool(args, env);
        EXPECT_NE(r.out.find(c.lines), std::string::npos) << r.out;
        // No other line speaks of zones.
        auto zone_lines = [](const std::string &text) {
            int n = 0;
            for (std::size_t at = text.find(" zone"); at != std::string::npos;
                 at = text.find(" zone", at + 1))
                ++n;
            return n;
        };
        EXPECT_EQ(zone_lines(r.out), zone_lines(c.lines)) << r.out;
        EXPECT_EQ(r.status, 0);
    }
}

TEST(ClockRun, OneSyncPhotoGivesTheOffsetThatTimeOffsetGives) {
    const auto base = fresh_dir("one_sync");
    const auto track_path = short_track(base);
    const auto dir = base / "photos";
    std::filesystem::create_directories(dir);
    // Truly 08:10:00, 08:15:20, ... 08:50:00 UTC; the camera's clock 59:58.5 fast, in UTC.
    const std::int64_t fast = 59 * minute + 58500;
    for (int i = 0; i < 7; ++i)
        write_file(dir / ("p" + std::to_string(i) + ".jpg"),
                   clock_jpeg(june15 + 8 * hour + 10 * minute + i * 400 * second + fast, 0, false));
    const std::string offset_line = "Clock offset from p2.jpg: -0:59:58.500";
    struct sync_case {
        const char *name;
        std::vector<std::string> options;
        std::string line; // printed before the photos
    };
    const sync_case cases[] = {
        {"--time-offset", {"--time-offset", "-0:59:58.500"}, ""},
        // p2 was taken at 08:23:20 UTC.
        {"a time of day", {"--sync", "p2.jpg=08:23:20"}, offset_line},
        {"a full time", {"--sync", "p2.jpg=2024-06-15T10:23:20.000+02:00"}, offset_line},
        {"a path",
         {"--sync", (dir / "p2.jpg").string() + "=08:23:20"},
         "Clock offset from " + (dir / "p2.jpg").string() + ": -0:59:58.500"},
    };
    std::map<std::string, bytes> first;
    for (const sync_case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto out = base / "out";
        std::filesystem::remove_all(out);
        std::vector<std::string> args = {"-z", "UTC",       "-t", track_path.string(),
                                         "-o", out.string()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(dir.string());
        const run_result r = run_tool(args);
        EXPECT_TRUE(has_line(r.out, "Matched 7 photos by time: 3 exact, 4 interpolated, 0 nearest "
                                    "point."))
            << r.out;
        if (!c.line.empty()) {
            EXPECT_TRUE(has_line(r.out, c.line)) << r.out;
            EXPECT_LT(r.out.find(c.line), r.out.find("Processing ")) << r.out;
        }
        EXPECT_EQ(r.status, 0);
        // Every photo where --time-offset puts it, byte for byte.
        const auto outputs = files_of(out);
        EXPECT_EQ(outputs.size(), 7u);
        if (first.empty())
            first = outputs;
        else
            EXPECT_TRUE(outputs == first);
    }
}

// Photos of two days with a clock an hour fast that gains 60 s a day: photo k truly at
// 08:03:20 UTC on 2024-06-15 plus 6 hours a photo, read 1 h and 15 s a photo later.
const std::int64_t drift_start = june15 + 8 * hour + 200 * second;
std::int64_t true_time(int k) { return drift_start + k * 6 * hour; }
std::int64_t read_time(int k) { return true_time(k) + hour + k * 15 * second; }

std::filesystem::path drift_photos(const std::filesystem::path &base) {
    const auto dir = base / "photos";
    std::filesystem::create_directories(dir);
    for (int k = 0; k < 8; ++k)
        write_file(dir / ("p" + std::to_string(k) + ".jpg"), clock_jpeg(read_time(k), 0, false));
    return dir;
}

// The track of two days, a point every 10 minutes.
std::filesystem::path long_track(const std::filesystem::path &base) {
    const auto path = base / "two_days.gpx";
    write_text(path, gpx_track(june15 + 8 * hour, 10 * minute, 2 * 144 + 1));
    return path;
}

// --sync of p1 and p6 with their true times, full and as a time of day.
std::vector<std::string> drift_syncs() {
    return {"--sync", "p1.jpg=2024-06-15T14:03:20Z", "--sync", "p6.jpg=20:03:20"};
}

TEST(ClockRun, TwoSyncPhotosTakeOutADriftAndHoldItBeyondThem) {
    const auto base = fresh_dir("drift");
    const auto dir = drift_photos(base);
    std::vector<std::string> args = {"-n", "-z", "UTC", "-t", long_track(base).string()};
    for (const std::string &a : drift_syncs())
        args.push_back(a);
    args.push_back(dir.string());
    const run_result r = run_tool(args);
    EXPECT_NE(r.out.find("Clock offset from p1.jpg: -1:00:15.000\n"
                         "Clock offset from p6.jpg: -1:01:30.000\n"
                         "Clock drift from p1.jpg to p6.jpg: the camera's clock gains 60.000 s "
                         "per day\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.status, 0);
    // Between the sync photos each at its true time; beyond them the nearer one's offset.
    for (int k = 0; k < 8; ++k) {
        SCOPED_TRACE(k);
        const std::int64_t held = k == 0 ? -15 * second : k == 7 ? 15 * second : 0;
        EXPECT_EQ(matched_time(r.out, (dir / ("p" + std::to_string(k) + ".jpg")).string()),
                  utc_text(true_time(k) + held));
    }
}

TEST(ClockRun, SyncMatchesExiftoolGeosyncBetweenTheSyncPhotos) {
    if (!have_exiftool())
        GTEST_SKIP() << "exiftool is not installed";
    const auto base = fresh_dir("geosync");
    const auto dir = drift_photos(base);
    const auto track_path = long_track(base);
    const auto ours = base / "ours", theirs = base / "theirs";
    std::vector<std::string> args = {"-q", "-z",         "UTC", "-t", track_path.string(),
                                     "-o", ours.string()};
    for (const std::string &a : drift_syncs())
        args.push_back(a);
    args.push_back(dir.string());
    ASSERT_EQ(run_tool(args).status, 0);
    // exiftool takes a sync point as GPS time @ image time, and the image time from
    // DateTimeOriginal in the machine's zone.
    const std::string sync1 = "-geosync='2024:06:15 14:03:20Z@2024:06:15 15:03:35Z'";
    const std::string sync2 = "-geosync='2024:06:16 20:03:20Z@2024:06:16 21:04:50Z'";
    std::filesystem::create_directories(theirs);
    const std::string command = "TZ=UTC exiftool -q -q -geotag " + quoted(track_path.string()) +
                                " " + sync1 + " " + sync2 + " -o " + quoted(theirs.string() + "/") +
                                " " + quoted(dir.string()) + " 2>&1";
    const auto exiftool_said = output_lines(command);
    ASSERT_TRUE(exiftool_said.empty()) << exiftool_said[0];
    for (int k = 1; k <= 6; ++k) {
        SCOPED_TRACE(k);
        const std::string name = "p" + std::to_string(k) + ".jpg";
        auto position = [](const std::filesystem::path &p) {
            return output_lines("exiftool -n -q -p '$GPSLatitude $GPSLongitude' " +
                                quoted(p.string()));
        };
        const auto a = position(ours / name), b = position(theirs / name);
        ASSERT_EQ(a.size(), 1u);
        ASSERT_EQ(b.size(), 1u);
        double a_lat = 0, a_lon = 0, b_lat = 0, b_lon = 0;
        ASSERT_EQ(std::sscanf(a[0].c_str(), "%lf %lf", &a_lat, &a_lon), 2);
        ASSERT_EQ(std::sscanf(b[0].c_str(), "%lf %lf", &b_lat, &b_lon), 2);
        // A tenth of a second is 1.7e-7 degrees of latitude on this track.
        EXPECT_NEAR(a_lat, b_lat, 1.5e-7);
        EXPECT_NEAR(a_lon, b_lon, 1.5e-7);
    }
}

TEST(ClockRun, SyncPhotosThatCannotBeUsedEndTheRunBeforeAnythingIsWritten) {
    const auto base = fresh_dir("bad_sync");
    const auto track_path = short_track(base);
    const auto dir = base / "photos";
    std::filesystem::create_directories(dir);
    std::filesystem::create_directories(base / "a");
    std::filesystem::create_directories(base / "b");
    write_file(dir / "p.jpg", clock_jpeg(june15 + 9 * hour, 0, false));
    write_file(dir / "q.jpg", clock_jpeg(june15 + 9 * hour + minute, 0, false));
    write_file(dir / "same.jpg", clock_jpeg(june15 + 9 * hour, 0, false));
    write_file(dir / "none.jpg", camera_jpeg(EXIF_BYTE_ORDER_INTEL, "Cam", 200));
    write_text(dir / "words.jpg", "no photo\n");
    write_file(base / "a/x.jpg", clock_jpeg(june15 + 9 * hour, 0, false));
    write_file(base / "b/x.jpg", clock_jpeg(june15 + 9 * hour, 0, false));
    const std::string d = dir.string();
    struct bad_case {
        std::vector<std::string> options;
        std::string line; // the run's last line
    };
    const bad_case cases[] = {
        {{"--sync", "gone.jpg=08:00:00"},
         "--sync gone.jpg: no such photo among the run's photos, and no such file: nothing was "
         "written."},
        {{"--sync", "words.jpg=08:00:00"},
         "Could not read the --sync photo " + d + "/words.jpg: not a JPEG file"},
        {{"--sync", "none.jpg=08:00:00"},
         "The --sync photo " + d +
             "/none.jpg holds no date and time in its EXIF data: nothing was written."},
        {{"--sync", "x.jpg=08:00:00"},
         "--sync x.jpg: 2 of the run's photos have that name; give its path: nothing was "
         "written."},
        {{"--sync", "p.jpg=08:00:00", "--sync", "same.jpg=08:00:01"},
         "The --sync photos p.jpg and same.jpg show one time but are given two: nothing was "
         "written."},
        {{"--sync", "p.jpg=08:00:00", "--sync", "q.jpg=07:59:00"},
         "The --sync photos p.jpg and q.jpg lie in one order by the camera's clock and in the "
         "other by the times given: nothing was written."},
        {{"--sync", "p.jpg=08:00", "--sync", "q.jpg=08:01:00"},
         "Not a sync PHOTO=TIME (TIME as YYYY-MM-DDTHH:MM:SS[.fff] with Z or an offset, or "
         "HH:MM:SS[.fff] on the photo's date): p.jpg=08:00"},
        {{"--sync", "p.jpg=08:00:00", "--time-offset", "0"},
         "--sync and --time-offset cannot be used together: nothing was written."},
    };
    const auto before = files_of(dir);
    for (const bad_case &c : cases) {
        SCOPED_TRACE(c.line);
        std::vector<std::string> args = {"-t", track_path.string()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        for (const std::string &operand : {d, (base / "a").string(), (base / "b").string()})
            args.push_back(operand);
        const run_result r = run_tool(args);
        EXPECT_GE(r.out.size(), c.line.size() + 1);
        EXPECT_EQ(r.out.substr(r.out.size() - c.line.size() - 1), c.line + "\n") << r.out;
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(files_of(dir), before);
    }
    const run_result no_track = run_tool({"--sync", "p.jpg=08:00:00", "-l", "1,2", d});
    EXPECT_EQ(no_track.out, "--sync needs --track: nothing was written.\n");
    EXPECT_EQ(no_track.status, 255);
}

} // namespace
