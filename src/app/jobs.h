// The jobs of a run's images: each one's source and output path and its point.
#pragma once

#include <string>
#include <vector>

#include "batch.h"
#include "geotag/geotag.h"
#include "options.h"
#include "photos/photo_list.h"

// The jobs of the images: each one's paths, its point of DATA.TXT (none without one), and
// why it is refused.
// A second photo whose sidecar would be another's is refused: with NAME.xmp sidecars two
// of one name (X.ARW and X.DNG), or two beside an existing X.xmp.
[[nodiscard]] std::vector<image_job> jobs_of(const run_settings &settings,
                                             const std::vector<photo_entry> &photos,
                                             const std::vector<latlon> &points,
                                             const geotag_options &options);
