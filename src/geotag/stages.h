// The steps of geotag_image, for its own files and for the tests that check each step:
// the segment walk, the GPS tag editor, the new EXIF block and the image writer.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <libexif/exif-data.h>

#include "geotag/files.h"
#include "geotag/geotag.h"
#include "geotag/output_file.h"
#include "geotag/tiff.h"

void unref_exif_data(ExifData *d);
using exif_data_ptr = std::unique_ptr<ExifData, void (*)(ExifData *)>;

// The density of a JFIF APP0 segment: units 0 (aspect ratio only), 1 (dpi) or 2 (dpcm).
struct jfif_density {
    bool present = false;
    std::uint8_t units = 0;
    std::uint16_t x = 0, y = 0;
};

// The XMP of a source: the text of its first main packet (behind the identifier) and where
// it lies in the file, and whether a later main packet or extended XMP holds a position.
struct source_xmp {
    bool present = false;
    std::uint64_t at = 0;
    std::vector<unsigned char> text;
    bool position_in_later_packet = false;
    bool position_in_extension = false;
};

// A source image opened for geotagging. The output is SOI, the source bytes
// [2, kept_end), the new Exif APP1 segment, then the source from resume_at to its end.
struct source_image {
    file_ptr file{nullptr, close_file};
    std::uint64_t kept_end = 2;
    std::uint64_t resume_at = 2;
    std::uint64_t size = 0;          // of the source when it was opened
    timespec atime = {}, mtime = {}; // its access and modification time then
    unsigned mode = 0644;            // the source's read and write bits, which the output takes
    unsigned permissions = 0644;     // all its permission bits
    unsigned uid = 0, gid = 0;       // its owner and group
    struct stat status = {};         // all of that as fstat gave it, for has_changed
    std::vector<unsigned char> exif; // the Exif segment's payload; empty without one
    jfif_density density;            // of a leading JFIF segment
    source_xmp xmp;
    std::string error; // why the image cannot be geotagged; empty when it can
};

// A source written to or replaced since it was opened gives an output that is neither the
// old image nor the new one: the one test of that (device, inode, size and modification
// time), and the one text of the reason.
[[nodiscard]] bool has_changed(const struct stat &then, const struct stat &now);
extern const char source_changed_text[];

// Opens the source and walks its segments from SOI to SOS, checking each: finds where the
// new Exif segment goes and reads the payload of the Exif segment it replaces.
[[nodiscard]] source_image open_source(const std::string &source_path);

// Sets libexif's options as the tool loads documents: unknown tags and the maker note
// kept, nothing "fixed". Without unknown_tags_kept, tags that libexif does not know are
// dropped, as programs read with libexif's defaults.
void set_load_options(ExifData *doc, bool unknown_tags_kept = true);

// The document as libexif loads the payload with those options, its allocations counted
// against the thread's budget (exif_memory.h). Empty payloads give an empty document; null
// when out of memory.
[[nodiscard]] exif_data_ptr load_document(const std::vector<unsigned char> &exif_payload,
                                          bool unknown_tags_kept = true);

// What set_gps_tags writes into the GPS IFD: the position, the altitude unless
// with_altitude is false (then GPSAltitude and GPSAltitudeRef are neither written nor
// created), GPSDateStamp and GPSTimeStamp from the UTC time where there is one, and
// GPSSpeed, GPSTrack and GPSDOP (position_fix's units) where given. Where the document
// holds a position, the entries of its old fix that these do not set are removed.
struct gps_values {
    latlon point{};
    altitude height{};
    bool with_altitude = true;
    std::optional<std::int64_t> time_ms{};
    std::optional<std::int32_t> speed_mm_s{};
    std::optional<std::int32_t> course_cdeg{};
    std::optional<std::int32_t> dop_c{};
};

// What it wrote: the position, the altitude, and the GPSAltitudeRef the entry holds (a
// reused one keeps its value unless the altitude is given).
struct gps_written {
    latlon point{};
    altitude height;
    unsigned altitude_ref = 0;     // 1 below sea level, else 0
    bool altitude_written = false; // GPSAltitude was set
};

// The edited document, null when libexif ran out of memory; the names of the GPS entries
// that were created, in the order of their creation, and of those of the old fix that were
// removed; what was written; the position the source held; and the source's TIFF
// structure, which points into its payload.
struct gps_edit {
    exif_data_ptr doc{nullptr, unref_exif_data};
    std::vector<const char *> created;
    std::vector<const char *> removed;
    gps_written written;
    std::optional<latlon> held;
    tiff_layout layout;
};

// Loads the EXIF document from the payload of the source's Exif segment (an empty
// document when there is none, or libexif cannot read it) and sets its GPS entries to
// the values. A GPSInfo entry that points at another IFD (tiff_layout::gps_foreign) gives
// no GPS entries of the source.
[[nodiscard]] gps_edit set_gps_tags(const std::vector<unsigned char> &exif_payload,
                                    const gps_values &values);
// The same in two steps: the document loaded with the position it holds (doc null when
// out of memory), then its entries set (doc null when that runs out of memory).
[[nodiscard]] gps_edit load_gps_document(const std::vector<unsigned char> &exif_payload);
void set_gps_entries(gps_edit &edit, const gps_values &values);
gps_edit load_gps_document(std::vector<unsigned char> &&exif_payload) = delete;
// The layout would point into a payload that is gone.
gps_edit set_gps_tags(std::vector<unsigned char> &&exif_payload, const gps_values &values) = delete;

// The payload of the new Exif segment ("Exif\0\0" and the TIFF data), from the source's
// payload and its layout as the editor read it (a layout of other bytes is read anew).
// Kept: the source's payload byte for byte with the document's GPS IFD appended; where the
// source's GPS IFD lies clear of every other structure, its bytes are zeroed, or, where
// they end the payload, the new GPS IFD takes their place. Else (no usable source payload,
// or a kept block that does not fit or that libexif reads otherwise than the source) the
// document serialised by libexif, with IFD0's required entries when it holds nothing else.
struct exif_block {
    std::vector<unsigned char> payload;
    block_path path = block_path::none;
    std::string error; // why no block can be made; empty when one was
};
[[nodiscard]] exif_block make_exif_block(ExifData *doc,
                                         const std::vector<unsigned char> &source_payload,
                                         const tiff_layout &layout, const jfif_density &density);

// How the output is put in place. Replacing the source, the output (then the source's
// path) is synced first and takes the source's owner, group and permission bits.
struct write_mode {
    bool replace_source = false;
    bool preserve_dates = false; // the source's access and modification time
    bool share_extents = false;  // pad the Exif segment so that the rest can share extents
};

// Bytes that take the place of as many source bytes at the offset (an XMP packet edited in
// place); none when empty.
struct source_patch {
    std::uint64_t at = 0;
    std::vector<unsigned char> bytes;
};

// Writes all n bytes to the descriptor, going on after EINTR; false when a write fails.
[[nodiscard]] bool write_all(int fd, const unsigned char *p, std::size_t n);

// Writes the output image into the open file: SOI, the source's segments in front of the
// Exif segment, the new one with the block (padded, with share_extents, so that the rest
// lies alike within a page as in the source), then the rest of the source, with the patch
// in place. Empty on success, else the reason.
[[nodiscard]] std::string write_image(const std::vector<unsigned char> &block,
                                      const source_image &src, int out, const source_patch &patch,
                                      bool share_extents);

// Writes the output image with the block as its Exif payload, and the patch in place, in
// full or not at all: into an anonymous (or hidden) file beside the output, linked into
// place once complete. Gives an empty string on success, else the reason. Closes the
// source.
[[nodiscard]] std::string write_geotagged(const std::vector<unsigned char> &block,
                                          source_image source, const std::string &output_path,
                                          const write_mode &mode = {},
                                          const source_patch &patch = {});

// The same in two steps: the output written into out, complete (in place: synced, with the
// source's owner, mode and attributes), but not in place; then put in place (replacing
// only the source, in place: linked under a hidden registered name, then renamed over it). Empty on
// success, else the reason.
[[nodiscard]] std::string write_unplaced(const std::vector<unsigned char> &block,
                                         source_image source, const std::string &output_path,
                                         const write_mode &mode, const source_patch &patch,
                                         output_file &out);
