// The containers of RAW and HEIF photos and their readers: each reads, with a bounded walk,
// only the metadata of its file, and gives the photo's EXIF data as one Exif payload
// ("Exif\0\0" and TIFF data, as a JPEG's Exif segment holds it).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bounded_file.h"

enum class container_kind {
    none,
    tiff_raw, // CR2, NEF, NRW, ARW, SRF, SR2, DNG, ORF, RW2, RWL, PEF, SRW, 3FR, ERF, IIQ, MOS
    cr3,
    raf,
    heif, // HEIC, HEIF, HIF, AVIF
};

// The container of a photo by the ending of its name, in any case; none for others.
[[nodiscard]] container_kind container_of(const std::string &name);

// The largest thumbnail handed out, in bytes (as for JPEGs).
constexpr std::uint64_t container_thumbnail_limit = 64 * 1024;

struct container_exif {
    std::vector<unsigned char> exif; // the Exif payload; empty where the photo has none
    std::uint64_t bytes_read = 0;    // of the file, at most container_read_limit
};

// Opens the file and reads its EXIF data as the container's reader does. Empty on success,
// else the reason: "cannot open: ...", or "not a CR3 file: no CMT1 box" for metadata that
// does not parse. A thumbnail is read where want_thumbnail asks and the reader must look
// for it on its own (the EXIF data of RAF and HEIF files carries its own).
[[nodiscard]] std::string read_container(const std::string &path, container_kind kind,
                                         bool want_thumbnail, container_exif &out);

// The readers, on the open file; the reasons name no container. The Exif payload is left
// empty where the photo holds none.
[[nodiscard]] std::string read_tiff_raw(bounded_file &f, bool want_thumbnail,
                                        std::vector<unsigned char> &exif);
[[nodiscard]] std::string read_cr3(bounded_file &f, bool want_thumbnail,
                                   std::vector<unsigned char> &exif);
[[nodiscard]] std::string read_raf(bounded_file &f, std::vector<unsigned char> &exif);
[[nodiscard]] std::string read_heif(bounded_file &f, std::vector<unsigned char> &exif);
