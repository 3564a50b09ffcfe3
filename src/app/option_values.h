// The values of the options for geotagging by time or with one position: each parser
// gives "" or the one-line message that names the bad value.
#pragma once

#include <cstdint>
#include <string>

#include "geotag/geotag.h"
#include "time/photo_time.h"

// --altitude METRES: an optional sign, digits, and at most 3 decimals behind a point, at
// most 100000 in size, into height with height.given set. False for anything else.
[[nodiscard]] bool parse_altitude(const char *text, altitude &height);

// --position LAT,LON[,ALT]: decimal degrees with at most 7 decimals, within 90 and 180; the
// altitude as for --altitude.
[[nodiscard]] std::string parse_position_option(const char *text, latlon &point, altitude &height);

// --timezone ZONE: +HH:MM, -HH:MM, +HH or -HH (hours 0 to 23, minutes 0 to 59), Z, UTC,
// or a zone name of the zone database (a TZif file under TZDIR, else /usr/share/zoneinfo),
// such as Europe/Berlin; an abbreviation such as CEST is none.
[[nodiscard]] std::string parse_time_zone_option(const char *text, time_zone &zone);

// --time-offset OFFSET: [+-]SECONDS[.FRACTION] or [+-]HH:MM:SS[.FRACTION], into
// milliseconds (rounded half away from zero).
[[nodiscard]] std::string parse_time_offset_option(const char *text, std::int64_t &offset_ms);

// --max-gap SECONDS (and --max-extrapolation SECONDS): 0 or more, with a fraction of at most
// 3 decimals, into milliseconds.
[[nodiscard]] std::string parse_max_gap_option(const char *text, std::int64_t &max_gap_ms);

// --max-dop N: an HDOP from 0 to 1000000 with at most 2 decimals, into hundredths.
[[nodiscard]] std::string parse_max_dop_option(const char *text, std::int32_t &max_dop_c);
// --min-satellites N: a whole number from 0 to 1000.
[[nodiscard]] std::string parse_min_satellites_option(const char *text,
                                                      std::int32_t &min_satellites);
