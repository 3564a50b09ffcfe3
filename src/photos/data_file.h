// The position file DATA.TXT: one position a line, in ten-millionths of a degree.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "geotag/geotag.h"

// A signed decimal integer after optional white space and sign; 0 without digits,
// saturated at the 64-bit range. What follows the digits is ignored.
[[nodiscard]] std::int64_t parse_decimal(const char *text);

// Reads "DATA.TXT" of the folder, printing its own lines (quiet: only errors, no count),
// and gives the run's status, 0 when the run goes on.
[[nodiscard]] int read_locations(const std::string &folder, std::vector<latlon> &points,
                                 bool quiet = false);

// True when there is a point and every one lies within 0.001 degrees of 0,0 (within
// 10000 ten-millionths on each axis), as in a data file written in whole degrees.
[[nodiscard]] bool all_near_origin(const std::vector<latlon> &points);
