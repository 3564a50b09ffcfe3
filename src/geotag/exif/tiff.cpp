// Reading the TIFF structure of an Exif payload: the header, the IFDs and their pointers.
#include "tiff.h"

#include <algorithm>

#include "geotag/jpeg/jpeg_format.h"

#include <libexif/exif-utils.h>

// Parses an Exif payload into a tiff_layout through bounds-checked reads. read_layout drives it:
// read_header sets the data pointer, size and byte order that later reads depend on, then IFD0 is
// read, then the pointers leading out of it, then the IFDs behind them and the GPS IFD. Failure is
// reported through ok flags or a zero pointer, and the layout keeps pointing into the caller's
// payload.
std::uint16_t tiff::u16(std::size_t at) const { return exif_get_short(data + at, order); }
std::uint32_t tiff::u32(std::size_t at) const { return exif_get_long(data + at, order); }

ifd read_ifd(const tiff &t, std::uint64_t at) {
    ifd d;
    if (at + 2 > t.size)
        return d;
    const std::uint64_t n = t.u16(at);
    // The sums are 64-bit, so an offset near 0xFFFFFFFF cannot wrap past the check. With at = 8
    // and n = 2, the data must hold at least 8 + 2 + 24 + 4 = 38 bytes.
    if (at + 2 + 12 * n + 4 > t.size)
        return d;
    d.at = at;
    for (std::uint64_t i = 0; i < n; ++i) {
        const std::size_t e = at + 2 + 12 * i;
        d.entries.push_back({t.u16(e), t.u16(e + 2), t.u32(e + 4), t.u32(e + 8), e});
    }
    d.next_at = at + 2 + 12 * n;
    d.next = t.u32(d.next_at);
    d.ok = true;
    return d;
}

bool read_header(const std::vector<unsigned char> &payload, tiff &t, ifd &ifd0) {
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
    // Needs t.order set above, as u16 decodes by it.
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

std::uint32_t pointer_of(const ifd_entry *e) {
    // With a count above 1 the value field holds the offset of an array, not of an IFD.
    return e && (e->type == type_long || e->type == type_ifd) && e->count == 1 ? e->value : 0;
}

static void add_pointer(std::vector<ifd_pointer> &out, const ifd_entry *e) {
    // A null entry gives 0 here, so e is not dereferenced; the value field starts 8 bytes into the
    // entry.
    if (std::uint32_t p = pointer_of(e))
        out.push_back({p, e->at + 8});
}

std::vector<ifd_pointer> sub_ifd_pointers(const tiff &t, const ifd &ifd0) {
    std::vector<ifd_pointer> out;
    const ifd_entry *exif_entry = find(ifd0, tag_exif_ifd);
    add_pointer(out, exif_entry);
    add_pointer(out, find(ifd0, tag_interop_ifd));
    add_pointer(out, find(ifd0, tag_sub_ifds));
    if (ifd0.next != 0)
        out.push_back({ifd0.next, ifd0.next_at});
    // Follows one level only, without recursion, so IFDs that point at each other cannot loop.
    if (std::uint32_t at = pointer_of(exif_entry)) {
        if (ifd exif = read_ifd(t, at); exif.ok)
            add_pointer(out, find(exif, tag_interop_ifd));
    }
    if (ifd0.next != 0) {
        if (ifd ifd1 = read_ifd(t, ifd0.next); ifd1.ok && ifd1.next != 0)
            out.push_back({ifd1.next, ifd1.next_at});
    }
    return out;
}

// A GPSInfo entry that is no GPS IFD: not one LONG value, or pointing at IFD0 or at an IFD
// that another pointer reaches.
static bool foreign_gps(const tiff_layout &l, std::uint32_t at) {
    return at == 0 || at == l.ifd0.at ||
           std::any_of(l.pointers.begin(), l.pointers.end(),
                       [at](const ifd_pointer &p) { return p.value == at; });
}

tiff_layout read_layout(const std::vector<unsigned char> &payload) {
    tiff_layout l;
    if (!read_header(payload, l.t, l.ifd0))
        return l;
    l.ok = true;
    // Must be filled before foreign_gps, which searches it.
    l.pointers = sub_ifd_pointers(l.t, l.ifd0);
    // Unreadable IFDs are skipped, so indexes in others need not match those in pointers.
    for (const ifd_pointer &p : l.pointers)
        if (ifd d = read_ifd(l.t, p.value); d.ok)
            l.others.push_back(std::move(d));
    if (const ifd_entry *gps = find(l.ifd0, tag_gps_ifd)) {
        const std::uint32_t at = pointer_of(gps);
        l.gps_foreign = foreign_gps(l, at);
        if (!l.gps_foreign)
            l.gps = read_ifd(l.t, at);
    }
    return l;
}
