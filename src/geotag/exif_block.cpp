// The new EXIF block: the source's Exif payload kept byte for byte, with a new GPS IFD
// (and, where needed, a copy of IFD0 that points at it) appended, so that no offset into
// the source's bytes (maker notes, IFD1, thumbnails) changes.
//
// Kept block (offsets from the TIFF header, which starts behind "Exif\0\0"; S = the
// source's TIFF data size, all values in the document's byte order):
//
//   offset      width      content
//   -6          6          "Exif\0\0"
//   0           S          the source's TIFF data, unchanged but for one of:
//                            - 4..7: the IFD0 offset, set to C when IFD0 is copied
//                            - the 12 bytes of IFD0's GPSInfo entry, set to
//                              (0x8825, LONG, 1, G) when IFD0 has one
//   S           0..4101    zeros: to an even offset, and over any IFD pointer that lands
//                          up to 4 KiB behind S, so that it reads an empty IFD
//   C           2+12n+16   IFD0 copy (only without GPSInfo): n+1 entries, the new GPSInfo
//                          in tag order, then the source's next-IFD offset
//   G           2+12m+4    the GPS IFD: m entries sorted by tag, next-IFD offset 0
//   G+6+12m     ...        the GPS values longer than 4 bytes, each at an even offset
//
// Where that cannot be made, the document is serialised whole by libexif (compact block).
#include "geotag/geotag.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <libexif/exif-entry.h>
#include <libexif/exif-tag.h>
#include <libexif/exif-utils.h>

namespace {

constexpr std::size_t exif_id_size = 6;
constexpr std::size_t max_payload = 0xFFFFu - 2; // the segment's length counts itself
constexpr std::uint16_t tag_exif_ifd = 0x8769;
constexpr std::uint16_t tag_gps_ifd = 0x8825;
constexpr std::uint16_t tag_interop_ifd = 0xA005;
constexpr std::uint16_t tag_sub_ifds = 0x014A;
constexpr std::uint16_t type_long = 4;
constexpr std::uint16_t type_ifd = 13;
constexpr std::uint32_t pad_reach = 4096; // how far past the end a stray pointer is padded

struct free_block {
    void operator()(unsigned char *p) const { std::free(p); }
};

struct ifd_entry {
    std::uint16_t tag, type;
    std::uint32_t count, value; // value: the inline bytes read as one LONG
    std::size_t at;             // offset of the entry in the TIFF data
};

struct ifd {
    bool ok = false;
    std::size_t at = 0;
    std::vector<ifd_entry> entries;
    std::uint32_t next = 0;
};

// The TIFF data of an Exif payload, read in its own byte order.
struct tiff {
    const unsigned char *data = nullptr;
    std::size_t size = 0;
    ExifByteOrder order = EXIF_BYTE_ORDER_MOTOROLA;
    std::uint16_t u16(std::size_t at) const { return exif_get_short(data + at, order); }
    std::uint32_t u32(std::size_t at) const { return exif_get_long(data + at, order); }
};

// The IFD at the offset, when its count, entries and next-IFD offset lie within the data.
ifd read_ifd(const tiff &t, std::uint64_t at) {
    ifd d;
    if (at + 2 > t.size)
        return d;
    const std::uint64_t n = t.u16(at);
    if (at + 2 + 12 * n + 4 > t.size)
        return d;
    d.at = at;
    for (std::uint64_t i = 0; i < n; ++i) {
        const std::size_t e = at + 2 + 12 * i;
        d.entries.push_back({t.u16(e), t.u16(e + 2), t.u32(e + 4), t.u32(e + 8), e});
    }
    d.next = t.u32(at + 2 + 12 * n);
    d.ok = true;
    return d;
}

// The header and IFD0 of the payload; false when the kept block cannot be built on them.
[[nodiscard]] bool read_header(const std::vector<unsigned char> &payload, tiff &t, ifd &ifd0) {
    if (payload.size() < exif_id_size + 8)
        return false;
    t.data = payload.data() + exif_id_size;
    t.size = payload.size() - exif_id_size;
    if (t.data[0] == 'I' && t.data[1] == 'I')
        t.order = EXIF_BYTE_ORDER_INTEL;
    else if (t.data[0] == 'M' && t.data[1] == 'M')
        t.order = EXIF_BYTE_ORDER_MOTOROLA;
    else
        return false;
    if (t.u16(2) != 42)
        return false;
    ifd0 = read_ifd(t, t.u32(4));
    return ifd0.ok;
}

const ifd_entry *find(const ifd &d, std::uint16_t tag) {
    for (const ifd_entry &e : d.entries)
        if (e.tag == tag)
            return &e;
    return nullptr;
}

// The offset an entry points at when it is one LONG or IFD value; 0 otherwise.
std::uint32_t pointer_of(const ifd_entry *e) {
    return e && (e->type == type_long || e->type == type_ifd) && e->count == 1 ? e->value : 0;
}

// The IFD pointers of the source apart from GPSInfo: IFD0's sub-IFDs, IFD1, the Exif
// IFD's Interoperability IFD and IFD1's next IFD.
std::vector<std::uint32_t> sub_ifd_pointers(const tiff &t, const ifd &ifd0) {
    std::vector<std::uint32_t> out;
    for (std::uint16_t tag : {tag_exif_ifd, tag_interop_ifd, tag_sub_ifds})
        out.push_back(pointer_of(find(ifd0, tag)));
    out.push_back(ifd0.next);
    if (ifd exif = read_ifd(t, out[0]); exif.ok && out[0] != 0)
        out.push_back(pointer_of(find(exif, tag_interop_ifd)));
    if (ifd ifd1 = read_ifd(t, ifd0.next); ifd1.ok && ifd0.next != 0)
        out.push_back(ifd1.next);
    return out;
}

void put16(std::vector<unsigned char> &b, std::size_t at, std::uint16_t v, ExifByteOrder o) {
    exif_set_short(b.data() + at, o, v);
}
void put32(std::vector<unsigned char> &b, std::size_t at, std::uint32_t v, ExifByteOrder o) {
    exif_set_long(b.data() + at, o, v);
}

// Writes the entry (GPSInfo, LONG, 1, gps_at) at the offset in b.
void put_gps_entry(std::vector<unsigned char> &b, std::size_t at, std::uint32_t gps_at,
                   ExifByteOrder o) {
    put16(b, at, tag_gps_ifd, o);
    put16(b, at + 2, type_long, o);
    put32(b, at + 4, 1, o);
    put32(b, at + 8, gps_at, o);
}

// Appends n bytes (zero) and gives the offset of the first, from the TIFF header.
std::size_t grow(std::vector<unsigned char> &b, std::size_t n) {
    const std::size_t at = b.size() - exif_id_size;
    b.resize(b.size() + n, 0);
    return at;
}

void align_even(std::vector<unsigned char> &b) {
    if ((b.size() - exif_id_size) % 2)
        b.push_back(0);
}

// Appends a copy of IFD0 with a GPSInfo entry pointing at gps_at inserted in tag order.
// A pointer of the copy back to the old IFD0 points at the copy instead, so that a loop
// stays the same loop. Gives the copy's offset.
std::size_t append_ifd0_copy(std::vector<unsigned char> &b, const tiff &t, const ifd &ifd0,
                             std::uint32_t gps_at) {
    const std::size_t n = ifd0.entries.size();
    const std::size_t at = grow(b, 2 + 12 * (n + 1) + 4);
    const std::size_t base = exif_id_size + at;
    put16(b, base, static_cast<std::uint16_t>(n + 1), t.order);
    std::size_t out = base + 2;
    bool inserted = false;
    auto redirect = [&](std::size_t value_at) {
        if (exif_get_long(b.data() + value_at, t.order) == ifd0.at)
            put32(b, value_at, static_cast<std::uint32_t>(at), t.order);
    };
    for (std::size_t i = 0; i <= n; ++i) {
        if (!inserted && (i == n || ifd0.entries[i].tag > tag_gps_ifd)) {
            put_gps_entry(b, out, gps_at, t.order);
            out += 12;
            inserted = true;
        }
        if (i == n)
            break;
        const ifd_entry &e = ifd0.entries[i];
        std::memcpy(b.data() + out, t.data + e.at, 12);
        if (pointer_of(&e) != 0 &&
            (e.tag == tag_exif_ifd || e.tag == tag_interop_ifd || e.tag == tag_sub_ifds))
            redirect(out + 8);
        out += 12;
    }
    put32(b, out, ifd0.next, t.order);
    redirect(out);
    return at;
}

bool by_tag(const ExifEntry *a, const ExifEntry *b) { return a->tag < b->tag; }

// The number of bytes the GPS IFD takes at its offset, values included.
std::size_t gps_ifd_size(const std::vector<ExifEntry *> &entries) {
    std::size_t size = 2 + 12 * entries.size() + 4;
    for (const ExifEntry *e : entries)
        if (e->size > 4)
            size += e->size + e->size % 2;
    return size;
}

// Appends the GPS IFD of the document's GPS entries.
void append_gps_ifd(std::vector<unsigned char> &b, const std::vector<ExifEntry *> &entries,
                    ExifByteOrder order) {
    const std::size_t at = grow(b, gps_ifd_size(entries));
    const std::size_t base = exif_id_size + at;
    put16(b, base, static_cast<std::uint16_t>(entries.size()), order);
    std::size_t value_at = at + 2 + 12 * entries.size() + 4; // from the TIFF header
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const ExifEntry *e = entries[i];
        const std::size_t out = base + 2 + 12 * i;
        put16(b, out, static_cast<std::uint16_t>(e->tag), order);
        put16(b, out + 2, static_cast<std::uint16_t>(e->format), order);
        put32(b, out + 4, static_cast<std::uint32_t>(e->components), order);
        if (e->size <= 4) {
            if (e->size)
                std::memcpy(b.data() + out + 8, e->data, e->size);
            continue;
        }
        put32(b, out + 8, static_cast<std::uint32_t>(value_at), order);
        std::memcpy(b.data() + exif_id_size + value_at, e->data, e->size);
        value_at += e->size + e->size % 2;
    }
}

// The kept block, or an empty one where the source's payload does not allow it.
std::vector<unsigned char> kept_block(ExifData *doc, const std::vector<unsigned char> &payload) {
    tiff t;
    ifd ifd0;
    if (!read_header(payload, t, ifd0) || t.order != exif_data_get_byte_order(doc))
        return {};
    std::vector<ExifEntry *> gps(doc->ifd[EXIF_IFD_GPS]->entries,
                                 doc->ifd[EXIF_IFD_GPS]->entries + doc->ifd[EXIF_IFD_GPS]->count);
    std::stable_sort(gps.begin(), gps.end(), by_tag);
    const std::size_t copy_size = 2 + 12 * (ifd0.entries.size() + 1) + 4;
    const ifd_entry *gps_entry = find(ifd0, tag_gps_ifd);
    std::vector<unsigned char> b = payload;
    align_even(b);
    std::uint64_t padded_to = b.size() - exif_id_size;
    for (std::uint32_t p : sub_ifd_pointers(t, ifd0))
        if (p >= t.size && p < t.size + pad_reach)
            padded_to = std::max<std::uint64_t>(padded_to, p + 6u);
    grow(b, padded_to - (b.size() - exif_id_size));
    align_even(b);

    std::uint32_t gps_at = static_cast<std::uint32_t>(b.size() - exif_id_size);
    if (gps_entry) {
        put_gps_entry(b, exif_id_size + gps_entry->at, gps_at, t.order);
    } else {
        gps_at += static_cast<std::uint32_t>(copy_size);
        const std::size_t copy_at = append_ifd0_copy(b, t, ifd0, gps_at);
        put32(b, exif_id_size + 4, static_cast<std::uint32_t>(copy_at), t.order);
    }
    append_gps_ifd(b, gps, t.order);
    return b;
}

// True when libexif reads the document's GPS entries from the block exactly (tag, format,
// count and bytes): as the tool loads it, all of them and nothing else; with unknown tags
// dropped, as libexif's defaults read, every one that libexif knows. The two reads walk a
// damaged source's IFDs differently, and an IFD whose entries run past the source's bytes
// can reach the appended ones: then a reader could find another position.
[[nodiscard]] bool reads_back(ExifData *doc, const std::vector<unsigned char> &block,
                              bool unknown_tags_kept) {
    exif_data_ptr back = load_document(block, unknown_tags_kept);
    if (!back)
        return false;
    const ExifContent *want = doc->ifd[EXIF_IFD_GPS];
    ExifContent *got = back->ifd[EXIF_IFD_GPS];
    if (unknown_tags_kept && got->count != want->count)
        return false;
    for (unsigned int i = 0; i < want->count; ++i) {
        const ExifEntry *w = want->entries[i];
        const ExifEntry *g = exif_content_get_entry(got, w->tag);
        if (!g && !unknown_tags_kept && !exif_tag_get_name_in_ifd(w->tag, EXIF_IFD_GPS))
            continue; // dropped as unknown
        if (!g || g->format != w->format || g->components != w->components || g->size != w->size ||
            (w->size && std::memcmp(g->data, w->data, w->size) != 0))
            return false;
    }
    return true;
}

void set_entry(ExifData *doc, ExifTag tag, void (*set)(ExifEntry *, ExifByteOrder, unsigned),
               unsigned value) {
    ExifEntry *e = exif_entry_new();
    if (!e)
        return;
    exif_content_add_entry(doc->ifd[EXIF_IFD_0], e);
    exif_entry_initialize(e, tag); // needs the entry attached, for the byte order
    if (e->data && set)
        set(e, exif_data_get_byte_order(doc), value);
    exif_entry_unref(e);
}

void set_resolution(ExifEntry *e, ExifByteOrder order, unsigned value) {
    exif_set_rational(e->data, order, ExifRational{value, 1});
}
void set_unit(ExifEntry *e, ExifByteOrder order, unsigned value) {
    exif_set_short(e->data, order, static_cast<ExifShort>(value));
}

// IFD0's required entries for a document that holds nothing else: the JFIF density where
// there is one (units 0, an aspect ratio, give ResolutionUnit 1), else 72 dpi.
void add_required_ifd0(ExifData *doc, const jfif_density &density) {
    for (int i = 0; i < EXIF_IFD_COUNT; ++i)
        if (i != EXIF_IFD_GPS && doc->ifd[i]->count > 0)
            return;
    const bool jfif = density.present && density.units <= 2 && density.x && density.y;
    set_entry(doc, EXIF_TAG_X_RESOLUTION, set_resolution, jfif ? density.x : 72);
    set_entry(doc, EXIF_TAG_Y_RESOLUTION, set_resolution, jfif ? density.y : 72);
    set_entry(doc, EXIF_TAG_RESOLUTION_UNIT, set_unit, jfif ? density.units + 1u : 2);
    set_entry(doc, EXIF_TAG_YCBCR_POSITIONING, set_unit, 1);
}

std::vector<unsigned char> compact_block(ExifData *doc, const jfif_density &density) {
    add_required_ifd0(doc, density);
    unsigned char *raw = nullptr;
    unsigned int size = 0;
    exif_data_save_data(doc, &raw, &size);
    std::unique_ptr<unsigned char, free_block> block(raw);
    if (!block)
        return {};
    return std::vector<unsigned char>(raw, raw + size);
}

} // namespace

bool gps_pointer_is_foreign(const std::vector<unsigned char> &payload) {
    tiff t;
    ifd ifd0;
    if (!read_header(payload, t, ifd0))
        return false;
    const ifd_entry *gps = find(ifd0, tag_gps_ifd);
    if (!gps)
        return false;
    const std::uint32_t at = pointer_of(gps);
    if (at == 0)
        return true;
    const std::vector<std::uint32_t> others = sub_ifd_pointers(t, ifd0);
    return at == ifd0.at || std::find(others.begin(), others.end(), at) != others.end();
}

exif_block make_exif_block(ExifData *doc, const std::vector<unsigned char> &source_payload,
                           const jfif_density &density) {
    exif_block out;
    if (!source_payload.empty()) {
        out.payload = kept_block(doc, source_payload);
        out.kept = !out.payload.empty() && out.payload.size() <= max_payload &&
                   reads_back(doc, out.payload, true) && reads_back(doc, out.payload, false);
        if (out.kept)
            return out;
    }
    out.payload = compact_block(doc, density);
    if (out.payload.empty())
        out.error = "cannot serialise the EXIF data";
    else if (out.payload.size() > max_payload)
        out.error = "the EXIF data (" + std::to_string(out.payload.size()) +
                    " bytes) does not fit into one segment";
    return out;
}
