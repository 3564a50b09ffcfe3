// A large GPX file read in ranges, several at once.
#pragma once

#include <cstddef>

#include "track_file.h"

// Reads the GPX file of the source in ranges ranges, on up to threads threads (this one
// among them), each range behind the file's head, and merges their points into file in file
// order, as a read of the whole file gives them. piece holds the file's first n bytes.
// False, file as it was, where the file cannot be read so: no head in the first piece, a
// range that ends inside markup or leaves the track segment open at the head, any error
// (then a read of the whole file tells it), or fewer than two ranges.
[[nodiscard]] bool read_xml_ranges(const track_source &source, const char *piece, std::size_t n,
                                   track_file &file, std::size_t ranges, unsigned threads);
