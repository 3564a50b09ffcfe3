// Geotagging one image: the library's one entry for callers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "geotag/photo_clock.h"

// One position, in ten-millionths of a degree; negative is south and west.
struct latlon {
    std::int64_t lat;
    std::int64_t lon;
};

// The altitude written: numerator / denominator metres, below sea level or not. Unless
// given, 20 m, and a GPSAltitudeRef that exists keeps its value (a new one holds 0).
struct altitude {
    std::uint32_t numerator = 20;
    std::uint32_t denominator = 1;
    bool below_sea_level = false;
    bool given = false;
};

// A photo's position as the run decides it from the photo's own clock: the point, its
// altitude (none: no GPSAltitude written, an existing one left), the true time of the fix
// in UTC (GPSDateStamp and GPSTimeStamp; none: neither written), how it was found, and the
// line that tells it. A non-empty skip is why the photo gets no position.
struct position_fix {
    latlon point{0, 0};
    std::optional<altitude> height;
    std::optional<std::int64_t> time_ms;
    // Where the track gives them for the fix: speed over ground in millimetres per second
    // (GPSSpeed, in km/h), course over ground in hundredths of a degree true (GPSTrack),
    // horizontal dilution of precision in hundredths (GPSDOP).
    std::optional<std::int32_t> speed_mm_s;
    std::optional<std::int32_t> course_cdeg;
    std::optional<std::int32_t> dop_c;
    std::string matched; // "exact point", "--position"
    std::string note;    // "  2024-06-01 10:00:07.250 UTC, exact point"; empty: none
    std::string skip;
};
// Called in the worker threads at once: it must only read what it shares.
using position_source = std::function<position_fix(const photo_clock_texts &clock)>;

struct geotag_options {
    // What libexif may hold at once for one image (its loads of the source's EXIF data and
    // of the new block). A real payload is at most 64 KiB and loads into a few hundred
    // kilobytes; only entries that share their data, as hostile files make them, go past.
    std::size_t exif_memory_budget = std::size_t(16) << 20;
    altitude height;
    bool dry_run = false;        // everything but writing: the output path is only checked
    bool in_place = false;       // the output replaces the source (output_path is ignored)
    bool preserve_dates = false; // the output takes the source's access and modification time
    bool share_extents = false;  // the output's folder shares extents: pad for it
    // When set, each image's position comes from it (the point given is not used), and
    // with keep_held a photo that holds a position already is left as it was.
    position_source position_of;
    bool keep_held = false;
    // For a map page and an export: hand out the source's EXIF thumbnail, and read the
    // photo's own time from its EXIF clock (in the machine's zone where it gives none).
    bool want_thumbnail = false;
    bool want_photo_time = false;
};

// How the new Exif segment was made: the source's block kept, or libexif's serialisation
// of the document (compact) and why.
enum class block_path {
    none,              // no block was made: the image failed before
    kept,              // the source's bytes kept, the GPS IFD appended
    compact_no_exif,   // the source has no Exif segment
    compact_damaged,   // its TIFF header or IFD0 is damaged, or its byte order is not libexif's
    compact_too_large, // the kept block would not fit into one segment
    compact_reads_differently, // libexif would read the kept block otherwise than the source
};

// What geotag_image did.
struct geotag_result {
    std::vector<const char *> created;   // the GPS entries created, in order
    std::optional<latlon> held_position; // the position the source held, where it held one
    block_path block = block_path::none;
    // Whether a position was decided (the point given, or position_of's), or the image was
    // left as it was (it holds a position, and keep_held was set); the position_fix's line;
    // the clock that position_of was asked with, where it was.
    bool positioned = false;
    bool left_held = false;
    std::string note;
    bool clock_read = false;
    photo_clock_texts clock;
    std::string xmp_left; // why an XMP position was left as it was; empty when none was
    std::string error;    // why the image was skipped; empty when the output was written
    // With want_thumbnail: the source's EXIF thumbnail, a JPEG of at most 64 KiB, or none.
    std::vector<unsigned char> thumbnail;
    // What was written, for a map of the run: the position, its altitude in millimetres
    // where one was written, the photo's true time in UTC where the run had one, and how
    // the position was found ("DATA.TXT line 3", "--position", or the match's words).
    latlon written{0, 0};
    std::optional<std::int64_t> altitude_mm;
    std::optional<std::int64_t> time_ms;
    std::string matched;
};

// Geotags the image at source_path with the point into a new file at output_path: opens
// the source and walks its segments, loads its EXIF document once, sets the GPS entries,
// makes the new block and writes the output in full, or nothing at all. The source is
// only read, and nothing at output_path is ever replaced; in place, the source is
// replaced by its complete, synced geotagged version, or stays as it was.
[[nodiscard]] geotag_result geotag_image(const std::string &source_path,
                                         const std::string &output_path, latlon point,
                                         const geotag_options &options = {});

// The same in two steps, for several images in flight: everything up to the output,
// complete, in a file of its own; then, in image order, putting it in place (which sets
// the result's error when that fails). An image not placed leaves nothing behind.
struct pending_output;
void discard_output(pending_output *p);
struct prepared_image {
    geotag_result result;
    std::unique_ptr<pending_output, void (*)(pending_output *)> output{nullptr, discard_output};
};
[[nodiscard]] prepared_image prepare_image(const std::string &source_path,
                                           const std::string &output_path, latlon point,
                                           const geotag_options &options = {});
void place_image(prepared_image &image);

// Whether outputs in output_folder can share the extents of the photos in photo_folder:
// one file system, and one that clones ranges (XFS, btrfs; not ext4 or FAT). Then outputs
// are padded so that the kernel's copy shares the image data instead of copying it.
[[nodiscard]] bool shares_extents(const std::string &photo_folder,
                                  const std::string &output_folder);
