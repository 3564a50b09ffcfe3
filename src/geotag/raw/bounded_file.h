// Reads of a photo's metadata at checked offsets, through a small cache of blocks, with a
// budget of bytes: a container reader never reads more than that of a file, whatever the
// file claims.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The most a container reader reads of one file.
constexpr std::uint64_t container_read_limit = std::uint64_t(1) << 20;

struct file_block {
    std::uint64_t index = 0;
    std::vector<unsigned char> bytes;
};

// An open file read with pread in blocks of block_size bytes, each block read once; read
// counts every byte that pread gave. The descriptor is the caller's.
struct bounded_file {
    int fd = -1;
    std::uint64_t size = 0;
    std::uint64_t limit = container_read_limit;
    std::uint64_t read = 0;
    std::vector<file_block> blocks;
    std::string failure; // why the last read_at failed
};

constexpr std::size_t block_size = 16 * 1024;

// The n bytes at the offset into out. False when they do not lie within the file, the
// budget would be exceeded, or the read fails (failure says which).
[[nodiscard]] bool read_at(bounded_file &f, std::uint64_t at, std::size_t n, unsigned char *out);
[[nodiscard]] bool read_at(bounded_file &f, std::uint64_t at, std::size_t n,
                           std::vector<unsigned char> &out);

// Whether [at, at + n) lies within [0, end), without overflow.
[[nodiscard]] inline bool lies_within(std::uint64_t at, std::uint64_t n, std::uint64_t end) {
    return at <= end && n <= end - at;
}
