// Copies a stretch of the source into the output by splice: page cache to a pipe and pipe
// to page cache, one copy of each byte instead of two through a buffer.
//
// Each thread keeps a pipe enlarged to 1 MiB (a pipe of the default 64 KiB is slower than
// read and write) and, only where splice or the enlarging is refused, a 1 MiB buffer; both
// go when the thread ends, so that a run holds one of each per worker, not per image.
#include "tail_copy.h"

#include <algorithm>
#include <cerrno>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

#include "files/files.h"
#include "jpeg.h"
#include "jpeg_format.h"

namespace {

constexpr std::size_t chunk_size = 1 << 20;

// The thread's pipe; none (both -1) where it cannot be made or enlarged. Made at the
// first copy, and again after a copy that failed with bytes left in it.
struct thread_pipe {
    unique_fd read_end, write_end;
    bool tried = false;
};
thread_local thread_pipe pipe_of_thread;
thread_local std::unique_ptr<unsigned char[]> buffer_of_thread;

// The thread's pipe, made now where it is not yet; false where it cannot be had.
bool have_pipe() {
    thread_pipe &p = pipe_of_thread;
    if (!p.tried) {
        p.tried = true;
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return false;
        p.read_end = unique_fd(fds[0]);
        p.write_end = unique_fd(fds[1]);
        const int size = fcntl(p.write_end.fd, F_SETPIPE_SZ, static_cast<int>(chunk_size));
        if (size < static_cast<int>(chunk_size)) { // refused (over the user's pipe quota)
            p.read_end = unique_fd();
            p.write_end = unique_fd();
        }
    }
    return p.read_end.fd >= 0;
}

// Drops the thread's pipe, whose contents are unknown after a failure; the next copy
// makes a new one.
void drop_pipe() { pipe_of_thread = thread_pipe{}; }

unsigned char *thread_buffer() {
    if (!buffer_of_thread)
        buffer_of_thread.reset(new unsigned char[chunk_size]);
    return buffer_of_thread.get();
}

// Moves n bytes that are in the pipe to the output: by splice, or where the output takes
// none that way, by read and write. False on a failure, errno telling why.
[[nodiscard]] bool drain_pipe(int pipe_in, std::size_t n, int out) {
    while (n > 0) {
        ssize_t w = splice(pipe_in, nullptr, out, nullptr, n, SPLICE_F_MOVE);
        if (w < 0 && (errno == EINTR || errno == EAGAIN))
            continue; // both ends block: EAGAIN only as a spurious wake-up
        if (w < 0 && errno == EINVAL)
            break; // the output's file system takes no splice: read the pipe instead
        if (w == 0)
            errno = EIO; // no progress where bytes are waiting
        if (w <= 0)
            return false;
        n -= static_cast<std::size_t>(w);
    }
    while (n > 0) {
        ssize_t r = read(pipe_in, thread_buffer(), std::min(n, chunk_size));
        if (r < 0 && errno == EINTR)
            continue;
        if (r == 0)
            errno = EIO; // the pipe holds fewer bytes than it took
        if (r <= 0 || !write_all(out, thread_buffer(), static_cast<std::size_t>(r)))
            return false;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

// Copies by splice from in_off on, advancing in_off and left; sets refused, with nothing
// copied of the current chunk, where the source takes no splice. Empty on success (or
// refusal), else the reason.
[[nodiscard]] std::string copy_by_splice(int in, off_t &in_off, std::uint64_t &left, bool to_end,
                                         int out, const char *write_words, bool &refused) {
    const int pipe_in = pipe_of_thread.read_end.fd, pipe_out = pipe_of_thread.write_end.fd;
    for (;;) {
        const std::size_t want = to_end ? chunk_size : std::min<std::uint64_t>(left, chunk_size);
        if (want == 0)
            return {};
        ssize_t n = splice(in, &in_off, pipe_out, nullptr, want, SPLICE_F_MOVE);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n < 0 && (errno == EINVAL || errno == ENOSYS)) {
            refused = true;
            return {};
        }
        if (n < 0)
            return system_error("cannot read the source");
        if (n == 0)
            return left == 0 ? std::string() : source_changed_text;
        if (!drain_pipe(pipe_in, static_cast<std::size_t>(n), out)) {
            std::string error = system_error(write_words);
            drop_pipe();
            return error;
        }
        left -= std::min<std::uint64_t>(left, static_cast<std::uint64_t>(n));
    }
}

// The same copy by pread and write, through the thread's buffer.
[[nodiscard]] std::string copy_by_buffer(int in, off_t in_off, std::uint64_t left, bool to_end,
                                         int out, const char *write_words) {
    for (;;) {
        const std::size_t want = to_end ? chunk_size : std::min<std::uint64_t>(left, chunk_size);
        if (want == 0)
            return {};
        ssize_t n = pread(in, thread_buffer(), want, in_off);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return system_error("cannot read the source");
        if (n == 0)
            return left == 0 ? std::string() : source_changed_text;
        if (!write_all(out, thread_buffer(), static_cast<std::size_t>(n)))
            return system_error(write_words);
        in_off += n;
        left -= std::min<std::uint64_t>(left, static_cast<std::uint64_t>(n));
    }
}

} // namespace

std::string copy_tail(int in, off_t offset, std::uint64_t length, bool to_end, int out,
                      const char *write_words) {
    if (length == 0 && !to_end)
        return {};
    bool refused = false;
    if (have_pipe()) {
        std::string error = copy_by_splice(in, offset, length, to_end, out, write_words, refused);
        if (!refused)
            return error;
    }
    return copy_by_buffer(in, offset, length, to_end, out, write_words);
}
