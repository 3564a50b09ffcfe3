// What one image's run tells its map page and export: the position and altitude written,
// the EXIF thumbnail and the photo's own time, taken from the document already loaded.
#pragma once

#include <libexif/exif-data.h>

#include "geotag/geotag.h"
#include "geotag/stages.h"

// The largest thumbnail handed out, in bytes.
constexpr unsigned map_thumbnail_limit = 64 * 1024;

// Sets the result's written position and altitude from what the editor wrote and, as the
// options ask, its thumbnail (a JPEG of at most map_thumbnail_limit bytes) and, where the
// result has no time yet, the photo's time from its clock in the machine's zone.
void note_for_map(ExifData *doc, const gps_written &written, const geotag_options &options,
                  geotag_result &result);
