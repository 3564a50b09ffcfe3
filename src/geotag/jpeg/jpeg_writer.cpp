// The geotagged image writer: writes the output image into an open file, with a new Exif
// segment in the place that the segment walk found, streaming the rest of the source.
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
#include <cstdio>
#include <memory>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "files/files.h"
#include "jpeg.h"
#include "jpeg_format.h"
#include "tail_copy.h"

// The page size within which extents are shared.
constexpr std::uint64_t page = 4096;

// Copies source bytes from offset on to the output, which stands at out_offset: length
// bytes, and with to_end set whatever follows them up to the end of the source; fewer
// than length bytes is an error. Where the two offsets lie alike within a page, the bytes
// up to the next page boundary are copied by copy_tail, and the rest by the kernel's
// copy_file_range, which shares the extents where the file system can (XFS, btrfs).
// Across pages the kernel's copy is slower than read and write with a large buffer
// (measured on ext4: 0.73 s against 0.42 s for 200 photos of 4 MB); there, and where the
// kernel call is refused, copy_tail splices the bytes. Empty on success, else the reason.
[[nodiscard]] static std::string copy_bytes(int in, std::uint64_t offset, std::uint64_t length,
                                            bool to_end, int out, std::uint64_t out_offset,
                                            const char *write_words) {
    off_t in_off = static_cast<off_t>(offset);
    std::uint64_t left = length;
    if (out_offset % page == offset % page && offset % page != 0 && left > 0) {
        const std::uint64_t head = std::min(left, page - offset % page);
        if (std::string error = copy_tail(in, in_off, head, false, out, write_words);
            !error.empty())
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
    return copy_tail(in, in_off, left, to_end, out, write_words);
}

// Copies the source bytes [from, to) (with to_end, up to the end of the source) to the
// output, which stands at out_at, with the patch's bytes in place of the source's where it
// lies inside; the patch keeps the length. Empty on success, else the reason.
[[nodiscard]] static std::string copy_patched(int in, std::uint64_t from, std::uint64_t to,
                                              bool to_end, int out, std::uint64_t out_at,
                                              const source_patch &patch, const char *write_words) {
    const std::uint64_t patch_end = patch.at + patch.bytes.size();
    if (patch.bytes.empty() || patch.at < from || patch_end > to)
        return copy_bytes(in, from, to - from, to_end, out, out_at, write_words);
    if (std::string error = copy_bytes(in, from, patch.at - from, false, out, out_at, write_words);
        !error.empty())
        return error;
    if (!write_all(out, patch.bytes.data(), patch.bytes.size()))
        return system_error(write_words);
    return copy_bytes(in, patch_end, to - patch_end, to_end, out, out_at + (patch_end - from),
                      write_words);
}

std::string write_image(const std::vector<unsigned char> &block, const source_image &src, int out,
                        const source_patch &patch, bool share_extents, const char *write_words) {
    const int in = fileno(src.file.get());
    const unsigned char soi[2] = {0xFF, marker_soi};
    // Zeros behind the block, inside the segment, put the rest of the source at the same
    // offset within a page as in the source, so that its extents can be shared.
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
        return system_error(write_words);
    if (std::string error = copy_patched(in, 2, src.kept_end, false, out, 2, patch, write_words);
        !error.empty())
        return error;
    if (!write_all(out, segment.data(), segment.size()))
        return system_error(write_words);
    const std::uint64_t written = src.kept_end + segment.size();
    if (std::string error =
            copy_patched(in, src.resume_at, src.size, true, out, written, patch, write_words);
        !error.empty())
        return error;
    // A source written to while it was copied (grown, or changed in place) gives an output
    // that is neither the old image nor the new one.
    struct stat now;
    if (fstat(in, &now) != 0)
        return system_error("cannot read the source");
    return has_changed(src.status, now) ? source_changed_text : std::string();
}
