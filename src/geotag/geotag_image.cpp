// The work on one image, step by step: open and walk the source, load its EXIF document
// once and set the GPS entries, make the new block (its read-backs are the only other
// loads), write the output.
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

#include "geotag.h"
#include "geotag/base/fix_values.h"
#include "geotag/exif/exif.h"
#include "geotag/exif/exif_memory.h"
#include "geotag/jpeg/jpeg.h"
#include "geotag/jpeg/jpeg_format.h"
#include "geotag/xmp/xmp.h"
#include "map_notes.h"
#include "pending_output.h"

// Why a source cannot be replaced in place; empty when it can.
static std::string not_replaceable(const std::string &source_path) {
    struct stat st;
    if (lstat(source_path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        return "a symbolic link is not replaced";
    if (access(source_path.c_str(), W_OK) != 0 && errno != ENOENT)
        return system_error("the source may not be written");
    return {};
}

// What writing the output would meet, checked without writing: something at the output
// path, or a folder where no file can be made. Empty when nothing is in the way.
static std::string output_blocked(const std::string &output_path, bool replace,
                                  const file_words &words) {
    struct stat st;
    if (!replace && lstat(output_path.c_str(), &st) == 0)
        return words.exists;
    const std::string dir = folder_of(output_path);
    if (stat(dir.c_str(), &st) != 0 && errno == ENOENT)
        return {}; // a folder that the run makes
    if (access(dir.c_str(), W_OK | X_OK) != 0)
        return system_error(words.create);
    return {};
}

// The source's XMP packet with its position set to the new one, in place; none where the
// packet holds no position, or where it cannot be edited exactly (the reason is set).
static source_patch xmp_patch(const source_xmp &xmp, const xmp_position &position,
                              std::string &reason) {
    const xmp_edit edit = xmp.present ? edit_xmp_position(xmp.text, position) : xmp_edit{};
    if (edit.has_position && xmp.position_in_later_packet)
        reason = "a second XMP packet holds a position too";
    else if (edit.has_position && xmp.position_in_extension)
        reason = "its extended XMP holds a position too";
    else if (!edit.has_position && xmp.position_in_later_packet)
        reason = "the position is in a second XMP packet";
    else if (!edit.has_position && xmp.position_in_extension)
        reason = "the position is only in extended XMP";
    else
        reason = edit.reason;
    if (!edit.has_position || !reason.empty())
        return {};
    return {xmp.at, std::move(edit.text)};
}

void discard_output(pending_output *p) { delete p; }

// The values to write: the point given, or the one position_of finds from the loaded
// document's clock. False when the photo gets no position (the result's error says why).
static bool decide_position(const gps_edit &edit, latlon point, const geotag_options &options,
                            gps_values &values, geotag_result &result) {
    values = gps_values{};
    values.point = point;
    values.height = options.height;
    result.positioned = !options.position_of;
    if (!options.position_of || !edit.doc)
        return true;
    result.clock = read_photo_clock(edit.doc.get());
    result.clock_read = true;
    position_fix fix = options.position_of(result.clock);
    if (!fix.skip.empty()) {
        result.error = std::move(fix.skip);
        return false;
    }
    values.point = fix.point;
    values.with_altitude = fix.height.has_value();
    if (fix.height)
        values.height = *fix.height;
    values.time_ms = fix.time_ms;
    values.speed_mm_s = fix.speed_mm_s;
    values.course_cdeg = fix.course_cdeg;
    values.dop_c = fix.dop_c;
    result.positioned = true;
    result.written = fix.point;
    result.note = std::move(fix.note);
    result.matched = std::move(fix.matched);
    return true;
}

// What was written, for the result: the position, the altitude in millimetres, the time.
static void note_written(const gps_written &w, const gps_values &values, geotag_result &result) {
    result.written = w.point;
    result.time_ms = values.time_ms;
    if (w.altitude_written) {
        const std::int64_t mm = std::int64_t(w.height.numerator) * 1000 / w.height.denominator;
        result.altitude_mm = w.height.below_sea_level ? -mm : mm;
    }
}

// What the EXIF GPS entries hold, in XMP's forms; none of a value not written.
static xmp_position xmp_values(const gps_written &w, const gps_values &values) {
    xmp_position p = xmp_position_of(w.point, w.height, w.altitude_ref);
    if (!w.altitude_written)
        p.altitude = p.altitude_ref = "";
    if (values.time_ms)
        p.time_stamp = xmp_time_stamp(*values.time_ms);
    p.speed = fraction_text(speed_kmh(values.speed_mm_s));
    p.speed_ref = p.speed.empty() ? "" : "K";
    p.track = fraction_text(course_degrees(values.course_cdeg));
    p.track_ref = p.track.empty() ? "" : "T";
    p.dop = fraction_text(dilution(values.dop_c));
    return p;
}

// Whether the new block was made, once the document is gone: else the result says why.
static bool block_made(const exif_budget &budget, const exif_block &block, geotag_result &result) {
    if (budget.exceeded()) {
        result.error = "its EXIF data is too large to load";
        return false;
    }
    if (block.path == block_path::none) {
        result.error = "out of memory";
        result.out_of_memory = true;
        return false;
    }
    return true;
}

// The image's GPS entries removed, and the XMP copy's position: the patch and the new block
// made. False when the image goes no further: it holds no GPS entry (left as it was), or
// is skipped.
static bool remove_position(const source_image &source, const geotag_options &options,
                            gps_edit &edit, geotag_result &result, exif_block &block,
                            source_patch &patch, const exif_budget &budget) {
    remove_gps_entries(edit);
    result.held_position = edit.held;
    result.removed = std::move(edit.removed);
    xmp_position none;
    none.remove_all = true;
    patch = xmp_patch(source.xmp, none, result.xmp_left);
    if (result.removed.empty() && patch.bytes.empty() && result.xmp_left.empty()) {
        result.left_held = true; // nothing to remove
        return false;
    }
    result.positioned = true;
    if (edit.doc) {
        note_for_map(edit.doc.get(), options, result);
        block = make_exif_block(edit.doc.get(), source.exif, edit.layout, source.density);
    }
    edit.doc.reset();
    return block_made(budget, block, result);
}

// The image's EXIF document loaded once, its position decided, its GPS entries set, and
// the XMP patch and the new block made. False when the image goes no further: skipped
// (the result's error says why) or left as it was.
static bool edit_exif(const source_image &source, latlon point, const geotag_options &options,
                      geotag_result &result, exif_block &block, source_patch &patch) {
    // Every document of this image is gone before the budget ends.
    exif_budget budget(options.exif_memory_budget);
    gps_edit edit = load_gps_document(source.exif);
    if (budget.exceeded()) {
        result.error = "its EXIF data is too large to load";
        return false;
    }
    if (options.remove_position)
        return remove_position(source, options, edit, result, block, patch, budget);
    if (options.position_of && options.keep_held && edit.held) {
        result.held_position = edit.held;
        result.left_held = true;
        return false;
    }
    gps_values values;
    if (!decide_position(edit, point, options, values, result))
        return false;
    set_gps_entries(edit, values);
    if (budget.exceeded()) {
        result.error = "its EXIF data is too large to load";
        return false;
    }
    result.created = std::move(edit.created);
    result.held_position = edit.held;
    if (edit.doc) {
        const gps_written &w = edit.written;
        note_written(w, values, result);
        note_for_map(edit.doc.get(), options, result);
        patch = xmp_patch(source.xmp, xmp_values(w, values), result.xmp_left);
        block = make_exif_block(edit.doc.get(), source.exif, edit.layout, source.density);
    }
    edit.doc.reset();
    return block_made(budget, block, result);
}

static void prepare_steps(const std::string &source_path, const std::string &output_path,
                          latlon point, const geotag_options &options, prepared_image &image) {
    geotag_result &result = image.result;
    if (options.in_place) {
        if (std::string why = not_replaceable(source_path); !why.empty()) {
            result.error = std::move(why);
            return;
        }
    }
    source_image source = open_source(source_path);
    if (!source.error.empty()) {
        result.error = std::move(source.error);
        return;
    }
    exif_block block;
    source_patch patch;
    if (!edit_exif(source, point, options, result, block, patch))
        return;
    result.block = block.path;
    if (!block.error.empty()) {
        result.error = std::move(block.error);
        return;
    }
    const std::string &target = options.in_place ? source_path : output_path;
    const file_words words = options.in_place ? in_place_words() : output_words(target);
    if (options.dry_run) {
        result.error = output_blocked(target, options.in_place, words);
        result.output_exists = !options.in_place && result.error == words.exists;
        return;
    }
    image.output.reset(new pending_output);
    image.output->path = target;
    image.output->replace = options.in_place;
    image.output->source = source.status;
    const write_mode mode{options.in_place, options.preserve_dates, options.share_extents};
    result.error = write_unplaced(block.payload, std::move(source), target, mode, patch,
                                  image.output->file, words);
    result.output_exists = !options.in_place && result.error == words.exists;
    if (!result.error.empty())
        image.output.reset();
}

prepared_image prepare_image(const std::string &source_path, const std::string &output_path,
                             latlon point, const geotag_options &options) {
    prepared_image image;
    try {
        if (writes_sidecar(source_path, options))
            prepare_sidecar_steps(source_path, output_path, options, image);
        else
            prepare_steps(source_path, output_path, point, options, image);
    } catch (const std::bad_alloc &) {
        image.output.reset();
        image.result.error = "out of memory";
        image.result.out_of_memory = true;
    }
    return image;
}

// A source that changed since it was read (written to, or replaced by another file) while
// its output waited to take its place is not replaced: that would lose the change.
static bool changed_since(const std::string &path, const struct stat &then) {
    struct stat now;
    return lstat(path.c_str(), &now) != 0 || has_changed(then, now);
}

void place_image(prepared_image &image) {
    if (!image.output)
        return;
    pending_output &out = *image.output;
    if (out.sidecar) {
        place_sidecar(*out.sidecar);
        image.result.error = out.sidecar->error;
        image.output.reset();
        return;
    }
    if (out.replace && changed_since(out.path, out.source))
        image.result.error = source_changed_text;
    else if (out.replace)
        image.result.error = place_output(out.file, out.path, true, in_place_words());
    else
        image.result.error = place_output(out.file, out.path, false);
    image.result.output_exists =
        !out.replace && image.result.error == output_words(out.path).exists;
    image.output.reset();
}

geotag_result geotag_image(const std::string &source_path, const std::string &output_path,
                           latlon point, const geotag_options &options) {
    prepared_image image = prepare_image(source_path, output_path, point, options);
    place_image(image);
    return std::move(image.result);
}
