// The EXIF steps of geotag_image: the GPS tag editor and the new EXIF block.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <libexif/exif-data.h>

#include "geotag/base/position.h"
#include "geotag/jpeg/jpeg.h"
#include "tiff.h"

void unref_exif_data(ExifData *d);
using exif_data_ptr = std::unique_ptr<ExifData, void (*)(ExifData *)>;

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
// Removes every GPS entry but GPSVersionID, named in removed in the IFD's order (the
// position removed: --remove-position).
void remove_gps_entries(gps_edit &edit);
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
