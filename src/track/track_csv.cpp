// CSV logs with a header line, commas, semicolons or tabs between the fields (a decimal
// comma where they are no commas), fields in double quotes or not. The columns are found by
// their names in any case: the tag names of exiftool's CSV logs (GPSDateTime, GPSLatitude,
// GPSLongitude, GPSAltitude, GPSSpeed in km/h or the unit of GPSSpeedRef, GPSTrack, and the
// references GPSLatitudeRef and GPSLongitudeRef) and the common names (time, timestamp, or
// date and time; lat, latitude; lon, lng, long, longitude; ele, elevation, alt, altitude).
// A time is ISO 8601 or YYYY:MM:DD HH:MM:SS, in UTC unless it carries a zone, or a Unix time
// in seconds or, above 100000000000, milliseconds.
#include <cstring>

#include "text/scaled_decimal.h"
#include "text/text.h"
#include "time/iso8601.h"
#include "track_lines.h"
#include "track_readers.h"

namespace {

constexpr std::size_t line_room = 8192;
constexpr int max_columns = 256;

enum column : int {
    datetime,
    date,
    time,
    lat,
    lon,
    alt,
    speed,
    speed_ref,
    course,
    lat_ref,
    lon_ref,
    roles, // the count
};

struct column_name {
    const char *name;
    column role;
};
const column_name column_names[] = {
    {"gpsdatetime", datetime},
    {"datetime", datetime},
    {"date_time", datetime},
    {"date time", datetime},
    {"timestamp", datetime},
    {"date", date},
    {"gpsdatestamp", date},
    {"time", time},
    {"gpstimestamp", time},
    {"gpslatitude", lat},
    {"latitude", lat},
    {"lat", lat},
    {"gpslongitude", lon},
    {"longitude", lon},
    {"lon", lon},
    {"lng", lon},
    {"long", lon},
    {"gpsaltitude", alt},
    {"altitude", alt},
    {"alt", alt},
    {"ele", alt},
    {"elevation", alt},
    {"gpsspeed", speed},
    {"gpsspeedref", speed_ref},
    {"gpstrack", course},
    {"gpslatituderef", lat_ref},
    {"gpslongituderef", lon_ref},
};

struct text_span {
    const char *p = nullptr, *end = nullptr;
};

// Which column holds each role (-1: none), and the separator.
struct csv_layout {
    char separator = ',';
    int at[roles];
};

// The fields of a line: blanks around each left out, and the quotes around a quoted one
// (a doubled quote inside is kept as it is). Gives the count, at most max_columns.
int split_fields(const char *p, const char *end, char separator, text_span (&out)[max_columns]) {
    int count = 0;
    for (;;) {
        while (p < end && *p != separator && is_blank(*p))
            ++p;
        text_span &f = out[count++];
        if (p < end && *p == '"') {
            f.p = ++p;
            while (p < end && !(*p == '"' && (p + 1 == end || p[1] != '"')))
                p += *p == '"' ? 2 : 1;
            f.end = p;
            if (p < end)
                ++p;
            while (p < end && *p != separator)
                ++p;
        } else {
            f.p = p;
            while (p < end && *p != separator)
                ++p;
            f.end = p;
            while (f.end > f.p && is_blank(f.end[-1]))
                --f.end;
        }
        if (p == end || count == max_columns)
            return count;
        ++p; // the separator
    }
}

bool same_name(const text_span &f, const char *name) {
    const auto n = static_cast<std::size_t>(f.end - f.p);
    if (std::strlen(name) != n)
        return false;
    for (std::size_t i = 0; i < n; ++i) {
        const char c =
            f.p[i] >= 'A' && f.p[i] <= 'Z' ? static_cast<char>(f.p[i] - 'A' + 'a') : f.p[i];
        if (c != name[i])
            return false;
    }
    return true;
}

// The layout of a header line with the separator: whether it names a time, a latitude and
// a longitude.
bool layout_of(const char *p, const char *end, char separator, csv_layout &layout) {
    if (end - p >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0)
        p += 3;
    layout.separator = separator;
    for (int &at : layout.at)
        at = -1;
    text_span fields[max_columns];
    const int n = split_fields(p, end, separator, fields);
    for (int i = 0; i < n; ++i)
        for (const column_name &c : column_names)
            if (layout.at[c.role] < 0 && same_name(fields[i], c.name))
                layout.at[c.role] = i;
    return (layout.at[datetime] >= 0 || layout.at[time] >= 0) && layout.at[lat] >= 0 &&
           layout.at[lon] >= 0;
}

bool header_layout(const char *p, std::size_t n, csv_layout &layout) {
    for (char separator : {',', ';', '\t'})
        if (layout_of(p, p + n, separator, layout))
            return true;
    return false;
}

// A number's text with a decimal comma made a point (where commas do not separate),
// copied into room; false when it does not fit.
template <std::size_t n>
bool number_text(const text_span &f, char separator, char (&room)[n], text_span &out) {
    const auto length = static_cast<std::size_t>(f.end - f.p);
    if (separator == ',' || !std::memchr(f.p, ',', length)) {
        out = f;
        return true;
    }
    if (length > n)
        return false;
    for (std::size_t i = 0; i < length; ++i)
        room[i] = f.p[i] == ',' ? '.' : f.p[i];
    out = {room, room + length};
    return true;
}

// A Unix time: seconds, or milliseconds above 100000000000; a fraction is allowed.
bool parse_unix_time(const text_span &f, std::int64_t &time_ms) {
    scaled_value v;
    if (f.p == f.end || *f.p < '0' || *f.p > '9' || !parse_scaled(f.p, f.end, 3, v))
        return false;
    constexpr std::int64_t ms_above = 100000000000LL * 1000; // in thousandths
    time_ms = v.value > ms_above ? (v.value + 500) / 1000 : v.value;
    return true;
}

// YYYY-MM-DD or YYYY:MM:DD (or with slashes), then T or a blank, then the time of day and
// any zone, as ISO 8601 once the separators are made its own.
bool parse_date_time(const char *p, std::size_t n, std::int64_t &time_ms) {
    char text[80];
    if (n < 19 || n > sizeof text)
        return false;
    std::memcpy(text, p, n);
    const char s = text[4];
    if ((s != '-' && s != ':' && s != '/') || text[7] != s || (text[10] != 'T' && text[10] != ' '))
        return false;
    text[4] = text[7] = '-';
    text[10] = 'T';
    return parse_iso_time(text, text + n, time_ms);
}

bool parse_time_field(const text_span &f, std::int64_t &time_ms) {
    return parse_unix_time(f, time_ms) ||
           parse_date_time(f.p, static_cast<std::size_t>(f.end - f.p), time_ms);
}

// A date column and a time of day column (H:MM:SS or HH:MM:SS, any fraction and zone).
bool parse_date_and_time(const text_span &d, const text_span &t, std::int64_t &time_ms) {
    char text[80];
    const auto date_length = static_cast<std::size_t>(d.end - d.p);
    const auto time_length = static_cast<std::size_t>(t.end - t.p);
    const bool one_digit_hour = time_length > 1 && t.p[1] == ':';
    const std::size_t n = date_length + 1 + (one_digit_hour ? 1 : 0) + time_length;
    if (date_length != 10 || n > sizeof text)
        return false;
    std::memcpy(text, d.p, 10);
    text[10] = 'T';
    if (one_digit_hour)
        text[11] = '0';
    std::memcpy(text + n - time_length, t.p, time_length);
    return parse_date_time(text, n, time_ms);
}

struct csv_reader {
    track_file *file = nullptr;
    csv_layout layout;
    bool header_read = false;
};

// The speed in GPSSpeedRef's unit: K or km/h (also when there is no such column), M or
// mph, N or knots; -1 for another.
std::int32_t speed_of(const text_span &value, const text_span *ref) {
    if (!ref || same_name(*ref, "k") || same_name(*ref, "km/h") || ref->p == ref->end)
        return parse_speed(value.p, value.end, 2500, 9);
    if (same_name(*ref, "m") || same_name(*ref, "mph"))
        return parse_speed(value.p, value.end, 11176, 25);
    if (same_name(*ref, "n") || same_name(*ref, "knots"))
        return parse_speed(value.p, value.end, 4630, 9);
    return -1;
}

// The field of a role, or null where the layout has none or the row is short.
const text_span *field(const csv_reader &r, const text_span (&fields)[max_columns], int count,
                       column role) {
    const int at = r.layout.at[role];
    return at >= 0 && at < count ? &fields[at] : nullptr;
}

bool row_time(const csv_reader &r, const text_span (&fields)[max_columns], int count,
              std::int64_t &time_ms) {
    if (const text_span *f = field(r, fields, count, datetime))
        return parse_time_field(*f, time_ms);
    const text_span *t = field(r, fields, count, time);
    if (r.layout.at[date] < 0)
        return t && parse_time_field(*t, time_ms);
    // A time column beside a date column may still hold the date and time.
    const text_span *d = field(r, fields, count, date);
    return t && ((d && parse_date_and_time(*d, *t, time_ms)) || parse_time_field(*t, time_ms));
}

// A latitude or longitude, negative where its reference column says S or W.
bool row_angle(const csv_reader &r, const text_span (&fields)[max_columns], int count, column role,
               column ref, int limit, char negative, std::int32_t &e7) {
    const text_span *f = field(r, fields, count, role);
    char room[64];
    text_span number;
    if (!f || !number_text(*f, r.layout.separator, room, number) ||
        !parse_degrees(number.p, number.end, limit, e7))
        return false;
    const text_span *hemi = field(r, fields, count, ref);
    if (hemi && hemi->end > hemi->p && (*hemi->p == negative || *hemi->p == negative + 32))
        e7 = e7 < 0 ? e7 : -e7;
    return true;
}

fix_extras row_extras(const csv_reader &r, const text_span (&fields)[max_columns], int count) {
    fix_extras x;
    char room[64];
    text_span number;
    if (const text_span *f = field(r, fields, count, speed);
        f && number_text(*f, r.layout.separator, room, number))
        x.speed_mm_s = speed_of(number, field(r, fields, count, speed_ref));
    if (const text_span *f = field(r, fields, count, course);
        f && number_text(*f, r.layout.separator, room, number))
        x.course_cdeg = parse_course(number.p, number.end);
    return x;
}

std::int32_t row_altitude(const csv_reader &r, const text_span (&fields)[max_columns], int count) {
    const text_span *f = field(r, fields, count, alt);
    char room[64];
    text_span number;
    if (!f || !number_text(*f, r.layout.separator, room, number))
        return no_altitude;
    return parse_track_altitude(number.p, number.end);
}

void read_row(csv_reader &r, const char *p, std::size_t n, bool too_long) {
    std::size_t blank = 0;
    while (blank < n && (is_blank(p[blank]) || p[blank] == '\r'))
        ++blank;
    if (blank == n && !too_long)
        return; // an empty line
    text_span fields[max_columns];
    const int count = too_long ? 0 : split_fields(p, p + n, r.layout.separator, fields);
    std::int64_t time_ms;
    std::int32_t la, lo;
    if (too_long || !row_time(r, fields, count, time_ms) ||
        !row_angle(r, fields, count, lat, lat_ref, 90, 'S', la) ||
        !row_angle(r, fields, count, lon, lon_ref, 180, 'W', lo)) {
        ++r.file->report.dropped;
        return;
    }
    add_point(*r.file, time_ms, la, lo, row_altitude(r, fields, count), "",
              row_extras(r, fields, count));
}

} // namespace

bool is_csv_header(const char *p, std::size_t n) {
    csv_layout layout;
    return n <= line_room && header_layout(p, n, layout);
}

std::string read_csv_track(track_source &source, char *buffer, long first, track_file &file) {
    csv_reader r;
    r.file = &file;
    start_segment(file);
    return for_each_line<line_room>(source, buffer, first,
                                    [&r](const char *p, std::size_t n, bool too_long) {
                                        if (r.header_read)
                                            read_row(r, p, n, too_long);
                                        else
                                            r.header_read = header_layout(p, n, r.layout);
                                    });
}
