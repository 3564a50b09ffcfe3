// IGC flight logs (gliders, paragliders): the HFDTE date header, in either form, and the B
// records of fixes: time of day in UTC, DDMMmmm latitude, DDDMMmmm longitude, validity,
// pressure and GNSS altitude. The date moves on where the time of day goes back by more than
// 12 hours (midnight passed); a fix marked V (void) is left out, as NMEA's void fixes are.
#include <cstring>

#include "time/calendar.h"
#include "track_lines.h"
#include "track_readers.h"

namespace {

// A B record is 35 bytes and its extensions; an H record may hold a long name.
constexpr std::size_t line_room = 512;
constexpr std::int32_t half_day_ms = 43200000;

struct igc_reader {
    track_file *file = nullptr;
    bool dated = false;
    std::int64_t day = 0;      // days since 1970 of the fix before
    std::int32_t last_ms = -1; // its time of day; -1 before the first after a date
    std::size_t undated = 0;   // B records before any date
};

// HFDTEDDMMYY or HFDTEDATE:DDMMYY,NN; years 80 to 99 are 1980 to 1999, the rest 2000 on.
bool parse_date_header(const char *p, const char *end, std::int64_t &day) {
    p += 5;
    if (end - p >= 5 && std::memcmp(p, "DATE:", 5) == 0)
        p += 5;
    int d, m, y;
    if (!digits_at(p, end, 2, d) || !digits_at(p + 2, end, 2, m) || !digits_at(p + 4, end, 2, y))
        return false;
    if (end - p > 6 && p[6] != ',' && p[6] != ' ')
        return false;
    y += y >= 80 ? 1900 : 2000;
    if (m < 1 || m > 12 || d < 1 || d > days_in_month(y, m))
        return false;
    day = days_from_civil(y, m, d);
    return true;
}

// (D)DDMMmmm and its hemisphere into ten-millionths of a degree: the thousandths of a
// minute times 10^7 / 60000, half up.
bool parse_igc_angle(const char *p, int degree_digits, char negative, char positive,
                     std::int32_t limit_degrees, std::int32_t &e7) {
    int degrees, minutes;
    const char *hemi = p + degree_digits + 5;
    if (!digits_at(p, hemi, degree_digits, degrees) ||
        !digits_at(p + degree_digits, hemi, 5, minutes) || minutes >= 60000 ||
        (*hemi != negative && *hemi != positive))
        return false;
    const std::int64_t value = degrees * 10000000LL + (minutes * 1000LL + 3) / 6;
    if (value > limit_degrees * 10000000LL)
        return false;
    e7 = static_cast<std::int32_t>(*hemi == negative ? -value : value);
    return true;
}

// The GNSS altitude in metres, five bytes ("-0012" below sea level); 00000 gives none.
std::int32_t gnss_altitude(const char *p) {
    if (std::memcmp(p, "00000", 5) == 0)
        return no_altitude;
    return parse_track_altitude(p, p + 5);
}

// BHHMMSS DDMMmmmN DDDMMmmmE V PPPPP GGGGG, then extensions.
void read_fix(igc_reader &r, const char *p, std::size_t n) {
    int h, m, s;
    std::int32_t lat, lon;
    if (n < 35 || !digits_at(p + 1, p + 7, 2, h) || !digits_at(p + 3, p + 7, 2, m) ||
        !digits_at(p + 5, p + 7, 2, s) || h > 23 || m > 59 || s > 59 ||
        !parse_igc_angle(p + 7, 2, 'S', 'N', 90, lat) ||
        !parse_igc_angle(p + 15, 3, 'W', 'E', 180, lon) || (p[24] != 'A' && p[24] != 'V')) {
        ++r.file->report.dropped;
        return;
    }
    if (!r.dated) {
        ++r.undated;
        ++r.file->report.dropped;
        return;
    }
    const std::int32_t ms = (h * 3600 + m * 60 + s) * 1000;
    if (r.last_ms >= 0 && ms < r.last_ms - half_day_ms)
        ++r.day;
    r.last_ms = ms;
    if (p[24] == 'V')
        return;
    add_point(*r.file, r.day * 86400000 + ms, lat, lon, gnss_altitude(p + 30), "");
}

void read_line(igc_reader &r, const char *p, std::size_t n, bool too_long) {
    if (too_long || n == 0)
        return;
    if (p[0] == 'B') {
        read_fix(r, p, n);
    } else if (is_igc_line(p, n)) {
        std::int64_t day;
        if (parse_date_header(p, p + n, day)) {
            r.dated = true;
            r.day = day;
            r.last_ms = -1;
        }
    }
}

} // namespace

bool is_igc_line(const char *p, std::size_t n) { return n >= 5 && std::memcmp(p, "HFDTE", 5) == 0; }

std::string read_igc_track(track_source &source, char *buffer, long first, track_file &file) {
    igc_reader r;
    r.file = &file;
    start_segment(file);
    std::string reason = for_each_line<line_room>(
        source, buffer, first,
        [&r](const char *p, std::size_t n, bool too_long) { read_line(r, p, n, too_long); });
    if (reason.empty() && file.report.points == 0 && r.undated > 0)
        reason = "no date: no HFDTE header before the B records";
    return reason;
}
