// The Exif payload of a JPEG held inside another file (a RAF's preview), read by the
// segment walk of the JPEG path from a stream of its own.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Walks the JPEG at the start of the stream, size bytes long, from SOI to SOS as
// open_source does, and gives the payload of its first Exif segment (empty without one).
// Empty on success, else the reason, as open_source words it.
[[nodiscard]] std::string read_jpeg_exif(std::FILE *in, std::uint64_t size,
                                         std::vector<unsigned char> &exif);
