// TIFF-based RAW files (CR2, NEF, ARW, DNG, ORF, RW2, PEF and the like): IFD0, the Exif and
// GPS IFDs it points at, and IFD1's JPEG thumbnail, read where they lie in the file.
//
//   offset   width   content
//   0        2       "II" or "MM"
//   2        2       42; ORF: "RO" or "RS" ("OR" big-endian), RW2: 0x0055
//   4        4       the offset of IFD0; offsets count from the start of the file
#include "container.h"
#include "exif_parts.h"

namespace {

constexpr std::uint16_t tag_jpeg_offset = 0x0201;
constexpr std::uint16_t tag_jpeg_length = 0x0202;

// IFD1's JPEG thumbnail, where IFD1 reads and holds one. Its damage is not the photo's: it
// only goes without a thumbnail.
void read_ifd1(bounded_file &f, const tiff_region &region, std::uint32_t at, exif_parts &parts) {
    ifd ifd1;
    if (!read_region_ifd(f, region, at, "IFD1", ifd1).empty())
        return;
    const std::uint32_t offset = pointer_of(find(ifd1, tag_jpeg_offset));
    const std::uint32_t length = pointer_of(find(ifd1, tag_jpeg_length));
    if (offset != 0 &&
        !read_thumbnail(f, region, offset, length, container_thumbnail_limit, parts.thumbnail)
             .empty())
        parts.thumbnail.clear();
}

// The Exif IFD, and the GPS IFD unless GPSInfo points at an IFD read already (then, as for
// JPEGs, the photo holds no GPS entries).
std::string read_sub_ifds(bounded_file &f, const tiff_region &region, const ifd &ifd0,
                          exif_parts &parts) {
    const std::uint32_t exif_at = pointer_of(find(ifd0, tag_exif_ifd));
    if (exif_at == ifd0.at)
        return "the Exif IFD pointer leads back to IFD0";
    if (exif_at != 0) {
        ifd exif;
        if (std::string why = read_region_ifd(f, region, exif_at, "the Exif IFD", exif);
            !why.empty())
            return why;
        if (std::string why = copy_values(f, region, exif, parts.order, parts.exif); !why.empty())
            return why;
    }
    const std::uint32_t gps_at = pointer_of(find(ifd0, tag_gps_ifd));
    if (gps_at != 0 && gps_at != ifd0.at && gps_at != exif_at) {
        ifd gps;
        if (std::string why = read_region_ifd(f, region, gps_at, "the GPS IFD", gps); !why.empty())
            return why;
        return copy_values(f, region, gps, parts.order, parts.gps);
    }
    return {};
}

} // namespace

std::string read_tiff_raw(bounded_file &f, bool want_thumbnail, std::vector<unsigned char> &exif) {
    tiff_region region{0, f.size, "the file"};
    std::uint32_t ifd0_at = 0;
    if (std::string why = read_tiff_header(f, region, ifd0_at, true); !why.empty())
        return why;
    ifd ifd0;
    if (std::string why = read_region_ifd(f, region, ifd0_at, "IFD0", ifd0); !why.empty())
        return why;
    exif_parts parts;
    parts.order = region.order;
    if (std::string why = copy_values(f, region, ifd0, parts.order, parts.ifd0); !why.empty())
        return why;
    if (std::string why = read_sub_ifds(f, region, ifd0, parts); !why.empty())
        return why;
    if (ifd0.next == ifd0.at ||
        (ifd0.next != 0 && ifd0.next == pointer_of(find(ifd0, tag_exif_ifd))))
        return "IFD1 leads back to an IFD read before";
    if (want_thumbnail && ifd0.next != 0)
        read_ifd1(f, region, ifd0.next, parts);
    exif = compose_payload(parts);
    return {};
}
