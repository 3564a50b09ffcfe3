// The front end's steps before the per-image loop: the positions and the image list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "geotag/geotag.h"

// A signed decimal integer after optional white space and sign; 0 without digits,
// saturated at the 64-bit range. What follows the digits is ignored.
[[nodiscard]] std::int64_t parse_decimal(const char *text);

// True for names that hold "jpg", "jpeg", "JPG" or "JPEG".
[[nodiscard]] bool is_image_name(const std::string &name);

// Read "DATA.TXT" of the folder, or list and sort its images; each prints its own lines
// (quiet: only errors, no "Found" or count) and gives the run's status, 0 when the run
// goes on.
[[nodiscard]] int read_locations(const std::string &folder, std::vector<latlon> &points,
                                 bool quiet = false);
[[nodiscard]] int find_images(const std::string &folder, std::vector<std::string> &names,
                              bool quiet = false);

// True when there is a point and every one lies within 0.001 degrees of 0,0 (within
// 10000 ten-millionths on each axis), as in a data file written in whole degrees.
[[nodiscard]] bool all_near_origin(const std::vector<latlon> &points);

// When the counts differ: one line for each kind of counted name that is probably no photo
// of this batch (outputs of an earlier run, hidden names, other endings, no regular files),
// and one for names that end like a photo's but are not counted.
void print_count_hints(const std::string &folder, const std::vector<std::string> &names);
