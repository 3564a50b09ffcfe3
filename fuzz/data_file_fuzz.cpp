// Fuzzes the reading of DATA.TXT and the decimal conversion on arbitrary text, against a
// plain reference reading of the same bytes: which files are taken, and their points.
#include <algorithm>
#include <climits>
#include <cstring>

#include "fuzz_support.h"
#include "photos/data_file.h"

namespace {

bool is_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The conversion, written out: blanks, one sign, digits, saturated at the 64-bit range.
std::int64_t reference_decimal(const char *p) {
    while (is_space(static_cast<unsigned char>(*p)))
        ++p;
    bool negative = *p == '-';
    if (*p == '+' || *p == '-')
        ++p;
    std::uint64_t limit = negative ? std::uint64_t(INT64_MAX) + 1 : std::uint64_t(INT64_MAX);
    std::uint64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        unsigned digit = static_cast<unsigned>(*p - '0');
        value = value > (limit - digit) / 10 ? limit : value * 10 + digit;
    }
    return negative ? static_cast<std::int64_t>(0 - value) : static_cast<std::int64_t>(value);
}

// One half of a line by the rule, written out apart: blanks but LF, one optional sign,
// at least one digit, blanks, nothing else.
bool reference_field(const std::string &t) {
    std::size_t i = 0;
    auto blank = [&](std::size_t k) { return k < t.size() && t[k] != '\n' && is_space(t[k]); };
    while (blank(i))
        ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-'))
        ++i;
    const std::size_t digits = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9')
        ++i;
    if (i == digits)
        return false;
    while (blank(i))
        ++i;
    return i == t.size();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, std::size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    FUZZ_CHECK(parse_decimal(text.c_str()) == reference_decimal(text.c_str()));

    const std::string &dir = work_dir();
    write_bytes(dir + "/DATA.TXT", data, size);
    std::vector<latlon> points;
    const int status = read_locations(dir, points);

    // The lines as the reference splits them: at each LF, the last one possibly without;
    // a byte order mark in front of the first is no part of it. A line of more than 64 KiB
    // without its line end (an LF with a CR before it, or a CR that ends the file) is refused.
    std::vector<latlon> expected;
    bool valid = true;
    for (std::size_t start = 0; start < size;) {
        std::size_t end = text.find('\n', start);
        const std::size_t next = end == std::string::npos ? size : end + 1;
        end = end == std::string::npos ? size : end;
        if (start == 0 && text.compare(0, 3, "\xEF\xBB\xBF") == 0)
            start = std::min<std::size_t>(3, end);
        const std::string line = text.substr(start, end - start);
        const std::size_t comma = line.find(',');
        const std::size_t content = line.size() - (!line.empty() && line.back() == '\r');
        if (content > 65536 || comma == std::string::npos ||
            !reference_field(line.substr(0, comma)) || !reference_field(line.substr(comma + 1))) {
            valid = false;
            break;
        }
        const latlon p{reference_decimal(line.substr(0, comma).c_str()),
                       reference_decimal(line.substr(comma + 1).c_str())};
        if (p.lat < -900000000 || p.lat > 900000000 || p.lon < -1800000000 || p.lon > 1800000000) {
            valid = false;
            break;
        }
        expected.push_back(p);
        start = next;
    }
    if (!valid) {
        FUZZ_CHECK(status == -1 && points.empty());
        return 0;
    }
    FUZZ_CHECK(status == 0 && points.size() == expected.size());
    for (std::size_t i = 0; i < points.size(); ++i)
        FUZZ_CHECK(points[i].lat == expected[i].lat && points[i].lon == expected[i].lon);
    return 0;
}
