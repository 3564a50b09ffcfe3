// Reading IFDs and their values out of a file's TIFF structures, and putting the parts
// together into one Exif payload.
#include "exif_parts.h"

#include <algorithm>
#include <cstring>

#include <libexif/exif-utils.h>

#include "geotag/jpeg/jpeg_format.h"

namespace {

// The width of one component of a TIFF type, and the width that its byte order swaps
// (a RATIONAL is two LONGs); 0 for a type not known.
struct type_width {
    unsigned size, unit;
};
type_width width_of(std::uint16_t type) {
    // Indexed by the TIFF type number, 0 to 13. The size 0 of an unknown type makes copy_values
    // skip the entry before it divides by that size.
    static const type_width widths[] = {{0, 0}, {1, 1}, {1, 1}, {2, 2}, {4, 4}, {8, 4}, {1, 1},
                                        {1, 1}, {2, 2}, {4, 4}, {8, 4}, {4, 4}, {8, 8}, {4, 4}};
    return type < std::size(widths) ? widths[type] : type_width{0, 0};
}

// Tags that describe where things lie in the file, which mean nothing in the new payload.
bool structural(std::uint16_t tag) {
    // compose_payload lays the data out anew and writes its own IFD pointers and thumbnail
    // offsets, so copied ones would point to the wrong places or clash with them.
    static const std::uint16_t tags[] = {
        tag_exif_ifd, tag_gps_ifd, tag_interop_ifd, tag_sub_ifds, 0x0111,
        0x0117,       0x0144,      0x0145, // strip and tile offsets and byte counts
        0x0201,       0x0202,              // JPEGInterchangeFormat and its length
        0x927C,                            // MakerNote
        0xC634,                            // DNGPrivateData
    };
    return std::find(std::begin(tags), std::end(tags), tag) != std::end(tags);
}

void swap_units(std::vector<unsigned char> &v, unsigned unit) {
    // Single bytes have no order to swap, and a unit of 0 would keep the loop below from
    // advancing.
    if (unit < 2)
        return;
    // Each unit is reversed on its own: with unit 4, the RATIONAL 00 00 00 01 00 00 00 02 becomes
    // 01 00 00 00 02 00 00 00, its two halves staying in place.
    for (std::size_t i = 0; i + unit <= v.size(); i += unit)
        std::reverse(v.begin() + static_cast<std::ptrdiff_t>(i),
                     v.begin() + static_cast<std::ptrdiff_t>(i + unit));
}

bool holds_tag(const std::vector<tag_value> &entries, std::uint16_t tag) {
    return std::any_of(entries.begin(), entries.end(),
                       [tag](const tag_value &e) { return e.tag == tag; });
}

} // namespace

std::string read_tiff_header(bounded_file &f, tiff_region &region, std::uint32_t &ifd0_at,
                             bool raw_magic) {
    unsigned char h[8];
    if (!lies_within(region.base, 8, region.end))
        return "no room for a TIFF header";
    if (!read_at(f, region.base, 8, h))
        return f.failure;
    if (h[0] == 'I' && h[1] == 'I')
        region.order = EXIF_BYTE_ORDER_INTEL;
    else if (h[0] == 'M' && h[1] == 'M')
        region.order = EXIF_BYTE_ORDER_MOTOROLA;
    else
        return "no TIFF header";
    // The magic is read in the order just found, so "IIRO" and "MMOR" both give 0x4F52.
    const unsigned magic = exif_get_short(h + 2, region.order);
    // ORF: "IIRO", "IIRS", "MMOR"; RW2: "IIU\0".
    const bool raw = magic == 0x4F52 || magic == 0x5352 || magic == 0x0055;
    if (magic != 42 && !(raw_magic && raw))
        return "no TIFF header";
    // The offset is handed out unchecked; read_region_ifd tests it against the region.
    ifd0_at = exif_get_long(h + 4, region.order);
    return {};
}

std::string read_region_ifd(bounded_file &f, const tiff_region &region, std::uint32_t at,
                            const char *name, ifd &out) {
    // Offsets in the region count from its base, so they are checked against its length, and base
    // is added only for the read itself.
    const std::uint64_t size = region.end - region.base;
    unsigned char count[2];
    if (!lies_within(at, 2, size))
        return std::string(name) + " lies past the end of " + region.end_name;
    if (!read_at(f, region.base + at, 2, count))
        return f.failure;
    const std::uint64_t n = exif_get_short(count, region.order);
    std::vector<unsigned char> bytes;
    // The table is a 2-byte count, 12 bytes for each entry and the 4-byte next offset. With n in
    // 64 bits the sum cannot overflow: 65535 entries make 786426 bytes.
    if (!lies_within(at, 2 + 12 * n + 4, size))
        return std::string(name) + " runs past the end of " + region.end_name;
    if (!read_at(f, region.base + at, static_cast<std::size_t>(2 + 12 * n + 4), bytes))
        return f.failure;
    // read_ifd sees only the copied table and counts positions from its start, so they are moved
    // by at afterwards: for an IFD at 8, position 14 becomes 22. The entries' values are left
    // alone, as offsets among them count from the region's base already.
    out = read_ifd(tiff{bytes.data(), bytes.size(), region.order}, 0);
    out.at = at;
    out.next_at += at;
    for (ifd_entry &e : out.entries)
        e.at += at;
    return {};
}

std::string copy_values(bounded_file &f, const tiff_region &region, const ifd &d,
                        ExifByteOrder order, std::vector<tag_value> &out) {
    for (const ifd_entry &e : d.entries) {
        // Dividing the limit rather than multiplying the count keeps a huge count from
        // overflowing: a RATIONAL may have at most 4096 / 8 = 512 components, so the size computed
        // below is at most 4096. Since tags in out are skipped, the first entry of a tag wins,
        // also over several calls with the same out.
        const type_width w = width_of(e.type);
        if (w.size == 0 || structural(e.tag) || e.count > longest_value / w.size ||
            holds_tag(out, e.tag))
            continue;
        tag_value v{e.tag, e.type, e.count, {}};
        const std::uint32_t size = e.count * w.size;
        // A value of up to 4 bytes stands in the entry itself, at the front of the field. Writing
        // the number back in the region's order restores the field's bytes: a big-endian SHORT 6
        // is 00 06 00 00, of which the first 2 are kept.
        if (size <= 4) {
            unsigned char inline_bytes[4];
            exif_set_long(inline_bytes, region.order, e.value);
            v.value.assign(inline_bytes, inline_bytes + size);
        } else if (!lies_within(e.value, size, region.end - region.base)) {
            continue; // its value is not in the data: missing, as for libexif
        } else if (!read_at(f, region.base + e.value, size, v.value)) {
            return f.failure;
        }
        // Inline and distant values are both still in the file's order here, so one swap serves
        // them both.
        if (order != region.order)
            swap_units(v.value, w.unit);
        out.push_back(std::move(v));
    }
    return {};
}

std::string read_thumbnail(bounded_file &f, const tiff_region &region, std::uint64_t at,
                           std::uint64_t n, std::uint64_t limit, std::vector<unsigned char> &out) {
    out.clear();
    // An unusable thumbnail is no error: the result is empty and so is the reason. At least 2
    // bytes are needed for the marker checked next.
    if (n < 2 || n > limit || !lies_within(at, n, region.end - region.base))
        return {};
    // The marker is read first, so that data that is no JPEG costs no more of the budget than the
    // block or two holding these bytes.
    unsigned char soi[2];
    if (!read_at(f, region.base + at, 2, soi))
        return f.failure;
    if (soi[0] != 0xFF || soi[1] != marker_soi)
        return {};
    if (!read_at(f, region.base + at, static_cast<std::size_t>(n), out))
        return f.failure;
    return {};
}

namespace {

// The entries that say when the photo was taken, and where.
bool essential(const std::vector<tag_value> *ifd, const exif_parts &p, std::uint16_t tag) {
    static const std::uint16_t clock[] = {0x9003, 0x9004, 0x9290, 0x9291,
                                          0x9292, 0x9010, 0x9011, 0x9012};
    // The IFD is told by its address, so the pointer must be to a member of this same p; any other
    // counts as the GPS IFD. The tag alone would not do, because GPS tags have numbers of their
    // own.
    if (ifd == &p.ifd0)
        return tag == 0x0132; // DateTime
    if (ifd == &p.exif)
        return std::find(std::begin(clock), std::end(clock), tag) != std::end(clock);
    return tag <= 0x0006; // GPSVersionID to GPSAltitude
}

// The bytes an entry takes in the payload: 12 in the table, plus a value longer than 4 bytes,
// padded to an even length. A 4-byte value costs 12 in all, a 5-byte one 18. write_ifd must
// advance by the same amounts, or the offsets in compose_payload go wrong.
std::uint64_t cost_of(const tag_value &e) {
    return 12 + (e.value.size() > 4 ? e.value.size() + e.value.size() % 2 : 0);
}

// The parts less what does not fit into one payload, in the order of their importance.
exif_parts fitting(const exif_parts &p) {
    // "Exif\0\0", the header, four IFDs' counts and next offsets, the two IFD pointers and
    // IFD1's three entries.
    std::uint64_t left = max_segment_payload - (6 + 8 + 4 * 6 + 2 * 12 + 3 * 12);
    const std::vector<tag_value> *ifds[] = {&p.ifd0, &p.exif, &p.gps};
    std::vector<bool> kept[3];
    // Runs once for the essential entries and once for the rest, so no entry is charged twice; the
    // resize in the second run leaves the marks of the first. An entry too large for what is left
    // is passed over, and smaller ones behind it may still fit.
    auto take = [&](bool first) {
        for (std::size_t i = 0; i < 3; ++i) {
            kept[i].resize(ifds[i]->size());
            for (std::size_t j = 0; j < ifds[i]->size(); ++j) {
                const tag_value &e = (*ifds[i])[j];
                if (essential(ifds[i], p, e.tag) == first && cost_of(e) <= left) {
                    left -= cost_of(e);
                    kept[i][j] = true;
                }
            }
        }
    };
    exif_parts out;
    out.order = p.order;
    take(true);
    // The thumbnail goes in whole or not at all; when it is dropped, its room is left to the other
    // entries.
    if (p.thumbnail.size() + 1 <= left) {
        left -= p.thumbnail.size() + 1;
        out.thumbnail = p.thumbnail;
    }
    take(false);
    std::vector<tag_value> *into[] = {&out.ifd0, &out.exif, &out.gps};
    // Copying by the marks, not while taking, keeps the entries of each IFD in their original
    // order.
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < ifds[i]->size(); ++j)
            if (kept[i][j])
                into[i]->push_back((*ifds[i])[j]);
    return out;
}

std::uint64_t ifd_size(const std::vector<tag_value> &entries) {
    // The 2-byte count and the 4-byte next offset, which even an IFD without entries has.
    std::uint64_t n = 2 + 4;
    for (const tag_value &e : entries)
        n += cost_of(e);
    return n;
}

tag_value long_entry(std::uint16_t tag, std::uint32_t value, ExifByteOrder order) {
    tag_value e{tag, type_long, 1, std::vector<unsigned char>(4)};
    exif_set_long(e.value.data(), order, value);
    return e;
}

// Writes the IFD at the offset of the TIFF data t, its values behind its table.
void write_ifd(unsigned char *t, std::size_t at, std::vector<tag_value> entries, std::uint32_t next,
               ExifByteOrder order) {
    // TIFF wants the entries in ascending order of tag, and compose_payload appends the IFD
    // pointers at the end. The entries are passed by value, so the caller's stay as they were.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const tag_value &a, const tag_value &b) { return a.tag < b.tag; });
    unsigned char *p = t + at;
    exif_set_short(p, order, static_cast<ExifShort>(entries.size()));
    // The first long value goes right behind the table: for an IFD at 8 with 2 entries, at 8 + 2 +
    // 24 + 4 = 38.
    std::size_t value_at = at + 2 + 12 * entries.size() + 4;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const tag_value &e = entries[i];
        unsigned char *field = p + 2 + 12 * i;
        exif_set_short(field, order, e.tag);
        exif_set_short(field + 2, order, e.type);
        exif_set_long(field + 4, order, e.count);
        if (e.value.size() <= 4) {
            // A short value stands at the front of the field; the bytes behind it stay 0 from the
            // payload's zero fill, as does the padding byte of an odd long value.
            std::copy(e.value.begin(), e.value.end(), field + 8);
            continue;
        }
        exif_set_long(field + 8, order, static_cast<ExifLong>(value_at));
        std::copy(e.value.begin(), e.value.end(), t + value_at);
        value_at += e.value.size() + e.value.size() % 2;
    }
    exif_set_long(p + 2 + 12 * entries.size(), order, next);
}

} // namespace

std::vector<unsigned char> compose_payload(const exif_parts &parts) {
    // Works in two passes: all offsets are computed from the sizes first, then the IFDs are
    // written to them. Fitting comes before both, because what it drops changes every size.
    exif_parts p = fitting(parts);
    const ExifByteOrder order = p.order;
    std::vector<tag_value> ifd1; // Compression 6 (JPEG), the thumbnail's offset and length
    if (!p.thumbnail.empty()) {
        // The two zeros hold the place of the thumbnail's offset and length, filled in before IFD1
        // is written. Its size does not depend on them: 6 + 3 * 12 = 42 bytes.
        ifd1 = {{0x0103, 3, 1, {0, 0}}, long_entry(0x0201, 0, order), long_entry(0x0202, 0, order)};
        exif_set_short(ifd1[0].value.data(), order, 6);
    }
    // The offsets of the parts, each IFD followed by its values.
    const std::uint64_t ifd0_at = 8;
    // Counts the IFD pointers before they are added to p.ifd0, since their values depend on this
    // size. With one 20-byte value and both pointers, IFD0 takes 6 + 32 + 24 = 62 bytes, so the
    // Exif IFD lies at 70. A part that is empty takes no room and gets no pointer.
    std::uint64_t ifd0_size =
        ifd_size(p.ifd0) + (p.exif.empty() ? 0 : 12) + (p.gps.empty() ? 0 : 12);
    const std::uint64_t exif_at = ifd0_at + ifd0_size;
    const std::uint64_t gps_at = exif_at + (p.exif.empty() ? 0 : ifd_size(p.exif));
    const std::uint64_t ifd1_at = gps_at + (p.gps.empty() ? 0 : ifd_size(p.gps));
    const std::uint64_t thumb_at = ifd1_at + (ifd1.empty() ? 0 : ifd_size(ifd1));
    const std::uint64_t end = thumb_at + p.thumbnail.size();
    if (!p.exif.empty())
        p.ifd0.push_back(long_entry(tag_exif_ifd, static_cast<std::uint32_t>(exif_at), order));
    if (!p.gps.empty())
        p.ifd0.push_back(long_entry(tag_gps_ifd, static_cast<std::uint32_t>(gps_at), order));
    std::vector<unsigned char> payload(exif_id_size + static_cast<std::size_t>(end), 0);
    std::copy(exif_id, exif_id + exif_id_size, payload.begin());
    // Offsets in the payload count from the TIFF header, so everything below is written relative
    // to t, behind the Exif identifier.
    unsigned char *t = payload.data() + exif_id_size;
    std::memcpy(t, order == EXIF_BYTE_ORDER_INTEL ? "II" : "MM", 2);
    exif_set_short(t + 2, order, 42);
    exif_set_long(t + 4, order, static_cast<ExifLong>(ifd0_at));
    // IFD1 is reached only through IFD0's next offset; 0 there says that there is no thumbnail.
    write_ifd(t, ifd0_at, p.ifd0, ifd1.empty() ? 0 : static_cast<std::uint32_t>(ifd1_at), order);
    if (!p.exif.empty())
        write_ifd(t, exif_at, p.exif, 0, order);
    if (!p.gps.empty())
        write_ifd(t, gps_at, p.gps, 0, order);
    if (!ifd1.empty()) {
        exif_set_long(ifd1[1].value.data(), order, static_cast<ExifLong>(thumb_at));
        exif_set_long(ifd1[2].value.data(), order, static_cast<ExifLong>(p.thumbnail.size()));
        write_ifd(t, ifd1_at, ifd1, 0, order);
        std::copy(p.thumbnail.begin(), p.thumbnail.end(), t + thumb_at);
    }
    return payload;
}
