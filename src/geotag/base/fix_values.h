// A fix's values in the forms that EXIF and XMP hold them: its speed, course and dilution of
// precision as exact fractions, its time as UTC calendar fields, and whether a map datum
// names WGS-84.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// numerator / denominator, in lowest terms.
struct fraction {
    std::uint32_t numerator = 0;
    std::uint32_t denominator = 1;
};

// Speed in km/h from millimetres per second (times 9/2500); none for a negative speed.
[[nodiscard]] std::optional<fraction> speed_kmh(std::optional<std::int32_t> speed_mm_s);
// Course in degrees true from hundredths, brought into [0, 360).
[[nodiscard]] std::optional<fraction> course_degrees(std::optional<std::int32_t> course_cdeg);
// Dilution of precision from hundredths; none when negative.
[[nodiscard]] std::optional<fraction> dilution(std::optional<std::int32_t> dop_c);
// "9/5"; empty for none.
[[nodiscard]] std::string fraction_text(const std::optional<fraction> &f);

// A time in milliseconds since 1970 in UTC, field by field (year 0 to 9999 as gmtime gives
// it, month 1 to 12).
struct utc_fields {
    int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0, millisecond = 0;
};
[[nodiscard]] utc_fields utc_fields_of(std::int64_t time_ms);

// Whether a GPSMapDatum names WGS-84 as writers spell it ("WGS-84", "WGS84", "WGS 84", in
// any case), up to its first zero byte, blanks around it ignored.
[[nodiscard]] bool is_wgs84(std::string_view datum);
