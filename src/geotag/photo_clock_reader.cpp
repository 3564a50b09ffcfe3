// A photo's clock texts read on their own, before any photo is geotagged: the source's
// segments walked and its EXIF document loaded as geotag_image does it.
#include <new>

#include "geotag.h"
#include "geotag/exif/exif.h"
#include "geotag/exif/exif_memory.h"
#include "geotag/jpeg/jpeg.h"

static std::string read_clock_steps(const std::string &path, photo_clock_texts &clock,
                                    std::size_t budget_bytes) {
    const source_image source = open_source(path);
    if (!source.error.empty())
        return source.error;
    exif_budget budget(budget_bytes);
    const exif_data_ptr doc = load_document(source.exif);
    if (budget.exceeded())
        return "its EXIF data is too large to load";
    if (!doc)
        return "out of memory";
    clock = read_photo_clock(doc.get());
    return "";
}

std::string read_photo_clock_of(const std::string &path, photo_clock_texts &clock,
                                std::size_t exif_memory_budget) {
    clock = {};
    try {
        return read_clock_steps(path, clock, exif_memory_budget);
    } catch (const std::bad_alloc &) {
        clock = {};
        return "out of memory";
    }
}
