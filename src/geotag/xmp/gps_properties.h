// The exif: GPS properties of a fix in XMP's text forms, and XMP coordinates read back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "geotag/base/position.h"

// One property of the exif: namespace, by its name in it ("GPSLatitude").
struct xmp_property {
    const char *name;
    std::string value;
};

// What a sidecar gets for the fix, in this order: GPSVersionID 2.3.0.0; GPSLatitude and
// GPSLongitude ("47,37.23N", exact to the ten-millionth); GPSAltitudeRef and GPSAltitude
// (a rational) where the fix has an altitude; GPSTimeStamp (its UTC date and time,
// "2024-06-15T08:10:07.250Z") where it has a time; GPSSpeedRef K and GPSSpeed (km/h),
// GPSTrackRef T and GPSTrack (degrees true), GPSDOP, each where it has one.
[[nodiscard]] std::vector<xmp_property> gps_properties_of(const position_fix &fix);

// The UTC time in XMP's date form, with its milliseconds where it has any.
[[nodiscard]] std::string xmp_utc_time(std::int64_t time_ms);

// An XMP coordinate, "DDD,MM.mmk" or "DDD,MM,SS.ssk" with k one of the two hemisphere
// letters, in ten-millionths of a degree rounded to the nearest (fraction digits past the
// eighth are dropped); none when it is not one, or lies beyond limit.
[[nodiscard]] std::optional<std::int64_t> read_xmp_coordinate(std::string_view text, char positive,
                                                              char negative, std::int64_t limit);
