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
//                            - IFD0 has GPSInfo: its 12 bytes, set to (0x8825, LONG, 1, G)
//                            - IFD0 is copied: 4..7, the IFD0 offset, set to C, and the
//                              Exif IFD's Interoperability pointer and IFD1's next-IFD
//                              offset, each set to C where it pointed at the old IFD0
//   S           0..4101    zeros: to an even offset, and over any IFD pointer that lands
//                          up to 4 KiB behind S, so that it reads an empty IFD
//   C           2+12n+16   IFD0 copy (only without GPSInfo): n+1 entries, the new GPSInfo
//                          in tag order, then the source's next-IFD offset
//   G           2+12m+4    the GPS IFD: m entries sorted by tag, next-IFD offset 0
//   G+6+12m     ...        the GPS values longer than 4 bytes, each at an even offset
//   ...         0..4096    zeros (IFD0 copied): so that the bytes from C on hold IFD1's
//                          and IFD2's declared size
//
// The block is kept only where libexif reads it back as the source: the GPS entries as
// the document holds them, and every other IFD as libexif reads the source's bytes
// followed by the same zeros. Else the document is serialised whole by libexif (compact
// block).
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <libexif/exif-entry.h>
#include <libexif/exif-tag.h>
#include <libexif/exif-utils.h>

#include "exif.h"
#include "exif_memory.h"
#include "geotag/jpeg/jpeg_format.h"
#include "old_gps.h"
#include "tiff.h"

namespace {

constexpr std::uint32_t pad_reach = 4096; // how far past the end a stray pointer is padded

// The saved block comes from the document's allocator: freed through it, so that the
// budget counts it as given back.
struct free_block {
    void operator()(unsigned char *p) const { budget_free(p); }
};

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

// Appends the GPS IFD of the document's GPS entries; false when what it wrote does not
// fill exactly the size it made room for.
[[nodiscard]] bool append_gps_ifd(std::vector<unsigned char> &b,
                                  const std::vector<ExifEntry *> &entries, ExifByteOrder order) {
    const std::size_t size = gps_ifd_size(entries);
    const std::size_t at = grow(b, size);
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
        if (value_at + e->size > at + size)
            return false;
        std::memcpy(b.data() + exif_id_size + value_at, e->data, e->size);
        value_at += e->size + e->size % 2;
    }
    return value_at == at + size;
}

// The zeros behind a source whose IFD0 is copied, so that the bytes from the copy to the
// end hold the declared size of IFD1 and of the IFD behind it: exiftool bounds each IFD of
// IFD0's chain by the bytes behind IFD0, and would cut them short otherwise.
std::size_t chain_padding(const std::vector<unsigned char> &b, const tiff &t, const ifd &ifd0,
                          std::size_t copy_at) {
    tiff now = t;
    now.data = b.data() + exif_id_size;
    now.size = b.size() - exif_id_size;
    std::size_t need = 0;
    std::uint64_t at = ifd0.next; // 64 bits: an offset near 2^32 plus 2 must not wrap
    for (int i = 0; i < 2 && at != 0 && at + 2 <= now.size; ++i) {
        const std::size_t declared = 2 + 12 * std::size_t(now.u16(at)) + 4;
        need = std::max(need, declared);
        at = at + declared <= now.size ? now.u32(at + declared - 4) : 0;
    }
    const std::size_t have = now.size - copy_at;
    return need > have ? std::min<std::size_t>(need - have, pad_reach) : 0;
}

struct kept_result {
    std::vector<unsigned char> bytes; // empty when the source's payload does not allow it
    bool ifd0_copied = false;
};

// The source's payload with its old GPS IFD erased: zeroed, or cut off where it ends the
// payload (the new GPS IFD then takes its place).
std::vector<unsigned char> erased(const std::vector<unsigned char> &payload, const old_gps &old) {
    std::vector<unsigned char> b = payload;
    if (old.tail_from != 0) {
        b.resize(exif_id_size + old.tail_from);
        return b;
    }
    for (const byte_range &r : old.ranges)
        std::fill(b.begin() + exif_id_size + r.begin, b.begin() + exif_id_size + r.end, 0);
    return b;
}

// The zeros behind the source's bytes: to an even offset, and over any IFD pointer that
// lands up to 4 KiB behind them.
void pad_stray_pointers(std::vector<unsigned char> &b, const tiff_layout &l) {
    align_even(b);
    std::uint64_t padded_to = b.size() - exif_id_size;
    for (const ifd_pointer &p : l.pointers)
        if (p.value >= l.t.size && p.value < l.t.size + pad_reach)
            padded_to = std::max<std::uint64_t>(padded_to, p.value + 6u);
    grow(b, padded_to - (b.size() - exif_id_size));
    align_even(b);
}

// Behind a source without GPSInfo: the IFD0 copy that points at the GPS IFD, then the GPS
// IFD and the zeros the chain behind IFD0 needs. False when the GPS IFD was not written
// whole.
[[nodiscard]] bool append_with_ifd0_copy(std::vector<unsigned char> &b, const tiff_layout &l,
                                         const std::vector<ExifEntry *> &gps) {
    const std::size_t copy_size = 2 + 12 * (l.ifd0.entries.size() + 1) + 4;
    const auto gps_at = static_cast<std::uint32_t>(b.size() - exif_id_size + copy_size);
    const std::size_t copy_at = append_ifd0_copy(b, l.t, l.ifd0, gps_at);
    put32(b, exif_id_size + 4, static_cast<std::uint32_t>(copy_at), l.t.order);
    // A pointer of the kept bytes back at the old IFD0 (the Exif IFD's Interoperability
    // pointer, IFD1's next IFD) points at the copy, so that a loop stays the same loop
    // and no reader takes the old IFD0 for another IFD.
    for (const ifd_pointer &p : l.pointers)
        if (p.value == l.ifd0.at && (p.at < l.ifd0.at || p.at >= l.ifd0.next_at + 4))
            put32(b, exif_id_size + p.at, static_cast<std::uint32_t>(copy_at), l.t.order);
    if (!append_gps_ifd(b, gps, l.t.order))
        return false;
    grow(b, chain_padding(b, l.t, l.ifd0, copy_at));
    return true;
}

// The kept block, or an empty one where the source's payload does not allow it. With old,
// the source's GPS IFD is erased first; a block that took the place of an old GPS IFD at
// the end is at least as long as the source's, so that every IFD keeps the bytes behind it.
kept_result kept_block(ExifData *doc, const std::vector<unsigned char> &payload,
                       const tiff_layout &l, const old_gps *old) {
    if (!l.ok || l.t.order != exif_data_get_byte_order(doc))
        return {};
    ExifContent *content = doc->ifd[EXIF_IFD_GPS];
    std::vector<ExifEntry *> gps(content->entries, content->entries + content->count);
    std::stable_sort(gps.begin(), gps.end(), by_tag);
    kept_result out;
    std::vector<unsigned char> &b = out.bytes;
    b = old ? erased(payload, *old) : payload;
    pad_stray_pointers(b, l);
    const ifd_entry *gps_entry = find(l.ifd0, tag_gps_ifd);
    if (!gps_entry) {
        out.ifd0_copied = true;
        if (!append_with_ifd0_copy(b, l, gps))
            return {};
        return out;
    }
    put_gps_entry(b, exif_id_size + gps_entry->at,
                  static_cast<std::uint32_t>(b.size() - exif_id_size), l.t.order);
    if (!append_gps_ifd(b, gps, l.t.order))
        return {};
    if (b.size() < payload.size())
        b.resize(payload.size(), 0);
    return out;
}

// The entries of one IFD as libexif read them, and the thumbnail, for a comparison.
bool same_entry(const ExifEntry *a, const ExifEntry *b) {
    return a->tag == b->tag && a->format == b->format && a->components == b->components &&
           a->size == b->size &&
           (a->size == 0 || (a->data && b->data && std::memcmp(a->data, b->data, a->size) == 0));
}

bool same_ifd(const ExifContent *a, const ExifContent *b) {
    if (a->count != b->count)
        return false;
    for (unsigned int i = 0; i < a->count; ++i)
        if (!same_entry(a->entries[i], b->entries[i]))
            return false;
    return true;
}

// True when libexif reads every IFD but GPS from the block as it reads the source's bytes
// followed by the same zeros: then no value of the appended structures is read through an
// offset of the source (an IFD that claims more entries than the source's bytes hold, a
// value past its end, a pointer back at the old IFD0).
bool reads_like_source(ExifData *block, ExifData *source) {
    for (int i = 0; i < EXIF_IFD_COUNT; ++i)
        if (i != EXIF_IFD_GPS && !same_ifd(block->ifd[i], source->ifd[i]))
            return false;
    return block->size == source->size &&
           (block->size == 0 || std::memcmp(block->data, source->data, block->size) == 0);
}

// True when libexif reads the document's GPS entries from the block exactly (tag, format,
// count and bytes): as the tool loads it, all of them and nothing else; with unknown tags
// dropped, as libexif's defaults read, every one that libexif knows. The two reads walk a
// damaged source's IFDs differently, and an IFD whose entries run past the source's bytes
// can reach the appended ones: then a reader could find another position.
bool gps_reads_back(ExifData *doc, ExifData *back, bool unknown_tags_kept) {
    const ExifContent *want = doc->ifd[EXIF_IFD_GPS];
    ExifContent *got = back->ifd[EXIF_IFD_GPS];
    if (unknown_tags_kept && got->count != want->count)
        return false;
    for (unsigned int i = 0; i < want->count; ++i) {
        const ExifEntry *w = want->entries[i];
        const ExifEntry *g = exif_content_get_entry(got, w->tag);
        if (!g && !unknown_tags_kept && !exif_tag_get_name_in_ifd(w->tag, EXIF_IFD_GPS))
            continue; // dropped as unknown
        if (!g || !same_entry(g, w))
            return false;
    }
    return true;
}

// Both readings of the kept block, as the tool loads it and as libexif's defaults do,
// against the document's GPS entries and against the source's bytes padded to its size.
bool reads_back(ExifData *doc, const std::vector<unsigned char> &block,
                const std::vector<unsigned char> &source_payload) {
    std::vector<unsigned char> padded = source_payload;
    padded.resize(block.size(), 0);
    for (bool unknown_tags_kept : {true, false}) {
        exif_data_ptr back = load_document(block, unknown_tags_kept);
        if (!back || !gps_reads_back(doc, back.get(), unknown_tags_kept))
            return false;
        exif_data_ptr source = load_document(padded, unknown_tags_kept);
        if (!source || !reads_like_source(back.get(), source.get()))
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

// The document serialised by libexif; empty, with the reason, when that fails or the block
// does not fit into one segment.
std::vector<unsigned char> compact_block(ExifData *doc, const jfif_density &density,
                                         std::string &error) {
    add_required_ifd0(doc, density);
    unsigned char *raw = nullptr;
    unsigned int size = 0;
    exif_data_save_data(doc, &raw, &size);
    std::unique_ptr<unsigned char, free_block> block(raw);
    if (!block)
        error = "cannot serialise the EXIF data";
    else if (size > max_segment_payload)
        error = "the EXIF data (" + std::to_string(size) + " bytes) does not fit into one segment";
    else
        return std::vector<unsigned char>(raw, raw + size);
    return {};
}

// The kept block as make_exif_block takes it: empty with the path where it cannot be.
exif_block checked_kept(ExifData *doc, const std::vector<unsigned char> &source_payload,
                        const tiff_layout &layout, const old_gps *old) {
    exif_block out;
    kept_result kept = kept_block(doc, source_payload, layout, old);
    if (kept.bytes.empty())
        out.path = block_path::compact_damaged;
    else if (kept.bytes.size() > max_segment_payload)
        out.path = block_path::compact_too_large;
    else if (!reads_back(doc, kept.bytes, source_payload))
        out.path = block_path::compact_reads_differently;
    else {
        out.payload = std::move(kept.bytes);
        out.path = block_path::kept;
    }
    return out;
}

} // namespace

// The source's old GPS IFD erased where that reads back as the source, else kept as it is
// where that does, else the compact block.
exif_block make_exif_block(ExifData *doc, const std::vector<unsigned char> &source_payload,
                           const tiff_layout &given, const jfif_density &density) {
    exif_block out;
    out.path = block_path::compact_no_exif;
    if (!source_payload.empty()) {
        // A layout of other bytes than these (a caller's slip) is not trusted: read again.
        const bool of_payload = given.ok && given.t.data == source_payload.data() + exif_id_size &&
                                given.t.size == source_payload.size() - exif_id_size;
        const tiff_layout read = of_payload ? tiff_layout{} : read_layout(source_payload);
        const tiff_layout &layout = of_payload ? given : read;
        if (const old_gps old = find_old_gps(layout); old.clear) {
            if (out = checked_kept(doc, source_payload, layout, &old); !out.payload.empty())
                return out;
        }
        if (out = checked_kept(doc, source_payload, layout, nullptr); !out.payload.empty())
            return out;
    }
    out.payload = compact_block(doc, density, out.error);
    return out;
}
