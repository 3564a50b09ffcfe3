// Which bytes of a HEIF file libheif may read: a walk of the top-level boxes and of the
// meta box's iinf and iloc finds the metadata, the items that are no coded image (Exif, XMP,
// grids) and where the coded images' extents give their lengths.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bounded_file.h"

// A range of the file, [begin, end).
struct span {
    std::uint64_t begin, end;
};

// What libheif may see of the file: the ranges it reads as they are (sorted, apart from
// each other), and within them the lengths of the coded images' extents, which it reads as
// zeros; anything else reads as zeros too. So libheif neither reads nor holds image data.
struct heif_view {
    std::vector<span> served;
    std::vector<span> emptied;
};

// The view of the file: ftyp first, a meta box, and items that claim at most about the
// file's size in all (libheif holds the data of all items at once). Empty on success, else
// why not.
[[nodiscard]] std::string map_heif_file(bounded_file &f, heif_view &view);
