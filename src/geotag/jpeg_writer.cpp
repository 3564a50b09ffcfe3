// The geotagged image writer: finds the source's Exif segment and writes the output image
// with a new one in its place, streaming everything else unchanged.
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
#include "geotag/geotag.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <csignal>
#include <cstdio>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int marker_soi = 0xD8;
constexpr int marker_sos = 0xDA;
constexpr int marker_app0 = 0xE0;
constexpr int marker_app1 = 0xE1;
const unsigned char exif_id[6] = {'E', 'x', 'i', 'f', 0, 0};

// Markers that stand alone, without a length: TEM, RST0 to RST7, SOI, EOI.
bool stands_alone(int marker) { return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD9); }

std::string with_offset(const char *what, std::uint64_t offset) {
    return std::string(what) + " at offset " + std::to_string(offset);
}

std::string system_error(const char *what) {
    return std::string(what) + ": " + std::strerror(errno);
}

} // namespace

void close_file(std::FILE *f) {
    if (f)
        std::fclose(f);
}

// The reason a read stopped short: a read error, or the end of the file.
static std::string short_read(std::FILE *in) {
    return std::ferror(in) ? system_error("cannot read the source")
                           : "malformed JPEG: the file ends before the image data";
}

// Reads the marker at pos, after any fill bytes, and moves pos to it. The marker, or -1
// with the reason set.
static int read_marker(std::FILE *in, std::uint64_t &pos, std::string &error) {
    int c = std::fgetc(in);
    if (c == 0xFF) {
        while ((c = std::fgetc(in)) == 0xFF) // fill bytes
            ++pos;
        if (c != EOF && c != 0x00)
            return c;
    }
    error = c == EOF ? short_read(in) : with_offset("malformed JPEG: no marker", pos);
    return -1;
}

// Reads the payload of an Exif APP1 segment at the stream's position into src, or
// nothing when the APP1 segment holds something else. False when the read fails.
static bool read_exif(std::FILE *in, unsigned int length, source_image &src) {
    unsigned char id[sizeof exif_id];
    if (length < 2 + sizeof id)
        return true; // too short to hold the identifier
    if (std::fread(id, 1, sizeof id, in) != sizeof id)
        return false;
    if (std::memcmp(id, exif_id, sizeof id) != 0)
        return true;
    src.exif.assign(id, id + sizeof id);
    src.exif.resize(length - 2);
    std::size_t rest = src.exif.size() - sizeof id;
    return std::fread(src.exif.data() + sizeof id, 1, rest, in) == rest;
}

// Reads the density of a JFIF APP0 segment at the stream's position: "JFIF\0", the
// version, the units, then X and Y, big-endian. False when the read fails.
static bool read_jfif(std::FILE *in, unsigned int length, source_image &src) {
    unsigned char p[12];
    if (length < 2 + sizeof p)
        return true;
    if (std::fread(p, 1, sizeof p, in) != sizeof p)
        return false;
    if (std::memcmp(p, "JFIF", 5) == 0 && !src.density.present)
        src.density = {true, p[7], static_cast<std::uint16_t>(p[8] << 8 | p[9]),
                       static_cast<std::uint16_t>(p[10] << 8 | p[11])};
    return true;
}

// Walks the marker segments from SOI to SOS, checking each, and sets where the new segment
// goes: in place of the first Exif APP1 segment, else behind the leading APP0 segments.
// Nothing behind SOS is examined. Empty on success, else the reason.
static std::string find_exif_segment(std::FILE *in, std::uint64_t file_size, source_image &src) {
    if (std::fgetc(in) != 0xFF || std::fgetc(in) != marker_soi)
        return std::ferror(in) ? system_error("cannot read the source") : "not a JPEG file";
    std::string error;
    std::uint64_t pos = 2;
    for (bool leading_app0 = true;;) {
        const int marker = read_marker(in, pos, error);
        if (marker < 0 || marker == marker_sos)
            return error;
        const std::uint64_t marker_at = pos;
        pos += 2;
        if (stands_alone(marker))
            continue;
        int hi = std::fgetc(in), lo = std::fgetc(in);
        if (lo == EOF)
            return short_read(in);
        const unsigned int length = static_cast<unsigned int>(hi << 8 | lo);
        const std::uint64_t end = marker_at + 2 + length;
        if (length < 2)
            return with_offset("malformed JPEG: segment length below 2", marker_at);
        if (end > file_size)
            return with_offset("malformed JPEG: the segment runs past the end of the file",
                               marker_at);
        const bool found = !src.exif.empty();
        if (!found && marker == marker_app1 && !read_exif(in, length, src))
            return short_read(in);
        if (!found && !src.exif.empty()) {
            src.kept_end = marker_at;
            src.resume_at = end;
        }
        leading_app0 = leading_app0 && marker == marker_app0;
        if (leading_app0) {
            if (!read_jfif(in, length, src))
                return short_read(in);
            src.kept_end = src.resume_at = end;
        }
        if (fseeko(in, static_cast<off_t>(end), SEEK_SET) != 0)
            return system_error("cannot read the source");
        pos = end;
    }
}

source_image skip_first_segment(const std::string &source_path) {
    source_image src;
    // Non-blocking, so that a FIFO without a writer is refused rather than waited for.
    int fd = open(source_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        src.error = system_error("cannot open");
        return src;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        src.error = system_error("cannot open");
        close(fd);
        return src;
    }
    if (!S_ISREG(st.st_mode)) {
        src.error = S_ISDIR(st.st_mode) ? "is a folder" : "not a regular file";
        close(fd);
        return src;
    }
    std::FILE *f = fdopen(fd, "rb");
    if (!f) {
        src.error = system_error("cannot open");
        close(fd);
        return src;
    }
    src.file.reset(f);
    src.size = static_cast<std::uint64_t>(st.st_size);
    src.mode = st.st_mode & 0666;
    src.error = find_exif_segment(f, src.size, src);
    return src;
}

static bool write_all(int fd, const unsigned char *p, std::size_t n) {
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
static std::string copy_bytes(int in, std::uint64_t offset, std::uint64_t length, bool to_end,
                              int out, std::uint64_t out_offset) {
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
            return left == 0 ? std::string() : "the source became shorter while it was read";
        if (!write_all(out, buffer.get(), static_cast<std::size_t>(n)))
            return system_error("cannot write the output");
        in_off += n;
        left -= std::min<std::uint64_t>(left, static_cast<std::uint64_t>(n));
    }
}

// The output is written into a file of its own and put in place only when complete, so
// that a failed or killed run leaves no partial output behind.
struct output_file {
    int fd = -1;
    std::string dir;       // the output's folder, with its "/"
    std::string temp_path; // empty while the file is anonymous
};

// The named temporary file in flight, for the signal handler: set and cleared with the
// signals blocked, so that the handler never sees a file that is not ours.
static const char *volatile temp_in_flight = nullptr;
static const int cleanup_signals[] = {SIGINT, SIGTERM, SIGHUP};

static void on_signal(int sig) {
    if (const char *path = temp_in_flight)
        unlink(path);
    signal(sig, SIG_DFL);
    raise(sig); // delivered once the handler returns: the run ends as the signal would
}

void remove_temp_file_on_signals() {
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
static bool create_output(const std::string &output_path, unsigned mode, output_file &out) {
    static const bool have_proc = access("/proc/self/fd", X_OK) == 0;
    out.dir = output_path.substr(0, output_path.rfind('/') + 1);
    if (have_proc) {
        const char *dir = out.dir.empty() ? "." : out.dir.c_str();
        out.fd = open(dir, O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
        if (out.fd >= 0)
            return true;
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return false;
    }
    out.fd = create_named(out.dir, mode, out.temp_path);
    return out.fd >= 0;
}

// Gives the complete file its name, which must be free: nothing at the output path, a
// file, a folder or a link, is ever replaced.
static bool put_in_place(output_file &out, const std::string &output_path) {
    if (out.temp_path.empty()) {
        const std::string proc = "/proc/self/fd/" + std::to_string(out.fd);
        return linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, output_path.c_str(), AT_SYMLINK_FOLLOW) ==
               0;
    }
    signals_held held;
    bool placed = renameat2(AT_FDCWD, out.temp_path.c_str(), AT_FDCWD, output_path.c_str(),
                            RENAME_NOREPLACE) == 0;
    if (!placed && (errno == EINVAL || errno == ENOSYS) &&
        link(out.temp_path.c_str(), output_path.c_str()) == 0) {
        placed = true; // no such rename here: a second name, then the first one goes
        unlink(out.temp_path.c_str());
    }
    if (placed)
        temp_in_flight = nullptr;
    return placed;
}

// Removes a named temporary file that did not become the output.
static void remove_temp(output_file &out) {
    if (out.temp_path.empty() || temp_in_flight == nullptr)
        return;
    signals_held held;
    unlink(out.temp_path.c_str());
    temp_in_flight = nullptr;
}

// Writes the output image into the open file; empty on success, else the reason.
static std::string write_image(const std::vector<unsigned char> &block, const source_image &src,
                               int out) {
    const int in = fileno(src.file.get());
    const unsigned char soi[2] = {0xFF, marker_soi};
    const std::size_t size = block.size();
    std::vector<unsigned char> segment(4 + size);
    segment[0] = 0xFF;
    segment[1] = marker_app1;
    segment[2] = static_cast<unsigned char>((size + 2) >> 8);
    segment[3] = static_cast<unsigned char>((size + 2) & 0xFF);
    std::copy(block.begin(), block.end(), segment.begin() + 4);
    if (!write_all(out, soi, sizeof soi))
        return system_error("cannot write the output");
    if (std::string error = copy_bytes(in, 2, src.kept_end - 2, false, out, 2); !error.empty())
        return error;
    if (!write_all(out, segment.data(), segment.size()))
        return system_error("cannot write the output");
    const std::uint64_t written = src.kept_end + segment.size();
    return copy_bytes(in, src.resume_at, src.size - src.resume_at, true, out, written);
}

std::string write_geotagged(exif_data_ptr doc, source_image source,
                            const std::string &output_path) {
    const exif_block block = make_exif_block(doc.get(), source.exif, source.density);
    doc.reset();
    if (!block.error.empty())
        return block.error;

    output_file out;
    if (!create_output(output_path, source.mode, out))
        return system_error("cannot create the output");
    std::string error = write_image(block.payload, source, out.fd);
    source.file.reset();
    // A named file is closed before it takes the output's name; an anonymous one can only
    // be linked while it is open, and is unlinked again if closing reports a late error.
    const bool anonymous = out.temp_path.empty();
    if (!anonymous && close(out.fd) != 0 && error.empty())
        error = system_error("cannot write the output");
    if (error.empty() && !put_in_place(out, output_path))
        error = system_error("cannot create the output");
    if (anonymous && close(out.fd) != 0 && error.empty()) {
        error = system_error("cannot write the output");
        unlink(output_path.c_str());
    }
    if (!error.empty())
        remove_temp(out);
    return error;
}
