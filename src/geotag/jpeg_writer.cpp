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
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "geotag/files.h"
#include "geotag/jpeg_format.h"
#include "geotag/stages.h"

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

// Copies source bytes from offset on to the output, which stands at out_offset: length
// bytes, and with to_end set whatever follows them up to the end of the source; fewer
// than length bytes is an error. The kernel copies when the two offsets lie alike within
// a page; across pages its copy is slower than read and write with a large buffer
// (measured on ext4: 0.73 s against 0.42 s for 200 photos of 4 MB), and read and write
// also take over where the kernel call is refused. Empty on success, else the reason.
[[nodiscard]] static std::string copy_bytes(int in, std::uint64_t offset, std::uint64_t length,
                                            bool to_end, int out, std::uint64_t out_offset) {
    constexpr std::uint64_t page = 4096;
    off_t in_off = static_cast<off_t>(offset);
    std::uint64_t left = length;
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
    constexpr std::size_t buffer_size = 1 << 20;
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[buffer_size]);
    for (;;) {
        std::size_t want = to_end ? buffer_size : std::min<std::uint64_t>(left, buffer_size);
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

// The named temporary file in flight, for the signal handler: set and cleared with the
// signals blocked, so that the handler never sees a file that is not ours.
static const char *volatile temp_in_flight = nullptr;
static const int cleanup_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

static void on_signal(int sig) {
    if (const char *path = temp_in_flight)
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

// Holds the cleanup signals back while it lives.
struct signals_held {
    sigset_t old;
    signals_held() {
        sigset_t set;
        sigemptyset(&set);
        for (int sig : cleanup_signals)
            sigaddset(&set, sig);
        sigprocmask(SIG_BLOCK, &set, &old);
    }
    ~signals_held() { sigprocmask(SIG_SETMASK, &old, nullptr); }
};

// The output is written into a file of its own and put in place only when complete, so
// that a failed or killed run leaves no partial output behind. The file closes when the
// handle goes, and a named one that was not put in place is removed.
struct output_file {
    unique_fd fd;
    std::string dir;       // the output's folder, with its "/"
    std::string temp_path; // empty while the file is anonymous
    bool placed = false;
    output_file() = default;
    output_file(const output_file &) = delete;
    output_file &operator=(const output_file &) = delete;
    ~output_file() {
        if (placed || temp_path.empty() || temp_in_flight == nullptr)
            return;
        signals_held held;
        unlink(temp_path.c_str());
        temp_in_flight = nullptr;
    }
};

// A name beside the output that no image filter takes for a JPEG.
static std::string temp_name(const std::string &dir, int n) {
    return dir + ".pellmoro-" + std::to_string(getpid()) + "-" + std::to_string(n) + ".tmp";
}

static int create_named(const std::string &dir, unsigned mode, std::string &temp_path) {
    for (int n = 0; n < 1000; ++n) {
        temp_path = temp_name(dir, n);
        signals_held held;
        int fd = open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0)
            temp_in_flight = temp_path.c_str();
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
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
    out.fd = unique_fd(create_named(out.dir, mode, out.temp_path));
    return out.fd.fd >= 0;
}

// Gives the complete named file the output's name, which must be free: nothing at the
// output path, a file, a folder or a link, is ever replaced, but the source in place.
[[nodiscard]] static bool rename_in_place(output_file &out, const std::string &output_path,
                                          bool replace) {
    signals_held held;
    bool placed = renameat2(AT_FDCWD, out.temp_path.c_str(), AT_FDCWD, output_path.c_str(),
                            replace ? 0 : RENAME_NOREPLACE) == 0;
    if (!placed && !replace && (errno == EINVAL || errno == ENOSYS) &&
        link(out.temp_path.c_str(), output_path.c_str()) == 0) {
        placed = true; // no such rename here: a second name, then the first one goes
        unlink(out.temp_path.c_str());
    }
    if (placed)
        temp_in_flight = nullptr;
    return placed;
}

// Closes the complete file and puts it in place; empty on success, else the reason. A named
// file is closed before it takes the output's name; an anonymous one can only be linked
// while it is open, and is unlinked again if closing reports a late error.
[[nodiscard]] static std::string put_in_place(output_file &out, const std::string &output_path,
                                              bool replace) {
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
                                             const source_patch &patch) {
    const int in = fileno(src.file.get());
    const unsigned char soi[2] = {0xFF, marker_soi};
    std::vector<unsigned char> segment(4 + block.size());
    segment[0] = 0xFF;
    segment[1] = marker_app1;
    put_be16(&segment[2], static_cast<unsigned>(block.size() + 2));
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

// A file that replaces the source takes its owner and group where the user may give them,
// and then all its permission bits, as the source has them.
static void take_owner_and_mode(int fd, const source_image &src) {
    if (fchown(fd, src.uid, src.gid) != 0)
        (void)!fchown(fd, static_cast<uid_t>(-1), src.gid); // the group alone, where that is ours
    fchmod(fd, src.permissions);
}

std::string write_geotagged(const std::vector<unsigned char> &block, source_image source,
                            const std::string &output_path, const write_mode &mode,
                            const source_patch &patch) {
    if (block.size() > max_segment_payload)
        return "the EXIF data (" + std::to_string(block.size()) +
               " bytes) does not fit into one segment";
    output_file out;
    if (!create_output(output_path, mode.replace_source ? 0600 : source.mode, mode.replace_source,
                       out))
        return system_error("cannot create the output");
    if (mode.replace_source)
        take_owner_and_mode(out.fd.fd, source);
    if (std::string error = write_image(block, source, out.fd.fd, patch); !error.empty())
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
    return put_in_place(out, output_path, mode.replace_source);
}
