// The block cache and byte budget of the container readers.
#include "bounded_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <unistd.h>

// The whole block, read with pread until it is complete or the file ends; false when the
// budget would be exceeded or a read fails.
static bool read_block(bounded_file &f, std::uint64_t index, file_block &block) {
    // The caller passes an index whose block starts before f.size, otherwise the subtraction below
    // would wrap; read_at ensures it with its range check. Only the file's last block may be
    // shorter than block_size.
    const std::uint64_t at = index * block_size;
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(block_size, f.size - at));
    // The inner min keeps the subtraction from wrapping. The whole block is charged, so a read of
    // 2 bytes may need 16 KiB of budget.
    if (n > f.limit - std::min(f.limit, f.read)) {
        f.failure =
            "its metadata takes more than " + std::to_string(f.limit >> 10) + " KiB to read";
        return false;
    }
    block.index = index;
    block.bytes.resize(n);
    std::size_t done = 0;
    while (done < n) {
        const ssize_t got =
            pread(f.fd, block.bytes.data() + done, n - done, static_cast<off_t>(at + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            f.failure = std::string("cannot read the file: ") + std::strerror(errno);
            return false;
        }
        if (got == 0) {
            f.failure = "the file ends before its size";
            return false;
        }
        // pread may give fewer bytes than asked for, so the loop goes on behind them. They count
        // towards the budget even if a later pread fails and the block is dropped.
        done += static_cast<std::size_t>(got);
        f.read += static_cast<std::uint64_t>(got);
    }
    return true;
}

// The pointer is good only until the next call, since push_back may move the blocks. A block that
// failed is not kept.
static const file_block *block_of(bounded_file &f, std::uint64_t index) {
    for (const file_block &b : f.blocks)
        if (b.index == index)
            return &b;
    file_block block;
    if (!read_block(f, index, block))
        return nullptr;
    f.blocks.push_back(std::move(block));
    return &f.blocks.back();
}

bool read_at(bounded_file &f, std::uint64_t at, std::size_t n, unsigned char *out) {
    if (!lies_within(at, n, f.size)) {
        f.failure = "a read at offset " + std::to_string(at) + " runs past the end of the file";
        return false;
    }
    while (n > 0) {
        const file_block *b = block_of(f, at / block_size);
        if (!b)
            return false;
        // A range may cross blocks: 10 bytes at 16380 take 4 from the end of block 0, then 6 from
        // the start of block 1.
        const std::size_t from = static_cast<std::size_t>(at % block_size);
        const std::size_t take = std::min(n, b->bytes.size() - from);
        std::memcpy(out, b->bytes.data() + from, take);
        out += take;
        at += take;
        n -= take;
    }
    return true;
}

bool read_at(bounded_file &f, std::uint64_t at, std::size_t n, std::vector<unsigned char> &out) {
    out.resize(n);
    return read_at(f, at, n, out.data());
}
