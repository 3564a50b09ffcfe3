// The map page: its text (data escaped, size for a long track) and, in headless Chromium
// offline, what its scripts make of it (markers, clusters, lines, the panel, the popups), also
// for a page that the tool wrote.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "fixtures.h"
#include "jpeg_fixtures.h"
#include "map/map_page.h"

namespace fs = std::filesystem;

static const char hostile_name[] = "photos/<img src=x onerror=alert(1)>.jpg";

// Five photos (number 2 is a gap), two skipped, two segments; names that are markup.
static map_contents sample_contents() {
    map_contents c;
    c.photos = {{1,
                 "photos/a.jpg",
                 {452000000, 71000000},
                 20000,
                 1714558830123,
                 "exact point",
                 fake_jpeg(300)},
                {3,
                 hostile_name,
                 {452100000, 71200000},
                 std::nullopt,
                 std::nullopt,
                 "</script><script>alert(2)</script>",
                 {}},
                {4,
                 "photos/big thumbnail.jpg",
                 {452200000, 71100000},
                 std::nullopt,
                 1714558890000,
                 "interpolated between points 5 s apart",
                 fake_jpeg(map_thumbnail_bytes + 1)},
                {5,
                 "photos/line\xE2\x80\xA8sep & amp;.jpg",
                 {451900000, 71300000},
                 -1250,
                 std::nullopt,
                 "--position",
                 {0x00, 0x01, 0x02}},
                {6,
                 "photos/f.jpg",
                 {451950000, 70950000},
                 std::nullopt,
                 std::nullopt,
                 "DATA.TXT line 3",
                 fake_jpeg(map_thumbnail_bytes)}};
    c.skipped = {{"photos/b.jpg", "no point within 60 s"},
                 {"photos/<b onmouseover=alert(4)>bold</b>.jpg",
                  "cannot read it: <i>Permission denied</i>"}};
    c.lines.push_back({"Morning walk", {}});
    c.lines.push_back({"<svg onload=alert(5)>", {}});
    for (int i = 0; i < 60; ++i) {
        c.lines[0].points.push_back(
            {451900000 + i * 5000, 70950000 + static_cast<std::int64_t>(i * i * 100)});
        c.lines[1].points.push_back({452200000 - i * 3000, 71300000 - i * 4000});
    }
    return c;
}

// Leaflet as installed, or a skip: the page is nothing without it.
#define REQUIRE_LEAFLET(files)                                                                     \
    leaflet_files files;                                                                           \
    if (std::string why = read_leaflet(files); !why.empty())                                       \
    GTEST_SKIP() << why

static std::size_t count_of(const std::string &text, const std::string &what) {
    std::size_t n = 0;
    for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size())
        ++n;
    return n;
}

// The matches of the pattern's last group, in order.
static std::vector<std::string> all_of(const std::string &text, const std::string &pattern) {
    std::vector<std::string> found;
    const std::regex re(pattern);
    for (auto m = std::sregex_iterator(text.begin(), text.end(), re); m != std::sregex_iterator();
         ++m)
        found.push_back((*m)[m->size() - 1]);
    return found;
}

TEST(MapPage, DataGoesInAsEscapedJson) {
    leaflet_files none;
    none.script = "/* leaflet */";
    none.style = "/* style */";
    const std::string page = make_map_page(sample_contents(), none);
    // The data element is the one between its tags; nothing of the data closes it early.
    const std::string open = "<script type=\"application/json\" id=\"pm-data\">";
    const std::size_t begin = page.find(open) + open.size();
    const std::size_t end = page.find("</script>", begin);
    ASSERT_NE(end, std::string::npos);
    const std::string data = page.substr(begin, end - begin);
    for (const char *raw : {"<", ">", "&", "\xE2\x80\xA8"}) {
        SCOPED_TRACE(raw);
        EXPECT_EQ(data.find(raw), std::string::npos);
    }
    EXPECT_NE(data.find("\"name\":\"photos/\\u003cimg src=x onerror=alert(1)\\u003e.jpg\""),
              std::string::npos);
    EXPECT_NE(data.find("\"pos\":\"45.2000000, "
                        "7.1000000\",\"time\":\"2024-05-01T10:20:30.123Z\",\"alt\":\"20\""),
              std::string::npos);
    // Thumbnails: the one of 300 bytes and the one of exactly 64 KiB; not the larger one,
    // nor bytes that are no JPEG.
    EXPECT_EQ(count_of(data, "\"thumb\":"), 2u);
    EXPECT_EQ(page.find("<img"), std::string::npos);
    EXPECT_EQ(count_of(page, "<script"), 3u); // Leaflet, the data, the page's own
    EXPECT_EQ(page.find("http://"), std::string::npos);
    EXPECT_EQ(count_of(page, "https://"), 2u + 1u); // the tiles, the tiles' policy, OSM's copyright
}

// 180° E is shown where the export puts it, at -180°; every other longitude as it is.
TEST(MapPage, ALongitudeOf180EastIsShownAtMinus180) {
    map_contents c;
    c.photos = {{1, "east.jpg", {-12345678, 1800000000}, std::nullopt, std::nullopt, "", {}},
                {2, "west.jpg", {0, -1800000000}, std::nullopt, std::nullopt, "", {}},
                {3, "near.jpg", {0, 1799999999}, std::nullopt, std::nullopt, "", {}}};
    const std::string page = make_map_page(c, leaflet_files{});
    EXPECT_EQ(all_of(page, "\"lon\":(-?[0-9]+),\"pos\":\"([^\"]*)\""),
              (std::vector<std::string>{"-1.2345678, -180.0000000", "0.0000000, -180.0000000",
                                        "0.0000000, 179.9999999"}));
    EXPECT_EQ(all_of(page, "\"lon\":(-?[0-9]+),"),
              (std::vector<std::string>{"-1800000000", "-1800000000", "1799999999"}));
}

TEST(MapPage, LongTrackStaysSmall) {
    REQUIRE_LEAFLET(leaflet);
    map_contents c;
    for (int i = 0; i < 200; ++i)
        c.photos.push_back({i + 1,
                            "photos/IMG_" + std::to_string(1000 + i) + ".JPG",
                            {452000000 + i * 1000, 71000000 + i * 1500},
                            231500,
                            1714558830000 + i * 60000,
                            "interpolated between points 1 s apart",
                            {}});
    // 300,000 points of a walk that winds and wavers, in 1 s steps.
    map_line line{"/home/user/tracks/2024-05-01 long day.gpx", {}};
    for (int i = 0; i < 300000; ++i)
        line.points.push_back(
            {452000000 +
                 static_cast<std::int64_t>(30000 * std::sin(i / 2000.0) + 40 * std::sin(i / 7.0)),
             71000000 + i * 10 + static_cast<std::int64_t>(50 * std::cos(i / 11.0))});
    c.lines.push_back(line);
    const std::string page = make_map_page(c, leaflet);
    EXPECT_LE(page.size(), 1000000u);
    const std::size_t from = page.find("\"points\":[");
    const std::string points = page.substr(from, page.find(']', from) - from);
    const std::size_t numbers = count_of(points, ",") + 1; // two a point
    EXPECT_LE(numbers, 2 * map_line_points);
    EXPECT_GE(numbers, 2 * map_line_points - 20);
    RecordProperty("page_bytes", static_cast<int>(page.size()));
}

// Chromium as found on PATH, or "".
static std::string find_chromium() {
    const char *path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');)
        for (const char *name : {"chromium", "chromium-browser"})
            if (access((dir + "/" + name).c_str(), X_OK) == 0)
                return dir + "/" + name;
    return {};
}

struct browser_run {
    int status = -1;
    std::string dom; // the document after the page's scripts ran
    std::string log; // standard error: the console's messages among it
};

// Loads the page from a file:// address in headless Chromium, with a profile of its own,
// every host name unresolvable (offline, whatever the machine has) and the console logged.
static browser_run run_chromium(const std::string &chromium, const fs::path &page,
                                const std::string &extra = "--dump-dom") {
    const fs::path profile = page.parent_path() / (page.stem().string() + "-profile");
    fs::remove_all(profile);
    fs::create_directories(profile);
    const fs::path dom = page.parent_path() / (page.stem().string() + "-dom.html");
    const fs::path log = page.parent_path() / (page.stem().string() + "-log.txt");
    const std::string command =
        "'" + chromium +
        "' --headless --disable-gpu --no-first-run --disable-background-networking" +
        " --disable-component-update --disable-sync --user-data-dir='" + profile.string() + "'" +
        " --virtual-time-budget=5000 --window-size=1200,800 '--host-resolver-rules=MAP * "
        "~NOTFOUND'" +
        " --enable-logging=stderr --v=0" + (geteuid() == 0 ? " --no-sandbox" : "") + " " + extra +
        " 'file://" + page.string() + "' >'" + dom.string() + "' 2>'" + log.string() + "'";
    browser_run run;
    const int status = std::system(command.c_str());
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.dom = read_text(dom);
    run.log = read_text(log);
    return run;
}

// Chromium and Leaflet, or a skip saying which is missing.
#define REQUIRE_CHROMIUM(chromium)                                                                 \
    const std::string chromium = find_chromium();                                                  \
    if (chromium.empty())                                                                          \
    GTEST_SKIP() << "no chromium on PATH (Debian's chromium; tools/install-deps test)"

// The console's lines in a log (Chromium logs them all as INFO:CONSOLE, errors and uncaught
// exceptions too); the page writes none of its own.
static std::vector<std::string> console_lines(const std::string &log) {
    std::vector<std::string> lines;
    std::stringstream all(log);
    for (std::string line; std::getline(all, line);)
        if (line.find(":CONSOLE") != std::string::npos ||
            line.find("Uncaught") != std::string::npos)
            lines.push_back(line);
    return lines;
}

// Writes the page of the sample to the folder, for the browser.
static fs::path write_sample_page(const fs::path &dir, const leaflet_files &leaflet,
                                  const std::string &before_head = "",
                                  const std::string &before_body_end = "") {
    std::string page = make_map_page(sample_contents(), leaflet);
    page.insert(page.find("</body>"), before_body_end);
    page.insert(page.find("<head>") + 6, before_head);
    const fs::path path = dir / "map.html";
    write_text(path, page);
    return path;
}

// Text as the DOM dump writes it.
static std::string html_text(const std::string &text) {
    std::string out;
    for (char c : text)
        out += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : std::string(1, c);
    return out;
}

// Base64, six bits at a time.
static std::string base64_of(const std::vector<std::uint8_t> &data) {
    const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t bit = 0; bit < data.size() * 8; bit += 6) {
        unsigned v = 0;
        for (std::size_t b = bit; b < bit + 6; ++b)
            v = v << 1 | (b < data.size() * 8 ? (data[b / 8] >> (7 - b % 8)) & 1 : 0);
        out += digits[v];
    }
    return out + std::string((3 - data.size() % 3) % 3, '=');
}

// A photo's marker as drawn: its number, its title and its place in the window.
struct shown_marker {
    int number = 0;
    std::string title;
    int x = 0, y = 0;
};

// The photos' markers in the document, by their number (the clusters add them to the
// document in an order of their own).
static std::vector<shown_marker> shown_markers(const std::string &dom) {
    const std::regex marker("<div class=\"leaflet-marker-icon pm-marker[^\"]*\" title=\"([^\"]*)\""
                            "[^>]*transform: translate3d\\(([-0-9]+)px, ([-0-9]+)px[^>]*>"
                            "<span>([0-9]+)</span>");
    std::vector<shown_marker> found;
    for (auto m = std::sregex_iterator(dom.begin(), dom.end(), marker); m != std::sregex_iterator();
         ++m)
        found.push_back({std::stoi((*m)[4]), (*m)[1], std::stoi((*m)[2]), std::stoi((*m)[3])});
    std::sort(found.begin(), found.end(),
              [](const shown_marker &a, const shown_marker &b) { return a.number < b.number; });
    return found;
}

// What a document shows: one line per photo's marker, "N TITLE", by number.
static std::vector<std::string> marker_lines(const std::string &dom) {
    std::vector<std::string> lines;
    for (const shown_marker &m : shown_markers(dom))
        lines.push_back(std::to_string(m.number) + " " + m.title);
    return lines;
}

TEST(MapPageInBrowser, DrawsMarkersLinesAndPanelOffline) {
    REQUIRE_CHROMIUM(chromium);
    REQUIRE_LEAFLET(leaflet);
    const map_contents c = sample_contents();
    const browser_run run = run_chromium(chromium, write_sample_page(fresh_dir("page"), leaflet));
    ASSERT_EQ(run.status, 0) << run.log;
    EXPECT_EQ(console_lines(run.log), std::vector<std::string>{});
    // One numbered marker per photo (none of them so close as to be clustered), its name as
    // the title, inside the window: fitted.
    const auto markers = shown_markers(run.dom);
    ASSERT_EQ(markers.size(), c.photos.size());
    for (std::size_t i = 0; i < c.photos.size(); ++i) {
        SCOPED_TRACE(c.photos[i].path);
        EXPECT_EQ(markers[i].number, c.photos[i].number);
        EXPECT_EQ(markers[i].title, html_text(c.photos[i].path));
        EXPECT_TRUE(markers[i].x >= 0 && markers[i].x <= 1200 && markers[i].y >= 0 &&
                    markers[i].y <= 800)
            << markers[i].x << ", " << markers[i].y;
    }
    EXPECT_EQ(run.dom.find("class=\"leaflet-marker-icon marker-cluster"), std::string::npos);
    // One line per segment, drawn as an SVG path.
    EXPECT_EQ(all_of(run.dom, "<path class=\"leaflet-interactive\"[^>]* d=\"(M[^\"]+)\"").size(),
              c.lines.size());
    // The panel: every skipped photo and its reason, as text.
    const auto skipped = all_of(run.dom, "<li class=\"pm-skip\">(.*?)</li>");
    ASSERT_EQ(skipped.size(), c.skipped.size());
    for (std::size_t i = 0; i < c.skipped.size(); ++i)
        EXPECT_EQ(skipped[i], "<span class=\"pm-skip-name\">" + html_text(c.skipped[i].path) +
                                  "</span><span class=\"pm-skip-reason\">: " +
                                  html_text(c.skipped[i].reason) + "</span>");
    EXPECT_NE(run.dom.find("OpenStreetMap</a> contributors"), std::string::npos);
    EXPECT_EQ(run.dom.find("<img src=\"x\""), std::string::npos);
    EXPECT_EQ(run.dom.find("<b "), std::string::npos);
}

// Records a dialog instead of opening it, before anything else of the page runs.
static const char dialog_recorder[] = R"(<script>
window.alert = window.confirm = window.prompt = function () {
  document.documentElement.setAttribute('data-dialog', 'opened');
};
</script>)";

// Opens each marker's popup in turn by a click, by number, and keeps a copy of each popup's
// content; then shows each line's label by a pointer over it, and keeps a copy of that.
static const char popup_opener[] = R"(<script>
(function () {
  var copies = document.createElement('div');
  copies.id = 'test-popups';
  var icons = Array.prototype.slice.call(document.querySelectorAll('.pm-marker'));
  icons.sort(function (a, b) { return Number(a.textContent) - Number(b.textContent); });
  for (var i = 0; i < icons.length; ++i) {
    icons[i].dispatchEvent(new MouseEvent('click', {bubbles: true, cancelable: true}));
    var open = document.querySelectorAll('.leaflet-popup-content'); // the closed one fades
    var content = open[open.length - 1];
    copies.appendChild(content ? content.cloneNode(true) : document.createElement('hr'));
  }
  var lines = document.querySelectorAll('path.leaflet-interactive');
  for (var j = 0; j < lines.length; ++j) {
    lines[j].dispatchEvent(new MouseEvent('mouseover', {bubbles: true, clientX: 5, clientY: 5}));
    var labels = document.querySelectorAll('.leaflet-tooltip');
    var label = document.createElement('p');
    label.className = 'test-label';
    label.textContent = labels.length ? labels[labels.length - 1].textContent : '(none)';
    copies.appendChild(label);
  }
  document.body.appendChild(copies);
})();
</script>
)";

TEST(MapPageInBrowser, PopupsAndLabelsShowTextAndThumbnails) {
    REQUIRE_CHROMIUM(chromium);
    REQUIRE_LEAFLET(leaflet);
    const map_contents c = sample_contents();
    const browser_run run = run_chromium(
        chromium, write_sample_page(fresh_dir("popups"), leaflet, dialog_recorder, popup_opener));
    ASSERT_EQ(run.status, 0) << run.log;
    EXPECT_EQ(console_lines(run.log), std::vector<std::string>{});
    const std::size_t copies = run.dom.find("<div id=\"test-popups\">");
    ASSERT_NE(copies, std::string::npos);
    // The copies, one after another (std::regex recurses too deep for a 64 KiB thumbnail).
    const std::string begin = "<div class=\"pm-popup\">";
    std::vector<std::string> found;
    for (std::size_t at = run.dom.find(begin, copies); at != std::string::npos;) {
        const std::size_t next = run.dom.find(begin, at + begin.size());
        found.push_back(run.dom.substr(at + begin.size(), next - at - begin.size()));
        at = next;
    }
    ASSERT_EQ(found.size(), c.photos.size());
    for (std::size_t i = 0; i < c.photos.size(); ++i) {
        const map_photo &p = c.photos[i];
        SCOPED_TRACE(p.path);
        EXPECT_EQ(found[i].rfind("<div class=\"pm-name\">" + std::to_string(p.number) + ". " +
                                     html_text(p.path) + "</div>",
                                 0),
                  0u);
        const std::string img = "<img class=\"pm-thumb\" alt=\"" + html_text(p.path) + "\" src=\"";
        const std::size_t src = found[i].find(img);
        const bool embedded = p.thumbnail.size() >= 2 &&
                              p.thumbnail.size() <= map_thumbnail_bytes && p.thumbnail[0] == 0xFF;
        EXPECT_EQ(src != std::string::npos, embedded);
        if (src != std::string::npos) {
            const std::size_t from = src + img.size();
            EXPECT_EQ(found[i].substr(from, found[i].find('"', from) - from),
                      "data:image/jpeg;base64," + base64_of(p.thumbnail));
        }
        EXPECT_NE(found[i].find("Matched: </span>" + html_text(p.matched)), std::string::npos);
    }
    EXPECT_NE(found[0].find(
                  "Position: </span>45.2000000, 7.1000000</div><div><span class=\"pm-label\">Time "
                  "(UTC): </span>2024-05-01T10:20:30.123Z</div><div><span "
                  "class=\"pm-label\">Altitude: </span>20 m</div>"),
              std::string::npos);
    std::vector<std::string> labels;
    for (const map_line &line : c.lines)
        labels.push_back(html_text(line.label));
    EXPECT_EQ(all_of(run.dom.substr(copies), "<p class=\"test-label\">([^<]*)</p>"), labels);
    EXPECT_EQ(run.dom.find("data-dialog=\"opened\""), std::string::npos);
    EXPECT_EQ(run.dom.find("<img src=\"x\""), std::string::npos);
}

// The page that the tool writes for a small batch: a photo named as markup with a JPEG
// thumbnail, one whose thumbnail is no JPEG, one that is skipped, one without a thumbnail.
TEST(MapPageInBrowser, PageOfARunShowsItsPhotos) {
    REQUIRE_CHROMIUM(chromium);
    REQUIRE_LEAFLET(leaflet);
    const fs::path dir = fresh_dir("run-page");
    const std::string photo_name = "<img src=x onerror=alert(1)>.jpg";
    const std::vector<std::uint8_t> thumbnail = fake_jpeg(2500);
    auto photo = [](int index, const bytes &thumb) {
        return concat(
            {soi, segment(0xE1, camera_exif(cameras[index], index, thumb)), scan_data(300)});
    };
    write_file(dir / photo_name, photo(0, thumbnail));
    write_file(dir / "a.jpg", photo(1, bytes{1, 2, 3, 4}));
    write_file(dir / "b.jpg", bytes{'n', 'o', ' ', 'J', 'P', 'E', 'G'});
    write_file(dir / "c.jpg", camera_jpeg(EXIF_BYTE_ORDER_INTEL, "Canon EOS", 100));
    write_data(dir, "452000000,71000000\n452100000,71100000\n1,1\n452200000,71200000\n");
    const fs::path out = fresh_dir("run-page-out");
    const run_result r =
        run_tool({dir.string(), "-o", out.string(), "--map", (out / "map.html").string()});
    ASSERT_EQ(r.status, 253) << r.out;
    std::string page = read_text(out / "map.html");
    page.insert(page.find("</body>"), popup_opener);
    page.insert(page.find("<head>") + 6, dialog_recorder);
    const fs::path copy = out / "opened.html";
    write_text(copy, page);
    const browser_run run = run_chromium(chromium, copy);
    ASSERT_EQ(run.status, 0) << run.log;
    EXPECT_EQ(console_lines(run.log), std::vector<std::string>{});
    const std::vector<std::string> paths = {(dir / photo_name).string(), (dir / "a.jpg").string(),
                                            (dir / "c.jpg").string()};
    std::vector<std::string> titles;
    for (const std::string &p : paths)
        titles.push_back(html_text(p));
    EXPECT_EQ(marker_lines(run.dom),
              (std::vector<std::string>{"1 " + titles[0], "2 " + titles[1], "4 " + titles[2]}));
    const std::string skipped_line = "  Skipping " + (dir / "b.jpg").string() + ": ";
    const std::size_t at = r.out.find(skipped_line);
    ASSERT_NE(at, std::string::npos) << r.out;
    const std::string reason =
        r.out.substr(at + skipped_line.size(), r.out.find('\n', at) - at - skipped_line.size());
    EXPECT_EQ(all_of(run.dom, "<li class=\"pm-skip\">(.*?)</li>"),
              std::vector<std::string>{
                  "<span class=\"pm-skip-name\">" + html_text((dir / "b.jpg").string()) +
                  "</span><span class=\"pm-skip-reason\">: " + html_text(reason) + "</span>"});
    // The popups: each photo's number and name, the JPEG thumbnail only where there is one.
    const std::size_t copies = run.dom.find("<div id=\"test-popups\">");
    ASSERT_NE(copies, std::string::npos);
    const std::vector<std::string> names =
        all_of(run.dom.substr(copies), "<div class=\"pm-name\">([^<]*)</div>");
    EXPECT_EQ(names,
              (std::vector<std::string>{"1. " + titles[0], "2. " + titles[1], "4. " + titles[2]}));
    EXPECT_EQ(all_of(run.dom.substr(copies), "<img class=\"pm-thumb\"[^>]* src=\"([^\"]*)\""),
              std::vector<std::string>{"data:image/jpeg;base64," + base64_of(thumbnail)});
    EXPECT_NE(run.dom.find("Matched: </span>DATA.TXT line 4"), std::string::npos);
    EXPECT_EQ(run.dom.find("data-dialog=\"opened\""), std::string::npos);
    EXPECT_EQ(run.dom.find("<img src=\"x\""), std::string::npos);
}

// 200 photos within 10 m of each other (a sunflower's seeds, 4.5 m around the middle), and
// one more 1 km away.
static map_contents huddled_contents() {
    map_contents c;
    for (int i = 0; i < 200; ++i) {
        const double r = 4.5 * std::sqrt((i + 0.5) / 200), a = i * 2.39996;
        // At 45.2° N a metre is about 90 ten-millionths of latitude and 127 of longitude.
        c.photos.push_back({i + 1,
                            "photos/IMG_" + std::to_string(1000 + i) + ".JPG",
                            {452000000 + std::llround(90 * r * std::sin(a)),
                             71000000 + std::llround(127 * r * std::cos(a))},
                            std::nullopt,
                            std::nullopt,
                            "exact point",
                            {}});
    }
    c.photos.push_back(
        {201, "photos/far.jpg", {452090000, 71000000}, std::nullopt, std::nullopt, "", {}});
    return c;
}

// The counts on the clusters drawn.
static std::vector<std::string> cluster_counts(const std::string &dom) {
    return all_of(dom, "<div class=\"leaflet-marker-icon marker-cluster[^\"]*\"[^>]*><div><span>"
                       "([0-9]+)</span></div></div>");
}

// Clicks the first cluster once the page has settled, as a user would.
static const char cluster_clicker[] = R"(<script>
setTimeout(function () {
  var cluster = document.querySelector('.marker-cluster');
  if (cluster)
    cluster.dispatchEvent(new MouseEvent('click', {bubbles: true, cancelable: true}));
}, 500);
</script>
)";

TEST(MapPageInBrowser, PhotosCloseTogetherAreOneClusterThatOpensOnAClick) {
    REQUIRE_CHROMIUM(chromium);
    REQUIRE_LEAFLET(leaflet);
    if (!leaflet.clusters_off.empty())
        GTEST_SKIP() << leaflet.clusters_off;
    const fs::path dir = fresh_dir("huddled");
    std::string page = make_map_page(huddled_contents(), leaflet);
    write_text(dir / "map.html", page);
    const browser_run shown = run_chromium(chromium, dir / "map.html");
    ASSERT_EQ(shown.status, 0) << shown.log;
    EXPECT_EQ(console_lines(shown.log), std::vector<std::string>{});
    EXPECT_EQ(cluster_counts(shown.dom), std::vector<std::string>{"200"});
    EXPECT_EQ(marker_lines(shown.dom), std::vector<std::string>{"201 photos/far.jpg"});
    // A click opens the cluster: it zooms in, or spreads the photos out, and their numbered
    // markers are drawn, each once.
    page.insert(page.find("</body>"), cluster_clicker);
    write_text(dir / "clicked.html", page);
    const browser_run clicked = run_chromium(chromium, dir / "clicked.html");
    ASSERT_EQ(clicked.status, 0) << clicked.log;
    EXPECT_EQ(console_lines(clicked.log), std::vector<std::string>{});
    std::vector<int> opened;
    for (const shown_marker &m : shown_markers(clicked.dom)) {
        if (m.number != 201)
            opened.push_back(m.number);
        EXPECT_EQ(m.title, m.number == 201
                               ? "photos/far.jpg"
                               : "photos/IMG_" + std::to_string(999 + m.number) + ".JPG");
    }
    EXPECT_GE(opened.size(), 2u);
    EXPECT_TRUE(std::adjacent_find(opened.begin(), opened.end()) == opened.end());
    RecordProperty("markers_after_click", static_cast<int>(opened.size()));
    RecordProperty("clusters_after_click", static_cast<int>(cluster_counts(clicked.dom).size()));
}

// Without Leaflet.markercluster the page draws every marker on its own.
TEST(MapPageInBrowser, WithoutMarkerClusterEveryMarkerIsDrawn) {
    REQUIRE_CHROMIUM(chromium);
    REQUIRE_LEAFLET(leaflet);
    leaflet.cluster_script.clear();
    leaflet.cluster_style.clear();
    const fs::path dir = fresh_dir("no-clusters");
    write_text(dir / "map.html", make_map_page(huddled_contents(), leaflet));
    const browser_run run = run_chromium(chromium, dir / "map.html");
    ASSERT_EQ(run.status, 0) << run.log;
    EXPECT_EQ(console_lines(run.log), std::vector<std::string>{});
    EXPECT_EQ(cluster_counts(run.dom), std::vector<std::string>{});
    EXPECT_EQ(shown_markers(run.dom).size(), 201u);
}
