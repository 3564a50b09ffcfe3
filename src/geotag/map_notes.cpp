// The map's notes of one image, read from its loaded EXIF document: no second load.
#include "map_notes.h"

#include "geotag/base/photo_clock.h"

// libexif's thumbnail where it is a JPEG (FF D8) within the limit, else none.
static std::vector<unsigned char> jpeg_thumbnail(const ExifData *doc) {
    if (!doc || !doc->data || doc->size < 2 || doc->size > map_thumbnail_limit ||
        doc->data[0] != 0xFF || doc->data[1] != 0xD8)
        return {};
    return std::vector<unsigned char>(doc->data, doc->data + doc->size);
}

void note_for_map(ExifData *doc, const geotag_options &options, geotag_result &result) {
    if (options.want_thumbnail)
        result.thumbnail = jpeg_thumbnail(doc);
    if (options.want_photo_time && !result.clock_read && doc) {
        result.clock = read_photo_clock(doc);
        result.clock_read = true;
    }
}
