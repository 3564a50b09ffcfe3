// A fix's values as fractions and calendar fields, for the GPS entries and their XMP copies.
#include "fix_values.h"

#include <cctype>
#include <ctime>
#include <numeric>

// The fraction of n / d reduced; where the reduced numerator still exceeds 32 bits, the
// nearest whole value over 1.
static fraction reduced(std::uint64_t n, std::uint64_t d) {
    const std::uint64_t g = std::gcd(n, d);
    n /= g;
    d /= g;
    if (n > UINT32_MAX)
        return {static_cast<std::uint32_t>((n + d / 2) / d), 1};
    return {static_cast<std::uint32_t>(n), static_cast<std::uint32_t>(d)};
}

std::optional<fraction> speed_kmh(std::optional<std::int32_t> speed_mm_s) {
    if (!speed_mm_s || *speed_mm_s < 0)
        return std::nullopt;
    return reduced(std::uint64_t(*speed_mm_s) * 9, 2500); // 3.6 km/h per m/s, 1000 mm per m
}

std::optional<fraction> course_degrees(std::optional<std::int32_t> course_cdeg) {
    if (!course_cdeg)
        return std::nullopt;
    const std::int32_t c = (*course_cdeg % 36000 + 36000) % 36000;
    return reduced(std::uint64_t(c), 100);
}

std::optional<fraction> dilution(std::optional<std::int32_t> dop_c) {
    if (!dop_c || *dop_c < 0)
        return std::nullopt;
    return reduced(std::uint64_t(*dop_c), 100);
}

std::string fraction_text(const std::optional<fraction> &f) {
    if (!f)
        return {};
    return std::to_string(f->numerator) + "/" + std::to_string(f->denominator);
}

// gmtime_r knows no zone and no shared state.
utc_fields utc_fields_of(std::int64_t time_ms) {
    std::int64_t s = time_ms / 1000;
    int ms = static_cast<int>(time_ms % 1000);
    if (ms < 0) {
        ms += 1000;
        --s;
    }
    const std::time_t t = static_cast<std::time_t>(s);
    std::tm f{};
    gmtime_r(&t, &f);
    return {(f.tm_year + 1900) % 10000, f.tm_mon + 1, f.tm_mday, f.tm_hour, f.tm_min, f.tm_sec, ms};
}

bool is_wgs84(std::string_view datum) {
    datum = datum.substr(0, datum.find('\0'));
    while (!datum.empty() && datum.front() == ' ')
        datum.remove_prefix(1);
    while (!datum.empty() && datum.back() == ' ')
        datum.remove_suffix(1);
    if (datum.size() < 5 || datum.size() > 6)
        return false;
    for (std::size_t i = 0; i < 3; ++i)
        if (std::toupper(static_cast<unsigned char>(datum[i])) != "WGS"[i])
            return false;
    const std::string_view rest = datum.substr(3);
    return rest == "84" || rest == "-84" || rest == " 84";
}
