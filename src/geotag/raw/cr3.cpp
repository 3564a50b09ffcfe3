// Canon's CR3 files: ISO base media boxes, with the EXIF data as TIFF blocks in a box of
// Canon's inside moov.
//
//   ftyp (major brand "crx ")
//   moov
//     uuid 85c0b687-820f-11e0-8111-f4ce462b6a48
//       CMT1   TIFF data: IFD0
//       CMT2   TIFF data: the Exif IFD's entries, as its IFD0
//       CMT3   Canon's maker notes (not read)
//       CMT4   TIFF data: the GPS IFD's entries, as its IFD0
//       THMB   version and flags (4), width (2), height (2), the JPEG's length (4),
//              2 + 2 more bytes, then the JPEG thumbnail
//   mdat ...
#include <cstring>

#include "bmff.h"
#include "container.h"
#include "exif_parts.h"

namespace {

constexpr unsigned char canon_uuid[16] = {0x85, 0xc0, 0xb6, 0x87, 0x82, 0x0f, 0x11, 0xe0,
                                          0x81, 0x11, 0xf4, 0xce, 0x46, 0x2b, 0x6a, 0x48};

// The boxes of Canon's metadata box: the first of each type, where there is one.
struct canon_boxes {
    box cmt1, cmt2, cmt4, thmb;
    bool has_cmt1 = false, has_cmt2 = false, has_cmt4 = false, has_thmb = false;
};

std::string read_canon_boxes(box_walk &walk, const box &canon, canon_boxes &out) {
    for (std::uint64_t at = canon.content; at < canon.end && canon.end - at >= 8;) {
        box b;
        if (std::string why = read_box(walk, at, canon.end, false, b); !why.empty())
            return why;
        struct slot {
            std::uint32_t type;
            box *into;
            bool *has;
        };
        const slot slots[] = {{fourcc("CMT1"), &out.cmt1, &out.has_cmt1},
                              {fourcc("CMT2"), &out.cmt2, &out.has_cmt2},
                              {fourcc("CMT4"), &out.cmt4, &out.has_cmt4},
                              {fourcc("THMB"), &out.thmb, &out.has_thmb}};
        for (const slot &s : slots)
            if (b.type == s.type && !*s.has) {
                *s.into = b;
                *s.has = true;
            }
        at = b.end;
    }
    return {};
}

// The entries of IFD0 of the TIFF block in the box, converted to the parts' byte order
// (the first block's sets it).
std::string read_block(bounded_file &f, const box &b, const char *name, bool first,
                       exif_parts &parts, std::vector<tag_value> &out) {
    tiff_region region{b.content, b.end, "the box"};
    std::uint32_t ifd0_at = 0;
    if (std::string why = read_tiff_header(f, region, ifd0_at, false); !why.empty())
        return "its " + std::string(name) + " box: " + why;
    if (first)
        parts.order = region.order;
    ifd d;
    if (std::string why = read_region_ifd(f, region, ifd0_at, "IFD0", d); !why.empty())
        return "its " + std::string(name) + " box: " + why;
    return copy_values(f, region, d, parts.order, out);
}

// THMB's JPEG, where it holds one within the limit.
std::string read_thmb(bounded_file &f, const box &thmb, exif_parts &parts) {
    unsigned char length[4];
    if (!lies_within(thmb.content, 16, thmb.end))
        return {};
    if (!read_at(f, thmb.content + 8, 4, length))
        return f.failure;
    tiff_region region{thmb.content, thmb.end, "the box"};
    return read_thumbnail(f, region, 16, be32(length), container_thumbnail_limit, parts.thumbnail);
}

// Canon's metadata box: ftyp of brand "crx " first, then moov, and the box in it.
std::string find_canon_box(box_walk &walk, box &canon) {
    bounded_file &f = walk.file;
    box ftyp;
    if (std::string why = read_box(walk, 0, f.size, true, ftyp); !why.empty())
        return why;
    unsigned char brand[4];
    if (ftyp.type != fourcc("ftyp") || !lies_within(ftyp.content, 4, ftyp.end))
        return "it does not start with an ftyp box";
    if (!read_at(f, ftyp.content, 4, brand))
        return f.failure;
    if (std::memcmp(brand, "crx ", 4) != 0)
        return "its ftyp box names the brand " + type_text(be32(brand)) + ", not 'crx '";
    box moov;
    bool found = false;
    std::string why = find_box(walk, ftyp.end, f.size, true, fourcc("moov"), nullptr, moov, found);
    if (!why.empty())
        return why;
    if (!found)
        return "no moov box";
    why = find_box(walk, moov.content, moov.end, false, fourcc("uuid"), canon_uuid, canon, found);
    if (!why.empty())
        return why;
    if (!found)
        return "no Canon metadata box in its moov box";
    return {};
}

} // namespace

std::string read_cr3(bounded_file &f, bool want_thumbnail, std::vector<unsigned char> &exif) {
    box_walk walk{f};
    box canon;
    if (std::string why = find_canon_box(walk, canon); !why.empty())
        return why;
    canon_boxes boxes;
    if (std::string why = read_canon_boxes(walk, canon, boxes); !why.empty())
        return why;
    if (!boxes.has_cmt1)
        return "no CMT1 box";
    exif_parts parts;
    if (std::string why = read_block(f, boxes.cmt1, "CMT1", true, parts, parts.ifd0); !why.empty())
        return why;
    if (boxes.has_cmt2)
        if (std::string why = read_block(f, boxes.cmt2, "CMT2", false, parts, parts.exif);
            !why.empty())
            return why;
    if (boxes.has_cmt4)
        if (std::string why = read_block(f, boxes.cmt4, "CMT4", false, parts, parts.gps);
            !why.empty())
            return why;
    if (want_thumbnail && boxes.has_thmb)
        if (std::string why = read_thmb(f, boxes.thmb, parts); !why.empty())
            return why;
    exif = compose_payload(parts);
    return {};
}
