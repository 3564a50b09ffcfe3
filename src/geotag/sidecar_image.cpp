// A photo whose position goes into an XMP sidecar: the photo is only read.
#include <utility>

#include "files/files.h"
#include "geotag.h"
#include "pending_output.h"
#include "xmp/sidecar.h"

bool writes_sidecar(const std::string &photo_path, const geotag_options &options) {
    // A DATA.TXT run (no position_of) takes JPEGs only, into their own EXIF data.
    if (!options.position_of && !options.remove_position)
        return false;
    return options.sidecars || is_raw_photo_name(photo_path);
}

// The folder a sidecar goes into: none (beside the photo), or with -o the output's folder.
static std::string sidecar_folder(const std::string &photo_path, const std::string &output_path) {
    const std::string out = folder_of(output_path);
    return output_path.empty() || out == folder_of(photo_path) ? std::string() : out;
}

static sidecar_naming naming_of(const geotag_options &options) {
    return options.sidecar_base_name ? sidecar_naming::base_name : sidecar_naming::with_extension;
}

std::string sidecar_path_of(const std::string &photo_path, const std::string &output_path,
                            const geotag_options &options) {
    return find_sidecar(photo_path, naming_of(options), sidecar_folder(photo_path, output_path))
        .path;
}

// The fix of the photo: the options' position_of asked with its clock; none (an empty
// point) where its position is removed.
static bool decide_fix(const raw_photo &photo, const geotag_options &options, geotag_result &result,
                       position_fix &fix) {
    if (options.remove_position)
        return true;
    result.clock = photo.clock;
    result.clock_read = true;
    fix = options.position_of(photo.clock);
    if (!fix.skip.empty()) {
        result.error = std::move(fix.skip);
        return false;
    }
    return true;
}

// What was decided, for the run's lines, the map and the export.
static void note_fix(const position_fix &fix, geotag_result &result) {
    result.positioned = true;
    result.written = fix.point;
    result.time_ms = fix.time_ms;
    if (fix.height) {
        const std::int64_t mm =
            std::int64_t(fix.height->numerator) * 1000 / fix.height->denominator;
        result.altitude_mm = fix.height->below_sea_level ? -mm : mm;
    }
    result.note = fix.note;
    result.matched = fix.matched;
}

void prepare_sidecar_steps(const std::string &photo_path, const std::string &output_path,
                           const geotag_options &options, prepared_image &image) {
    geotag_result &result = image.result;
    raw_photo photo = read_photo_metadata(photo_path, options);
    if (!photo.error.empty()) {
        result.error = std::move(photo.error);
        return;
    }
    result.thumbnail = std::move(photo.thumbnail);
    const sidecar_place place =
        find_sidecar(photo_path, naming_of(options), sidecar_folder(photo_path, output_path));
    sidecar_reading reading = read_sidecar(place);
    if (!reading.error.empty()) {
        result.error = std::move(reading.error);
        return;
    }
    result.held_position = photo.held_position ? photo.held_position : reading.held;
    const bool holds = photo.held_position || reading.holds_position;
    if (options.keep_held && options.position_of && !options.remove_position && holds) {
        result.left_held = true;
        return;
    }
    position_fix fix;
    if (!decide_fix(photo, options, result, fix))
        return;
    sidecar_options how;
    how.dry_run = options.dry_run;
    how.remove_position = options.remove_position;
    prepared_sidecar sidecar = prepare_sidecar(photo_path, place, std::move(reading), fix, how);
    if (!sidecar.error.empty()) {
        result.error = std::move(sidecar.error);
        return;
    }
    if (options.remove_position && sidecar.unchanged) {
        result.left_held = true; // nothing to remove
        return;
    }
    if (!options.remove_position)
        note_fix(fix, result);
    else
        result.positioned = true;
    result.sidecar = sidecar.path;
    if (options.dry_run)
        return;
    image.output.reset(new pending_output);
    image.output->path = sidecar.path;
    image.output->sidecar.emplace(std::move(sidecar));
}
