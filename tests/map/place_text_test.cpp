// Degrees, metres and times as text, and the escaping of outside text for JSON and XML.
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "map/place_text.h"

// Each number is read in two ways, as ten-millionths of a degree and as millimetres. Degrees keep
// seven decimals, while metres drop the zeros at the end and the point with them: -1250 gives
// "-0.0001250" and "-1.25".
TEST(PlaceText, DegreesMetresAndTimes) {
    struct number_case {
        std::int64_t value;
        const char *degrees, *metres;
    };
    // At -1 the whole part is 0 and has no sign of its own, so the minus has to be written apart
    // from it. The smallest 64-bit value has no positive counterpart, so its digits cannot come
    // from a plain negation.
    const number_case numbers[] = {{0, "0.0000000", "0"},
                                   {1, "0.0000001", "0.001"},
                                   {-1, "-0.0000001", "-0.001"},
                                   {-123456789, "-12.3456789", "-123456.789"},
                                   {1800000000, "180.0000000", "1800000"},
                                   {20000, "0.0020000", "20"},
                                   {-1250, "-0.0001250", "-1.25"},
                                   {std::numeric_limits<std::int64_t>::min(),
                                    "-922337203685.4775808", "-9223372036854775.808"}};
    for (const auto &c : numbers) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(degrees_text(c.value), c.degrees);
        EXPECT_EQ(metres_text(c.value), c.metres);
    }
    // Only 180° E moves, to the same meridian written as -180°. The values one step inside either
    // end stay as they are.
    const std::pair<std::int64_t, std::int64_t> longitudes[] = {{1800000000, -1800000000},
                                                                {-1800000000, -1800000000},
                                                                {1799999999, 1799999999},
                                                                {-1799999999, -1799999999},
                                                                {0, 0}};
    for (const auto &[e7, in_range] : longitudes) {
        SCOPED_TRACE(e7);
        EXPECT_EQ(longitude_in_range(e7), in_range);
    }
    struct time_case {
        std::int64_t ms;
        const char *text;
    };
    // One millisecond before 1970 belongs to the last second of 1969, so the division has to round
    // down and not towards zero. The others are leap days and the last millisecond of year 9999.
    const time_case times[] = {{0, "1970-01-01T00:00:00.000Z"},
                               {-1, "1969-12-31T23:59:59.999Z"},
                               {951782400000, "2000-02-29T00:00:00.000Z"},
                               {1709251199123, "2024-02-29T23:59:59.123Z"},
                               {253402300799999, "9999-12-31T23:59:59.999Z"}};
    for (const auto &c : times) {
        SCOPED_TRACE(c.ms);
        EXPECT_EQ(iso_utc_text(c.ms), c.text);
    }
}

TEST(PlaceText, EscapesForJsonAndXml) {
    struct escape_case {
        std::string in, json, xml;
    };
    const escape_case cases[] = {
        {"plain.jpg", "\"plain.jpg\"", "plain.jpg"},
        {"a\"b\\c", "\"a\\\"b\\\\c\"", "a&quot;b\\c"},
        {"<img src=x onerror=alert(1)>&'", "\"\\u003cimg src=x onerror=alert(1)\\u003e\\u0026'\"",
         "&lt;img src=x onerror=alert(1)&gt;&amp;&apos;"},
        {"</script>", "\"\\u003c/script\\u003e\"", "&lt;/script&gt;"},
        {"tab\tnl\n\x01", "\"tab\\u0009nl\\u000a\\u0001\"", "tab\tnl\n\xEF\xBF\xBD"},
        {"line\xE2\x80\xA8para\xE2\x80\xA9", "\"line\\u2028para\\u2029\"",
         "line\xE2\x80\xA8para\xE2\x80\xA9"},
        {"caf\xC3\xA9 \xF0\x9F\x93\xB7", "\"caf\xC3\xA9 \xF0\x9F\x93\xB7\"",
         "caf\xC3\xA9 \xF0\x9F\x93\xB7"},
        // A stray byte, an overlong slash, a surrogate, a cut sequence, U+FFFF.
        {"a\xFF"
         "b\xC0\xAF"
         "c\xED\xA0\x80"
         "d\xE2\x82",
         "\"a\xEF\xBF\xBD"
         "b\xEF\xBF\xBD\xEF\xBF\xBD"
         "c\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
         "d\xEF\xBF\xBD\xEF\xBF\xBD\"",
         "a\xEF\xBF\xBD"
         "b\xEF\xBF\xBD\xEF\xBF\xBD"
         "c\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
         "d\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xEF\xBF\xBF", "\"\xEF\xBF\xBF\"", "\xEF\xBF\xBD"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(json_string(c.in), c.json);
        EXPECT_EQ(xml_text(c.in), c.xml);
    }
}
