// The map's notes of one image, read from its loaded EXIF document: no second load.
#include "geotag/map_notes.h"

#include "geotag/photo_clock.h"
#include "photo_time.h"

// Millimetres of numerator / denominator metres, rounded to the nearest.
static std::int64_t millimetres(const altitude &height) {
    if (height.denominator == 0)
        return 0;
    const std::int64_t mm =
        (std::int64_t(height.numerator) * 1000 + height.denominator / 2) / height.denominator;
    return height.below_sea_level ? -mm : mm;
}

// libexif's thumbnail where it is a JPEG (FF D8) within the limit, else none.
static std::vector<unsigned char> jpeg_thumbnail(const ExifData *doc) {
    if (!doc || !doc->data || doc->size < 2 || doc->size > map_thumbnail_limit ||
        doc->data[0] != 0xFF || doc->data[1] != 0xD8)
        return {};
    return std::vector<unsigned char>(doc->data, doc->data + doc->size);
}

void note_for_map(ExifData *doc, const gps_written &written, const geotag_options &options,
                  geotag_result &result) {
    result.written = written.point;
    result.altitude_mm = millimetres(written.height);
    if (options.want_thumbnail)
        result.thumbnail = jpeg_thumbnail(doc);
    if (options.want_photo_time && !result.time_ms && doc) {
        const photo_time t = photo_time_of(read_photo_clock(doc), time_zone{}, 0);
        if (t.found)
            result.time_ms = t.time_ms;
    }
}
