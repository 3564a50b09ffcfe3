// The JPEG steps of geotag_image: the segment walk of the source and the image writer.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "files/files.h"
#include "files/output_file.h"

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

// A source written to or replaced since it was opened (has_changed) gives an output that is
// neither the old image nor the new one: the one text of the reason.
extern const char source_changed_text[];

// Opens the source and walks its segments from SOI to SOS, checking each: finds where the
// new Exif segment goes and reads the payload of the Exif segment it replaces.
[[nodiscard]] source_image open_source(const std::string &source_path);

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

// Writes the output image into the open file: SOI, the source's segments in front of the
// Exif segment, the new one with the block (padded, with share_extents, so that the rest
// lies alike within a page as in the source), then the rest of the source, with the patch
// in place. Empty on success, else the reason (a failed write named by write_words).
[[nodiscard]] std::string write_image(const std::vector<unsigned char> &block,
                                      const source_image &src, int out, const source_patch &patch,
                                      bool share_extents,
                                      const char *write_words = "cannot write the output");

// Writes the output image with the block as its Exif payload, and the patch in place, in
// full or not at all: into an anonymous (or hidden) file beside the output, linked into
// place once complete. Gives an empty string on success, else the reason. Closes the
// source.
[[nodiscard]] std::string write_geotagged(const std::vector<unsigned char> &block,
                                          source_image source, const std::string &output_path,
                                          const write_mode &mode = {},
                                          const source_patch &patch = {});

// The first of the same two steps: the output written into out, complete (in place: synced,
// with the source's owner, mode and attributes), but not in place; the caller then puts it
// in place with place_output (in place: linked under a hidden registered name, then renamed
// over the source). The reasons in the words given. Empty on success, else the reason.
[[nodiscard]] std::string write_unplaced(const std::vector<unsigned char> &block,
                                         source_image source, const std::string &output_path,
                                         const write_mode &mode, const source_patch &patch,
                                         output_file &out, const file_words &words);

// The Exif payload of a JPEG held inside another file (a RAF's preview): walks the JPEG at
// the start of the stream, size bytes long, from SOI to SOS as open_source does, and gives
// the payload of its first Exif segment (empty without one). Empty on success, else the
// reason, as open_source words it.
[[nodiscard]] std::string read_jpeg_exif(std::FILE *in, std::uint64_t size,
                                         std::vector<unsigned char> &exif);
