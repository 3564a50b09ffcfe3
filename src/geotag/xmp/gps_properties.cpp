// The GPS properties of a sidecar: the fix's values as XMP writes them (coordinates as
// degrees and decimal minutes, rationals as "N/D", times in the ISO 8601 form), and the
// coordinates read back exactly with integer arithmetic.
#include "gps_properties.h"

#include <cstdio>
#include <numeric>

#include "geotag/base/fix_values.h"
#include "xmp.h"

namespace {

constexpr std::int64_t one_degree = 10000000;

// "N/D" reduced; denominator > 0.
std::string rational(std::int64_t numerator, std::int64_t denominator) {
    const std::int64_t g = std::gcd(numerator, denominator);
    return std::to_string(numerator / g) + "/" + std::to_string(denominator / g);
}

void add_altitude(const altitude &h, std::vector<xmp_property> &out) {
    if (h.denominator == 0)
        return; // no value: nothing that reads as an altitude
    out.push_back({"GPSAltitudeRef", h.below_sea_level ? "1" : "0"});
    out.push_back(
        {"GPSAltitude", std::to_string(h.numerator) + "/" + std::to_string(h.denominator)});
}

// Speed, course and dilution, where the track gives them and they are values of their kind.
void add_motion(const position_fix &fix, std::vector<xmp_property> &out) {
    if (fix.speed_mm_s && *fix.speed_mm_s >= 0) {
        // mm/s * 3600 s/h / 1,000,000 mm/km
        out.push_back({"GPSSpeedRef", "K"});
        out.push_back({"GPSSpeed", rational(std::int64_t(*fix.speed_mm_s) * 36, 10000)});
    }
    if (fix.course_cdeg) {
        const std::int64_t c = (std::int64_t(*fix.course_cdeg) % 36000 + 36000) % 36000;
        out.push_back({"GPSTrackRef", "T"});
        out.push_back({"GPSTrack", rational(c, 100)});
    }
    if (fix.dop_c && *fix.dop_c >= 0)
        out.push_back({"GPSDOP", rational(*fix.dop_c, 100)});
}

// The digits at p as a number, at most max_digits of them (none: false); p moves past them.
bool read_digits(std::string_view s, std::size_t &p, std::size_t max_digits, std::uint64_t &v,
                 std::size_t &count) {
    v = 0;
    count = 0;
    const std::size_t start = p;
    while (p < s.size() && s[p] >= '0' && s[p] <= '9') {
        if (count < max_digits) {
            v = v * 10 + static_cast<std::uint64_t>(s[p] - '0');
            ++count;
        }
        ++p;
    }
    return p > start;
}

constexpr std::size_t max_fraction = 8;

// A number below 60 with an optional fraction, scaled by 10^max_fraction; false when none.
bool read_sixtieths(std::string_view s, std::size_t &p, bool fraction, std::uint64_t &scaled) {
    std::uint64_t whole = 0, part = 0;
    std::size_t n = 0, digits = 0;
    const std::size_t start = p;
    if (!read_digits(s, p, 2, whole, n) || p - start != n || whole >= 60)
        return false;
    scaled = whole;
    for (std::size_t k = 0; k < max_fraction; ++k)
        scaled *= 10;
    if (!fraction || p >= s.size() || s[p] != '.')
        return true;
    ++p;
    read_digits(s, p, max_fraction, part, digits);
    for (std::size_t k = digits; k < max_fraction; ++k)
        part *= 10;
    scaled += part;
    return true;
}

} // namespace

std::string xmp_utc_time(std::int64_t time_ms) {
    const utc_fields f = utc_fields_of(time_ms);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", f.year, f.month, f.day,
                  f.hour, f.minute, f.second);
    std::string out = text;
    if (f.millisecond != 0) {
        std::snprintf(text, sizeof text, ".%03d", f.millisecond);
        out += text;
    }
    return out + "Z";
}

std::vector<xmp_property> gps_properties_of(const position_fix &fix) {
    std::vector<xmp_property> out;
    out.push_back({"GPSVersionID", "2.3.0.0"});
    out.push_back({"GPSLatitude", xmp_coordinate(fix.point.lat, 'N', 'S')});
    out.push_back({"GPSLongitude", xmp_coordinate(fix.point.lon, 'E', 'W')});
    if (fix.height)
        add_altitude(*fix.height, out);
    if (fix.time_ms)
        out.push_back({"GPSTimeStamp", xmp_utc_time(*fix.time_ms)});
    add_motion(fix, out);
    return out;
}

std::optional<std::int64_t> read_xmp_coordinate(std::string_view s, char positive, char negative,
                                                std::int64_t limit) {
    std::size_t p = 0, n = 0;
    std::uint64_t degrees = 0;
    if (!read_digits(s, p, 3, degrees, n) || n != p || p >= s.size() || s[p] != ',')
        return std::nullopt;
    ++p;
    // The fraction of a degree in units of 1 / (3600 * 10^8): minutes * 60 * 10^8, plus
    // seconds * 10^8 in the second form; below 3600 * 10^8, so that times 10^7 it fits.
    std::uint64_t minutes = 0, fraction = 0;
    if (!read_sixtieths(s, p, true, minutes))
        return std::nullopt;
    if (p < s.size() && s[p] == ',') {
        ++p;
        std::uint64_t seconds = 0;
        if (minutes % 100000000 != 0 || !read_sixtieths(s, p, true, seconds))
            return std::nullopt; // whole minutes in front of seconds
        fraction = minutes * 60 + seconds;
    } else {
        fraction = minutes * 60;
    }
    if (p + 1 != s.size() || (s[p] != positive && s[p] != negative))
        return std::nullopt;
    constexpr std::uint64_t unit = 3600 * 100000000ull;
    const std::uint64_t ten_millionths =
        degrees * one_degree + (fraction * one_degree + unit / 2) / unit;
    if (ten_millionths > static_cast<std::uint64_t>(limit))
        return std::nullopt;
    const auto v = static_cast<std::int64_t>(ten_millionths);
    return s[p] == negative ? -v : v;
}
