// What one image's run tells its map page and export beyond what it wrote: the EXIF
// thumbnail and the photo's clock, taken from the document already loaded.
#pragma once

#include <libexif/exif-data.h>

#include "geotag.h"

// The largest thumbnail handed out, in bytes.
constexpr unsigned map_thumbnail_limit = 64 * 1024;

// As the options ask: the result's thumbnail (a JPEG of at most map_thumbnail_limit
// bytes), and the photo's clock texts where they were not read yet (the front end turns
// them into a time).
void note_for_map(ExifData *doc, const geotag_options &options, geotag_result &result);
