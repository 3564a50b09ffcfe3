// The boxes of ISO base media files (CR3, HEIF): each box's header read and checked
// against its parent before the box is trusted, and walks with a budget of steps.
//
// A box: a 4-byte big-endian size that counts the whole box, a 4-byte type, then a
// 64-bit size where the size is 1, or nothing where it is 0 (the box runs to the end of
// the file, at the top level only); behind a type "uuid", 16 bytes of the box's UUID.
#pragma once

#include <cstdint>
#include <string>

#include "bounded_file.h"

struct box {
    std::uint64_t at = 0;      // its first byte
    std::uint64_t content = 0; // its first byte behind the header
    std::uint64_t end = 0;     // past its last byte
    std::uint32_t type = 0;
    unsigned char uuid[16] = {};
};

constexpr std::uint32_t fourcc(const char (&s)[5]) {
    return std::uint32_t(static_cast<unsigned char>(s[0])) << 24 |
           std::uint32_t(static_cast<unsigned char>(s[1])) << 16 |
           std::uint32_t(static_cast<unsigned char>(s[2])) << 8 |
           std::uint32_t(static_cast<unsigned char>(s[3]));
}

// The type as its four characters where they are printable, else in hexadecimal.
[[nodiscard]] std::string type_text(std::uint32_t type);

// The most boxes one file's walks read.
constexpr unsigned box_step_limit = 4096;

// The boxes of one file, read one after the other within their parents.
struct box_walk {
    bounded_file &file;
    unsigned steps = 0;
};

// The box at the offset, which must lie within [at, parent_end); top_level allows a size
// of 0. Empty on success, else why not.
[[nodiscard]] std::string read_box(box_walk &walk, std::uint64_t at, std::uint64_t parent_end,
                                   bool top_level, box &out);

// The first box of the type (and, for "uuid", of the UUID) among those of [begin, end),
// reading every box up to it; found says whether there was one. Empty, or why a box in
// front of it does not read.
[[nodiscard]] std::string find_box(box_walk &walk, std::uint64_t begin, std::uint64_t end,
                                   bool top_level, std::uint32_t type, const unsigned char *uuid,
                                   box &out, bool &found);

[[nodiscard]] inline std::uint32_t be32(const unsigned char *p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 |
           std::uint32_t(p[3]);
}
[[nodiscard]] inline std::uint64_t be64(const unsigned char *p) {
    return std::uint64_t(be32(p)) << 32 | be32(p + 4);
}
