#include "exif_memory.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include <malloc.h>

namespace {

// The state of this thread's budget: libexif's allocator functions take no context.
struct budget_state {
    std::size_t limit = SIZE_MAX;
    std::size_t used = 0;
    bool exceeded = false;
};
thread_local budget_state budget;

// The blocks are plain malloc blocks, counted by their usable size, so that whatever frees
// them (libexif, or the caller with free) gives back what they took.
bool fits(std::size_t n) {
    if (n <= budget.limit && budget.used <= budget.limit - n)
        return true;
    budget.exceeded = true;
    return false;
}

void taken(void *p) { budget.used += malloc_usable_size(p); }

void given_back(void *p) { budget.used -= std::min(budget.used, malloc_usable_size(p)); }

void *budget_alloc(ExifLong size) {
    if (!fits(size))
        return nullptr;
    void *p = std::calloc(1, size); // libexif expects zeroed blocks
    if (p)
        taken(p);
    return p;
}

void *budget_realloc(void *p, ExifLong size) {
    if (!p)
        return budget_alloc(size);
    if (size == 0) {
        budget_free(p);
        return nullptr;
    }
    const std::size_t old = malloc_usable_size(p);
    if (size > old && !fits(size - old))
        return nullptr; // the old block stays, as with realloc
    given_back(p);
    void *q = std::realloc(p, size);
    taken(q ? q : p);
    return q;
}

} // namespace

void budget_free(void *p) {
    if (!p)
        return;
    given_back(p);
    std::free(p);
}

exif_budget::exif_budget(std::size_t limit)
    : old_limit(budget.limit), old_used(budget.used), old_exceeded(budget.exceeded) {
    budget = {limit, 0, false};
}

exif_budget::~exif_budget() { budget = {old_limit, old_used, old_exceeded}; }

bool exif_budget::exceeded() const { return budget.exceeded; }

ExifMem *new_budget_mem() { return exif_mem_new(budget_alloc, budget_realloc, budget_free); }
