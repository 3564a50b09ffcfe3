// The lines of a run: each image's, and the dry run's closing line.
#pragma once

#include <string>

#include "batch.h"
#include "geotag/geotag.h"
#include "map/map_outputs.h"

// The lines of one image: its progress (unless quiet) with the line of its match, the GPS
// entries created, an XMP position left, and why it was skipped or left as it was. By
// DATA.TXT the progress line gives the image's point, else the position decided, where one
// was.
void print_image(const image_job &job, const geotag_result &result, bool quiet,
                 bool from_data_file);

// The dry run's closing line: what it wrote, which is only the map page and the export.
[[nodiscard]] std::string dry_run_line(const map_outputs &o, const map_writing &w);
