// The geotagged image writer: writes the output image with a new Exif segment in the place
// that the segment walk found, streaming everything else of the source unchanged.
//
// Output image (N = size of the EXIF block, K = kept_end, R = resume_at, S = source size):
//
//   offset          width    content
//   0               2        FF D8 (SOI)
//   2               K - 2    source bytes [2, K): the segments in front of the Exif segment
//   K               2        FF E1 (APP1)
//   K + 2           2        N + 2, big-endian: the length counts itself and the block
//   K + 4           N        the EXIF block ("Exif\0\0", TIFF header...; see exif_block.cpp)
//   K + N + 4       S - R    source bytes [R, S): everything behind the Exif segment
//
// With an Exif segment, K and R are its start and end; without one, K = R is 2, or the end
// of the leading run of APP0 segments (JFIF, JFXX, CIFF).
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <linux/fs.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "geotag/files.h"
#include "geotag/jpeg_format.h"
#include "geotag/stages.h"
#include "geotag/tail_copy.h"

static const char source_changed[] = "the source changed while it was copied";

[[nodiscard]] static bool write_all(int fd, const unsigned char *p, std::size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

// Copies left source bytes from in_off on by read and write, or with to_end whatever
// follows up to the end of the source; fewer than left bytes is an error. The buffer is
// 1 MiB, or what the bytes need when fewer. Empty on success, else the reason.
[[nodiscard]] static std::string copy_by_buffer(int in, off_t in_off, std::uint64_t left,
                                                bool to_end, int out) {
    constexpr std::size_t buffer_size = 1 << 20;
    const std::size_t size = to_end ? buffer_size : std::min<std::uint64_t>(left, buffer_size);
    if (size == 0)
        return {};
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[size]);
    for (;;) {
        std::size_t want = to_end ? size : std::min<std::uint64_t>(left, size);
        if (want == 0)
            return {};
        ssize_t n = pread(in, buffer.get(), want, in_off);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return system_error("cannot read the source");
        if (n == 0)
            return left == 0 ? std::string() : source_changed;
        if (!write_all(out, buffer.get(), static_cast<std::size_t>(n)))
            return system_error("cannot write the output");
        in_off += n;
        left -= std::min<std::uint64_t>(left, static_cast<std::uint64_t>(n));
    }
}

// Copies source bytes from offset on to the output, which stands at out_offset: length
// bytes, and with to_end set whatever follows them up to the end of the source; fewer
// than length bytes is an error. Where the two offsets lie alike within a page, the bytes
// up to the next page boundary are copied by read and write, and the rest by the kernel's
// copy_file_range, which shares the extents where the file system can (XFS, btrfs).
// Across pages the kernel's copy is slower than read and write with a large buffer
// (measured on ext4: 0.73 s against 0.42 s for 200 photos of 4 MB); there, and where the
// kernel call is refused, copy_tail splices the bytes. Empty on success, else the reason.
[[nodiscard]] static std::string copy_bytes(int in, std::uint64_t offset, std::uint64_t length,
                                            bool to_end, int out, std::uint64_t out_offset) {
    constexpr std::uint64_t page = 4096;
    off_t in_off = static_cast<off_t>(offset);
    std::uint64_t left = length;
    if (out_offset % page == offset % page && offset % page != 0 && left > 0) {
        const std::uint64_t head = std::min(left, page - offset % page);
        if (std::string error = copy_by_buffer(in, in_off, head, false, out); !error.empty())
            return error;
        in_off += static_cast<off_t>(head);
        left -= head;
    }
    while (left > 0 && out_offset % page == offset % page) {
        std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(left, 1 << 30));
        ssize_t n = copy_file_range(in, &in_off, out, nullptr, chunk, 0);
        if (n > 0)
            left -= static_cast<std::uint64_t>(n);
        else if (n == 0 || errno != EINTR)
            break; // refused, or no bytes where some were expected: read and write instead
    }
    if (left == 0 && !to_end)
        return {};
    return copy_tail(in, in_off, left, to_end, out);
}

// The named temporaries in flight, for the signal handler: one slot for each, a pointer
// that the handler reads. A slot's buffer is not freed while the run goes on (a longer
// path takes a new one), so that the handler, which may run while other threads go on,
// reads no freed memory.
constexpr int temp_slots = 264; // images in flight: at most 4 x 64, and the main thread's
static std::atomic<const char *> temp_paths[temp_slots];
static char *slot_buffers[temp_slots];
static std::size_t slot_sizes[temp_slots];
// Every buffer a slot ever had, freed only when the program ends (by then no temporary is
// registered).
static std::vector<std::unique_ptr<char[]>> all_slot_buffers;
static bool slot_taken[temp_slots];
static std::mutex slots_mutex;
static std::atomic<unsigned> temp_counter{0};
static const int cleanup_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Set by the handler; a thread that is making a named temporary counts itself in
// creating first, so that the handler waits for it and no file is made behind its back.
static std::atomic<bool> dying{false};
static std::atomic<int> creating{0};

static void on_signal(int sig) {
    dying.store(true);
    while (creating.load() != 0) {
        // Another thread is between registering its temporary and opening it: microseconds.
    }
    for (auto &slot : temp_paths)
        if (const char *path = slot.load())
            unlink(path);
    signal(sig, SIG_DFL);
    raise(sig); // delivered once the handler returns: the run ends as the signal would
}

void remove_temp_file_on_signals() {
    // Past a file size limit the write fails with EFBIG and that image is skipped, rather
    // than the signal ending the run with a temporary left behind.
    signal(SIGXFSZ, SIG_IGN);
    for (int sig : cleanup_signals) {
        struct sigaction old;
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
            continue; // as under nohup: stays ignored
        struct sigaction sa = {};
        sa.sa_handler = on_signal;
        sigemptyset(&sa.sa_mask);
        sigaction(sig, &sa, nullptr);
    }
}

// The cleanup signals as a set.
static sigset_t cleanup_set() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : cleanup_signals)
        sigaddset(&set, sig);
    return set;
}

void block_cleanup_signals(bool block) {
    const sigset_t set = cleanup_set();
    pthread_sigmask(block ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
}

// Holds this thread's cleanup signals back while it lives.
struct signals_held {
    sigset_t old;
    signals_held() {
        const sigset_t set = cleanup_set();
        pthread_sigmask(SIG_BLOCK, &set, &old);
    }
    ~signals_held() { pthread_sigmask(SIG_SETMASK, &old, nullptr); }
};

// Takes a free slot and copies the path into its buffer, not yet shown to the handler;
// the slot, or -1 when none is free. It locks and allocates, so it runs before the window
// that the handler waits for.
static int claim_slot(const std::string &path) {
    std::lock_guard<std::mutex> lock(slots_mutex);
    for (int i = 0; i < temp_slots; ++i) {
        if (slot_taken[i])
            continue;
        if (slot_sizes[i] < path.size() + 1) {
            slot_sizes[i] = path.size() + 1;
            all_slot_buffers.emplace_back(new char[slot_sizes[i]]); // the old one stays
            slot_buffers[i] = all_slot_buffers.back().get();
        }
        std::memcpy(slot_buffers[i], path.c_str(), path.size() + 1);
        slot_taken[i] = true;
        return i;
    }
    return -1;
}

// Shows the slot's path to the handler: a store, safe inside the window.
static void publish_slot(int slot) { temp_paths[slot].store(slot_buffers[slot]); }

static void unregister_temp(int &slot) {
    if (slot < 0)
        return;
    {
        signals_held held;
        temp_paths[slot].store(nullptr);
    }
    std::lock_guard<std::mutex> lock(slots_mutex);
    slot_taken[slot] = false;
    slot = -1;
}

output_file::~output_file() {
    if (placed || temp_path.empty() || slot < 0)
        return;
    unlink(temp_path.c_str());
    unregister_temp(slot);
}

output_file::output_file(output_file &&other) noexcept
    : fd(std::move(other.fd)), dir(std::move(other.dir)),
      temp_path(std::exchange(other.temp_path, {})), slot(std::exchange(other.slot, -1)),
      placed(other.placed) {}

// A name beside the output that no image filter takes for a JPEG.
static std::string temp_name(const std::string &dir) {
    return dir + ".pellmoro-" + std::to_string(getpid()) + "-" +
           std::to_string(temp_counter.fetch_add(1)) + ".tmp";
}

// A new named file, shown to the handler before it exists, so that no signal finds it
// unknown; none once a signal is ending the run. Between counting itself in creating and
// leaving, the thread takes no lock and allocates nothing: the handler waits for it, and
// may have interrupted a thread that holds one.
static int create_named(const std::string &dir, unsigned mode, output_file &out) {
    signals_held held; // no handler of this thread in the middle, waiting for itself
    for (int tries = 0; tries < 1000; ++tries) {
        out.temp_path = temp_name(dir);
        out.slot = claim_slot(out.temp_path);
        if (out.slot < 0) {
            errno = EMFILE;
            return -1;
        }
        creating.fetch_add(1);
        int fd = -1;
        int error = EINTR;
        if (!dying.load()) {
            publish_slot(out.slot);
            fd = open(out.temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
            error = errno;
        }
        creating.fetch_sub(1);
        if (fd >= 0)
            return fd;
        unregister_temp(out.slot);
        errno = error;
        if (errno != EEXIST)
            break;
    }
    out.temp_path.clear();
    return -1;
}

// An anonymous file in the output's folder, with the source's read and write bits less
// the umask; a named one where the file system cannot make anonymous files (FAT, exFAT),
// or where /proc, through which an anonymous file is linked, is not mounted.
[[nodiscard]] static bool create_output(const std::string &output_path, unsigned mode, bool named,
                                        output_file &out) {
    static const bool have_proc = access("/proc/self/fd", X_OK) == 0;
    out.dir = output_path.substr(0, output_path.rfind('/') + 1);
    if (have_proc && !named) {
        const char *dir = out.dir.empty() ? "." : out.dir.c_str();
        out.fd = unique_fd(open(dir, O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
        if (out.fd.fd >= 0)
            return true;
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return false;
    }
    out.fd = unique_fd(create_named(out.dir, mode, out));
    return out.fd.fd >= 0;
}

// Gives the complete named file the output's name, which must be free: nothing at the
// output path, a file, a folder or a link, is ever replaced, but the source in place.
[[nodiscard]] static bool rename_in_place(output_file &out, const std::string &output_path,
                                          bool replace) {
    bool placed = renameat2(AT_FDCWD, out.temp_path.c_str(), AT_FDCWD, output_path.c_str(),
                            replace ? 0 : RENAME_NOREPLACE) == 0;
    if (!placed && !replace && (errno == EINVAL || errno == ENOSYS) &&
        link(out.temp_path.c_str(), output_path.c_str()) == 0) {
        placed = true; // no such rename here: a second name, then the first one goes
        unlink(out.temp_path.c_str());
    }
    if (placed) {
        const int error = errno;
        unregister_temp(out.slot);
        errno = error;
    }
    return placed;
}

// Closes the complete file and puts it in place; empty on success, else the reason. A named
// file is closed before it takes the output's name; an anonymous one can only be linked
// while it is open, and is unlinked again if closing reports a late error.
std::string place_output(output_file &out, const std::string &output_path, bool replace) {
    if (!out.temp_path.empty()) {
        if (close(out.fd.release()) != 0)
            return system_error("cannot write the output");
        if (!rename_in_place(out, output_path, replace))
            return system_error("cannot create the output");
        out.placed = true;
        return {};
    }
    const std::string proc = "/proc/self/fd/" + std::to_string(out.fd.fd);
    if (linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, output_path.c_str(), AT_SYMLINK_FOLLOW) != 0)
        return system_error("cannot create the output");
    if (close(out.fd.release()) != 0) {
        std::string error = system_error("cannot write the output");
        unlink(output_path.c_str());
        return error;
    }
    out.placed = true;
    return {};
}

// Writes the output image into the open file; empty on success, else the reason.
// Copies the source bytes [from, to) (with to_end, up to the end of the source) to the
// output, which stands at out_at, with the patch's bytes in place of the source's where it
// lies inside; the patch keeps the length. Empty on success, else the reason.
[[nodiscard]] static std::string copy_patched(int in, std::uint64_t from, std::uint64_t to,
                                              bool to_end, int out, std::uint64_t out_at,
                                              const source_patch &patch) {
    const std::uint64_t patch_end = patch.at + patch.bytes.size();
    if (patch.bytes.empty() || patch.at < from || patch_end > to)
        return copy_bytes(in, from, to - from, to_end, out, out_at);
    if (std::string error = copy_bytes(in, from, patch.at - from, false, out, out_at);
        !error.empty())
        return error;
    if (!write_all(out, patch.bytes.data(), patch.bytes.size()))
        return system_error("cannot write the output");
    return copy_bytes(in, patch_end, to - patch_end, to_end, out, out_at + (patch_end - from));
}

// Writes the output image into the open file; empty on success, else the reason.
[[nodiscard]] static std::string write_image(const std::vector<unsigned char> &block,
                                             const source_image &src, int out,
                                             const source_patch &patch, bool share_extents) {
    const int in = fileno(src.file.get());
    const unsigned char soi[2] = {0xFF, marker_soi};
    // Zeros behind the block, inside the segment, put the rest of the source at the same
    // offset within a page as in the source, so that its extents can be shared.
    constexpr std::uint64_t page = 4096;
    std::size_t pad = 0;
    if (share_extents) {
        const std::uint64_t rest_at = src.kept_end + 4 + block.size();
        pad = static_cast<std::size_t>((src.resume_at % page + page - rest_at % page) % page);
        if (block.size() + pad > max_segment_payload)
            pad = 0; // it would not fit into the segment: no sharing
    }
    std::vector<unsigned char> segment(4 + block.size() + pad, 0);
    segment[0] = 0xFF;
    segment[1] = marker_app1;
    put_be16(&segment[2], static_cast<unsigned>(block.size() + pad + 2));
    std::copy(block.begin(), block.end(), segment.begin() + 4);
    if (!write_all(out, soi, sizeof soi))
        return system_error("cannot write the output");
    if (std::string error = copy_patched(in, 2, src.kept_end, false, out, 2, patch); !error.empty())
        return error;
    if (!write_all(out, segment.data(), segment.size()))
        return system_error("cannot write the output");
    const std::uint64_t written = src.kept_end + segment.size();
    if (std::string error = copy_patched(in, src.resume_at, src.size, true, out, written, patch);
        !error.empty())
        return error;
    // A source written to while it was copied (grown, or changed in place) gives an output
    // that is neither the old image nor the new one.
    struct stat now;
    if (fstat(in, &now) != 0)
        return system_error("cannot read the source");
    if (static_cast<std::uint64_t>(now.st_size) != src.size ||
        now.st_mtim.tv_sec != src.mtime.tv_sec || now.st_mtim.tv_nsec != src.mtime.tv_nsec)
        return source_changed;
    return {};
}

// Copies the source's extended attributes to the file: its access control list
// (system.posix_acl_access) and the user's attributes. Without the list, the group bits
// would grant the owning group what the list's mask allowed others. Security labels
// (security.*), which the system gives a new file itself, may fail to copy. Empty on
// success, else the reason.
[[nodiscard]] static std::string copy_attributes(int from, int to) {
    ssize_t size = flistxattr(from, nullptr, 0);
    if (size < 0)
        return errno == ENOTSUP ? std::string() : system_error("cannot read the source");
    std::vector<char> names(static_cast<std::size_t>(size));
    size = flistxattr(from, names.data(), names.size());
    if (size < 0)
        return system_error("cannot read the source");
    std::vector<char> value;
    for (const char *name = names.data(); name < names.data() + size;
         name += std::strlen(name) + 1) {
        const ssize_t n = fgetxattr(from, name, nullptr, 0);
        if (n >= 0) {
            value.resize(static_cast<std::size_t>(n));
            const ssize_t got = fgetxattr(from, name, value.data(), value.size());
            if (got >= 0 &&
                fsetxattr(to, name, value.data(), static_cast<std::size_t>(got), 0) == 0)
                continue;
        }
        if (std::strncmp(name, "security.", 9) != 0)
            return std::string("cannot keep the source's attribute ") + name + ": " +
                   std::strerror(errno);
    }
    return {};
}

// A file that replaces the source takes its owner and group where the user may give them,
// its extended attributes (its access control list among them), and then all its
// permission bits, as the source has them. Empty on success, else the reason.
[[nodiscard]] static std::string take_owner_and_mode(int fd, const source_image &src) {
    if (fchown(fd, src.uid, src.gid) != 0)
        (void)!fchown(fd, static_cast<uid_t>(-1), src.gid); // the group alone, where that is ours
    if (std::string error = copy_attributes(fileno(src.file.get()), fd); !error.empty())
        return error;
    if (fchmod(fd, src.permissions) != 0)
        return system_error("cannot set the output's mode");
    return {};
}

std::string write_unplaced(const std::vector<unsigned char> &block, source_image source,
                           const std::string &output_path, const write_mode &mode,
                           const source_patch &patch, output_file &out) {
    if (block.size() > max_segment_payload)
        return "the EXIF data (" + std::to_string(block.size()) +
               " bytes) does not fit into one segment";
    if (!create_output(output_path, mode.replace_source ? 0600 : source.mode, mode.replace_source,
                       out))
        return system_error("cannot create the output");
    if (mode.replace_source)
        if (std::string error = take_owner_and_mode(out.fd.fd, source); !error.empty())
            return error;
    if (std::string error = write_image(block, source, out.fd.fd, patch, mode.share_extents);
        !error.empty())
        return error;
    source.file.reset();
    if (mode.preserve_dates) {
        const timespec times[2] = {source.atime, source.mtime};
        if (futimens(out.fd.fd, times) != 0)
            return system_error("cannot set the output's dates");
    }
    // A source is replaced only by a version that is on the disk: else a crash could
    // leave neither.
    if (mode.replace_source && fdatasync(out.fd.fd) != 0)
        return system_error("cannot write the output");
    return {};
}

std::string write_geotagged(const std::vector<unsigned char> &block, source_image source,
                            const std::string &output_path, const write_mode &mode,
                            const source_patch &patch) {
    output_file out;
    if (std::string error = write_unplaced(block, std::move(source), output_path, mode, patch, out);
        !error.empty())
        return error;
    return place_output(out, output_path, mode.replace_source);
}

bool can_share_extents(const std::string &folder) {
    const char *dir = folder.empty() ? "." : folder.c_str();
    unique_fd a(open(dir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    unique_fd b(open(dir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (a.fd < 0 || b.fd < 0)
        return false; // no anonymous files (FAT): no shared extents either
    const std::vector<unsigned char> block(4096, 0x5A);
    if (!write_all(a.fd, block.data(), block.size()))
        return false;
    file_clone_range range{};
    range.src_fd = a.fd;
    range.src_length = block.size();
    return ioctl(b.fd, FICLONERANGE, &range) == 0;
}
