// Fujifilm's RAF files: a header that points at an embedded JPEG, whose Exif segment holds
// the photo's EXIF data, read by the JPEG path's segment walk.
//
//   offset   width   content
//   0        16      "FUJIFILMCCD-RAW "
//   16       68      format version, camera number and name, directory version
//   84       4       the offset of the embedded JPEG, big-endian
//   88       4       its length
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "bmff.h"
#include "container.h"
#include "geotag/jpeg/jpeg.h"

namespace {

constexpr char raf_magic[] = "FUJIFILMCCD-RAW ";
constexpr std::size_t raf_header_size = 92;

// A stream over the bytes [begin, begin + size) of the file, read through its budget.
struct window {
    bounded_file *file;
    std::uint64_t begin, size, pos;
};

ssize_t window_read(void *cookie, char *buf, std::size_t n) {
    window &w = *static_cast<window *>(cookie);
    const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(n, w.size - w.pos));
    if (!read_at(*w.file, w.begin + w.pos, take, reinterpret_cast<unsigned char *>(buf))) {
        errno = EIO;
        return -1;
    }
    w.pos += take;
    return static_cast<ssize_t>(take);
}

int window_seek(void *cookie, off64_t *offset, int whence) {
    window &w = *static_cast<window *>(cookie);
    const std::int64_t from = whence == SEEK_SET   ? 0
                              : whence == SEEK_CUR ? static_cast<std::int64_t>(w.pos)
                                                   : static_cast<std::int64_t>(w.size);
    if (*offset < -from || static_cast<std::uint64_t>(from + *offset) > w.size) {
        errno = EINVAL;
        return -1;
    }
    w.pos = static_cast<std::uint64_t>(from + *offset);
    *offset = static_cast<off64_t>(w.pos);
    return 0;
}

int window_close(void *) { return 0; }

void close_stream(std::FILE *s) {
    if (s)
        std::fclose(s);
}

} // namespace

std::string read_raf(bounded_file &f, std::vector<unsigned char> &exif) {
    unsigned char h[raf_header_size];
    if (f.size < raf_header_size)
        return "the file is shorter than a RAF header";
    if (!read_at(f, 0, raf_header_size, h))
        return f.failure;
    if (std::memcmp(h, raf_magic, 16) != 0)
        return "no FUJIFILMCCD-RAW header";
    const std::uint64_t at = be32(h + 84), length = be32(h + 88);
    if (at < raf_header_size || length < 4 || !lies_within(at, length, f.size))
        return "its embedded JPEG (offset " + std::to_string(at) + ", " + std::to_string(length) +
               " bytes) does not lie within the file";
    window w{&f, at, length, 0};
    const cookie_io_functions_t io = {window_read, nullptr, window_seek, window_close};
    std::unique_ptr<std::FILE, void (*)(std::FILE *)> in(fopencookie(&w, "rb", io), close_stream);
    if (!in)
        return std::string("cannot read the file: ") + std::strerror(errno);
    f.failure.clear();
    const std::string why = read_jpeg_exif(in.get(), length, exif);
    if (!f.failure.empty())
        return f.failure;
    if (!why.empty())
        return "its embedded JPEG: " + why;
    return {};
}
