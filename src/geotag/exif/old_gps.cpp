// The source's GPS IFD as bytes, and every other structure the payload shows, so that the
// old position is erased only where nothing else reads those bytes.
#include "old_gps.h"

#include <algorithm>

namespace {

constexpr std::uint16_t tag_strip_offsets = 0x0111;
constexpr std::uint16_t tag_strip_byte_counts = 0x0117;
constexpr std::uint16_t tag_jpeg_offset = 0x0201;
constexpr std::uint16_t tag_jpeg_length = 0x0202;

// The bytes of one component of a TIFF type; 8, the widest, for a type not known.
std::uint64_t type_size(std::uint16_t type) {
    static const unsigned char sizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
    return type < sizeof sizes && sizes[type] ? sizes[type] : 8;
}

// The entry table and the values an IFD points at.
void add_ifd(std::vector<byte_range> &out, const ifd &d) {
    out.push_back({d.at, d.next_at + 4});
    for (const ifd_entry &e : d.entries)
        if (std::uint64_t size = type_size(e.type) * e.count; size > 4)
            out.push_back({e.value, e.value + size});
}

// Component i of an entry of SHORT or LONG values: inline or at its offset; 0 past the data.
std::uint64_t component(const tiff &t, const ifd_entry &e, std::uint64_t i) {
    const std::uint64_t size = type_size(e.type);
    const std::uint64_t at = size * e.count <= 4 ? e.at + 8 : e.value;
    if (at + size * (i + 1) > t.size)
        return 0;
    return e.type == 3 ? t.u16(at + 2 * i) : e.type == 4 ? t.u32(at + 4 * i) : 0;
}

// The thumbnail of an IFD: a JPEG stream, or uncompressed strips.
void add_thumbnail(std::vector<byte_range> &out, const tiff &t, const ifd &d) {
    const ifd_entry *offset = find(d, tag_jpeg_offset), *length = find(d, tag_jpeg_length);
    if (offset && length) {
        const std::uint64_t at = component(t, *offset, 0);
        out.push_back({at, at + component(t, *length, 0)});
    }
    const ifd_entry *strips = find(d, tag_strip_offsets), *counts = find(d, tag_strip_byte_counts);
    if (!strips || !counts)
        return;
    // Each component takes at least 2 bytes of the data: a count past that is not read.
    for (std::uint64_t i = 0; i < strips->count && i < counts->count && 2 * i < t.size; ++i) {
        const std::uint64_t at = component(t, *strips, i);
        out.push_back({at, at + component(t, *counts, i)});
    }
}

// Every structure but the GPS IFD: IFD0 and the IFDs it leads to, their values, and the
// thumbnails.
std::vector<byte_range> other_ranges(const tiff_layout &l) {
    std::vector<byte_range> out = {{0, 8}};
    add_ifd(out, l.ifd0);
    for (const ifd &d : l.others) {
        add_ifd(out, d);
        add_thumbnail(out, l.t, d);
    }
    return out;
}

bool overlaps(const byte_range &a, const byte_range &b) {
    return a.begin < b.end && b.begin < a.end;
}

// Where the ranges and zeros run to the end of the data; 0 where other bytes or structures
// lie between, an IFD pointer leads there, or the start is odd.
std::uint64_t tail_of(const tiff_layout &l, std::vector<byte_range> ranges,
                      const std::vector<byte_range> &others) {
    std::sort(ranges.begin(), ranges.end(),
              [](const byte_range &a, const byte_range &b) { return a.begin < b.begin; });
    const std::uint64_t from = ranges.front().begin;
    for (const byte_range &o : others)
        if (overlaps(o, {from, l.t.size}))
            return 0;
    std::uint64_t at = from;
    for (const byte_range &r : ranges) {
        for (; at < r.begin; ++at)
            if (l.t.data[at] != 0)
                return 0;
        at = std::max(at, r.end);
    }
    for (; at < l.t.size; ++at)
        if (l.t.data[at] != 0)
            return 0;
    for (const ifd_pointer &p : l.pointers)
        if (p.value >= from)
            return 0;
    return from % 2 == 0 ? from : 0;
}

} // namespace

old_gps find_old_gps(const tiff_layout &l) {
    old_gps out;
    if (!l.ok || l.gps_foreign || !l.gps.ok)
        return out;
    add_ifd(out.ranges, l.gps);
    const std::vector<byte_range> others = other_ranges(l);
    for (const byte_range &r : out.ranges) {
        if (r.end > l.t.size)
            return out;
        for (const byte_range &o : others)
            if (overlaps(r, o))
                return out;
    }
    out.clear = true;
    out.tail_from = tail_of(l, out.ranges, others);
    return out;
}
