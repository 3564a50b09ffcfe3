// Reading the position file, the name filter and the order of the images.
#include <chrono>
#include <climits>

#include <gtest/gtest.h>

#include "fixtures.h"
#include "front_end.h"

// Blanks and one sign may come before the digits, and reading stops at the first other byte:
// "12.5" gives 12 and "0x10" gives 0. Text without leading digits also gives 0, so the value alone
// can't tell a zero from no number.
TEST(ParseDecimal, ReadsLeadingDigitsAndSaturates) {
    struct decimal_case {
        const char *text;
        std::int64_t value;
    };
    // A byte-order mark isn't skipped at this level, though read_locations accepts one at the
    // start of the file. Its literal is split from the 5 because a hex escape would otherwise take
    // that digit in.
    const decimal_case cases[] = {
        {"12.5", 12},
        {"7\n", 7},
        {"  -5", -5},
        {"+6", 6},
        {" \t\n\v\f\r3", 3},
        {"", 0},
        {"abc", 0},
        {"- 5", 0},
        {"0x10", 0},
        {"\xEF\xBB\xBF"
         "5",
         0},
        {"9223372036854775807", INT64_MAX},
        {"99999999999999999999", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"-99999999999999999999", INT64_MIN},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_decimal(c.text), c.value);
    }
}

TEST(IsImageName, TellsCaseApart) {
    // The letters may stand anywhere in the name, with or without a dot, but must be all upper or
    // all lower case. A name starting with out_ passes as well, so this filter doesn't keep
    // earlier outputs away.
    for (const char *name :
         {"a.JPG", "a.jpeg", "a.jpg.bak", "jpgnotes.txt", "sub_jpg", ".x.JPG", "JPEG", "out_a.jpg"})
        EXPECT_TRUE(is_image_name(name)) << name;
    for (const char *name : {"a.Jpg", "a.jPeG", "DATA.TXT", ".", "..", "a.jp g", ""})
        EXPECT_FALSE(is_image_name(name)) << name;
}

namespace {

struct read_result {
    int status;
    std::vector<latlon> points;
    std::string printed;
};

// Runs read_locations on a fresh folder whose DATA.TXT holds exactly these bytes, zero bytes
// included. The status and points are filled in while printed_by captures the output.
read_result read_data(const std::string &content) {
    auto dir = fresh_dir("data");
    write_file(dir / "DATA.TXT", bytes(content.begin(), content.end()));
    read_result r;
    r.printed = printed_by([&] { r.status = read_locations(dir.string(), r.points); });
    return r;
}

} // namespace

// The == of std::vector finds this by argument-dependent lookup in the namespace of latlon, which
// is why it stands outside the unnamed namespace.
static bool operator==(const latlon &a, const latlon &b) {
    return a.lat == b.lat && a.lon == b.lon;
}

TEST(ReadLocations, ReadsOnePointPerLine) {
    struct data_case {
        const char *name;
        std::string content;
        std::vector<latlon> points;
    };
    // Values are ten-millionths of a degree: 476205000 is 47.6205 degrees, and the bounds of 90
    // and 180 degrees are themselves allowed. A final line feed ends the last line and doesn't
    // begin an empty one, so the same count results with or without it.
    const data_case cases[] = {
        {"plain", "476205000,81234567\n-5,7\n", {{476205000, 81234567}, {-5, 7}}},
        {"no last line feed", "1,2\n3,4", {{1, 2}, {3, 4}}},
        {"crlf", "1,2\r\n3,4\r\n", {{1, 2}, {3, 4}}},
        {"a last line of cr", "1,2\r", {{1, 2}}},
        {"blanks and signs", " -5, +6\n\t+7 \v,\f-8 \n", {{-5, 6}, {7, -8}}},
        {"the bounds",
         "900000000,-1800000000\n-900000000,1800000000\n",
         {{900000000, -1800000000}, {-900000000, 1800000000}}},
        {"byte-order mark",
         "\xEF\xBB\xBF"
         "15,16\n",
         {{15, 16}}},
        {"empty", "", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        read_result r = read_data(c.content);
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(r.points == c.points);
        EXPECT_EQ(r.printed, "Found DATA.TXT\nData file contains " +
                                 std::to_string(c.points.size()) + " points.\n");
    }
}

TEST(ReadLocations, RefusesALineWithoutAComma) {
    // An empty line counts as a line without a comma, even at the end of the file: "1,2\n\n" is
    // refused where "1,2\n" would be read.
    for (const char *content : {"1,2\n\n", "1,2\n3 4\n5,6\n", "\n", "1,2\n\r\n"}) {
        SCOPED_TRACE(content);
        read_result r = read_data(content);
        EXPECT_EQ(r.status, -1);
        // One bad line refuses the whole file: the points of the good lines ahead of it must not
        // reach the caller.
        EXPECT_TRUE(r.points.empty());
        EXPECT_EQ(r.printed, "Found DATA.TXT\n"
                             "Data file should contain lat/lon separated by commas on each line\n");
    }
}

TEST(ReadLocations, RefusesALineThatIsNoPosition) {
    struct refused_case {
        const char *name;
        std::string content;
        int line;
        std::string shown;
    };
    // The range has to be checked before a value is narrowed: 4294967297 is 2^32 + 1 and would
    // wrap to 1 in 32 bits. The line shown in the message loses its byte-order mark and CR, has a
    // question mark for each byte outside printable ASCII, and stops at 40 bytes, here "1," and 38
    // sevens. The explicit length of 8 keeps the zero byte and what follows it in the string.
    const refused_case cases[] = {
        {"decimal degrees", "46.5000,7.5000\n", 1, "46.5000,7.5000"},
        {"a header", "lat,lon\n1,2\n", 1, "lat,lon"},
        {"quoted", "1,2\n\"3\",\"4\"\n", 2, "\"3\",\"4\""},
        {"decimal commas", "46,5,7,5\n", 1, "46,5,7,5"},
        {"thousands", "1,2\n3,4\n1,000,2\n", 3, "1,000,2"},
        {"only a comma", ",\n", 1, ","},
        {"a sign without digits", "+,1\n", 1, "+,1"},
        {"digits apart", "1 2,3\n", 1, "1 2,3"},
        {"past 90 degrees", "900000001,0\n", 1, "900000001,0"},
        {"past 180 degrees", "0,-1800000001\n", 1, "0,-1800000001"},
        {"past 32 bits", "4294967297,0\n", 1, "4294967297,0"},
        {"past 64 bits", "99999999999999999999,0\n", 1, "99999999999999999999,0"},
        {"crlf and a byte-order mark",
         "\xEF\xBB\xBF"
         "12.5,7\r\n",
         1, "12.5,7"},
        {"bytes outside printable ascii", std::string("1\0,2\t\xC3\xA9\n", 8), 1, "1?,2???"},
        {"cut to 40 bytes", "1," + std::string(60, '7') + "x\n", 1, "1," + std::string(38, '7')},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        read_result r = read_data(c.content);
        EXPECT_EQ(r.status, -1);
        EXPECT_TRUE(r.points.empty());
        EXPECT_EQ(r.printed, "Found DATA.TXT\nDATA.TXT line " + std::to_string(c.line) +
                                 " is not a position in ten-millionths of a degree: " + c.shown +
                                 "\n");
    }
}

TEST(ReadLocations, BadDataFilesAreReadInLinearTime) {
    struct bad_case {
        const char *name;
        std::string content;
        int status;
        // The count stands apart from the points so that the case of a million lines needs only
        // its first two written out.
        std::size_t count;
        std::vector<latlon> first; // the first points
    };
    const std::size_t mb = 1 << 20;
    std::string million;
    for (int i = 0; i < 1000000; ++i)
        million += "-1,2\n";
    // A CR ends no line by itself: "1,2\r3,4\r5,6\r" is one line with more than one comma, and so
    // no position.
    const bad_case cases[] = {
        {"a line of 100 MB", "1," + std::string(100 * mb, '7') + "\n", -1, 0, {}},
        {"100 MB without a comma", std::string(100 * mb, 'x'), -1, 0, {}},
        {"a million lines", million, 0, 1000000, {{-1, 2}, {-1, 2}}},
        {"line ends of CR only: one line", "1,2\r3,4\r5,6\r", -1, 0, {}},
        {"invalid UTF-8",
         "\xC3\x28,\xFF\xFE\n\x80"
         "5,6\n",
         -1,
         0,
         {}},
        {"zero bytes", std::string("\0\0,\0 7\n1\0,2", 12), -1, 0, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The time covers writing DATA.TXT as well as reading it, since read_data does both.
        const auto start = std::chrono::steady_clock::now();
        read_result r = read_data(c.content);
        const auto seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start);
        EXPECT_EQ(r.status, c.status);
        // This has to stop the test on a mismatch: std::equal below reads as many points as the
        // case lists, and would run past the end of a shorter result.
        ASSERT_EQ(r.points.size(), c.count);
        EXPECT_TRUE(std::equal(c.first.begin(), c.first.end(), r.points.begin()));
        // A quadratic reading of 100 MB would take hours; a linear one takes about a second,
        // also under the sanitizers.
        EXPECT_LT(seconds.count(), 30.0);
    }
}

TEST(ReadLocations, ReportsADataFileThatCannotBeOpenedOrRead) {
    struct unusable_case {
        const char *name;
        // Each case prepares its folder through a plain function pointer, to which a lambda
        // without captures converts.
        void (*make)(const std::filesystem::path &dir);
        const char *printed;
        int status;
    };
    // The status tells the two failures apart: -2 when there is no DATA.TXT, -1 when it was found
    // but can't be used. The "Found" line comes before the first read, so the folder case prints
    // it ahead of its error.
    const unusable_case cases[] = {
        {"only a lower-case name",
         [](const std::filesystem::path &dir) {
             // This case relies on a file system that tells case apart; elsewhere the name would
             // match DATA.TXT.
             write_file(dir / "data.txt", {'1', ',', '2', '\n'});
         },
         "Could not find DATA.TXT\n", -2},
        // A folder opens for reading, but every read of it fails.
        {"a folder",
         [](const std::filesystem::path &dir) {
             std::filesystem::create_directory(dir / "DATA.TXT");
         },
         "Found DATA.TXT\nCould not read DATA.TXT: Is a directory\n", -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto dir = fresh_dir("unusable");
        c.make(dir);
        std::vector<latlon> points;
        int status = 0;
        EXPECT_EQ(printed_by([&] { status = read_locations(dir.string(), points); }), c.printed);
        EXPECT_EQ(status, c.status);
    }
}

TEST(FindImages, FiltersAndSortsByteWise) {
    auto dir = fresh_dir("images");
    for (const char *name : {"b.jpg", "a.jpg", "IMG_10.jpg", "IMG_2.jpg", "Zeta.JPG", "alpha.jpeg",
                             ".hidden.JPG", "x.Jpg", "y.jPeG", "photo.jpg.bak", "jpgnotes.txt",
                             "DATA.TXT", "\xC3\xA9t\xC3\xA9.jpg", "a.jpgx"})
        write_file(dir / name, {});
    // Images are chosen by name alone, so a folder with a matching name is listed and counted too.
    // Of the 15 entries made here, x.Jpg, y.jPeG and DATA.TXT drop out, which leaves 12.
    std::filesystem::create_directory(dir / "sub_jpg");
    std::vector<std::string> names;
    int status = 0;
    EXPECT_EQ(printed_by([&] { status = find_images(dir.string(), names); }),
              "Found 12 JPEG files.\n");
    EXPECT_EQ(status, 0);
    // Names compare as unsigned bytes, with no locale or number order: a dot comes before capitals
    // and capitals before small letters, IMG_10 precedes IMG_2 because 1 is less than 2, and the
    // name starting with byte 0xC3 comes last. A signed comparison would put that one first.
    EXPECT_EQ(names,
              (std::vector<std::string>{".hidden.JPG", "IMG_10.jpg", "IMG_2.jpg", "Zeta.JPG",
                                        "a.jpg", "a.jpgx", "alpha.jpeg", "b.jpg", "jpgnotes.txt",
                                        "photo.jpg.bak", "sub_jpg", "\xC3\xA9t\xC3\xA9.jpg"}));
}

TEST(FindImages, ReportsAFolderThatCannotBeListed) {
    std::vector<std::string> names;
    int status = 0;
    // A path that doesn't exist fails to open for root too, which a folder closed by its
    // permission bits would not.
    EXPECT_EQ(printed_by([&] { status = find_images("/no/such/folder", names); }),
              "Could not open directory: /no/such/folder\n");
    EXPECT_EQ(status, -1);
}
