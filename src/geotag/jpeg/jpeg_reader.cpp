// The segment walk: opens the source image, checks its segments from SOI to SOS and finds
// the Exif APP1 segment that the new one replaces, or the place for a new one.
//
// Source image, as far as it is read (nothing behind SOS is examined):
//
//   offset   width   content
//   0        2       FF D8 (SOI)
//   2        ...     segments: FF, any fill bytes FF, the marker, then, unless the marker
//                    stands alone (TEM, RST0-7), a big-endian length that counts itself
//                    and the payload behind it
//   ...      2       FF DA (SOS)
//
// The first APP1 segment whose payload starts with "Exif\0\0" is the Exif segment; a
// leading JFIF APP0 segment gives the density that an image without EXIF data takes.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/files.h"
#include "jpeg.h"
#include "jpeg_format.h"

namespace {

// Markers that stand alone, without a length: TEM, RST0 to RST7, SOI, EOI.
bool stands_alone(int marker) { return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD9); }

std::string with_offset(const char *what, std::uint64_t offset) {
    return std::string(what) + " at offset " + std::to_string(offset);
}

} // namespace

// The reason a read stopped short: a read error, or the end of the file.
[[nodiscard]] static std::string short_read(std::FILE *in) {
    return std::ferror(in) ? system_error("cannot read the source")
                           : "malformed JPEG: the file ends before the image data";
}

// Reads the marker at pos, after any fill bytes, and moves pos to it. The marker, or -1
// with the reason set.
[[nodiscard]] static int read_marker(std::FILE *in, std::uint64_t &pos, std::string &error) {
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

// True when the bytes name an XMP position property ("GPSLatitude", "GPSLongitude").
[[nodiscard]] static bool mentions_position(const std::vector<unsigned char> &text) {
    for (const char *name : {"GPSLatitude", "GPSLongitude"}) {
        const std::size_t n = std::strlen(name);
        if (std::search(text.begin(), text.end(), name, name + n) != text.end())
            return true;
    }
    return false;
}

// Reads an APP1 segment at the stream's position, at offset payload_at of the file: the
// payload of the first Exif segment; the text of the first main XMP packet, and of later
// and extended XMP packets only whether they hold a position. False when a read fails.
[[nodiscard]] static bool read_app1(std::FILE *in, std::uint64_t payload_at, unsigned int length,
                                    source_image &src) {
    const std::size_t size = length - 2;
    unsigned char id[sizeof xmp_extension_id] = {};
    const std::size_t head = std::min(size, sizeof id);
    if (std::fread(id, 1, head, in) != head)
        return false;
    auto named = [&](const unsigned char *name, std::size_t n) {
        return head >= n && std::memcmp(id, name, n) == 0;
    };
    std::vector<unsigned char> *into = nullptr;
    std::vector<unsigned char> scratch;
    std::size_t skip = 0; // bytes of the identifier, which are not kept
    if (src.exif.empty() && named(exif_id, exif_id_size)) {
        into = &src.exif; // the identifier is part of the Exif payload
    } else if (named(xmp_id, sizeof xmp_id)) {
        skip = sizeof xmp_id;
        if (!src.xmp.present) {
            src.xmp.present = true;
            src.xmp.at = payload_at + skip;
            into = &src.xmp.text;
        } else {
            into = &scratch;
        }
    } else if (named(xmp_extension_id, sizeof xmp_extension_id)) {
        skip = sizeof xmp_extension_id;
        into = &scratch;
    } else {
        return true;
    }
    into->assign(id + skip, id + head);
    into->resize(size - skip);
    const std::size_t rest = size - head;
    if (std::fread(into->data() + (head - skip), 1, rest, in) != rest)
        return false;
    if (into == &scratch && mentions_position(scratch)) {
        if (named(xmp_id, sizeof xmp_id))
            src.xmp.position_in_later_packet = true;
        else
            src.xmp.position_in_extension = true;
    }
    return true;
}

// Reads the density of a JFIF APP0 segment at the stream's position: "JFIF\0", the
// version, the units, then X and Y, big-endian. False when the read fails.
[[nodiscard]] static bool read_jfif(std::FILE *in, unsigned int length, source_image &src) {
    unsigned char p[12];
    if (length < 2 + sizeof p)
        return true;
    if (std::fread(p, 1, sizeof p, in) != sizeof p)
        return false;
    if (std::memcmp(p, "JFIF", 5) == 0 && !src.density.present)
        src.density = {true, p[7], static_cast<std::uint16_t>(be16(p + 8)),
                       static_cast<std::uint16_t>(be16(p + 10))};
    return true;
}

// Walks the marker segments from SOI to SOS, checking each, and sets where the new segment
// goes: in place of the first Exif APP1 segment, else behind the leading APP0 segments.
// Nothing behind SOS is examined. Empty on success, else the reason.
[[nodiscard]] static std::string walk_segments(std::FILE *in, std::uint64_t file_size,
                                               source_image &src) {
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
        if (marker == marker_app1 && !read_app1(in, marker_at + 4, length, src))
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

const char source_changed_text[] = "the source changed while it was copied";

source_image open_source(const std::string &source_path) {
    source_image src;
    // Non-blocking, so that a FIFO without a writer is refused rather than waited for.
    unique_fd fd(open(source_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    if (fd.fd < 0 || fstat(fd.fd, &st) != 0) {
        src.error = system_error("cannot open");
        return src;
    }
    if (!S_ISREG(st.st_mode)) {
        src.error = S_ISDIR(st.st_mode) ? "is a folder" : "not a regular file";
        return src;
    }
    src.file.reset(fdopen(fd.fd, "rb"));
    if (!src.file) {
        src.error = system_error("cannot open");
        return src;
    }
    (void)fd.release(); // the stream owns it now
    src.size = static_cast<std::uint64_t>(st.st_size);
    src.atime = st.st_atim;
    src.mtime = st.st_mtim;
    src.mode = st.st_mode & 0666;
    src.permissions = st.st_mode & 07777;
    src.uid = st.st_uid;
    src.gid = st.st_gid;
    src.status = st;
    src.error = walk_segments(src.file.get(), src.size, src);
    return src;
}

std::string read_jpeg_exif(std::FILE *in, std::uint64_t size, std::vector<unsigned char> &exif) {
    source_image src;
    std::string error = walk_segments(in, size, src);
    exif = std::move(src.exif);
    return error;
}
