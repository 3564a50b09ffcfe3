// Degrees, metres and UTC times as text, and outside text escaped for JSON and XML.
#include "place_text.h"

#include <cinttypes>
#include <cstdio>

// A fixed-point number: value / 10^decimals with exactly that many decimals.
static std::string fixed_text(std::int64_t value, int decimals) {
    std::uint64_t scale = 1;
    for (int i = 0; i < decimals; ++i)
        scale *= 10;
    // The sign is kept apart because the whole part can be zero: -5 with 3 decimals must give
    // "-0.005", and 0 alone would lose the minus.
    const bool negative = value < 0;
    // In unsigned arithmetic, so that the most negative value does not overflow.
    const std::uint64_t magnitude =
        negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    // The fraction is padded with zeros to the full width, so 10000005 with 7 decimals gives
    // "1.0000005" and not "1.5".
    char text[48];
    std::snprintf(text, sizeof text, "%s%" PRIu64 ".%0*" PRIu64, negative ? "-" : "",
                  magnitude / scale, decimals, magnitude % scale);
    return text;
}

// -123456789 gives "-12.3456789"; trailing zeros are kept, unlike in metres_text.
std::string degrees_text(std::int64_t e7) { return fixed_text(e7, 7); }

// 12500 gives "12.5" and 3000 gives "3". Stripping stops at the point at the latest, so the zeros
// of "100.000" before the point survive.
std::string metres_text(std::int64_t mm) {
    std::string text = fixed_text(mm, 3);
    while (text.back() == '0')
        text.pop_back();
    if (text.back() == '.')
        text.pop_back();
    return text;
}

// The date of a day counted from 1970-01-01, in the proleptic Gregorian calendar (Howard
// Hinnant's civil_from_days).
static void civil_from_days(std::int64_t days, std::int64_t &year, unsigned &month, unsigned &day) {
    // Moves day 0 to 0000-03-01. With years that start in March, the leap day comes last and does
    // not shift the months before it.
    days += 719468;
    // An era is 400 years or 146097 days. The adjustment makes the division round down, so day -1
    // after the shift falls in era -1 and day_of_era stays from 0 to 146096.
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto day_of_era = static_cast<unsigned>(days - era * 146097);
    // Takes out the leap days before dividing by 365. For 1970-01-01, day_of_era is 135080, which
    // gives year 369 of era 4 and day_of_year 306.
    const unsigned year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const unsigned day_of_year =
        day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    // mp counts months from March as 0, by the 153 days of each five-month run. Day 306 gives mp
    // 10 and day 1, so January, and the year goes up by one to 1970.
    const unsigned mp = (5 * day_of_year + 2) / 153;
    day = day_of_year - (153 * mp + 2) / 5 + 1;
    month = mp < 10 ? mp + 3 : mp - 9;
    year = static_cast<std::int64_t>(year_of_era) + era * 400 + (month <= 2);
}

std::string utc_text(std::int64_t ms) {
    const std::int64_t ms_per_day = 86400000;
    std::int64_t days = ms / ms_per_day;
    std::int64_t in_day = ms % ms_per_day;
    // Division truncates towards zero, so times before 1970 need a borrowed day: -1 becomes day -1
    // with 86399999 left, which is 1969-12-31T23:59:59.999Z.
    if (in_day < 0) {
        in_day += ms_per_day;
        --days;
    }
    std::int64_t year = 0;
    unsigned month = 0;
    unsigned day = 0;
    civil_from_days(days, year, month, day);
    char text[64];
    std::snprintf(text, sizeof text, "%04" PRId64 "-%02u-%02uT%02d:%02d:%02d.%03dZ", year, month,
                  day, static_cast<int>(in_day / 3600000), static_cast<int>(in_day / 60000 % 60),
                  static_cast<int>(in_day / 1000 % 60), static_cast<int>(in_day % 1000));
    return text;
}

// The code point that starts at text[at] and its length in bytes; -1 and 1 for a byte
// that starts no well-formed UTF-8 sequence (overlong forms and surrogates included).
static long next_code_point(const std::string &text, std::size_t at, std::size_t &length) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned lead = byte(at);
    // Stays 1 on each failure below, so the caller steps over one bad byte and tries again at the
    // next.
    length = 1;
    if (lead < 0x80)
        return static_cast<long>(lead);
    // Continuation bytes get 0, as do 0xC0 and 0xC1, which could only start overlong forms.
    const std::size_t count = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (count == 0 || lead > 0xF4 || at + count > text.size())
        return -1;
    // The mask keeps the payload of the lead byte: 0x1F, 0x0F or 0x07 for 2, 3 or 4 bytes. E2 82
    // AC becomes 0x20AC.
    unsigned long cp = lead & (0x7F >> count);
    for (std::size_t i = 1; i < count; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return -1;
        cp = cp << 6 | (byte(at + i) & 0x3F);
    }
    // The smallest code point that needs each length, indexed by count; anything lower is an
    // overlong form.
    const unsigned long least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[count] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return -1;
    length = count;
    return static_cast<long>(cp);
}

static const char replacement[] = "\xEF\xBF\xBD"; // U+FFFD

// The result includes its surrounding quotes. Each malformed byte becomes one U+FFFD, so the
// output is well-formed UTF-8 whatever the input.
std::string json_string(const std::string &text) {
    std::string out = "\"";
    for (std::size_t at = 0, length = 1; at < text.size(); at += length) {
        const long cp = next_code_point(text, at, length);
        if (cp < 0) {
            out += replacement;
        } else if (cp == '"' || cp == '\\') {
            out += '\\';
            // <, > and & are escaped so that the JSON can stand inside HTML, and U+2028 and U+2029
            // because older JavaScript takes them as line ends.
            out += static_cast<char>(cp);
        } else if (cp < 0x20 || cp == '<' || cp == '>' || cp == '&' || cp == 0x2028 ||
                   cp == 0x2029) {
            char escape[16];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(cp));
            out += escape;
        } else {
            out.append(text, at, length);
        }
    }
    return out + "\"";
}

// Whether XML 1.0 allows the character in a document.
static bool xml_allows(long cp) {
    // No upper limit is needed, as next_code_point gives nothing above 0x10FFFF.
    return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
           (cp >= 0xE000 && cp <= 0xFFFD) || cp >= 0x10000;
}

// Both kinds of quote are escaped, so the result fits element text and attribute values; unlike
// json_string, it adds no quotes of its own.
std::string xml_text(const std::string &text) {
    std::string out;
    for (std::size_t at = 0, length = 1; at < text.size(); at += length) {
        const long cp = next_code_point(text, at, length);
        switch (cp) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        default:
            if (cp < 0 || !xml_allows(cp))
                out += replacement;
            else
                out.append(text, at, length);
        }
    }
    return out;
}
