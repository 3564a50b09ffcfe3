// The source's GPS IFD as bytes: its entry table and the values it points at, whether they
// lie clear of every other structure of the payload, and whether they end it.
#pragma once

#include <cstdint>
#include <vector>

#include "tiff.h"

struct byte_range {
    std::uint64_t begin, end; // from the TIFF header; end is past the last byte
};

struct old_gps {
    // The whole range lies outside the other IFDs and their values (the maker note among
    // them) and the thumbnail, and within the data: its bytes may be overwritten.
    bool clear = false;
    // Where the range, and zeros between its parts, run to the end of the data (as after an
    // earlier run): the new GPS IFD may start there. 0 when they do not.
    std::uint64_t tail_from = 0;
    std::vector<byte_range> ranges; // the entry table and each value longer than 4 bytes
};

// The source's GPS IFD; not clear where there is none, or any of it is shared or unreadable.
[[nodiscard]] old_gps find_old_gps(const tiff_layout &layout);
