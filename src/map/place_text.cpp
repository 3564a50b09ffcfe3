// Degrees, metres and UTC times as text, and outside text escaped for JSON and XML.
#include "place_text.h"

#include <cinttypes>
#include <cstdio>

#include "time/calendar.h"

// A fixed-point number: value / 10^decimals with exactly that many decimals.
static std::string fixed_text(std::int64_t value, int decimals) {
    // Dividing the magnitude by scale gives the whole part, the remainder the decimals.
    std::uint64_t scale = 1;
    for (int i = 0; i < decimals; ++i)
        scale *= 10;
    const bool negative = value < 0;
    // In unsigned arithmetic, so that the most negative value does not overflow.
    const std::uint64_t magnitude =
        negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    char text[48];
    // The sign is printed apart from the number, as a whole part of 0 would lose it: -5 with 7
    // decimals has magnitude 5, whole part 0 and remainder 5 padded to seven digits, giving
    // "-0.0000005".
    std::snprintf(text, sizeof text, "%s%" PRIu64 ".%0*" PRIu64, negative ? "-" : "",
                  magnitude / scale, decimals, magnitude % scale);
    return text;
}

std::string degrees_text(std::int64_t e7) { return fixed_text(e7, 7); }

std::int64_t longitude_in_range(std::int64_t e7) { return e7 == 1800000000 ? -1800000000 : e7; }

std::string metres_text(std::int64_t mm) {
    std::string text = fixed_text(mm, 3);
    // Stops at the decimal point at the latest, so zeros of the whole part stay: "20.000" becomes
    // "20." here and "20" below.
    while (text.back() == '0')
        text.pop_back();
    if (text.back() == '.')
        text.pop_back();
    return text;
}

std::string iso_utc_text(std::int64_t ms) {
    const utc_fields f = fields_of(ms);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", f.year, f.month, f.day,
                  f.hour, f.minute, f.second, f.millisecond);
    return text;
}

// The code point that starts at text[at] and its length in bytes; -1 and 1 for a byte
// that starts no well-formed UTF-8 sequence (overlong forms and surrogates included).
static long next_code_point(const std::string &text, std::size_t at, std::size_t &length) {
    // Through unsigned char, since a plain char may be signed and bytes from 0x80 up would then
    // compare as negative.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned lead = byte(at);
    length = 1;
    if (lead < 0x80)
        return static_cast<long>(lead);
    // Continuation bytes (0x80 to 0xBF) cannot lead, and 0xC0 and 0xC1 could only start overlong
    // forms, so they all get 0.
    const std::size_t count = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (count == 0 || lead > 0xF4 || at + count > text.size())
        return -1;
    // Keeps the lead byte's payload bits: the mask is 0x1F for two bytes, 0x0F for three and 0x07
    // for four.
    unsigned long cp = lead & (0x7F >> count);
    for (std::size_t i = 1; i < count; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return -1;
        cp = cp << 6 | (byte(at + i) & 0x3F);
    }
    // The smallest code point that needs each length. E0 80 AF decodes to 0x2F, below 0x800, and
    // is refused as overlong.
    const unsigned long least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[count] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return -1;
    // Set only on success: after a bad byte the callers go on with the very next one, and a valid
    // character there is kept.
    length = count;
    return static_cast<long>(cp);
}

static const char replacement[] = "\xEF\xBF\xBD"; // U+FFFD

std::string json_string(const std::string &text) {
    std::string out = "\"";
    for (std::size_t at = 0, length = 1; at < text.size(); at += length) {
        const long cp = next_code_point(text, at, length);
        if (cp < 0) {
            out += replacement;
        } else if (cp == '"' || cp == '\\') {
            out += '\\';
            out += static_cast<char>(cp);
        } else if (cp < 0x20 || cp == '<' || cp == '>' || cp == '&' || cp == 0x2028 ||
                   cp == 0x2029) {
            char escape[16];
            // Four hex digits are enough, as no code point that gets here is above 0x2029.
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
    // Needs no upper bound, because next_code_point returns nothing above 0x10FFFF.
    return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
           (cp >= 0xE000 && cp <= 0xFFFD) || cp >= 0x10000;
}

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
            // A malformed byte arrives as -1, which matches no case above; it is one byte long and
            // gives one U+FFFD.
            if (cp < 0 || !xml_allows(cp))
                out += replacement;
            else
                out.append(text, at, length);
        }
    }
    return out;
}
