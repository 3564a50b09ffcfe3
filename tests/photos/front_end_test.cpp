// Reading the position file, the name filter and the order of the images.
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "fixtures.h"
#include "photos/count_hints.h"
#include "photos/data_file.h"
#include "photos/listing.h"

// parse_decimal skips white space, takes one sign and then digits, and stops at the first other
// character. Without a digit the value is 0, so "- 5" and "abc" look the same as a real zero to
// the caller.
TEST(ParseDecimal, ReadsLeadingDigitsAndSaturates) {
    struct decimal_case {
        const char *text;
        std::int64_t value;
    };
    // "0x10" gives 0 because reading stops at the x. Values too large for 64 bits stay at the
    // nearest limit instead of wrapping. The byte-order mark is not white space, so the 5 behind
    // it is not reached; its literal is split to keep that 5 out of the hex escape.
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

// A name counts when it holds jpg or jpeg anywhere, all in lower or all in upper case. Neither a
// dot before it nor a place at the end is needed, so "jpgnotes.txt" and "sub_jpg" pass while
// "a.Jpg" does not. The filter takes "out_a.jpg" as well.
TEST(IsImageName, TellsCaseApart) {
    for (const char *name :
         {"a.JPG", "a.jpeg", "a.jpg.bak", "jpgnotes.txt", "sub_jpg", ".x.JPG", "JPEG", "out_a.jpg"})
        EXPECT_TRUE(is_image_name(name)) << name;
    for (const char *name : {"a.Jpg", "a.jPeG", "DATA.TXT", ".", "..", "a.jp g", ""})
        EXPECT_FALSE(is_image_name(name)) << name;
}

namespace {

// What one call of read_locations gives: its return value, the points it filled in and the text it
// printed.
struct read_result {
    int status;
    std::vector<latlon> points;
    std::string printed;
};

// The lines of a refused line: Found, then its message.
std::string refused_line(int line, const std::string &shown) {
    return "Found DATA.TXT\nDATA.TXT line " + std::to_string(line) +
           " is not a position in ten-millionths of a degree: " + shown + "\n";
}

// Writes the content as DATA.TXT into a fresh folder and reads it there. The lambda stores the
// status through a reference, because printed_by itself returns the captured text.
read_result read_data(const std::string &content) {
    auto dir = fresh_dir("data");
    write_data(dir, content);
    read_result r;
    r.printed = printed_by([&] { r.status = read_locations(dir.string(), r.points); });
    return r;
}

} // namespace

// Stands outside the unnamed namespace on purpose: the == of std::vector finds it by
// argument-dependent lookup in the namespace of latlon, and that lookup does not look into an
// unnamed one.
static bool operator==(const latlon &a, const latlon &b) {
    return a.lat == b.lat && a.lon == b.lon;
}

// Content that has to be accepted: the status is 0, the points match in order, and the count
// printed is theirs.
TEST(ReadLocations, ReadsOnePointPerLine) {
    struct data_case {
        const char *name;
        std::string content;
        std::vector<latlon> points;
    };
    // A line feed ends a line and starts no new one, so the last may be missing. One CR at the end
    // of a line is dropped, blanks may stand around either number, and both bounds are themselves
    // allowed. An empty file is no error here: it gives 0 points.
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

// A line without a comma gets a general message and then one with its number and the reason. A
// line of blanks alone counts as empty.
TEST(ReadLocations, RefusesALineWithoutACommaAndNamesIt) {
    struct comma_case {
        std::string content;
        std::string reason; // the line behind the message
    };
    // "1,2\n\n" has a second, empty line and is refused, although "1,2\n" alone is fine. The
    // byte-order mark is left out of the text shown, and 60 digits are cut to the first 40.
    const comma_case cases[] = {
        {"1,2\n\n", "DATA.TXT line 2 is empty"},
        {"1,2\n3 4\n5,6\n", "DATA.TXT line 2 has no comma: 3 4"},
        {"\n", "DATA.TXT line 1 is empty"},
        {"1,2\n\r\n", "DATA.TXT line 2 is empty"},
        {"1,2\n3,4\n \t \r\n", "DATA.TXT line 3 is empty"},
        {"476205000,81234567\n47.6205;8.1234\n", "DATA.TXT line 2 has no comma: 47.6205;8.1234"},
        {"\xEF\xBB\xBF"
         "12 34\r\n",
         "DATA.TXT line 1 has no comma: 12 34"},
        {"1,2\n" + std::string(60, '7') + "\n",
         "DATA.TXT line 2 has no comma: " + std::string(40, '7')},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.content);
        read_result r = read_data(c.content);
        EXPECT_EQ(r.status, -1);
        // The good lines before the refused one are not handed over either: "1,2" stands first in
        // most of these files, and still no point comes back.
        EXPECT_TRUE(r.points.empty());
        EXPECT_EQ(r.printed, "Found DATA.TXT\n"
                             "Data file should contain lat/lon separated by commas on each line\n"
                             "  " +
                                 c.reason + "\n");
    }
}

// A UTF-16 file is refused like any other bad line, and one more line then tells the user what is
// wrong with the file.
TEST(ReadLocations, NamesAFileInUtf16) {
    // 47,8 and a line end, in UTF-16 of either byte order, with and without a byte order
    // mark; and without a comma.
    const std::string le("4\0"
                         "7\0"
                         ",\0"
                         "8\0"
                         "\r\0"
                         "\n\0",
                         12);
    // The length is given because the text holds zero bytes; without it the string would end at
    // the first one and be empty. The pieces are split since "\0" followed directly by a digit
    // such as 4 would be read as one octal escape.
    const std::string be("\0"
                         "4"
                         "\0"
                         "7"
                         "\0"
                         ","
                         "\0"
                         "8"
                         "\0"
                         "\r"
                         "\0"
                         "\n",
                         12);
    // Six bytes: two digits and a line feed, each followed by its zero byte. The line feed still
    // ends the line, and the missing comma leads to the other message.
    const std::string no_comma("4\0"
                               "7\0"
                               "\n\0",
                               6);
    const std::string utf16 = "  DATA.TXT is UTF-16: save it as UTF-8 or ASCII\n";
    const std::string comma_message =
        "Found DATA.TXT\nData file should contain lat/lon separated by commas on each line\n";
    struct utf16_case {
        const char *name;
        std::string content;
        std::string message;
    };
    const utf16_case cases[] = {
        {"little-endian with a mark", "\xFF\xFE" + le, refused_line(1, "??4?7?,?8???")},
        {"big-endian with a mark", "\xFE\xFF" + be, refused_line(1, "???4?7?,?8???")},
        {"little-endian", le + le, refused_line(1, "4?7?,?8???")},
        {"big-endian", be, refused_line(1, "?4?7?,?8???")},
        {"without a comma", no_comma, comma_message},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        read_result r = read_data(c.content);
        EXPECT_EQ(r.status, -1);
        EXPECT_TRUE(r.points.empty());
        // The hint comes last, behind either of the two messages.
        EXPECT_EQ(r.printed, c.message + utf16);
    }
    // Zero bytes alone, or not at every second byte, are no UTF-16.
    for (const std::string &content : {std::string(8, '\0') + "\n", std::string("1\0\0,2\n", 6)}) {
        // The first content is zero bytes and a line feed only. In the second the zeros stand at
        // offsets 1 and 2, one odd and one even, which fits neither byte order. Both are still
        // refused, but without the hint.
        read_result r = read_data(content);
        EXPECT_EQ(r.printed.find("UTF-16"), std::string::npos) << r.printed;
        EXPECT_EQ(r.status, -1);
    }
}

// A line with a comma that is not exactly two integers within the bounds is refused, and its
// number and text are shown. The range is added only where both parts are integers.
TEST(ReadLocations, RefusesALineThatIsNoPosition) {
    struct refused_case {
        const char *name;
        std::string content;
        int line;
        std::string shown;
    };
    // Two integers of which one lies out of range: the message gives the range.
    const std::string range = " (latitude within \xC2\xB1"
                              "900000000, longitude within \xC2\xB1"
                              "1800000000)";
    // "46,5,7,5" must not pass as 46 and 5, so more than one comma is refused. 4294967297 is 2^32
    // + 1 and would turn into 1 if it were cut to 32 bits before the range check. In the last case
    // the two bytes "1," and 38 digits make up the 40 shown, and the x at the end makes it no
    // integer, so no range follows.
    const refused_case cases[] = {
        {"decimal degrees", "46.5000,7.5000\n", 1, "46.5000,7.5000"},
        {"a header", "lat,lon\n1,2\n", 1, "lat,lon"},
        {"quoted", "1,2\n\"3\",\"4\"\n", 2, "\"3\",\"4\""},
        {"decimal commas", "46,5,7,5\n", 1, "46,5,7,5"},
        {"thousands", "1,2\n3,4\n1,000,2\n", 3, "1,000,2"},
        {"only a comma", ",\n", 1, ","},
        {"a sign without digits", "+,1\n", 1, "+,1"},
        {"digits apart", "1 2,3\n", 1, "1 2,3"},
        {"past 90 degrees", "900000001,0\n", 1, "900000001,0" + range},
        {"past 180 degrees", "0,-1800000001\n", 1, "0,-1800000001" + range},
        {"past 32 bits", "4294967297,0\n", 1, "4294967297,0" + range},
        {"past 64 bits", "99999999999999999999,0\n", 1, "99999999999999999999,0" + range},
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

// Checks the outcome for very long lines, very many lines and bytes that are no text. The size of
// the input makes the running time part of the test.
TEST(ReadLocations, LargeAndBadDataFiles) {
    struct bad_case {
        const char *name;
        std::string content;
        int status;
        std::size_t count;
        std::vector<latlon> first; // the first points
    };
    const std::size_t mb = 1 << 20;
    std::string million;
    for (int i = 0; i < 1000000; ++i)
        million += "-1,2\n";
    // CR alone ends no line, so "1,2\r3,4\r5,6\r" is a single line with three commas and is
    // refused. A million short lines, in contrast, are all taken.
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
    // A quadratic reading of 100 MB would take hours and end the test at the suite's time
    // limit; a linear one takes about a second, also under the sanitizers.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        read_result r = read_data(c.content);
        EXPECT_EQ(r.status, c.status);
        // Asserted because std::equal below walks as many points as c.first holds, without a check
        // of its own that r.points has them.
        ASSERT_EQ(r.points.size(), c.count);
        EXPECT_TRUE(std::equal(c.first.begin(), c.first.end(), r.points.begin()));
    }
}

// Tells apart a data file that is not found, with status -2, from one that opens but cannot be
// used, with status -1 after "Found DATA.TXT".
TEST(ReadLocations, ReportsADataFileThatCannotBeOpenedOrRead) {
    struct unusable_case {
        const char *name;
        // A plain function pointer, which a lambda without captures converts to, so each case can
        // set up its own folder.
        void (*make)(const std::filesystem::path &dir);
        const char *printed;
        int status;
    };
    // DIR in the expected text stands for the folder, whose path is known only when the case runs.
    // A name that differs only in case gets a hint with the name found; "DATA.TXT.bak" is another
    // name and gets the system's message.
    const unusable_case cases[] = {
        {"only a lower-case name",
         [](const std::filesystem::path &dir) {
             write_file(dir / "data.txt", {'1', ',', '2', '\n'});
         },
         "Could not find DATA.TXT\n  there is a data.txt: the name must be DATA.TXT, in upper "
         "case\n",
         -2},
        {"a name in mixed case",
         [](const std::filesystem::path &dir) { write_file(dir / "Data.Txt", {}); },
         "Could not find DATA.TXT\n  there is a Data.Txt: the name must be DATA.TXT, in upper "
         "case\n",
         -2},
        {"no data file",
         [](const std::filesystem::path &dir) { write_file(dir / "DATA.TXT.bak", {}); },
         "Could not find DATA.TXT\n  DIR/DATA.TXT: No such file or directory\n", -2},
        {"a link to nothing",
         [](const std::filesystem::path &dir) {
             // The link itself exists but its target does not, so opening it reports the same
             // error as a missing file.
             std::filesystem::create_symlink("gone", dir / "DATA.TXT");
         },
         "Could not find DATA.TXT\n  DIR/DATA.TXT: No such file or directory\n", -2},
        {"no folder", [](const std::filesystem::path &dir) { std::filesystem::remove_all(dir); },
         "Could not find DATA.TXT\n  DIR: No such file or directory\n", -2},
        {"a file in place of the folder",
         [](const std::filesystem::path &dir) {
             // The folder gives way to a plain file of the same path, so the message names the
             // path itself and not a DATA.TXT inside it.
             std::filesystem::remove_all(dir);
             write_file(dir, {});
         },
         "Could not find DATA.TXT\n  DIR: Not a directory\n", -2},
        // A folder opens for reading, but is no file to read.
        {"a folder",
         [](const std::filesystem::path &dir) {
             std::filesystem::create_directory(dir / "DATA.TXT");
         },
         "Found DATA.TXT\nCould not read DATA.TXT: not a regular file\n", -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto dir = fresh_dir("unusable");
        c.make(dir);
        std::vector<latlon> points;
        int status = 0;
        // The call happens while the output is captured and sets status on the way, so the check
        // of status has to come after this statement.
        EXPECT_EQ(printed_by([&] { status = read_locations(dir.string(), points); }),
                  replace_all(c.printed, "DIR", dir.string()));
        EXPECT_EQ(status, c.status);
        // Works for a folder, for the plain file that one case puts in its place, and for a path
        // that is already gone.
        std::filesystem::remove_all(dir);
    }
}

// The bounds are inclusive, and 10000 ten-millionths are 0.001 degree. One value outside them,
// latitude or longitude, is enough for false, and a list without points gives false and not true.
TEST(AllNearOrigin, HoldsWhenEveryValueIsWithin10000) {
    struct origin_case {
        const char *name;
        std::vector<latlon> points;
        bool near;
    };
    const origin_case cases[] = {
        {"no point", {}, false},
        {"0,0", {{0, 0}}, true},
        {"the bounds", {{10000, -10000}, {-10000, 10000}, {1, 2}}, true},
        {"a latitude past them", {{1, 1}, {10001, 0}}, false},
        {"a longitude past them", {{0, -10001}, {1, 1}}, false},
        {"one real position", {{1, 1}, {476205000, 81234567}}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(all_near_origin(c.points), c.near);
    }
}

namespace {

// Until finished, a writer tries to open the FIFO at path every 10 seconds, and closes it
// again. That succeeds only while a reader holds the FIFO open: a run that waits in its open
// for a writer goes on then instead of waiting for ever, and the test sees that it waited.
class fifo_writer {
    // Guards done and opened, which the test's thread and the writer's thread share.
    std::mutex mutex;
    std::condition_variable stop;
    bool done = false, opened = false;
    // Declared last because members are initialised in this order: the thread starts to run at
    // once and uses the mutex, the condition and both flags, which have to exist by then.
    std::thread thread;

  public:
    // The path is copied into the lambda, so the thread does not depend on the caller's object
    // living on.
    explicit fifo_writer(const std::filesystem::path &path)
        : thread([this, path] {
              std::unique_lock<std::mutex> lock(mutex);
              // False after 10 seconds without done, which leads to one more try; true as soon as
              // done is set, which ends the loop. The lock is released during the wait, so finish
              // can set the flag. The first try comes only after 10 seconds, and a run that ends
              // before then meets no writer.
              while (!stop.wait_for(lock, std::chrono::seconds(10), [this] { return done; })) {
                  // With O_NONBLOCK, opening a FIFO for writing fails at once when no reader has
                  // it open. Without it, this thread would itself block and finish could not join
                  // it.
                  const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                  if (fd >= 0) {
                      opened = true;
                      close(fd);
                  }
              }
          }) {}
    // The running thread holds a pointer to this object, so the object can be neither copied nor
    // moved.
    fifo_writer(const fifo_writer &) = delete;
    fifo_writer &operator=(const fifo_writer &) = delete;
    // Joins the thread if the test has not done so; destroying a std::thread that is still
    // joinable would end the program.
    ~fifo_writer() { finish(); }

    // Stops the writer; true when it ever opened the FIFO.
    bool finish() {
        // Makes a second call harmless: the destructor calls finish again after the test has, and
        // the thread is then already joined.
        if (thread.joinable()) {
            {
                // The lock is held for the flag alone. If it were still held at the join, the
                // writer could not take the mutex again to leave its wait, and both threads would
                // wait for ever.
                std::lock_guard<std::mutex> lock(mutex);
                done = true;
            }
            stop.notify_one();
            thread.join();
        }
        // Read without the lock, which is enough here because the writer's thread has ended by
        // now.
        return opened;
    }
};

} // namespace

// Runs the whole tool against a DATA.TXT that is a FIFO, an endless device or a folder. It has to
// refuse each one by its kind, without waiting for it or reading it to an end.
TEST(DataFile, OnlyARegularFileIsRead) {
    struct kind_case {
        const char *name;
        void (*make)(const std::filesystem::path &path);
    };
    const kind_case cases[] = {
        {"a FIFO without a writer",
         [](const std::filesystem::path &path) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); }},
        // With no end to read to: under the memory limit.
        {"a link to /dev/zero",
         [](const std::filesystem::path &path) {
             // The kind that counts is that of the link's target: a link may stand here, but a
             // device behind it is refused.
             std::filesystem::create_symlink("/dev/zero", path);
         }},
        {"a folder",
         [](const std::filesystem::path &path) { std::filesystem::create_directory(path); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto dir = fresh_dir("kind");
        const auto data = dir / "DATA.TXT";
        c.make(data);
        // A photo that could be geotagged, so that a run which went on in spite of the data file
        // would leave an output in the listing below.
        write_file(dir / "a.jpg", camera_jpeg(EXIF_BYTE_ORDER_INTEL, "Cam", 100));
        run_options limited;
        limited.memory_limit = memory_limit(64 << 20);
        // Only the FIFO case gets a writer, started before the tool so that it can free a run that
        // hangs in its open.
        std::optional<fifo_writer> writer;
        if (std::filesystem::is_fifo(data))
            writer.emplace(data);
        run_result r = run_tool({dir.string()}, limited);
        // finish both stops the thread and tells whether a reader ever held the FIFO open at one
        // of its tries. In the other cases the optional is empty and the condition is false.
        EXPECT_FALSE(writer && writer->finish()) << "the run waited for a writer";
        EXPECT_EQ(r.out, "Found DATA.TXT\nCould not read DATA.TXT: not a regular file\n");
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(list_dir(dir), (std::vector<std::string>{"DATA.TXT", "a.jpg"}));
    }
}

// The limit is 65536 bytes for a line, counted without the byte-order mark and without the line
// end. Each boundary is tried at the limit and one byte above it.
TEST(DataFile, LinesOfUpTo64KiBAreRead) {
    struct length_case {
        const char *name;
        std::string content;
        int refused_line;  // 0 when the file is taken
        std::string shown; // the start of the refused line, as its message shows it
    };
    const std::string bom = "\xEF\xBB\xBF";
    const auto blanks = [](std::size_t n) { return std::string(n, ' '); };
    // The 3 bytes of "1,2" and 65533 blanks. The blanks would be allowed around a number, so the
    // length is the only thing that can make the line fail.
    const std::string longest = "1,2" + blanks(65533); // 65536 bytes
    // The refused line is shown from its first byte with its blanks kept: "1,2" and 37 spaces.
    const std::string start = longest.substr(0, 40);
    // In the last case the length decides before the missing comma does: the message is that of a
    // line which is no position, not the one about commas.
    const length_case cases[] = {
        {"20 kB of blanks around the position", blanks(10000) + "1,2" + blanks(10000) + "\n", 0,
         ""},
        {"65536 bytes", longest + "\n", 0, ""},
        {"65536 bytes without a line end", longest, 0, ""},
        {"65536 bytes behind a byte-order mark, with CR LF", bom + longest + "\r\n", 0, ""},
        {"65537 bytes", longest + " \n", 1, start},
        {"65537 bytes without a line end", longest + " ", 1, start},
        {"65537 bytes behind a byte-order mark, with CR LF", bom + longest + " \r\n", 1, start},
        {"65537 bytes on line 2", "1,2\n" + longest + " \n", 2, start},
        {"100 kB without a comma", std::string(100000, '7'), 1, std::string(40, '7')},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto dir = fresh_dir("lengths");
        const std::string d = dir.string();
        write_data(dir, c.content);
        write_file(dir / "a.jpg", camera_jpeg(EXIF_BYTE_ORDER_INTEL, "Cam", 100));
        run_result r = run_tool({d});
        // An accepted line places the photo at 1, 2 whatever stands around the numbers; a refused
        // one leaves the folder without any output.
        if (c.refused_line == 0) {
            EXPECT_EQ(r.out,
                      header(1, 1) + "Processing " + d + "/a.jpg:   1, 2\n" + all_created_lines);
            EXPECT_EQ(r.status, 0);
            EXPECT_TRUE(std::filesystem::exists(dir / "out_a.jpg"));
        } else {
            EXPECT_EQ(r.out, refused_line(c.refused_line, c.shown));
            EXPECT_EQ(r.status, 255);
            EXPECT_EQ(list_dir(dir), (std::vector<std::string>{"DATA.TXT", "a.jpg"}));
        }
    }
}

// The whole file is one line of zero bytes. The tool has to give up on that line early, since
// gathering it, or the file, in memory would break the limit of 64 MB.
TEST(DataFile, A8GBFileWithoutALineEndIsRefusedInLittleMemory) {
    // Sparse: 8 GB of zero bytes that take no room on the disk.
    auto dir = fresh_dir("sparse");
    const int fd = open((dir / "DATA.TXT").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    // The 8 is made an off_t before the shift, because 8 << 30 does not fit into a 32-bit int.
    const bool made = ftruncate(fd, off_t(8) << 30) == 0;
    // Closed before the assertion, which leaves the test when it fails and would otherwise leave
    // the descriptor open.
    close(fd);
    ASSERT_TRUE(made);
    run_options limited;
    limited.memory_limit = memory_limit(64 << 20);
    run_result r = run_tool({dir.string()}, limited);
    // The first 40 bytes of the line, each a zero byte and so shown as a question mark.
    EXPECT_EQ(r.out, refused_line(1, std::string(40, '?')));
    EXPECT_EQ(r.status, 255);
    std::filesystem::remove(dir / "DATA.TXT");
}

// Of the 14 files, x.Jpg, y.jPeG and DATA.TXT are passed over. The 11 others and the folder
// sub_jpg make the 12 that are reported.
TEST(FindImages, FiltersAndSortsByteWise) {
    auto dir = fresh_dir("images");
    for (const char *name : {"b.jpg", "a.jpg", "IMG_10.jpg", "IMG_2.jpg", "Zeta.JPG", "alpha.jpeg",
                             ".hidden.JPG", "x.Jpg", "y.jPeG", "photo.jpg.bak", "jpgnotes.txt",
                             "DATA.TXT", "\xC3\xA9t\xC3\xA9.jpg", "a.jpgx"})
        write_file(dir / name, {});
    // A folder whose name passes the filter is listed and counted like a file: find_images goes by
    // the name alone.
    std::filesystem::create_directory(dir / "sub_jpg");
    std::vector<std::string> names;
    int status = 0;
    EXPECT_EQ(printed_by([&] { status = find_images(dir.string(), names); }),
              "Found 12 JPEG files.\n");
    EXPECT_EQ(status, 0);
    // Bytes are compared, not letters or numbers: the dot comes first, capitals come before small
    // letters, and IMG_10 stands before IMG_2 because '1' is less than '2'. The name that begins
    // with byte 0xC3 comes last, so bytes have to count as unsigned.
    EXPECT_EQ(names,
              (std::vector<std::string>{".hidden.JPG", "IMG_10.jpg", "IMG_2.jpg", "Zeta.JPG",
                                        "a.jpg", "a.jpgx", "alpha.jpeg", "b.jpg", "jpgnotes.txt",
                                        "photo.jpg.bak", "sub_jpg", "\xC3\xA9t\xC3\xA9.jpg"}));
}

// A folder that cannot be opened gives -1 and a message with its path, and no count of files is
// printed.
TEST(FindImages, ReportsAFolderThatCannotBeListed) {
    std::vector<std::string> names;
    int status = 0;
    EXPECT_EQ(printed_by([&] { status = find_images("/no/such/folder", names); }),
              "Could not open directory: /no/such/folder\n");
    EXPECT_EQ(status, -1);
}
