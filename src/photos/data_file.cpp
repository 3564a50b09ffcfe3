// Reading the position file DATA.TXT into the location list.
#include "data_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "text/text.h"

namespace {
struct close_dir {
    void operator()(DIR *d) const { closedir(d); }
};

struct close_stream {
    void operator()(std::FILE *f) const { std::fclose(f); }
};

// The longest line taken, without its line end (LF, or CR LF) and a byte order mark.
constexpr std::size_t max_line = 65536;
// Room for such a line with a byte order mark in front and CR LF behind: a longer line
// fills it and is still too long without those.
constexpr std::size_t line_room = max_line + 5;
} // namespace

std::int64_t parse_decimal(const char *text) {
    // strtoll in the C locale: blanks, tab, LF, VT, FF and CR skipped, base 10, saturating.
    return std::strtoll(text, nullptr, 10);
}

// Optional white space, an optional sign, one or more digits, optional white space, and
// nothing else.
[[nodiscard]] static bool is_decimal_field(const char *p, const char *end) {
    while (p < end && is_blank(*p))
        ++p;
    if (p < end && (*p == '+' || *p == '-'))
        ++p;
    const char *digits = p;
    while (p < end && *p >= '0' && *p <= '9')
        ++p;
    if (p == digits)
        return false;
    while (p < end && is_blank(*p))
        ++p;
    return p == end;
}

[[nodiscard]] static bool within(std::int64_t value, std::int64_t bound) {
    return value >= -bound && value <= bound;
}

// A line as the message shows it: without its line end, at most 40 bytes, every byte
// outside printable ASCII as "?".
static std::string shown(const char *line, std::size_t length) {
    return printable(std::string(line, std::min<std::size_t>(without_line_end(line, length), 40)));
}

// What a line with a comma holds: a position in ten-millionths of a degree, two decimal
// integers of which one lies out of range, or something else.
enum class line_kind { position, out_of_range, no_position };

// The point of one line: a decimal integer on each side of the first comma, latitude
// within 90 and longitude within 180 degrees.
[[nodiscard]] static line_kind parse_point(const char *line, std::size_t length, const char *comma,
                                           latlon &point) {
    const std::size_t end = without_line_end(line, length);
    if (!is_decimal_field(line, comma) || !is_decimal_field(comma + 1, line + end))
        return line_kind::no_position;
    point.lat = parse_decimal(std::string(line, comma).c_str());
    point.lon = parse_decimal(std::string(comma + 1, line + end).c_str());
    if (!within(point.lat, 900000000) || !within(point.lon, 1800000000))
        return line_kind::out_of_range;
    return line_kind::position;
}

// Whether the line (with its line end, of line 1 when first) is UTF-16 text: it begins with
// a byte order mark (FF FE or FE FF), or every second byte of it is zero and the others
// are not.
[[nodiscard]] static bool is_utf16(const char *line, std::size_t length, bool first) {
    if (first && length >= 2 &&
        (std::memcmp(line, "\xFF\xFE", 2) == 0 || std::memcmp(line, "\xFE\xFF", 2) == 0))
        return true;
    if (length > 0 && line[length - 1] == '\n')
        --length;
    for (std::size_t zero_at = 0; zero_at < 2 && length >= 2; ++zero_at) {
        bool zeros = true, others = false;
        for (std::size_t i = 0; i < length; ++i) {
            if (i % 2 == zero_at)
                zeros = zeros && line[i] == 0;
            else
                others = others || line[i] != 0;
        }
        if (zeros && others)
            return true;
    }
    return false;
}

// The line behind the message of a refused line: the file is UTF-16, or, for a line
// without a comma, whether it is empty (white space at most) or what it holds.
static void print_refused_reason(const char *line, std::size_t length, long number, bool comma,
                                 bool utf16) {
    if (utf16)
        std::puts("  DATA.TXT is UTF-16: save it as UTF-8 or ASCII");
    else if (comma)
        return;
    else if (std::all_of(line, line + without_line_end(line, length), is_blank))
        std::printf("  DATA.TXT line %ld is empty\n", number);
    else
        std::printf("  DATA.TXT line %ld has no comma: %s\n", number, shown(line, length).c_str());
}

// Reads line number of the data file into point; false, with its messages printed, when
// the line is no position.
[[nodiscard]] static bool read_line(const char *line, std::size_t length, long number,
                                    latlon &point) {
    const char *raw = line;
    const std::size_t raw_length = length;
    if (number == 1 && length >= 3 && std::memcmp(line, "\xEF\xBB\xBF", 3) == 0) {
        line += 3; // a UTF-8 byte order mark
        length -= 3;
    }
    const bool too_long = without_line_end(line, length) > max_line;
    const char *comma = static_cast<const char *>(std::memchr(line, ',', length));
    const line_kind kind =
        too_long || !comma ? line_kind::no_position : parse_point(line, length, comma, point);
    if (kind == line_kind::position)
        return true;
    if (!too_long && !comma)
        std::puts("Data file should contain lat/lon separated by commas on each line");
    else
        std::printf("DATA.TXT line %ld is not a position in ten-millionths of a degree: %s%s\n",
                    number, shown(line, length).c_str(),
                    kind == line_kind::out_of_range
                        ? " (latitude within \u00B1900000000, longitude within \u00B11800000000)"
                        : "");
    print_refused_reason(line, length, number, too_long || comma,
                         is_utf16(raw, raw_length, number == 1));
    return false;
}

// Reads the next line into buffer, up to and with its LF, but no more than room bytes:
// a longer line is left in the file past that. Gives the count read, 0 at the end of the
// file or on a read error.
[[nodiscard]] static std::size_t next_line(std::FILE *f, char *buffer, std::size_t room) {
    std::size_t n = 0;
    int c;
    while (n < room && (c = getc_unlocked(f)) != EOF) {
        buffer[n++] = static_cast<char>(c);
        if (c == '\n')
            break;
    }
    return n;
}

// A name in the folder that is DATA.TXT in another case; empty when there is none, or the
// folder cannot be listed.
[[nodiscard]] static std::string other_case_name(const std::string &folder) {
    std::unique_ptr<DIR, close_dir> dir(opendir(folder.c_str()));
    if (!dir)
        return {};
    while (const dirent *entry = readdir(dir.get()))
        if (strcasecmp(entry->d_name, "DATA.TXT") == 0 && std::strcmp(entry->d_name, "DATA.TXT"))
            return entry->d_name; // not DATA.TXT itself: a link to nothing
    return {};
}

// The line behind "Could not find DATA.TXT": the folder itself when it is missing or no
// folder, a name that differs from DATA.TXT only in case, else the path and the reason.
static void print_not_found(const std::string &folder, const std::string &path, int error) {
    if (error == ENOENT || error == ENOTDIR) {
        struct stat st;
        if (stat(folder.c_str(), &st) != 0) {
            std::printf("  %s: %s\n", shown_path(folder).c_str(), std::strerror(errno));
            return;
        }
        if (!S_ISDIR(st.st_mode)) {
            std::printf("  %s: %s\n", shown_path(folder).c_str(), std::strerror(ENOTDIR));
            return;
        }
        if (const std::string name = other_case_name(folder); !name.empty()) {
            std::printf("  there is a %s: the name must be DATA.TXT, in upper case\n",
                        shown_path(name).c_str());
            return;
        }
    }
    std::printf("  %s: %s\n", shown_path(path).c_str(), std::strerror(error));
}

int read_locations(const std::string &folder, std::vector<latlon> &points, bool quiet) {
    const std::string path = folder + "/DATA.TXT";
    // O_NONBLOCK: the open of a FIFO without a writer returns at once instead of waiting.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        std::puts("Could not find DATA.TXT");
        print_not_found(folder, path, error);
        return -2;
    }
    if (!quiet)
        std::puts("Found DATA.TXT");
    // Only a regular file has an end to read to: a FIFO, a device or a folder is refused
    // before any read.
    struct stat st;
    const char *refused = nullptr;
    if (fstat(fd, &st) != 0)
        refused = std::strerror(errno);
    else if (!S_ISREG(st.st_mode))
        refused = "not a regular file";
    std::unique_ptr<std::FILE, close_stream> data(refused ? nullptr : fdopen(fd, "r"));
    if (!data && !refused)
        refused = std::strerror(errno);
    if (refused) {
        close(fd);
        std::printf("Could not read DATA.TXT: %s\n", refused);
        return -1;
    }
    // One line at a time in a buffer of fixed size: a file of any size without a line end
    // costs no more memory than this.
    char buffer[line_room];
    for (long number = 1;; ++number) {
        errno = 0;
        const std::size_t length = next_line(data.get(), buffer, sizeof buffer);
        // A read that fails is no end of the file: the points behind it would be lost unseen.
        if (std::ferror(data.get())) {
            std::printf("Could not read DATA.TXT: %s\n", std::strerror(errno));
            points.clear();
            return -1;
        }
        if (length == 0)
            break;
        latlon point{};
        if (!read_line(buffer, length, number, point)) {
            points.clear();
            return -1;
        }
        points.push_back(point);
    }
    if (!quiet)
        std::printf("Data file contains %d points.\n", static_cast<int>(points.size()));
    return 0;
}

bool all_near_origin(const std::vector<latlon> &points) {
    return !points.empty() && std::all_of(points.begin(), points.end(), [](const latlon &p) {
        return within(p.lat, 10000) && within(p.lon, 10000);
    });
}
