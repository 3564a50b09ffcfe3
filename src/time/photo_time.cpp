// The photo's time rules. Zones by name go through the C library's reader of the zone
// database (localtime_r), with TZ set once before threads start; a local time is turned
// into UTC by trying the offsets in effect a day before and a day after it.
#include "photo_time.h"

#include <cstdlib>
#include <ctime>

#include "calendar.h"
#include "text/text.h"
#include "utc_offset.h"

void use_time_zone(const time_zone &zone) {
    if (zone.type != time_zone::kind::named)
        return;
    setenv("TZ", zone.name.c_str(), 1);
    tzset();
}

// n digits at text[at] as a number; the text's length is checked first.
static bool digits(const std::string &text, std::size_t at, int n, int &value) {
    return digits_at(text.data() + at, text.data() + text.size(), n, value);
}

// "YYYY:MM:DD HH:MM:SS" as seconds since 1970 read as UTC.
static bool parse_exif_date_time(const std::string &text, std::int64_t &local_s) {
    const std::string t = trimmed(text);
    int year, mo, d, h, mi, s;
    if (t.size() != 19 || !digits(t, 0, 4, year) || t[4] != ':' || !digits(t, 5, 2, mo) ||
        t[7] != ':' || !digits(t, 8, 2, d) || t[10] != ' ' || !digits(t, 11, 2, h) ||
        t[13] != ':' || !digits(t, 14, 2, mi) || t[16] != ':' || !digits(t, 17, 2, s))
        return false;
    if (year < 1 || mo < 1 || mo > 12 || d < 1 || d > days_in_month(year, mo) || h > 23 ||
        mi > 59 || s > 59)
        return false;
    local_s = days_from_civil(year, mo, d) * 86400 + h * 3600 + mi * 60 + s;
    return true;
}

static std::int32_t offset_at(std::int64_t utc_s) {
    const std::time_t t = static_cast<std::time_t>(utc_s);
    std::tm parts{};
    if (!localtime_r(&t, &parts))
        return 0;
    return static_cast<std::int32_t>(parts.tm_gmtoff);
}

std::int64_t local_to_utc(std::int64_t local_s, std::int32_t &offset_s) {
    const std::int32_t before = offset_at(local_s - 86400), after = offset_at(local_s + 86400);
    const std::int64_t u1 = local_s - before, u2 = local_s - after;
    const bool ok1 = u1 + offset_at(u1) == local_s, ok2 = u2 + offset_at(u2) == local_s;
    // Twice: the earlier; skipped: by the offset before the change.
    const bool take_first = ok1 ? (!ok2 || u1 <= u2) : !ok2;
    offset_s = take_first ? before : after;
    return take_first ? u1 : u2;
}

photo_time photo_time_of(const photo_clock_texts &texts, const time_zone &zone,
                         std::int64_t time_offset_ms) {
    photo_time result;
    for (const clock_texts *c : {&texts.original, &texts.digitized, &texts.modified}) {
        std::int64_t local_s = 0;
        if (!parse_exif_date_time(c->date_time, local_s))
            continue;
        const std::string sub = trimmed(c->sub_sec);
        std::int64_t ms = 0;
        if (!fraction_ms(sub.data(), sub.data() + sub.size(), ms))
            ms = 0;
        std::int64_t utc_s = 0;
        std::int32_t offset = 0;
        if (const std::string o = trimmed(c->offset);
            parse_utc_offset(o.data(), o.data() + o.size(), offset)) {
            result.zone_from_exif = true;
            utc_s = local_s - offset;
        } else if (zone.type == time_zone::kind::fixed) {
            offset = zone.offset_s;
            utc_s = local_s - offset;
        } else {
            utc_s = local_to_utc(local_s, offset);
        }
        result.found = true;
        result.zone_offset_s = offset;
        result.time_ms = utc_s * 1000 + ms + time_offset_ms;
        return result;
    }
    return result;
}
