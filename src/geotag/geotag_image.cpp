// The work on one image, step by step: open and walk the source, load its EXIF document
// once and set the GPS entries, make the new block (its read-backs are the only other
// loads), write the output.
#include <new>
#include <utility>

#include "geotag/exif_memory.h"
#include "geotag/geotag.h"
#include "geotag/stages.h"

static geotag_result geotag_steps(const std::string &source_path, const std::string &output_path,
                                  latlon point, const geotag_options &options) {
    geotag_result result;
    source_image source = open_source(source_path);
    if (!source.error.empty()) {
        result.error = std::move(source.error);
        return result;
    }
    exif_block block;
    {
        // Every document of this image is gone before the budget ends.
        exif_budget budget(options.exif_memory_budget);
        gps_edit edit = set_gps_tags(source.exif, point);
        result.created = std::move(edit.created);
        if (edit.doc)
            block = make_exif_block(edit.doc.get(), source.exif, source.density);
        edit.doc.reset();
        if (budget.exceeded()) {
            result.error = "its EXIF data is too large to load";
            return result;
        }
        if (block.path == block_path::none) {
            result.error = "out of memory";
            return result;
        }
    }
    result.block = block.path;
    if (!block.error.empty()) {
        result.error = std::move(block.error);
        return result;
    }
    result.error = write_geotagged(block.payload, std::move(source), output_path);
    return result;
}

geotag_result geotag_image(const std::string &source_path, const std::string &output_path,
                           latlon point, const geotag_options &options) {
    try {
        return geotag_steps(source_path, output_path, point, options);
    } catch (const std::bad_alloc &) {
        geotag_result result;
        result.error = "out of memory";
        return result;
    }
}
