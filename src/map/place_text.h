// The texts of a photo's place and time as the map page and the export write them, and the
// escaping of outside text for JSON and XML.
#pragma once

#include <cstdint>
#include <string>

// Degrees with 7 decimals from ten-millionths: -123456789 gives "-12.3456789".
[[nodiscard]] std::string degrees_text(std::int64_t e7);

// A longitude in ten-millionths within [-180, 180), as GPX 1.1 takes it: 180° E is written as
// the same meridian's -180°, every other longitude as it is.
[[nodiscard]] std::int64_t longitude_in_range(std::int64_t e7);

// Metres from millimetres, with as many decimals as it needs: 20000 gives "20", -1250 "-1.25".
[[nodiscard]] std::string metres_text(std::int64_t mm);

// ISO 8601 in UTC with milliseconds: 0 gives "1970-01-01T00:00:00.000Z".
[[nodiscard]] std::string iso_utc_text(std::int64_t ms);

// A JSON string, quotes included; <, >, &, U+2028 and U+2029 as \u escapes too, so that
// the text can stand inside an HTML script element. Bytes that are no UTF-8 become U+FFFD.
[[nodiscard]] std::string json_string(const std::string &text);

// Text for XML content or a quoted attribute: &, <, >, " and ' as entities; bytes that
// are no UTF-8 and characters XML 1.0 does not allow become U+FFFD.
[[nodiscard]] std::string xml_text(const std::string &text);
