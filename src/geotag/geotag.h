// Geotagging one image: the library's one entry for callers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "geotag/base/photo_clock.h"
#include "geotag/base/position.h"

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
    // Instead of a position: every GPS entry but GPSVersionID removed, and the XMP copy's
    // properties with them (--remove-position). A photo without one is left as it was.
    bool remove_position = false;
    // For a map page and an export: hand out the source's EXIF thumbnail, and read the
    // photo's own time from its EXIF clock (in the machine's zone where it gives none).
    bool want_thumbnail = false;
    bool want_photo_time = false;
    // RAW and HEIF photos, and with sidecars JPEGs too, get their position in an XMP
    // sidecar and are only read: NAME.EXT.xmp, or with sidecar_base_name NAME.xmp (an
    // existing one of either form is the one updated). The sidecar goes beside the photo,
    // or into the folder of output_path where that is another folder (-o).
    bool sidecars = false;
    bool sidecar_base_name = false;
};

// What geotag_image did.
struct geotag_result {
    std::vector<const char *> created;   // the GPS entries created, in order
    std::vector<const char *> removed;   // with remove_position: the GPS entries removed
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
    std::string xmp_left;       // why an XMP position was left as it was; empty when none was
    std::string error;          // why the image was skipped; empty when the output was written
    bool out_of_memory = false; // it was skipped for want of memory
    bool output_exists = false; // it was skipped as its output exists already
    std::string sidecar;        // the sidecar written (or, in a dry run, that would be)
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

// Reads the clock texts of the photo at path from its EXIF data, as a run reads them (a
// JPEG's Exif segment, a RAW or HEIF container's EXIF data, within the same memory budget);
// texts that are absent stay empty. "" on success, else why the photo cannot be read.
[[nodiscard]] std::string read_photo_clock_of(const std::string &path, photo_clock_texts &clock,
                                              std::size_t exif_memory_budget = 16u << 20);

// Whether the name is a RAW or HEIF photo's, by its ending in any case: .cr2 .cr3 .nef .nrw
// .arw .srf .sr2 .dng .orf .rw2 .rwl .pef .srw .raf .3fr .erf .iiq .mos .heic .heif .hif .avif.
[[nodiscard]] bool is_raw_photo_name(const std::string &name);

// What a RAW or HEIF photo's metadata gives a run, as geotag_result gives it for a JPEG.
struct raw_photo {
    // Why its metadata cannot be read ("cannot open: ...", or one that names the container:
    // "not a CR3 file: no CMT1 box"); empty when it was read.
    std::string error;
    photo_clock_texts clock;             // all empty where the photo holds no time
    std::optional<latlon> held_position; // the position its EXIF data holds, where it holds one
    // With want_thumbnail: the EXIF thumbnail, a JPEG of at most 64 KiB, or none.
    std::vector<unsigned char> thumbnail;
    std::uint64_t bytes_read = 0; // of the file, at most 1 MiB
};

// Reads the EXIF data of the RAW or HEIF photo at the path (its container by its name) with
// a bounded walk of its metadata: at most 1 MiB of the file, never its image data; the file
// is only read. The options' exif_memory_budget and want_thumbnail count.
[[nodiscard]] raw_photo read_raw_photo(const std::string &path, const geotag_options &options = {});

// Whether the photo's position goes into an XMP sidecar, by its name and the options (in a
// run by time, with one position or removing them; never by the points given).
[[nodiscard]] bool writes_sidecar(const std::string &photo_path, const geotag_options &options);
// The sidecar that the photo's position would go into (see geotag_options), for a run to
// tell two photos that would share one.
[[nodiscard]] std::string sidecar_path_of(const std::string &photo_path,
                                          const std::string &output_path,
                                          const geotag_options &options);

// The metadata of any photo the run takes: a RAW or HEIF photo's as read_raw_photo reads
// it, a JPEG's from its Exif segment.
[[nodiscard]] raw_photo read_photo_metadata(const std::string &path,
                                            const geotag_options &options = {});
