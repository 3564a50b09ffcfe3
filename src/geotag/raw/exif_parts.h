// The EXIF data of a RAW container as parts: the entries of IFD0, the Exif IFD and the GPS
// IFD, read from TIFF structures anywhere in the file, and a JPEG thumbnail; put together
// into one compact Exif payload that the JPEG path's code reads as it reads a JPEG's.
//
// The payload made ("Exif\0\0" first; offsets from the TIFF header behind it):
//
//   offset   content
//   0        "II" or "MM", 42, 8 (IFD0's offset)
//   8        IFD0: its entries and the Exif and GPS IFD pointers, sorted by tag; next: IFD1
//   ...      the values of IFD0's entries longer than 4 bytes
//   ...      the Exif IFD and its values, the GPS IFD and its values
//   ...      IFD1 (Compression 6, JPEGInterchangeFormat, its length), then the thumbnail
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <libexif/exif-byte-order.h>

#include "bounded_file.h"
#include "geotag/exif/tiff.h"

// One entry with its value's bytes, in the byte order of the parts it belongs to.
struct tag_value {
    std::uint16_t tag = 0, type = 0;
    std::uint32_t count = 0;
    std::vector<unsigned char> value;
};

struct exif_parts {
    ExifByteOrder order = EXIF_BYTE_ORDER_INTEL;
    std::vector<tag_value> ifd0, exif, gps;
    std::vector<unsigned char> thumbnail; // a JPEG
};

// A TIFF structure within a file: its header's offset, the end of the bytes it may use
// (offsets in it count from base), and its byte order once the header is read.
struct tiff_region {
    std::uint64_t base = 0, end = 0;
    const char *end_name = "the file"; // what ends at end, for the reasons
    ExifByteOrder order = EXIF_BYTE_ORDER_INTEL;
};

// The largest value copied; longer ones (maker notes, ICC profiles, XMP) are left out.
constexpr std::uint32_t longest_value = 4096;

// Reads the header at the region's base: the byte order, the magic (42, or with
// raw_magic also those of ORF and RW2) and IFD0's offset. Empty on success, else why not.
[[nodiscard]] std::string read_tiff_header(bounded_file &f, tiff_region &region,
                                           std::uint32_t &ifd0_at, bool raw_magic);

// Reads the IFD at the offset of the region (its entries' positions then count from the
// region's base), named in the reason when it does not lie within the region.
[[nodiscard]] std::string read_region_ifd(bounded_file &f, const tiff_region &region,
                                          std::uint32_t at, const char *name, ifd &out);

// Appends the IFD's entries with their values to out, converted to the byte order: those
// that describe the file's structure (IFD pointers, strips, tiles, JPEG offsets), maker
// notes and values longer than longest_value are left out, and so are entries whose value
// lies outside the region, or whose tag out holds already. Empty, or why a read failed.
[[nodiscard]] std::string copy_values(bounded_file &f, const tiff_region &region, const ifd &d,
                                      ExifByteOrder order, std::vector<tag_value> &out);

// The JPEG of n bytes at the offset of the region where it lies within it, starts FF D8
// and n is at most the limit; none otherwise. Empty, or why a read failed.
[[nodiscard]] std::string read_thumbnail(bounded_file &f, const tiff_region &region,
                                         std::uint64_t at, std::uint64_t n, std::uint64_t limit,
                                         std::vector<unsigned char> &out);

// The Exif payload of the parts, at most max_segment_payload bytes: where everything does
// not fit, the entries of the capture time and the position first, then the thumbnail,
// then the others in their order.
[[nodiscard]] std::vector<unsigned char> compose_payload(const exif_parts &parts);
