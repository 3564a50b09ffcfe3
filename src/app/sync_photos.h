// The photos of --sync read before the batch: each found among the run's photos (or as a
// path), its clock read, and the offset or the drifting offsets that the run then applies.
#pragma once

#include <vector>

#include "options.h"
#include "photos/photo_list.h"

// Finds and reads each sync photo of p, prints its offset and, with several, the drift
// between each two (unless quiet), and sets p's time_offset_ms (one sync) or clock_points
// (several). Prints the one line of a photo that cannot be found or read or has no time,
// or of two that disagree; the run's status, 0 when it goes on.
[[nodiscard]] int apply_clock_syncs(position_settings &p, const std::vector<photo_entry> &photos,
                                    bool quiet);
