// The batch: every image geotagged, several in flight, each output put in place and
// reported in image order.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "geotag/geotag.h"

struct image_job {
    std::string source_path, output_path;
    latlon point;
    std::string refused; // why the image is not even tried; empty when it is
    std::string matched; // how the point was found ("DATA.TXT line 3"), for the result
};

// Geotags the images with up to jobs of them in flight (fewer where threads cannot be
// made or the open-file limit leaves no room for them, down to one, in this thread).
// Outputs are put in place in image order, so that a run that ends at any point leaves the
// outputs of a prefix of the images; report is called for each image in order, in this
// thread, once its output is in place; it may take what it needs out of the result.
void run_batch(const std::vector<image_job> &images, const geotag_options &options, unsigned jobs,
               const std::function<void(std::size_t, geotag_result &)> &report);
