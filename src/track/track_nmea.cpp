// NMEA 0183 logs: $--RMC (status A) with its speed and course, $--GGA with its satellites,
// HDOP and altitude, and $--GLL (status A), of any talker, checksums checked where present,
// CR LF or LF. A GGA or GLL takes its date from the nearest RMC in the file, the day chosen
// so that a run across midnight stays in order; sentences of the same time are one point.
// A log without any RMC has no dates: its points count from its first day, the next day
// beginning where the time of day goes back by more than 12 hours.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "text/scaled_decimal.h"
#include "time/calendar.h"
#include "track_readers.h"

namespace {

// A sentence is at most 82 bytes; longer lines are no sentence of ours.
constexpr std::size_t line_room = 256;
constexpr std::int32_t no_day = INT32_MIN;

// One fix: the time of day, the day (days since 1970) where an RMC gave it.
struct nmea_fix {
    std::int32_t time_of_day_ms;
    std::int32_t day;
    std::int32_t lat, lon, altitude_mm;
    fix_extras extras;
};

enum class sentence { rmc, gga, gll };

struct nmea_reader {
    track_file *file = nullptr;
    std::vector<nmea_fix> fixes;
    char line[line_room];
    std::size_t length = 0;
    bool too_long = false;
};

struct fields {
    const char *from[16];
    const char *to[16];
    int count = 0;
};

int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The sentence's body between "$" and "*" (or the end), when its checksum, if any, holds.
bool checked_body(const char *p, const char *end, const char *&body_end) {
    const char *star =
        static_cast<const char *>(std::memchr(p, '*', static_cast<std::size_t>(end - p)));
    body_end = star ? star : end;
    if (!star)
        return true;
    if (end - star < 3)
        return false;
    const int hi = hex_value(star[1]), lo = hex_value(star[2]);
    unsigned sum = 0;
    for (const char *q = p + 1; q < star; ++q)
        sum ^= static_cast<unsigned char>(*q);
    return hi >= 0 && lo >= 0 && sum == static_cast<unsigned>(hi * 16 + lo);
}

fields split(const char *p, const char *end) {
    fields f;
    f.from[0] = p;
    for (; p < end && f.count < 15; ++p)
        if (*p == ',') {
            f.to[f.count++] = p;
            f.from[f.count] = p + 1;
        }
    f.to[f.count++] = end;
    return f;
}

// hhmmss[.fraction]
bool parse_time_of_day(const char *p, const char *end, std::int32_t &ms) {
    int h, m, s;
    if (!digits_at(p, end, 2, h) || !digits_at(p + 2, end, 2, m) || !digits_at(p + 4, end, 2, s) ||
        h > 23 || m > 59 || s > 59)
        return false;
    std::int64_t fraction = 0;
    if (end - p > 6 && (p[6] != '.' || !fraction_ms(p + 7, end, fraction)))
        return false;
    ms = static_cast<std::int32_t>((h * 3600 + m * 60 + s) * 1000 + fraction);
    return true;
}

// ddmmyy; years 80 to 99 are 1980 to 1999, the rest 2000 to 2079.
bool parse_date(const char *p, const char *end, std::int32_t &day) {
    int d, m, y;
    if (end - p != 6 || !digits_at(p, end, 2, d) || !digits_at(p + 2, end, 2, m) ||
        !digits_at(p + 4, end, 2, y))
        return false;
    y += y >= 80 ? 1900 : 2000;
    if (m < 1 || m > 12 || d < 1 || d > days_in_month(y, m))
        return false;
    day = static_cast<std::int32_t>(days_from_civil(y, m, d));
    return true;
}

// (d)ddmm.mmmm and its hemisphere, into ten-millionths of a degree: the minutes are read
// in billionths and divided by 6000, half up.
bool parse_nmea_angle(const char *p, const char *end, const char *hemi, const char *hemi_end,
                      int degree_digits, char negative, char positive, std::int32_t &e7) {
    if (hemi_end - hemi != 1 || (*hemi != negative && *hemi != positive))
        return false;
    const char *point =
        static_cast<const char *>(std::memchr(p, '.', static_cast<std::size_t>(end - p)));
    const char *minutes = (point ? point : end) - 2;
    if (minutes - p < 1 || minutes - p > degree_digits)
        return false;
    int degrees = 0;
    for (const char *q = p; q < minutes; ++q) {
        if (*q < '0' || *q > '9')
            return false;
        degrees = degrees * 10 + (*q - '0');
    }
    scaled_value m;
    if (!parse_scaled(minutes, end, 9, m) || m.value < 0 || m.value >= 60000000000LL)
        return false;
    const std::int64_t value = degrees * 10000000LL + (m.value + 3000) / 6000;
    if (value > (degree_digits == 2 ? 900000000LL : 1800000000LL))
        return false;
    e7 = static_cast<std::int32_t>(*hemi == negative ? -value : value);
    return true;
}

bool parse_position(const fields &f, int at, nmea_fix &fix) {
    return parse_nmea_angle(f.from[at], f.to[at], f.from[at + 1], f.to[at + 1], 2, 'S', 'N',
                            fix.lat) &&
           parse_nmea_angle(f.from[at + 2], f.to[at + 2], f.from[at + 3], f.to[at + 3], 3, 'W', 'E',
                            fix.lon);
}

bool field_is(const fields &f, int i, char c) {
    return f.to[i] - f.from[i] == 1 && *f.from[i] == c;
}
bool field_empty(const fields &f, int i) { return f.to[i] == f.from[i]; }

void fill(std::int32_t &value, std::int32_t given, std::int32_t none) {
    if (value == none)
        value = given;
}

// A fix of the same time as the one before (RMC and GGA of one second) is merged into it:
// what the one before lacks is taken from it.
void add_fix(nmea_reader &r, const nmea_fix &fix) {
    nmea_fix *last_fix = r.fixes.empty() ? nullptr : &r.fixes.back();
    if (last_fix && last_fix->time_of_day_ms == fix.time_of_day_ms &&
        (last_fix->day == no_day || fix.day == no_day || last_fix->day == fix.day)) {
        nmea_fix &last = *last_fix;
        fill(last.day, fix.day, no_day);
        fill(last.altitude_mm, fix.altitude_mm, no_altitude);
        fill(last.extras.speed_mm_s, fix.extras.speed_mm_s, -1);
        fill(last.extras.course_cdeg, fix.extras.course_cdeg, -1);
        fill(last.extras.hdop_c, fix.extras.hdop_c, -1);
        fill(last.extras.satellites, fix.extras.satellites, -1);
        return;
    }
    r.fixes.push_back(fix);
}

// RMC: time, status, lat, N/S, lon, E/W, speed (knots), course, date. Gives false for a
// fix that does not parse.
bool read_rmc(const fields &f, nmea_fix &fix) {
    if (!parse_time_of_day(f.from[1], f.to[1], fix.time_of_day_ms) || !parse_position(f, 3, fix) ||
        !parse_date(f.from[9], f.to[9], fix.day))
        return false;
    fix.extras.speed_mm_s = parse_speed(f.from[7], f.to[7], 4630, 9);
    fix.extras.course_cdeg = parse_course(f.from[8], f.to[8]);
    return true;
}

// GGA: time, lat, N/S, lon, E/W, quality, satellites, HDOP, altitude, M.
bool read_gga(const fields &f, nmea_fix &fix) {
    if (!parse_time_of_day(f.from[1], f.to[1], fix.time_of_day_ms) || !parse_position(f, 2, fix))
        return false;
    fix.extras.satellites = parse_satellites(f.from[7], f.to[7]);
    fix.extras.hdop_c = parse_hdop(f.from[8], f.to[8]);
    fix.altitude_mm = parse_track_altitude(f.from[9], f.to[9]);
    return true;
}

// GLL: lat, N/S, lon, E/W, time, status.
bool read_gll(const fields &f, nmea_fix &fix) {
    return parse_position(f, 1, fix) && parse_time_of_day(f.from[5], f.to[5], fix.time_of_day_ms);
}

// Whether the sentence holds a fix at all: RMC and GLL of status A, GGA of a quality.
bool has_fix(const fields &f, sentence kind) {
    switch (kind) {
    case sentence::rmc:
        return f.count >= 10 && field_is(f, 2, 'A');
    case sentence::gga:
        return f.count >= 10 && !field_empty(f, 6) && !field_is(f, 6, '0') && !field_empty(f, 2);
    case sentence::gll:
        return f.count >= 7 && field_is(f, 6, 'A');
    }
    return false;
}

void read_sentence(nmea_reader &r, const fields &f, sentence kind) {
    if (!has_fix(f, kind))
        return;
    nmea_fix fix{0, no_day, 0, 0, no_altitude, {}};
    const bool ok = kind == sentence::rmc   ? read_rmc(f, fix)
                    : kind == sentence::gga ? read_gga(f, fix)
                                            : read_gll(f, fix);
    if (!ok) {
        ++r.file->report.dropped;
        return;
    }
    add_fix(r, fix);
}

// The kind of sentence at p ("$GPRMC,"), or false for one not read.
bool sentence_of(const char *p, sentence &kind) {
    if (std::memcmp(p + 3, "RMC,", 4) == 0)
        kind = sentence::rmc;
    else if (std::memcmp(p + 3, "GGA,", 4) == 0)
        kind = sentence::gga;
    else if (std::memcmp(p + 3, "GLL,", 4) == 0)
        kind = sentence::gll;
    else
        return false;
    return true;
}

void read_line(nmea_reader &r, const char *p, std::size_t n) {
    if (n > 0 && p[n - 1] == '\r')
        --n;
    const char *end = p + n;
    sentence kind;
    if (n < 7 || p[0] != '$' || !sentence_of(p, kind))
        return;
    const char *body_end = end;
    if (!checked_body(p, end, body_end)) {
        ++r.file->report.dropped;
        return;
    }
    read_sentence(r, split(p, body_end), kind);
}

void read_bytes(nmea_reader &r, const char *p, std::size_t n) {
    while (n > 0) {
        const char *lf = static_cast<const char *>(std::memchr(p, '\n', n));
        const std::size_t take = lf ? static_cast<std::size_t>(lf - p) : n;
        if (!r.too_long && take <= line_room - r.length) {
            std::memcpy(r.line + r.length, p, take);
            r.length += take;
        } else {
            r.too_long = true;
        }
        if (!lf)
            return;
        if (!r.too_long)
            read_line(r, r.line, r.length);
        r.length = 0;
        r.too_long = false;
        p = lf + 1;
        n -= take + 1;
    }
}

// The day of a fix without one, from the dated fix ref: the day before, of or after ref's
// that puts it nearest to ref in time.
std::int32_t day_near(const nmea_fix &fix, const nmea_fix &ref) {
    const std::int64_t ref_ms = std::int64_t(ref.day) * 86400000 + ref.time_of_day_ms;
    std::int32_t best = ref.day;
    std::int64_t best_distance = INT64_MAX;
    for (int d = -1; d <= 1; ++d) {
        const std::int64_t t = std::int64_t(ref.day + d) * 86400000 + fix.time_of_day_ms;
        const std::int64_t distance = t > ref_ms ? t - ref_ms : ref_ms - t;
        if (distance < best_distance) {
            best_distance = distance;
            best = ref.day + d;
        }
    }
    return best;
}

// Gives each fix of a log without any date a day from 0, its first: the next where the
// time of day goes back by more than 12 hours (midnight passed).
void count_days(nmea_reader &r) {
    std::int32_t day = 0;
    for (std::size_t i = 0; i < r.fixes.size(); ++i) {
        if (i > 0 && r.fixes[i].time_of_day_ms < r.fixes[i - 1].time_of_day_ms - 43200000)
            ++day;
        r.fixes[i].day = day;
    }
}

// Gives each GGA or GLL fix without a date the date of the nearest RMC fix in the file (of
// two as near, the one before); in a file without any RMC, a day counted from its first.
void date_fixes(nmea_reader &r) {
    if (std::none_of(r.fixes.begin(), r.fixes.end(),
                     [](const nmea_fix &f) { return f.day != no_day; })) {
        r.file->dateless = !r.fixes.empty();
        count_days(r);
        return;
    }
    std::vector<nmea_fix> &x = r.fixes;
    std::vector<std::int64_t> before(x.size(), -1);
    for (std::size_t i = 0, last = SIZE_MAX; i < x.size(); ++i) {
        if (x[i].day != no_day)
            last = i;
        else if (last != SIZE_MAX)
            before[i] = static_cast<std::int64_t>(last);
    }
    for (std::size_t k = x.size(), next = SIZE_MAX; k-- > 0;) {
        if (x[k].day != no_day) {
            next = k;
            continue;
        }
        std::int64_t ref = before[k];
        if (next != SIZE_MAX && (ref < 0 || next - k < k - static_cast<std::size_t>(ref)))
            ref = static_cast<std::int64_t>(next);
        if (ref >= 0)
            x[k].day = day_near(x[k], x[static_cast<std::size_t>(ref)]);
    }
}

} // namespace

bool is_nmea_line(const char *p, std::size_t n) {
    sentence kind;
    return n >= 7 && p[0] == '$' && sentence_of(p, kind);
}

std::string read_nmea_track(track_source &source, char *buffer, long first, track_file &file) {
    nmea_reader r;
    r.file = &file;
    for (long n = first; n != 0; n = next_piece(source, buffer, source.room)) {
        if (n < 0)
            return std::strerror(errno);
        read_bytes(r, buffer, static_cast<std::size_t>(n));
    }
    if (!r.too_long && r.length > 0)
        read_line(r, r.line, r.length);
    date_fixes(r);
    start_segment(file);
    for (const nmea_fix &fix : r.fixes)
        add_point(file, std::int64_t(fix.day) * 86400000 + fix.time_of_day_ms, fix.lat, fix.lon,
                  fix.altitude_mm, "", fix.extras);
    return "";
}
