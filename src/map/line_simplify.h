// Thinning the lines of a track for the map page, keeping their shape.
#pragma once

#include <cstddef>
#include <vector>

#include "map_data.h"

// The lines' points, at most budget in all where each line's endpoints fit in it: by
// Douglas-Peucker with one tolerance for all lines, the smallest that fits the budget.
// Each line keeps its first and last point; a line that fits is kept as it is.
[[nodiscard]] std::vector<std::vector<latlon>> simplify_lines(const std::vector<map_line> &lines,
                                                              std::size_t budget);
