// A photo's metadata for a run, without writing it: a RAW or HEIF container's EXIF data,
// or a JPEG's, read for the clock, the position it holds and the thumbnail.
#include <new>

#include "geotag.h"
#include "geotag/exif/exif.h"
#include "geotag/exif/exif_memory.h"
#include "geotag/jpeg/jpeg.h"
#include "geotag/raw/container.h"
#include "map_notes.h"

// Goes by the name alone, without opening the file; read_photo_metadata takes whatever this
// declines down the JPEG path.
bool is_raw_photo_name(const std::string &name) {
    return container_of(name) != container_kind::none;
}

// The payload's clock, held position and thumbnail, from one load of its document.
static void read_payload(const std::vector<unsigned char> &payload, const geotag_options &options,
                         raw_photo &out) {
    // Set up before the load, so that it is in force while the document is built.
    exif_budget budget(options.exif_memory_budget);
    gps_edit edit = load_gps_document(payload);
    // Asked before the null check, so that a load over budget is reported as too large even where
    // it left no document.
    if (budget.exceeded()) {
        out.error = "its EXIF data is too large to load";
        return;
    }
    if (!edit.doc) {
        out.error = "out of memory";
        return;
    }
    out.clock = read_photo_clock(edit.doc.get());
    out.held_position = edit.held;
    if (options.want_thumbnail) {
        // Fresh options with just the thumbnail wanted, so that none of the caller's other choices
        // reach note_for_map; of the notes, only the thumbnail is kept.
        geotag_options only_thumbnail;
        only_thumbnail.want_thumbnail = true;
        geotag_result notes;
        note_for_map(edit.doc.get(), only_thumbnail, notes);
        out.thumbnail = std::move(notes.thumbnail);
    }
}

raw_photo read_raw_photo(const std::string &path, const geotag_options &options) {
    raw_photo out;
    const container_kind kind = container_of(path);
    if (kind == container_kind::none) {
        out.error = "not a RAW or HEIF photo by its name";
        return out;
    }
    try {
        container_exif container;
        out.error = read_container(path, kind, options.want_thumbnail, container);
        // Taken over before the error is looked at, so a failed read still reports its bytes.
        out.bytes_read = container.bytes_read;
        if (out.error.empty())
            read_payload(container.exif, options, out);
    } catch (const std::bad_alloc &) {
        // Starts afresh, so that no half-filled clock, position or byte count goes out beside the
        // error.
        out = raw_photo{};
        out.error = "out of memory";
    }
    return out;
}

// Both branches end in read_payload, so a JPEG and a RAW photo yield clock, position and thumbnail
// by the same rules. bytes_read is set for containers only; for a JPEG it keeps its initial value.
raw_photo read_photo_metadata(const std::string &path, const geotag_options &options) {
    if (is_raw_photo_name(path))
        return read_raw_photo(path, options);
    raw_photo out;
    try {
        const source_image source = open_source(path);
        out.error = source.error;
        if (out.error.empty())
            read_payload(source.exif, options, out);
    } catch (const std::bad_alloc &) {
        out = raw_photo{};
        out.error = "out of memory";
    }
    return out;
}

std::string read_photo_clock_of(const std::string &path, photo_clock_texts &clock,
                                std::size_t exif_memory_budget) {
    geotag_options options;
    options.exif_memory_budget = exif_memory_budget;
    raw_photo photo = read_photo_metadata(path, options);
    // On failure the caller's clock is overwritten with an empty one, so texts from an earlier
    // photo can't pass for this one's.
    clock = photo.error.empty() ? photo.clock : photo_clock_texts{};
    return photo.error;
}
