// Parsing the values of --position, --timezone, --time-offset, --max-gap (and
// --max-extrapolation), --max-dop and --min-satellites.
#include "option_values.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/files.h"
#include "text/scaled_decimal.h"
#include "text/text.h"
#include "time/utc_offset.h"

// A decimal point without a digit behind it, which the track formats allow ("47.") and the
// options do not.
static bool has_bare_point(const char *text) {
    // Each point is looked at, not just the first. A point at the very end is caught too, since
    // the terminating zero behind it is no digit.
    for (const char *p = std::strchr(text, '.'); p; p = std::strchr(p + 1, '.'))
        if (p[1] < '0' || p[1] > '9')
            return true;
    return false;
}

// Gives degrees in units of 1e-7, so "47.5" becomes 475000000. A value that would need rounding is
// refused instead of being moved slightly, and e7 is written only on success.
static bool parse_option_degrees(const char *p, const char *end, std::int64_t limit,
                                 std::int64_t &e7) {
    scaled_value v;
    if (end - p > 40 || !parse_scaled(p, end, 7, v) || v.rounded || v.value < -limit * 10000000 ||
        v.value > limit * 10000000)
        return false;
    e7 = v.value;
    return true;
}

// Keeps the altitude as a fraction instead of a floating-point number: "-105.25" gives value
// 10525, denominator 100 and the negative flag. The height is left as it was when the text is
// refused.
bool parse_altitude(const char *text, altitude &height) {
    const char *p = text;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    std::uint64_t value = 0;
    std::uint32_t denominator = 1;
    const char *digits = p;
    // The digit cap keeps the value small; a further digit is left unread and fails the
    // end-of-text test below.
    while (*p >= '0' && *p <= '9' && p - digits < 7)
        value = value * 10 + static_cast<std::uint64_t>(*p++ - '0');
    if (p == digits)
        return false;
    if (*p == '.') {
        const char *decimals = ++p;
        while (*p >= '0' && *p <= '9' && p - decimals < 3) {
            value = value * 10 + static_cast<std::uint64_t>(*p++ - '0');
            denominator *= 10;
        }
        if (p == decimals)
            return false;
    }
    // The limit is scaled by the denominator to compare like with like: for "105.25", 10525
    // against 10000000. The 64-bit product cannot overflow.
    if (*p != '\0' || value > 100000u * std::uint64_t(denominator))
        return false;
    // Zero never carries the negative flag, so "-0" and "0" give the same altitude.
    height = {static_cast<std::uint32_t>(value), denominator, negative && value != 0, true};
    return true;
}

// Parses into locals and assigns both results only at the end, so a bad altitude leaves the point
// untouched as well. Without a second comma the caller's height is kept.
std::string parse_position_option(const char *text, latlon &point, altitude &height) {
    const char *end = text + std::strlen(text);
    const char *comma = std::strchr(text, ',');
    const char *second = comma ? std::strchr(comma + 1, ',') : nullptr;
    latlon p{};
    // The search for a bare point stops at the second comma, because parse_altitude makes that
    // test itself and the altitude has its own message.
    if (!comma || has_bare_point(std::string(text, second ? second : end).c_str()) ||
        !parse_option_degrees(text, comma, 90, p.lat) ||
        !parse_option_degrees(comma + 1, second ? second : end, 180, p.lon))
        return "Not a position LAT,LON[,ALT] in decimal degrees (at most 7 decimals, within 90 "
               "and 180): " +
               printable(text);
    altitude h = height;
    if (second && !parse_altitude(second + 1, h))
        return "Not an altitude in metres (at most 3 decimals, within 100000): " +
               printable(second + 1);
    point = p;
    height = h;
    return "";
}

// A zone name: letters, digits and "/_+-." in parts that are neither empty nor "." or
// "..", naming a TZif file of the zone database.
static bool is_zone_name(const std::string &name) {
    if (name.empty() || name.size() > 255 || name[0] == '/' || name.back() == '/' ||
        name.find("//") != std::string::npos || name == "." || name == ".." ||
        name.find("./") == 0 || name.find("../") == 0 || name.find("/./") != std::string::npos ||
        name.find("/../") != std::string::npos)
        return false;
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && !std::strchr("/_+-.", c))
            return false;
    const char *dir = std::getenv("TZDIR");
    const std::string path = std::string(dir && *dir ? dir : "/usr/share/zoneinfo") + "/" + name;
    // O_NONBLOCK keeps the open from hanging on a FIFO of that name, which the regular-file test
    // then turns down.
    const unique_fd fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    char magic[4] = {};
    return fd.fd >= 0 && fstat(fd.fd, &st) == 0 && S_ISREG(st.st_mode) &&
           read(fd.fd, magic, 4) == 4 && std::memcmp(magic, "TZif", 4) == 0;
}

std::string parse_time_zone_option(const char *text, time_zone &zone) {
    time_zone z;
    z.type = time_zone::kind::fixed;
    // The fixed forms are tried before the zone names, so "UTC" needs no zone database and becomes
    // a fixed zone, not a named one.
    if (std::strcmp(text, "Z") == 0 || std::strcmp(text, "UTC") == 0 ||
        parse_utc_offset(text, text + std::strlen(text), z.offset_s)) {
        zone = z;
        return "";
    }
    if (is_zone_name(text)) {
        zone = {time_zone::kind::named, 0, text};
        return "";
    }
    return "Not a time zone (+HH:MM, -HH:MM, +HH, Z, UTC, or a zone name such as "
           "Europe/Berlin): " +
           printable(text);
}

// [+-]HH:MM:SS[.FRACTION] into milliseconds, without its sign.
static bool parse_clock_offset(const char *p, const char *end, std::int64_t &ms) {
    const char *c1 =
        static_cast<const char *>(std::memchr(p, ':', static_cast<std::size_t>(end - p)));
    // The shortest tail from the first colon, ":MM:SS", is six characters; that length is tested
    // before c1[3] is read. Hours may have one to six digits and are not held to 24.
    if (!c1 || c1 == p || c1 - p > 6 || end - c1 < 6 || c1[3] != ':')
        return false;
    std::int64_t hours = 0;
    for (const char *q = p; q < c1; ++q) {
        if (*q < '0' || *q > '9')
            return false;
        hours = hours * 10 + (*q - '0');
    }
    scaled_value minutes, seconds;
    // The digits are tested here so that no sign gets into the minutes or seconds. Anything behind
    // the two digits of the seconds must start with a point, which refuses "1:02:033".
    if (c1[1] < '0' || c1[1] > '9' || c1[2] < '0' || c1[2] > '9' || c1[4] < '0' || c1[4] > '9' ||
        !parse_scaled(c1 + 1, c1 + 3, 0, minutes) || minutes.value > 59 ||
        !parse_scaled(c1 + 4, end, 3, seconds) || seconds.value >= 60000 ||
        (end - c1 > 6 && c1[6] != '.'))
        return false;
    // For "1:02:03.5" this is 3600000 + 120000 + 3500 = 3723500.
    ms = hours * 3600000 + minutes.value * 60000 + seconds.value;
    return true;
}

// The sign is taken off first and applied to the whole result, so "-00:00:30" gives -30000
// although its hours are zero. A colon anywhere selects the clock form.
std::string parse_time_offset_option(const char *text, std::int64_t &offset_ms) {
    const char *p = text, *end = text + std::strlen(text);
    const bool negative = *p == '-';
    if (*p == '+' || *p == '-')
        ++p;
    std::int64_t ms = 0;
    scaled_value v;
    const bool clock = std::memchr(p, ':', static_cast<std::size_t>(end - p)) != nullptr;
    // A second sign is refused here, since the number parser could otherwise take "--5" as a
    // negative number and the negation below would turn it positive.
    const bool ok = p < end && *p != '+' && *p != '-' &&
                    (clock ? parse_clock_offset(p, end, ms)
                           : parse_scaled(p, end, 3, v) && end - p <= 40 && (ms = v.value, true));
    if (!ok || has_bare_point(text))
        return "Not a time offset ([+-]SECONDS[.FRACTION] or [+-]HH:MM:SS[.FRACTION]): " +
               printable(text);
    offset_ms = negative ? -ms : ms;
    return "";
}

std::string parse_max_gap_option(const char *text, std::int64_t &max_gap_ms) {
    const char *end = text + std::strlen(text);
    scaled_value v;
    // Requiring a digit first rules out signs, and with them negative gaps, as well as ".5". "1.5"
    // gives 1500.
    if (*text < '0' || *text > '9' || end - text > 40 || has_bare_point(text) ||
        !parse_scaled(text, end, 3, v) || v.rounded)
        return "Not a time in seconds (0 or more, at most 3 decimals): " + printable(text);
    max_gap_ms = v.value;
    return "";
}

// Digits first, at most decimals behind a point, no rounding, at most limit (scaled).
static bool parse_plain_number(const char *text, int decimals, std::int64_t limit,
                               std::int64_t &value) {
    const char *end = text + std::strlen(text);
    scaled_value v;
    // The limit is compared with the scaled value, so callers must give it in the same units as
    // the result.
    if (*text < '0' || *text > '9' || end - text > 20 || has_bare_point(text) ||
        !parse_scaled(text, end, decimals, v) || v.rounded || v.value > limit)
        return false;
    value = v.value;
    return true;
}

std::string parse_max_dop_option(const char *text, std::int32_t &max_dop_c) {
    std::int64_t v = 0;
    // Two decimals make the result hundredths: "2.5" gives 250, and the limit of 1000000 is passed
    // as 100000000, which fits the 32-bit result.
    if (!parse_plain_number(text, 2, 100000000, v))
        return "Not a dilution of precision (0 to 1000000, at most 2 decimals): " + printable(text);
    max_dop_c = static_cast<std::int32_t>(v);
    return "";
}

std::string parse_min_satellites_option(const char *text, std::int32_t &min_satellites) {
    std::int64_t v = 0;
    // Any point is refused, so "5.0" fails although its value is whole.
    if (!parse_plain_number(text, 0, 1000, v) || std::strchr(text, '.'))
        return "Not a number of satellites (a whole number from 0 to 1000): " + printable(text);
    min_satellites = static_cast<std::int32_t>(v);
    return "";
}
