// Reading the position file and listing the folder's images.
#include "front_end.h"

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

#include "text.h"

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

bool is_image_name(const std::string &name) {
    for (const char *pattern : {"jpg", "jpeg", "JPG", "JPEG"})
        if (name.find(pattern) != std::string::npos)
            return true;
    return false;
}

[[nodiscard]] static bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r';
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

// The point of one line, or false when the line is no position in ten-millionths of a
// degree: a decimal integer on each side of the first comma, latitude within 90 and
// longitude within 180 degrees.
[[nodiscard]] static bool parse_point(const char *line, std::size_t length, const char *comma,
                                      latlon &point) {
    const std::size_t end = without_line_end(line, length);
    if (!is_decimal_field(line, comma) || !is_decimal_field(comma + 1, line + end))
        return false;
    point.lat = parse_decimal(std::string(line, comma).c_str());
    point.lon = parse_decimal(std::string(comma + 1, line + end).c_str());
    return within(point.lat, 900000000) && within(point.lon, 1800000000);
}

// Reads line number of the data file into point; false, with its message printed, when
// the line is no position.
[[nodiscard]] static bool read_line(const char *line, std::size_t length, long number,
                                    latlon &point) {
    if (number == 1 && length >= 3 && std::memcmp(line, "\xEF\xBB\xBF", 3) == 0) {
        line += 3; // a UTF-8 byte order mark
        length -= 3;
    }
    const bool too_long = without_line_end(line, length) > max_line;
    const char *comma = static_cast<const char *>(std::memchr(line, ',', length));
    if (!too_long && !comma)
        std::puts("Data file should contain lat/lon separated by commas on each line");
    else if (too_long || !parse_point(line, length, comma, point))
        std::printf("DATA.TXT line %ld is not a position in ten-millionths of a degree: %s\n",
                    number, shown(line, length).c_str());
    else
        return true;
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

int read_locations(const std::string &folder, std::vector<latlon> &points, bool quiet) {
    const std::string path = folder + "/DATA.TXT";
    // O_NONBLOCK: the open of a FIFO without a writer returns at once instead of waiting.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        std::puts("Could not find DATA.TXT");
        std::printf("  %s: %s\n", path.c_str(), std::strerror(errno));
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

int find_images(const std::string &folder, std::vector<std::string> &names, bool quiet) {
    std::unique_ptr<DIR, close_dir> dir(opendir(folder.c_str()));
    if (!dir) {
        std::printf("Could not open directory: %s\n", folder.c_str());
        return -1;
    }
    // readdir gives null at the end and on a failure; only a failure sets errno.
    const dirent *entry;
    while ((errno = 0, entry = readdir(dir.get())) != nullptr) {
        std::string name = entry->d_name;
        if (name != "." && name != ".." && is_image_name(name))
            names.push_back(std::move(name));
    }
    if (errno != 0) {
        std::printf("Could not open directory: %s\n", folder.c_str());
        names.clear();
        return -1;
    }
    dir.reset();
    // std::string compares as unsigned bytes, shorter prefix first.
    std::sort(names.begin(), names.end());
    if (!quiet)
        std::printf("Found %d JPEG files.\n", static_cast<int>(names.size()));
    return 0;
}

[[nodiscard]] static bool ends_in_jpeg(const std::string &name) {
    auto ends_in = [&](const char *ext) {
        const std::size_t n = std::strlen(ext);
        return name.size() >= n && strcasecmp(name.c_str() + name.size() - n, ext) == 0;
    };
    return ends_in(".jpg") || ends_in(".jpeg");
}

// One line for a kind of counted name: how many, up to five of them, and the hint.
static void print_hint(const std::vector<std::string> &found, const char *what, const char *hint) {
    if (found.empty())
        return;
    std::string line = "  " + std::to_string(found.size()) + " " + what + ": ";
    for (std::size_t i = 0; i < found.size() && i < 5; ++i)
        line += (i ? ", " : "") + found[i];
    if (found.size() > 5)
        line += " and " + std::to_string(found.size() - 5) + " more";
    std::printf("%s%s\n", line.c_str(), hint);
}

void print_count_hints(const std::string &folder, const std::vector<std::string> &names) {
    std::vector<std::string> outputs, hidden, other_names, not_files;
    for (const std::string &name : names) {
        struct stat st;
        const std::string path = folder + "/" + name;
        if (name.rfind("out_", 0) == 0 &&
            std::binary_search(names.begin(), names.end(), name.substr(4)))
            outputs.push_back(name);
        else if (name[0] == '.')
            hidden.push_back(name);
        else if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            not_files.push_back(name); // a link to a photo is a photo; a broken one is not
        else if (!ends_in_jpeg(name))
            other_names.push_back(name);
    }
    print_hint(outputs, "counted names are outputs of an earlier run",
               " (remove them, or write outputs elsewhere with --output-dir)");
    print_hint(hidden, "counted names begin with \".\"", "");
    print_hint(other_names, "counted names do not end in .jpg or .jpeg", "");
    print_hint(not_files, "counted entries are no regular files", "");
}
