// libexif's allocations, counted against a budget per image. libexif copies every entry's
// data, and the entries of a hostile file can all point at the same large bytes: without a
// bound, a 63 kB file could take a gigabyte.
#pragma once

#include <cstddef>

#include <libexif/exif-mem.h>

// While it lives, the allocations of this thread through budget_mem allocators may hold
// at most limit bytes at once; one past it fails, as when memory
// runs out, and exceeded() tells. Without one, allocations are unbounded.
struct exif_budget {
    explicit exif_budget(std::size_t limit);
    ~exif_budget();
    exif_budget(const exif_budget &) = delete;
    exif_budget &operator=(const exif_budget &) = delete;
    [[nodiscard]] bool exceeded() const;

  private:
    std::size_t old_limit, old_used;
    bool old_exceeded;
};

// A new allocator that counts against this thread's budget; the caller holds its one
// reference. Null when out of memory.
[[nodiscard]] ExifMem *new_budget_mem();

// Frees a block of such an allocator; blocks are plain malloc blocks, so free serves too.
void budget_free(void *p);
