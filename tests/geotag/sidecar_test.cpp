// XMP sidecars: their names, the coordinates' text, new sidecars read back by exiftool,
// existing ones updated with every other property kept, refused ones left byte for byte,
// and the file's mode, owner, attributes and temporaries.
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "fixtures.h"
#include "geotag/xmp/gps_properties.h"
#include "geotag/xmp/sidecar.h"
#include "geotag/xmp/toolkit.h"
#include "geotag/xmp/xmp.h"

namespace fs = std::filesystem;

namespace {

// A darktable sidecar with an old fix of position, altitude and time, a history of two
// steps, keywords, a rating, a Lightroom setting and a namespace of its own with a
// structure.
const std::string darktable_sidecar = R"(<?xml version="1.0" encoding="UTF-8"?>
<x:xmpmeta xmlns:x="adobe:ns:meta/" x:xmptk="XMP Core 4.4.0-Exiv2">
 <rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
  <rdf:Description rdf:about=""
    xmlns:exif="http://ns.adobe.com/exif/1.0/"
    xmlns:xmp="http://ns.adobe.com/xap/1.0/"
    xmlns:dc="http://purl.org/dc/elements/1.1/"
    xmlns:crs="http://ns.adobe.com/camera-raw-settings/1.0/"
    xmlns:darktable="http://darktable.sf.net/"
    xmlns:my="http://example.com/ns/my/1.0/"
    exif:DateTimeOriginal="2024-06-15T10:10:07"
    exif:GPSLatitude="51,30.123456N"
    exif:GPSLongitude="0,7.5W"
    exif:GPSAltitude="35/1"
    exif:GPSAltitudeRef="0"
    exif:GPSTimeStamp="2024-06-15T08:10:07Z"
    exif:GPSVersionID="2.2.0.0"
    xmp:Rating="4"
    crs:Exposure2012="+0.35"
    darktable:xmp_version="5"
    darktable:history_end="2">
   <exif:GPSProcessingMethod>manual</exif:GPSProcessingMethod>
   <darktable:history>
    <rdf:Seq>
     <rdf:li darktable:num="0" darktable:operation="exposure" darktable:enabled="1"
       darktable:modversion="6" darktable:params="00000000cdcc4c3e"
       darktable:multi_name="" darktable:multi_priority="0"/>
     <rdf:li darktable:num="1" darktable:operation="colorin" darktable:enabled="1"
       darktable:modversion="7" darktable:params="gz48eJxjZGBgYAAAAA8AAw=="
       darktable:multi_name="" darktable:multi_priority="0"/>
    </rdf:Seq>
   </darktable:history>
   <dc:subject>
    <rdf:Bag>
     <rdf:li>harbour</rdf:li>
     <rdf:li>boats &amp; nets</rdf:li>
    </rdf:Bag>
   </dc:subject>
   <dc:title>
    <rdf:Alt>
     <rdf:li xml:lang="x-default">Morning</rdf:li>
    </rdf:Alt>
   </dc:title>
   <my:place rdf:parseType="Resource">
    <my:name>Quay</my:name>
    <my:level>2</my:level>
   </my:place>
  </rdf:Description>
 </rdf:RDF>
</x:xmpmeta>
)";

// A Lightroom sidecar: wrapped, with padding, and no position.
const std::string lightroom_sidecar =
    "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"Adobe XMP Core 5.6-c140\">\n"
    " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
    "  <rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"\n"
    "    xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\"\n"
    "   xmp:Rating=\"3\" crs:Temperature=\"4300\" crs:Tint=\"+20\"/>\n"
    " </rdf:RDF>\n"
    "</x:xmpmeta>\n" +
    std::string(2000, ' ') + "\n<?xpacket end=\"w\"?>";

// A fix with everything a track can give.
position_fix full_fix() {
    // The numbers are chosen so that their written forms can be worked out by hand. Latitude
    // 476205000 is 47.6205 degrees, or 47 degrees 37.23 minutes north. Longitude -81234567 is 8
    // degrees 7.407402 minutes west. The height is 105000/1000 = 105 metres, the speed 12.345 m/s,
    // the course 270.5 degrees and the dilution 1.8. Tests that check text such as "47,37.23N" or
    // "22221/500" depend on these values, so a change here must be carried into them.
    position_fix fix;
    fix.point = {476205000, -81234567};
    fix.height = altitude{105000, 1000, false, true};
    fix.time_ms = 1718439007250; // 2024-06-15 08:10:07.250 UTC
    fix.speed_mm_s = 12345;
    fix.course_cdeg = 27050;
    fix.dop_c = 180;
    return fix;
}

// Sets the point and leaves the other members at their defaults, which count as not given: the
// writer then puts out the version, latitude and longitude alone. Tests use it to show that an old
// altitude or time does not survive beside a new position.
position_fix plain_fix(latlon p) {
    position_fix fix;
    fix.point = p;
    return fix;
}

// A photo file, only ever read by the sidecar writer.
fs::path make_photo(const fs::path &dir, const std::string &name, mode_t mode = 0644) {
    // The text is no RAW format at all, so these tests would fail if the sidecar writer began to
    // parse the photo.
    const fs::path photo = dir / name;
    write_text(photo, "not really a RAW file");
    // Set after the file is made, because the mode of a newly created file is cut by the umask
    // while chmod's is not.
    chmod(photo.c_str(), mode);
    return photo;
}

// exiftool's numeric reading of the XMP tags of the file, by tag; "-" for one it lacks.
std::map<std::string, std::string> exiftool_values(const fs::path &path,
                                                   const std::vector<std::string> &tags) {
    // With -s -s each line is "TAG: value" without padding, and -f prints a tag that is absent as
    // "-". So each tag asked for has an entry, and the callers' at() does not throw for an absent
    // one.
    std::string cmd = "exiftool -n -s -s -f";
    for (const std::string &tag : tags)
        cmd += " -XMP:" + tag;
    std::map<std::string, std::string> values;
    for (std::string line : output_lines(cmd + " " + quoted(path.string()) + " 2>&1")) {
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        // Split at the first colon followed by a blank. A time such as "2024:06:15 08:10:07.250Z"
        // has colons of its own, but they stand behind that first one and stay in the value.
        const std::size_t colon = line.find(": ");
        if (colon != std::string::npos)
            values[line.substr(0, colon)] = line.substr(colon + 2);
    }
    return values;
}

// exiv2's reading of the file's XMP (as darktable and digiKam read it): value by key.
std::map<std::string, std::string> exiv2_values(const fs::path &path) {
    std::map<std::string, std::string> values;
    for (std::string line : output_lines("exiv2 -PXkv " + quoted(path.string()) + " 2>&1")) {
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        // The key is padded with blanks up to the value's column, so the value starts at the first
        // non-blank after the key. Blanks inside the value are kept. A line without a value gets
        // no entry, and at() on its key throws.
        const std::size_t space = line.find(' ');
        const std::size_t value = line.find_first_not_of(' ', space);
        if (space != std::string::npos && value != std::string::npos)
            values[line.substr(0, space)] = line.substr(value);
    }
    return values;
}

// exiftool -X of the file's XMP, less the GPS properties and the toolkit's name: what an
// update must keep.
std::vector<std::string> kept_properties(const fs::path &path) {
    // The lines stay in exiftool's order, so comparing two of these lists also compares the order
    // of the properties. The toolkit's name is left out because Exempi puts its own name in place
    // of the earlier writer's.
    std::vector<std::string> kept;
    for (const std::string &line :
         output_lines("exiftool -X -XMP:all " + quoted(path.string()) + " 2>&1"))
        if (line.find("GPS") == std::string::npos && line.find("XMPToolkit") == std::string::npos &&
            line.find("rdf:about=") == std::string::npos)
            kept.push_back(line);
    return kept;
}

std::string text_of(const fs::path &path) { return read_text(path); }

mode_t mode_of(const fs::path &path) {
    // lstat reads a symbolic link itself instead of following it. The mask drops the file type and
    // keeps the permission bits with set-uid, set-gid and sticky. EXPECT is used because ASSERT
    // returns without a value, which a function returning mode_t cannot do.
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0);
    return st.st_mode & 07777;
}

// The text in UTF-16 little-endian with a byte-order mark; the text is ASCII but for
// U+FEFF in UTF-8 (the wrapper's).
std::string utf16le(const std::string &text) {
    // Starts with the little-endian byte-order mark. Each ASCII character then becomes its own
    // byte and a zero, so "<" gives 3C 00. Any other non-ASCII text would come out wrong, byte by
    // byte.
    std::string out = "\xFF\xFE";
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The three UTF-8 bytes of U+FEFF become the one unit FF FE. The step of 2 here and the
        // loop's own step of 1 pass over all three. Near the end of the text compare sees fewer
        // than three bytes and finds them unequal.
        if (text.compare(i, 3, "\xEF\xBB\xBF") == 0) {
            out += "\xFF\xFE";
            i += 2;
            continue;
        }
        out += text[i];
        out += '\0';
    }
    return out;
}

} // namespace

TEST(SidecarNames, ExistingFormsFirstThenTheNamingAsked) {
    // Some photos of the table, such as new.ARW, base.NEF and taken.DNG, are never created: the
    // place is worked out from the names, and only the sidecars are looked for on disk.
    const fs::path dir = fresh_dir("sidecar_names");
    const std::string d = dir.string() + "/";
    fs::create_directory(dir / "out");
    for (const char *name : {"both.ARW", "both.ARW.xmp", "both.xmp", "base.NEF.jpg", "base.xmp",
                             "upper.CR3", "upper.CR3.XMP", "out/taken.DNG.xmp", "dot.tar.RAF"})
        write_text(dir / name, "x");
    using n = sidecar_naming;
    // One call of find_sidecar and its result. path is where the sidecar is to be written and
    // exists tells whether a file is there already. read_path is the sidecar whose properties are
    // taken over, empty for none. base_path is the NAME.xmp form in the target folder, given
    // whether or not it is there and whichever naming was asked.
    struct name_case {
        std::string photo;
        n naming;
        std::string output_folder;
        std::string path;
        bool exists;
        std::string read_path, base_path;
    };
    // An existing sidecar wins over the naming asked: both.ARW with base_name still gives
    // both.ARW.xmp, although both.xmp exists too, and base.NEF with with_extension gives base.xmp.
    // The ending .XMP is found as well and keeps its spelling. Only the last extension is dropped,
    // so dot.tar.RAF gives dot.tar.xmp. The output folder may end in a slash or not.
    const name_case cases[] = {
        {d + "new.ARW", n::with_extension, "", d + "new.ARW.xmp", false, "", d + "new.xmp"},
        {d + "new.ARW", n::base_name, "", d + "new.xmp", false, "", d + "new.xmp"},
        {d + "both.ARW", n::base_name, "", d + "both.ARW.xmp", true, d + "both.ARW.xmp",
         d + "both.xmp"},
        {d + "base.NEF", n::with_extension, "", d + "base.xmp", true, d + "base.xmp",
         d + "base.xmp"},
        {d + "upper.CR3", n::base_name, "", d + "upper.CR3.XMP", true, d + "upper.CR3.XMP",
         d + "upper.xmp"},
        {d + "dot.tar.RAF", n::base_name, "", d + "dot.tar.xmp", false, "", d + "dot.tar.xmp"},
        // Into an output folder: a new one there keeps the properties of the one beside
        // the photo; one there already is updated.
        {d + "both.ARW", n::with_extension, d + "out", d + "out/both.ARW.xmp", false,
         d + "both.ARW.xmp", d + "out/both.xmp"},
        {d + "taken.DNG", n::base_name, d + "out/", d + "out/taken.DNG.xmp", true,
         d + "out/taken.DNG.xmp", d + "out/taken.xmp"},
        {d + "new.ARW", n::base_name, d + "out", d + "out/new.xmp", false, "", d + "out/new.xmp"},
    };
    for (const name_case &c : cases) {
        SCOPED_TRACE(c.photo + " " + c.output_folder);
        const sidecar_place p = find_sidecar(c.photo, c.naming, c.output_folder);
        EXPECT_EQ(p.path, c.path);
        EXPECT_EQ(p.exists, c.exists);
        EXPECT_EQ(p.read_path, c.read_path);
        EXPECT_EQ(p.base_path, c.base_path);
    }
}

// Every ten-millionth written reads back as itself, at the ends of the ranges and where
// the minutes' digits carry.
TEST(SidecarCoordinates, WrittenTextReadsBackExactly) {
    // One ten-millionth of a degree is 0.000006 minutes, so six decimals of minutes hold each
    // value exactly. The values around 1/60 degree test the carry: 166666 is 0.999996 minutes and
    // 166667 is 1.000002. Around 1 2/3 degrees, 16666666 is 39.999996 minutes and 16666667 is
    // 40.000002.
    const std::int64_t values[] = {0,         1,          -1,         9,           899999999,
                                   900000000, -900000000, 1800000000, -1800000000, 1799999999,
                                   16666666,  16666667,   16666667,   166666,      166667,
                                   8333333,   476205000,  -81234567,  123456789,   -1234567890,
                                   10000000,  9999999,    10000001,   500000000,   1666666667};
    for (const std::int64_t v : values) {
        for (const bool latitude : {true, false}) {
            // Latitudes end at 90 degrees and longitudes at 180, in ten-millionths. A value such
            // as 1800000000 is therefore skipped as a latitude and tested as a longitude.
            const std::int64_t limit = latitude ? 900000000 : 1800000000;
            if (std::llabs(v) > limit)
                continue;
            const char pos = latitude ? 'N' : 'E', neg = latitude ? 'S' : 'W';
            const std::string text = xmp_coordinate(v, pos, neg);
            SCOPED_TRACE(text);
            // Zero takes the positive letter, N or E; -1, the smallest step below it, must already
            // take the other one.
            EXPECT_EQ(text.back(), v < 0 ? neg : pos);
            EXPECT_EQ(read_xmp_coordinate(text, pos, neg, limit), v);
        }
    }
}

TEST(SidecarCoordinates, ReadsBothFormsAndRefusesWhatIsNone) {
    // The text to read and the ten-millionths it gives; nullopt stands for a text that must be
    // refused rather than read in part.
    struct read_case {
        const char *text;
        std::optional<std::int64_t> value;
    };
    const std::int64_t lat_limit = 900000000;
    // Minutes may have decimals or be followed by seconds: 13.8 seconds are 0.23 minutes, so both
    // forms of 47,37.23 give 476205000. Rounding is to the nearest: 0.0000029 minutes are 0.483
    // ten-millionths and give 0, while exactly half, 0.000003 minutes, gives 1. Refused are 60
    // minutes or seconds, decimals in the minutes when seconds follow, a letter of the other axis,
    // an absent letter or number, and a trailing blank.
    const read_case cases[] = {
        {"47,37.23N", 476205000},
        {"47,37,13.8N", 476205000},
        {"47,37,13.8S", -476205000},
        {"0,0.0000031N", 1}, // 0.517 ten-millionths, to the nearest
        {"0,0.0000029N", 0},
        {"0,0.00000300000000009N", 1}, // digits past the eighth dropped
        {"90,0N", 900000000},
        {"8,7.407402N", 81234567},
        {"90,0.000006N", std::nullopt}, // past 90
        {"91,0.0N", std::nullopt},
        {"47,60.0N", std::nullopt},
        {"47,37,60N", std::nullopt},
        {"47,37.5,10N", std::nullopt},
        {"47.6205N", std::nullopt},
        {"47,37.23", std::nullopt},
        {"47,37.23E", std::nullopt},
        {"47,37.23N ", std::nullopt},
        {",37.23N", std::nullopt},
        {"1234,0.0N", std::nullopt},
        {"47,.5N", std::nullopt},
        {"", std::nullopt},
    };
    for (const read_case &c : cases) {
        SCOPED_TRACE(c.text);
        // Only latitude's letters are passed, which is why "47,37.23E" is refused here although it
        // would be a good longitude.
        EXPECT_EQ(read_xmp_coordinate(c.text, 'N', 'S', lat_limit), c.value);
    }
}

TEST(SidecarProperties, AFixInXmpForms) {
    struct property_case {
        const char *name, *value;
    };
    // The order counts, as the loop below compares by index. The speed goes from mm/s to km/h:
    // 12345 * 3.6 / 1000 = 44.442, in lowest terms 22221/500. The course 27050/100 becomes 541/2
    // and the dilution 180/100 becomes 9/5. The altitude keeps the fraction it was given,
    // 105000/1000, unreduced.
    const property_case expected[] = {
        {"GPSVersionID", "2.3.0.0"},
        {"GPSLatitude", "47,37.23N"},
        {"GPSLongitude", "8,7.407402W"},
        {"GPSAltitudeRef", "0"},
        {"GPSAltitude", "105000/1000"},
        {"GPSTimeStamp", "2024-06-15T08:10:07.250Z"},
        {"GPSSpeedRef", "K"},
        {"GPSSpeed", "22221/500"},
        {"GPSTrackRef", "T"},
        {"GPSTrack", "541/2"},
        {"GPSDOP", "9/5"},
    };
    const std::vector<xmp_property> got = gps_properties_of(full_fix());
    // Must stop the test on a difference, because the loop below uses the index of one list in the
    // other.
    ASSERT_EQ(got.size(), std::size(expected));
    for (std::size_t i = 0; i < got.size(); ++i) {
        // The names are C strings, so STREQ compares their characters where EXPECT_EQ would
        // compare the pointers.
        EXPECT_STREQ(got[i].name, expected[i].name);
        EXPECT_EQ(got[i].value, expected[i].value);
    }
    // Without altitude, time and motion: the position and the version alone; a speed or
    // dilution below 0 is none, a course past 360 degrees goes round.
    position_fix odd = plain_fix({1, 2});
    // Each of the three is out of range in its own way. The speed of -1 and the dilution of -5
    // give no property and no reference letter either, while the course 361.00 degrees is taken
    // modulo 360 and written as 1/1.
    odd.speed_mm_s = -1;
    odd.dop_c = -5;
    odd.course_cdeg = 36100;
    std::vector<std::string> names;
    for (const xmp_property &p : gps_properties_of(odd))
        names.push_back(p.name + std::string("=") + p.value);
    EXPECT_EQ(names, (std::vector<std::string>{"GPSVersionID=2.3.0.0", "GPSLatitude=0,0.000006N",
                                               "GPSLongitude=0,0.000012E", "GPSTrackRef=T",
                                               "GPSTrack=1/1"}));
    // A whole second is written without a fraction.
    EXPECT_EQ(xmp_utc_time(0), "1970-01-01T00:00:00Z");
    // Times before 1970 have to be rounded down, not towards zero: -1 ms is millisecond 999 of the
    // second before, so the date, the time and the fraction all step back.
    EXPECT_EQ(xmp_utc_time(-1), "1969-12-31T23:59:59.999Z");
}

TEST(NewSidecar, ReadsBackAsThePositionWithExiftool) {
    if (!have_exiftool())
        GTEST_SKIP() << "exiftool is not installed";
    const fs::path dir = fresh_dir("new_sidecar");
    // Besides ordinary places these are the origin, the south pole on the 180th meridian, points
    // one ten-millionth short of the ranges' ends, and the smallest steps to either side of zero.
    const latlon points[] = {{476205000, -81234567},   {0, 0},  {-900000000, 1800000000},
                             {899999999, -1799999999}, {1, -1}, {-335123457, 1512098765}};
    std::vector<fs::path> sidecars;
    for (std::size_t i = 0; i < std::size(points); ++i) {
        const fs::path photo = make_photo(dir, "p" + std::to_string(i) + ".NEF");
        position_fix fix = full_fix();
        fix.point = points[i];
        // The empty string is the output folder: the sidecar goes beside the photo.
        const prepared_sidecar s =
            write_sidecar(photo.string(), sidecar_naming::with_extension, "", fix);
        ASSERT_EQ(s.error, "");
        EXPECT_FALSE(s.replaces);
        EXPECT_EQ(s.path, photo.string() + ".xmp");
        sidecars.push_back(s.path);
        // Read back by the tool itself: exactly the ten-millionths written.
        const sidecar_reading r =
            read_sidecar(find_sidecar(photo.string(), sidecar_naming::base_name));
        // The sidecar was written as NAME.EXT.xmp but is looked up here with base_name, so this
        // also shows that the existing form is found whatever naming is asked.
        ASSERT_EQ(r.error, "");
        EXPECT_TRUE(r.holds_position);
        ASSERT_TRUE(r.held);
        EXPECT_EQ(r.held->lat, points[i].lat);
        EXPECT_EQ(r.held->lon, points[i].lon);
    }
    for (std::size_t i = 0; i < sidecars.size(); ++i) {
        SCOPED_TRACE(sidecars[i].string());
        const auto v = exiftool_values(sidecars[i],
                                       {"GPSLatitude", "GPSLongitude", "GPSAltitude",
                                        "GPSAltitudeRef", "GPSDateTime", "GPSVersionID", "GPSSpeed",
                                        "GPSSpeedRef", "GPSTrack", "GPSTrackRef", "GPSDOP"});
        // The tolerance is one and a half ten-millionths, so a reading two steps off fails. The
        // exact comparison was made above with the tool's own reader.
        EXPECT_NEAR(std::stod(v.at("GPSLatitude")), points[i].lat / 1e7, 1.5e-7);
        EXPECT_NEAR(std::stod(v.at("GPSLongitude")), points[i].lon / 1e7, 1.5e-7);
        EXPECT_EQ(v.at("GPSAltitude"), "105");
        EXPECT_EQ(v.at("GPSAltitudeRef"), "0");
        // GPSDateTime is exiftool's name for the property exif:GPSTimeStamp, which in XMP holds
        // the date along with the time.
        EXPECT_EQ(v.at("GPSDateTime"), "2024:06:15 08:10:07.250Z");
        EXPECT_EQ(v.at("GPSVersionID"), "2.3.0.0");
        // exiftool divides the fraction out: 22221/500 is 44.442.
        EXPECT_EQ(v.at("GPSSpeed"), "44.442");
        EXPECT_EQ(v.at("GPSSpeedRef"), "K");
        EXPECT_EQ(v.at("GPSTrack"), "270.5");
        EXPECT_EQ(v.at("GPSTrackRef"), "T");
        EXPECT_EQ(v.at("GPSDOP"), "1.8");
    }
    // exiv2 prints the properties as the text they have in the file, so the coordinates and the
    // undivided fraction can be compared exactly.
    if (have_exiv2()) {
        const auto v = exiv2_values(sidecars[0]);
        EXPECT_EQ(v.at("Xmp.exif.GPSLatitude"), "47,37.23N");
        EXPECT_EQ(v.at("Xmp.exif.GPSLongitude"), "8,7.407402W");
        EXPECT_EQ(v.at("Xmp.exif.GPSAltitude"), "105000/1000");
    }
    // Wrapped as exiftool writes a sidecar, without padding, and nothing else in the folder.
    const std::string text = text_of(sidecars[0]);
    // Searching backwards from index 0 can match only at the very start, so this is a test for a
    // prefix.
    EXPECT_EQ(text.rfind("<?xpacket begin=", 0), 0u);
    const std::string end = "</x:xmpmeta>\n<?xpacket end=\"w\"?>";
    // The wrapper's end must follow the closing tag at once and be the last bytes of the file,
    // which rules out both padding and a newline behind it.
    EXPECT_EQ(text.substr(text.size() - end.size()), end);
    EXPECT_NE(text.find("x:xmptk=\"Exempi"), std::string::npos);
    // One photo and one sidecar for each point: a temporary left behind would raise the count.
    EXPECT_EQ(list_dir(dir).size(), 2 * std::size(points));
}

// A new sidecar is the photo's: its owner and group where the user may give them (as root),
// its read and write bits less the umask.
TEST(NewSidecar, TakesThePhotosOwnerAndReadAndWriteBitsLessTheUmask) {
    // Only read and write bits are passed on, never execute. 0755 loses its execute bits and
    // becomes 0644, which the mask 022 leaves alone; 0777 becomes 0666, and the mask 027 takes
    // that down to 0640.
    const fs::path dir = fresh_dir("new_sidecar_mode");
    struct mode_case {
        mode_t photo, mask, sidecar;
    };
    const mode_case cases[] = {
        {0755, 022, 0644}, {0640, 0, 0640}, {0777, 027, 0640}, {0600, 0, 0600}};
    // Only root may give a file to another user. Without it the test still checks the modes, and
    // expects the sidecar to belong to the user running it.
    const bool root = geteuid() == 0;
    int i = 0;
    for (const mode_case &c : cases) {
        SCOPED_TRACE(c.photo);
        const fs::path photo = make_photo(dir, "m" + std::to_string(i++) + ".ORF", c.photo);
        // i has been raised already, so the groups are nobody + 1, nobody + 2 and so on. A
        // different one in each case shows that the group comes from this photo and not from a
        // fixed value.
        if (root) {
            ASSERT_EQ(chown(photo.c_str(), nobody, nobody + i), 0);
        }
        // The umask belongs to the whole process. It is put back right after the write and before
        // the first ASSERT, so that a failure cannot leave it set for the tests that follow.
        const mode_t old_mask = umask(c.mask);
        const prepared_sidecar s =
            write_sidecar(photo.string(), sidecar_naming::base_name, "", plain_fix({1, 2}));
        umask(old_mask);
        ASSERT_EQ(s.error, "");
        EXPECT_EQ(mode_of(s.path), c.sidecar);
        EXPECT_EQ(mode_of(photo), c.photo);
        struct stat st {};
        ASSERT_EQ(stat(s.path.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, root ? nobody : geteuid());
        if (root) {
            EXPECT_EQ(st.st_gid, nobody + i);
        }
    }
}

TEST(ExistingSidecar, KeepsEveryOtherPropertyAndNoneOfTheOldFix) {
    if (!have_exiftool())
        GTEST_SKIP() << "exiftool is not installed";
    const fs::path dir = fresh_dir("existing_sidecar");
    const fs::path photo = make_photo(dir, "IMG_1.CR2");
    const fs::path sidecar = dir / "IMG_1.CR2.xmp";
    write_text(sidecar, darktable_sidecar);
    const std::vector<std::string> before = kept_properties(sidecar);
    // Guards the comparison further down: if exiftool failed or printed next to nothing, the lists
    // before and after could be equal without showing anything.
    ASSERT_GT(before.size(), 20u);

    // A fix without altitude and time takes the place of one with them.
    const sidecar_place place = find_sidecar(photo.string(), sidecar_naming::base_name);
    // The steps are called one by one: find the place, read, prepare, then put in place. The
    // reading is moved into prepare_sidecar, so what it holds has to be checked before that.
    sidecar_reading r = read_sidecar(place);
    ASSERT_EQ(r.error, "");
    EXPECT_TRUE(r.holds_position);
    ASSERT_TRUE(r.held);
    EXPECT_EQ(r.held->lat, 515020576);
    EXPECT_EQ(r.held->lon, -1250000);
    prepared_sidecar s =
        prepare_sidecar(photo.string(), place, std::move(r), plain_fix({476205000, 81234567}));
    place_sidecar(s);
    ASSERT_EQ(s.error, "");
    EXPECT_TRUE(s.replaces);
    // The old GPS properties are listed in the order of the document, whether they stood as
    // attributes or, like GPSProcessingMethod, as an element. Properties that are written anew,
    // such as the latitude, are listed as removed too.
    EXPECT_EQ(s.removed,
              (std::vector<std::string>{"exif:GPSLatitude", "exif:GPSLongitude", "exif:GPSAltitude",
                                        "exif:GPSAltitudeRef", "exif:GPSTimeStamp",
                                        "exif:GPSVersionID", "exif:GPSProcessingMethod"}));
    // Only three take the place of the seven, since a plain fix has no altitude, time or motion.
    EXPECT_EQ(s.written, (std::vector<std::string>{"exif:GPSVersionID", "exif:GPSLatitude",
                                                   "exif:GPSLongitude"}));

    // The comparison covers what stands outside GPS: history, keywords, title, rating, the
    // Lightroom setting and the structure in the file's own namespace.
    EXPECT_EQ(kept_properties(sidecar), before);
    // These are exiftool's names, so the old exif:GPSTimeStamp is looked for as GPSDateTime.
    const std::vector<std::string> gone = {"GPSAltitude", "GPSAltitudeRef", "GPSDateTime",
                                           "GPSProcessingMethod"};
    std::vector<std::string> tags = gone;
    tags.insert(tags.end(), {"GPSLatitude", "GPSLongitude"});
    const auto v = exiftool_values(sidecar, tags);
    EXPECT_NEAR(std::stod(v.at("GPSLatitude")), 47.6205, 1.5e-7);
    EXPECT_NEAR(std::stod(v.at("GPSLongitude")), 8.1234567, 1.5e-7);
    for (const std::string &tag : gone)
        EXPECT_EQ(v.at(tag), "-") << tag;
    // darktable's form kept: its XML declaration, and no wrapper.
    const std::string text = text_of(sidecar);
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<x:xmpmeta", 0), 0u);
    EXPECT_EQ(text.find("<?xpacket"), std::string::npos);
    // The parameters of the second history step have to come through character for character, as
    // darktable reads them back.
    EXPECT_NE(text.find("gz48eJxjZGBgYAAAAA8AAw=="), std::string::npos);
    EXPECT_EQ(list_dir(dir), (std::vector<std::string>{"IMG_1.CR2", "IMG_1.CR2.xmp"}));
}

TEST(ExistingSidecar, OneHoldingAPositionIsLeftUnlessReplaced) {
    const fs::path dir = fresh_dir("held_sidecar");
    const fs::path photo = make_photo(dir, "a.RW2");
    write_text(dir / "a.xmp", darktable_sidecar);
    // Only with keep_held does a position that is there already stop the write. That is reported
    // through left_held and not as an error, so callers have to look at both. The position in
    // a.xmp counts although the naming asked would be a.RW2.xmp.
    sidecar_options keep;
    keep.keep_held = true;
    prepared_sidecar s =
        write_sidecar(photo.string(), sidecar_naming::with_extension, "", plain_fix({1, 2}), keep);
    EXPECT_EQ(s.error, "");
    EXPECT_TRUE(s.left_held);
    EXPECT_EQ(s.path, (dir / "a.xmp").string());
    EXPECT_TRUE(s.written.empty());
    EXPECT_EQ(text_of(dir / "a.xmp"), darktable_sidecar);
    // Replaced, and a second time: the second removes the first's fix.
    for (const latlon p : {latlon{10, 20}, latlon{-30, -40}}) {
        s = write_sidecar(photo.string(), sidecar_naming::with_extension, "", plain_fix(p));
        ASSERT_EQ(s.error, "");
        EXPECT_FALSE(s.left_held);
        const sidecar_reading r =
            read_sidecar(find_sidecar(photo.string(), sidecar_naming::with_extension));
        ASSERT_TRUE(r.held);
        EXPECT_EQ(r.held->lat, p.lat);
        EXPECT_EQ(r.held->lon, p.lon);
    }
    // s is the result of the last pass, so the three properties are those the first pass wrote.
    // The seven of the original sidecar were gone by then.
    EXPECT_EQ(s.removed, (std::vector<std::string>{"exif:GPSVersionID", "exif:GPSLatitude",
                                                   "exif:GPSLongitude"}));
    EXPECT_EQ(list_dir(dir), (std::vector<std::string>{"a.RW2", "a.xmp"}));
}

TEST(ExistingSidecar, RemovingThePositionLeavesTheRest) {
    const fs::path dir = fresh_dir("remove_position");
    const fs::path photo = make_photo(dir, "b.PEF");
    write_text(dir / "b.PEF.xmp", darktable_sidecar);
    write_text(dir / "c.PEF.xmp", lightroom_sidecar);
    make_photo(dir, "c.PEF");
    make_photo(dir, "d.PEF");
    sidecar_options remove;
    // With this set the fix passed along is not written: the calls below hand over an empty one,
    // and written stays empty.
    remove.remove_position = true;
    prepared_sidecar s =
        write_sidecar(photo.string(), sidecar_naming::with_extension, "", {}, remove);
    ASSERT_EQ(s.error, "");
    // The same seven properties that a new fix would have removed from this sidecar.
    EXPECT_EQ(s.removed.size(), 7u);
    EXPECT_TRUE(s.written.empty());
    const sidecar_reading r =
        read_sidecar(find_sidecar(photo.string(), sidecar_naming::with_extension));
    ASSERT_EQ(r.error, "");
    EXPECT_FALSE(r.holds_position);
    const std::string text = text_of(dir / "b.PEF.xmp");
    EXPECT_EQ(text.find("GPS"), std::string::npos);
    EXPECT_NE(text.find("harbour"), std::string::npos);
    // Without a position, or without a sidecar, nothing is written.
    struct stat before {
    }, after{};
    // Taken before the calls so that the inode can be compared afterwards.
    ASSERT_EQ(stat((dir / "c.PEF.xmp").c_str(), &before), 0);
    for (const char *name : {"c.PEF", "d.PEF"}) {
        s = write_sidecar((dir / name).string(), sidecar_naming::with_extension, "", {}, remove);
        EXPECT_EQ(s.error, "");
        // Both cases end here: c.PEF has a sidecar without a position and d.PEF has none at all.
        // Neither is an error, and d.PEF gets no empty sidecar.
        EXPECT_TRUE(s.unchanged);
    }
    ASSERT_EQ(stat((dir / "c.PEF.xmp").c_str(), &after), 0);
    // The same inode shows that the file was not replaced by a new one, which equal content alone
    // would not tell.
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(text_of(dir / "c.PEF.xmp"), lightroom_sidecar);
    EXPECT_EQ(list_dir(dir),
              (std::vector<std::string>{"b.PEF", "b.PEF.xmp", "c.PEF", "c.PEF.xmp", "d.PEF"}));
}

// Written again in UTF-8, which every reader takes (exiv2 reads no UTF-16 sidecar), with
// its wrapper where it had one and its XML declaration; a byte-order mark is dropped.
TEST(ExistingSidecar, WrittenInUtf8WithItsWrapperAndDeclaration) {
    const fs::path dir = fresh_dir("sidecar_forms");
    // The declaration has to name the encoding the bytes will have. Only the first "UTF-8" is
    // exchanged, which is the one in the declaration.
    std::string darktable_utf16 = darktable_sidecar;
    darktable_utf16.replace(darktable_utf16.find("UTF-8"), 5, "UTF-16");
    // The first letter of name has a use further down: 'l' stands for the Lightroom text with
    // rating 3, anything else for darktable's with rating 4. A new case must keep to that.
    struct form_case {
        const char *name;
        std::string text;
        std::string starts; // the updated sidecar's first bytes
        bool wrapped;
    };
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<x:xmpmeta";
    const form_case cases[] = {
        {"lightroom", lightroom_sidecar, "<?xpacket begin=\"\xEF\xBB\xBF\"", true},
        {"lightroom_utf16", utf16le(lightroom_sidecar), "<?xpacket begin=\"\xEF\xBB\xBF\"", true},
        {"darktable_utf16", utf16le(darktable_utf16), declaration, false},
        {"utf8_bom", "\xEF\xBB\xBF" + darktable_sidecar, declaration, false},
    };
    for (const form_case &c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path photo = make_photo(dir, std::string(c.name) + ".SRW");
        write_text(photo.string() + ".xmp", c.text);
        const prepared_sidecar s = write_sidecar(photo.string(), sidecar_naming::with_extension, "",
                                                 plain_fix({-123456789, 987654321}));
        ASSERT_EQ(s.error, "");
        const std::string text = text_of(s.path);
        EXPECT_EQ(text.substr(0, c.starts.size()), c.starts);
        // ASCII in UTF-16 has a zero in each pair of bytes, so a text without one was not left in
        // that encoding.
        EXPECT_EQ(text.find('\0'), std::string::npos);
        // The wrapper's end must be there exactly when the case had one: it is neither dropped nor
        // added.
        EXPECT_EQ(text.find("end=\"w\"?>") != std::string::npos, c.wrapped);
        // The Lightroom text came with 2000 blanks of padding, and no indentation here comes near
        // 100.
        EXPECT_EQ(text.find(std::string(100, ' ')), std::string::npos); // no padding
        const sidecar_reading r =
            read_sidecar(find_sidecar(photo.string(), sidecar_naming::base_name));
        ASSERT_EQ(r.error, "");
        ASSERT_TRUE(r.held);
        EXPECT_EQ(r.held->lat, -123456789);
        EXPECT_EQ(r.held->lon, 987654321);
        const std::string rating = c.name[0] == 'l' ? "3" : "4";
        if (have_exiftool()) {
            const auto v = exiftool_values(s.path, {"GPSLatitude", "Rating"});
            EXPECT_NEAR(std::stod(v.at("GPSLatitude")), -12.3456789, 1.5e-7);
            EXPECT_EQ(v.at("Rating"), rating);
        }
        if (have_exiv2()) {
            const auto v = exiv2_values(s.path);
            // 0.3456789 degrees are 20.740734 minutes, and the negative sign becomes the S.
            EXPECT_EQ(v.at("Xmp.exif.GPSLatitude"), "12,20.740734S");
            EXPECT_EQ(v.at("Xmp.xmp.Rating"), rating);
        }
    }
}

// The namespaces of the documents a process reads are held to a number: one more than that
// is refused, and takes none of the room.
TEST(ExistingSidecar, TheNamespacesOfARunAreBounded) {
    // The loop runs up to and including the maximum, which makes one URI too many.
    std::vector<std::string> uris;
    for (std::size_t i = 0; i <= max_xmp_namespaces; ++i)
        uris.push_back("http://example.com/bound/" + std::to_string(i) + "/");
    EXPECT_FALSE(admit_namespaces(uris));
    // Ten URIs of the refused list are then admitted. If the refused call had counted those that
    // still fitted, the room would be used up and this would fail as well.
    uris.resize(10);
    EXPECT_TRUE(admit_namespaces(uris));
}

// A namespace whose URI holds a blank, or a control character that Exempi writes as one:
// read, updated, and read again.
TEST(ExistingSidecar, ANamespaceWithABlankIsReadAgain) {
    const fs::path dir = fresh_dir("sidecar_blank_namespace");
    // The second literal is split after \x7F because the compiler would otherwise read the b that
    // follows as another hexadecimal digit of the escape.
    for (const char *uri : {"http://example.com/a b/", "http://example.com/a\x7F"
                                                       "b/"}) {
        SCOPED_TRACE(uri);
        const fs::path photo = make_photo(dir, "k.MOS");
        write_text(photo.string() + ".xmp",
                   "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                   "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
                   "rdf:about=\"\" xmlns:my=\"" +
                       std::string(uri) + "\" my:label=\"kept\"/></rdf:RDF></x:xmpmeta>");
        // Two rounds are needed: the first reads the URI as given here, the second reads it as
        // Exempi wrote it out in the first.
        for (const latlon p : {latlon{1, 2}, latlon{3, 4}}) {
            const prepared_sidecar s =
                write_sidecar(photo.string(), sidecar_naming::with_extension, "", plain_fix(p));
            ASSERT_EQ(s.error, "");
        }
        const sidecar_reading r =
            read_sidecar(find_sidecar(photo.string(), sidecar_naming::with_extension));
        ASSERT_EQ(r.error, "");
        ASSERT_TRUE(r.held);
        EXPECT_EQ(r.held->lat, 3);
        // The label went in as an attribute and comes out as an element's content, so it is looked
        // for between tags.
        EXPECT_NE(text_of(photo.string() + ".xmp").find(">kept<"), std::string::npos);
    }
}

TEST(RefusedSidecar, IsLeftByteForByteWithAReason) {
    const fs::path dir = fresh_dir("refused_sidecar");
    // Left open on purpose: the cases close the Description with "/>" or go on with a child
    // element. The prefix is declared here, so the cases need no namespace of their own.
    const std::string rdf_open =
        "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
        "<rdf:Description rdf:about=\"\" "
        "xmlns:exif=\"http://ns.adobe.com/exif/1.0/\" "
        "exif:GPSLatitude=\"1,2N\"";
    const std::string meta = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">";
    // The prefix x counts too: with the 256 of the loop it makes 257, one more than the limit.
    std::string many_namespaces = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"";
    for (int i = 0; i < 256; ++i)
        many_namespaces +=
            " xmlns:n" + std::to_string(i) + "=\"http://example.com/" + std::to_string(i) + "/\"";
    many_namespaces += "></x:xmpmeta>";
    struct refused_case {
        const char *name;
        std::string text;
        std::string reason; // behind "its sidecar PATH "
    };
    // An empty file is refused, not taken for an absent sidecar. In "cut" the text ends on its
    // third line, which the reason names. "utf32" needs its length given because it holds zero
    // bytes, and it begins with the same FF FE as UTF-16, so the two zeros behind have to tell
    // them apart. "rdf_error" is well-formed XML and fails only when read as XMP.
    const refused_case cases[] = {
        {"empty", "", "does not parse: line 1: no element found"},
        {"text", "rating: 5\n", "does not parse: line 1: syntax error"},
        {"cut", meta + "\n" + rdf_open + "/>\n</rdf:RDF>",
         "does not parse: line 3: no element found"},
        {"bare_rdf", rdf_open + "/></rdf:RDF>", "holds its rdf:RDF outside an x:xmpmeta element"},
        {"two_rdf", meta + rdf_open + "/></rdf:RDF>" + rdf_open + "/></rdf:RDF></x:xmpmeta>",
         "holds more than one rdf:RDF element"},
        {"doctype", "<!DOCTYPE x [<!ENTITY a \"b\">]>" + meta + "</x:xmpmeta>",
         "has a document type declaration"},
        {"latin1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + meta + "</x:xmpmeta>",
         "declares an encoding other than UTF-8 and UTF-16, which is not read"},
        {"utf32", std::string("\xFF\xFE\0\0<\0\0\0", 8), "is in UTF-32, which is not read"},
        {"namespaces", many_namespaces, "declares more than 256 namespaces"},
        {"rdf_error",
         meta + rdf_open + "><exif:GPSLongitude rdf:parseType=\"Other\">x</exif:GPSLongitude>" +
             "</rdf:Description></rdf:RDF></x:xmpmeta>",
         "does not parse as XMP"},
    };
    for (const refused_case &c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path photo = make_photo(dir, std::string(c.name) + ".DNG");
        const fs::path sidecar = dir / (std::string(c.name) + ".xmp");
        write_text(sidecar, c.text);
        // Compared again after the call, so that a changed sidecar or a temporary left in the
        // folder would both show.
        const auto before = files_of(dir);
        // Capturing has to be ended by fetching the text in each round before it can be started
        // again.
        testing::internal::CaptureStderr();
        const prepared_sidecar s =
            write_sidecar(photo.string(), sidecar_naming::with_extension, "", plain_fix({1, 2}));
        // Exempi's own message of the error is not let out on standard error.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(s.error, "its sidecar " + sidecar.string() + " " + c.reason);
        EXPECT_EQ(files_of(dir), before);
    }
}

TEST(RefusedSidecar, NoRegularFileOrTooLargeOrALink) {
    const fs::path dir = fresh_dir("refused_files");
    make_photo(dir, "large.ARW");
    // One byte past the limit, so the size alone is the reason for the refusal.
    write_text(dir / "large.ARW.xmp", std::string(max_sidecar_size + 1, ' '));
    make_photo(dir, "link.ARW");
    write_text(dir / "elsewhere.txt", lightroom_sidecar);
    // The target is relative to the link's own folder and holds a good sidecar. The refusal can
    // thus come only from its being a link, not from its content.
    fs::create_symlink("elsewhere.txt", dir / "link.ARW.xmp");
    const auto before = files_of(dir);
    // A folder and a FIFO (which an open for reading would wait at), in a folder of their
    // own, which the check of the others does not read.
    fs::create_directory(dir / "special");
    make_photo(dir / "special", "folder.ARW");
    fs::create_directory(dir / "special" / "folder.ARW.xmp");
    // The FIFO has no writer, so a call that opened it without checking first would hang this test
    // instead of failing it.
    ASSERT_EQ(mkfifo((dir / "special" / "f.ARW.xmp").c_str(), 0644), 0);
    make_photo(dir / "special", "f.ARW");
    const std::string d = dir.string() + "/";
    struct file_case {
        const char *photo;
        std::string error;
    };
    const file_case cases[] = {
        {"special/folder.ARW", "its sidecar " + d + "special/folder.ARW.xmp is not a regular file"},
        {"large.ARW", "its sidecar " + d + "large.ARW.xmp is larger than 16 MiB"},
        {"link.ARW", "its sidecar " + d + "link.ARW.xmp is a symbolic link, which is not replaced"},
        {"special/f.ARW", "its sidecar " + d + "special/f.ARW.xmp is not a regular file"},
    };
    for (const file_case &c : cases) {
        SCOPED_TRACE(c.photo);
        const prepared_sidecar s =
            write_sidecar(d + c.photo, sidecar_naming::with_extension, "", plain_fix({1, 2}));
        EXPECT_EQ(s.error, c.error);
    }
    EXPECT_EQ(list_dir(dir / "special"),
              (std::vector<std::string>{"f.ARW", "f.ARW.xmp", "folder.ARW", "folder.ARW.xmp"}));
    // Has to go before the folder is read for the comparison, which was taken when it did not
    // exist yet.
    fs::remove_all(dir / "special");
    EXPECT_EQ(files_of(dir), before);
}

// The replaced sidecar's permission bits, owner and extended attributes, its access control
// list among them, go to the new one.
TEST(ExistingSidecar, KeepsModeOwnerAndAttributes) {
    const fs::path dir = fresh_dir("sidecar_attributes");
    // The photo's mode differs from the sidecar's on purpose: the result must come from the
    // replaced sidecar, whereas a new sidecar would take the photo's bits.
    const fs::path photo = make_photo(dir, "e.RAF", 0600);
    const fs::path sidecar = dir / "e.xmp";
    write_text(sidecar, lightroom_sidecar);
    ASSERT_EQ(chmod(sidecar.c_str(), 0604), 0);
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(sidecar.c_str(), nobody, nobody), 0);
    }
    // Not every file system takes user attributes. Where this fails, the check below is left out
    // and the test is reported as skipped at its end.
    const bool xattrs = setxattr(sidecar.c_str(), "user.rating", "5", 1, 0) == 0;
    const std::string acl_cmd = "setfacl -m u:" + std::to_string(nobody) + ":rw " +
                                quoted(sidecar.string()) + " 2>/dev/null";
    // Non-zero both when setfacl is not installed and when the file system has no access control
    // lists.
    const bool acl = std::system(acl_cmd.c_str()) == 0;
    const std::string get_acl = "getfacl -n -p --omit-header " + quoted(sidecar.string());
    const std::vector<std::string> acl_before =
        acl ? output_lines(get_acl) : std::vector<std::string>{};
    // Read again and not taken as 0604: with an access control list the group bits show the list's
    // mask, which setfacl has just changed.
    const mode_t mode_before = mode_of(sidecar);
    const prepared_sidecar s =
        write_sidecar(photo.string(), sidecar_naming::with_extension, "", plain_fix({3, 4}));
    ASSERT_EQ(s.error, "");
    EXPECT_EQ(mode_of(sidecar), mode_before);
    if (root) {
        struct stat st {};
        ASSERT_EQ(stat(sidecar.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, nobody);
        EXPECT_EQ(st.st_gid, nobody);
    }
    if (xattrs) {
        // Zeroed so that the single byte read is followed by an end of string, as getxattr adds
        // none.
        char value[8] = {};
        EXPECT_EQ(getxattr(sidecar.c_str(), "user.rating", value, sizeof value), 1);
        EXPECT_EQ(std::string(value), "5");
    }
    if (acl) {
        EXPECT_EQ(output_lines(get_acl), acl_before);
    }
    EXPECT_NE(text_of(sidecar).find("exif:GPSLatitude"), std::string::npos);
    // Comes last so that the checks of mode, owner and position have run even where the rest
    // cannot be tested.
    if (!xattrs || !acl)
        GTEST_SKIP() << "extended attributes or access control lists are not supported here";
}

TEST(SidecarFile, AFailedWriteLeavesNoTemporaryAndTheOldSidecar) {
    const fs::path dir = fresh_dir("sidecar_full");
    make_photo(dir, "old.CR3");
    make_photo(dir, "new.CR3");
    // An old sidecar of 200 kB, which Exempi writes again at about that size.
    std::string large = darktable_sidecar;
    // The 8000 keywords go in before this line, one after the other, at about 27 bytes each. They
    // are ordinary entries of the same list, so the sidecar stays valid and fails only for its
    // size.
    const std::string keyword = "     <rdf:li>harbour</rdf:li>\n";
    for (int i = 0; i < 8000; ++i)
        large.insert(large.find(keyword), "     <rdf:li>k" + std::to_string(i) + "</rdf:li>\n");
    write_text(dir / "old.CR3.xmp", large);
    const auto before = files_of(dir);
    struct rlimit old_limit {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    // Going past the file size limit raises SIGXFSZ, which ends the process by default. Ignored,
    // it lets the write return "File too large" instead, the error this test is after.
    void (*old_handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered. The hard one stays, so the soft limit can be raised again
    // without being root.
    struct rlimit limit = old_limit;
    limit.rlim_cur = 100000;
    std::vector<std::string> errors;
    // Both ways of making the temporary file are tried, as each has its own way to leave something
    // behind.
    for (bool named : {false, true}) {
        sidecar_options options;
        options.named_temporary = named;
        position_fix fix = full_fix();
        // The limit holds for each file the process writes, so it is in force only around the two
        // calls. Their errors are collected and compared after it is lifted.
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        errors.push_back(
            write_sidecar((dir / "old.CR3").string(), sidecar_naming::base_name, "", fix, options)
                .error);
        // A new sidecar fits; the limit is taken down to below its size.
        limit.rlim_cur = 500;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        errors.push_back(
            write_sidecar((dir / "new.CR3").string(), sidecar_naming::base_name, "", fix, options)
                .error);
        // Lifted again and reset to 100000, since the next round begins with the large sidecar.
        setrlimit(RLIMIT_FSIZE, &old_limit);
        limit.rlim_cur = 100000;
    }
    std::signal(SIGXFSZ, old_handler);
    const std::string d = dir.string() + "/";
    // The old sidecar keeps its name old.CR3.xmp although base_name is asked. The new one follows
    // the naming and is new.xmp.
    EXPECT_EQ(errors, (std::vector<std::string>{
                          "cannot write its sidecar " + d + "old.CR3.xmp: File too large",
                          "cannot write its sidecar " + d + "new.xmp: File too large",
                          "cannot write its sidecar " + d + "old.CR3.xmp: File too large",
                          "cannot write its sidecar " + d + "new.xmp: File too large",
                      }));
    EXPECT_EQ(files_of(dir), before);
}

TEST(SidecarFile, ADryRunWritesNothing) {
    const fs::path dir = fresh_dir("sidecar_dry_run");
    const fs::path photo = make_photo(dir, "f.NRW");
    make_photo(dir, "g.NRW");
    write_text(dir / "g.NRW.xmp", lightroom_sidecar);
    const auto before = files_of(dir);
    sidecar_options dry;
    dry.dry_run = true;
    for (const char *name : {"f.NRW", "g.NRW"}) {
        SCOPED_TRACE(name);
        const prepared_sidecar s =
            write_sidecar((dir / name).string(), sidecar_naming::base_name, "", full_fix(), dry);
        EXPECT_EQ(s.error, "");
        // The result is that of a real run: replaces, path and written tell what would be done,
        // for a new sidecar and for an existing one.
        EXPECT_EQ(s.replaces, name == std::string("g.NRW"));
        EXPECT_EQ(s.path, (dir / (name == std::string("g.NRW") ? "g.NRW.xmp" : "f.xmp")).string());
        // The eleven properties of a full fix, listed although none was written.
        EXPECT_EQ(s.written.size(), 11u);
    }
    EXPECT_EQ(files_of(dir), before);
}

// Between preparing and placing: a sidecar changed meanwhile is not replaced, and a file
// that took a new one's name stays.
TEST(SidecarFile, WhatChangedMeanwhileStays) {
    const fs::path dir = fresh_dir("sidecar_meanwhile");
    const fs::path photo = make_photo(dir, "h.3FR");
    write_text(dir / "h.3FR.xmp", lightroom_sidecar);
    make_photo(dir, "i.3FR");
    // Run for both kinds of temporary, because the checks at the moment of placing have to hold
    // for each.
    for (bool named : {false, true}) {
        SCOPED_TRACE(named ? "named" : "anonymous");
        sidecar_options options;
        options.named_temporary = named;
        const std::string d = dir.string() + "/";
        const sidecar_place old_place = find_sidecar(d + "h.3FR", sidecar_naming::base_name);
        prepared_sidecar s = prepare_sidecar(d + "h.3FR", old_place, read_sidecar(old_place),
                                             plain_fix({1, 2}), options);
        ASSERT_EQ(s.error, "");
        // In the first round this makes the file one byte longer. In the second the file holds
        // this text already and is written with the same bytes, so neither size nor content
        // differs, and the change must be noticed all the same.
        write_text(dir / "h.3FR.xmp", lightroom_sidecar + "\n");
        place_sidecar(s);
        EXPECT_EQ(s.error, "its sidecar " + d + "h.3FR.xmp changed while it was updated");
        EXPECT_EQ(text_of(dir / "h.3FR.xmp"), lightroom_sidecar + "\n");

        const sidecar_place new_place = find_sidecar(d + "i.3FR", sidecar_naming::base_name);
        s = prepare_sidecar(d + "i.3FR", new_place, read_sidecar(new_place), plain_fix({1, 2}),
                            options);
        ASSERT_EQ(s.error, "");
        // The name was free when the place was looked up, so only the placing itself can notice
        // the file. It must fail rather than overwrite it.
        write_text(dir / "i.xmp", "someone else's");
        place_sidecar(s);
        EXPECT_EQ(s.error, "its sidecar " + d + "i.xmp exists already");
        EXPECT_EQ(text_of(dir / "i.xmp"), "someone else's");
        // Makes the name free for the second round, where find_sidecar would otherwise find an
        // existing sidecar instead of a new place.
        fs::remove(dir / "i.xmp");
        // A failed placing has to clear up too: a named temporary would appear in this list.
        EXPECT_EQ(list_dir(dir), (std::vector<std::string>{"h.3FR", "h.3FR.xmp", "i.3FR"}));
    }
}

// Into an output folder: the sidecar beside the photo is read, and left as it was.
TEST(SidecarFile, IntoAnOutputFolderFromTheOneBesideThePhoto) {
    const fs::path dir = fresh_dir("sidecar_output_folder");
    const fs::path photo = make_photo(dir, "j.ERF");
    write_text(dir / "j.ERF.xmp", darktable_sidecar);
    fs::create_directory(dir / "out");
    // The properties come from j.ERF.xmp beside the photo, while the new file is named by the
    // naming asked, so it is j.xmp in the output folder.
    const prepared_sidecar s = write_sidecar(photo.string(), sidecar_naming::base_name,
                                             (dir / "out").string(), plain_fix({5, 6}));
    ASSERT_EQ(s.error, "");
    EXPECT_EQ(s.path, (dir / "out" / "j.xmp").string());
    // Nothing is replaced, since the file read and the file written are different ones.
    EXPECT_FALSE(s.replaces);
    EXPECT_EQ(text_of(dir / "j.ERF.xmp"), darktable_sidecar);
    const std::string text = text_of(dir / "out" / "j.xmp");
    EXPECT_NE(text.find("harbour"), std::string::npos);
    // 5 ten-millionths of a degree are 5 * 0.000006 = 0.00003 minutes, written without trailing
    // zeros.
    EXPECT_NE(text.find("exif:GPSLatitude>0,0.00003N<"), std::string::npos);
    // The altitude of the old fix must not come along when the other properties are copied into
    // the output folder.
    EXPECT_EQ(text.find("GPSAltitude"), std::string::npos);
}

// The workers write sidecars at once: each as one written alone.
TEST(SidecarFile, WorkersWriteAtOnceAsAlone) {
    const fs::path dir = fresh_dir("sidecar_threads");
    const fs::path alone = make_photo(dir, "alone.IIQ");
    write_text(dir / "alone.IIQ.xmp", darktable_sidecar);
    ASSERT_EQ(write_sidecar(alone.string(), sidecar_naming::with_extension, "", full_fix()).error,
              "");
    const std::string expected = text_of(dir / "alone.IIQ.xmp");
    // 200 photos in all. Those with an even number have a sidecar to update and those with an odd
    // number get a new one, so both paths run side by side.
    constexpr int threads = 8, each = 25;
    for (int i = 0; i < threads * each; ++i) {
        const fs::path photo = make_photo(dir, "t" + std::to_string(i) + ".IIQ");
        if (i % 2 == 0)
            write_text(photo.string() + ".xmp", darktable_sidecar);
    }
    std::vector<std::thread> workers;
    // Sized before the threads start. Each writes to its own elements and the vector never grows,
    // so no lock is needed.
    std::vector<std::string> errors(threads * each);
    // t is captured by value because the loop goes on changing it while the threads run; the rest
    // is shared by reference and outlives them, as they are joined below.
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            for (int k = 0; k < each; ++k) {
                // Gives each thread a range of its own, so no two touch the same photo: thread 3
                // has the numbers 75 to 99.
                const int i = t * each + k;
                errors[i] = write_sidecar((dir / ("t" + std::to_string(i) + ".IIQ")).string(),
                                          sidecar_naming::with_extension, "", full_fix())
                                .error;
            }
        });
    // The results may be read only after all threads have ended.
    for (std::thread &w : workers)
        w.join();
    // t1 has an odd number, so it was made without an earlier sidecar. It is the pattern for the
    // other odd ones, which must equal it byte for byte as the fix is the same.
    const std::string fresh = text_of(dir / "t1.IIQ.xmp");
    // Makes sure that the two patterns differ, since otherwise the loop below could not tell a
    // mix-up between threads.
    EXPECT_NE(fresh, expected);
    for (int i = 0; i < threads * each; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(errors[i], "");
        EXPECT_EQ(text_of(dir / ("t" + std::to_string(i) + ".IIQ.xmp")),
                  i % 2 == 0 ? expected : fresh);
    }
}
