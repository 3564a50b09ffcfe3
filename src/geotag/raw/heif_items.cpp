// The walk of a HEIF file's metadata that decides what libheif may read of it.
//
//   ftyp
//   meta     version and flags, then boxes: hdlr, pitm, iinf (infe boxes: each item's ID
//            and type), iloc (each item's extents), iref, iprp, idat ...
//   mdat     the items' data
#include "heif_items.h"

#include <algorithm>

#include "bmff.h"
#include "container.h"

namespace {

// A reading of box content in memory: fields past its end read as 0 and set failed.
struct cursor {
    const std::vector<unsigned char> &bytes;
    std::size_t at = 0;
    bool failed = false;
    std::uint64_t take(unsigned width) {
        if (failed || bytes.size() - at < width) {
            failed = true;
            return 0;
        }
        std::uint64_t v = 0;
        for (unsigned i = 0; i < width; ++i)
            v = v << 8 | bytes[at + i];
        at += width;
        return v;
    }
};

struct heif_item {
    std::uint32_t id = 0;
    std::uint8_t method = 0;         // 0: offsets in the file, 1: in idat
    std::vector<span> length_fields; // where the extents' lengths lie in the file
    std::vector<std::pair<std::uint64_t, std::uint64_t>> extents; // offset, length
};

// What the walk of the metadata found.
struct heif_layout {
    heif_view view;
    box meta;
    bool has_meta = false;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> types; // item ID, item type
    std::vector<heif_item> items;
};

// The top-level boxes: ftyp first, the last meta box (as libheif takes it); the headers of
// all and the content of ftyp and meta served (libheif skips the others).
std::string walk_top_level(box_walk &walk, heif_layout &l) {
    bounded_file &f = walk.file;
    if (f.size < 8)
        return "it does not start with an ftyp box";
    for (std::uint64_t at = 0; at < f.size && f.size - at >= 8;) {
        box b;
        if (std::string why = read_box(walk, at, f.size, true, b); !why.empty())
            return why;
        if (at == 0 && b.type != fourcc("ftyp"))
            return "it does not start with an ftyp box";
        l.view.served.push_back({b.at, b.content});
        if (b.type == fourcc("ftyp") || b.type == fourcc("meta"))
            l.view.served.push_back({b.content, b.end});
        if (b.type == fourcc("meta")) {
            l.meta = b;
            l.has_meta = true;
        }
        at = b.end;
    }
    if (!l.has_meta)
        return "no meta box";
    return {};
}

std::string read_content(bounded_file &f, const box &b, std::vector<unsigned char> &out) {
    if (!read_at(f, b.content, static_cast<std::size_t>(b.end - b.content), out))
        return f.failure;
    return {};
}

// The item types of iinf's infe boxes (versions 2 and 3; earlier ones name no type).
std::string read_iinf(box_walk &walk, const box &iinf, heif_layout &l) {
    unsigned char version = 0;
    if (!lies_within(iinf.content, 6, iinf.end))
        return "its iinf box is too short";
    if (!read_at(walk.file, iinf.content, 1, &version))
        return walk.file.failure;
    // Version and flags, then the count of entries: 2 bytes in version 0, else 4.
    const std::uint64_t first = iinf.content + 4 + (version > 0 ? 4 : 2);
    for (std::uint64_t at = first; at < iinf.end && iinf.end - at >= 8;) {
        box infe;
        if (std::string why = read_box(walk, at, iinf.end, false, infe); !why.empty())
            return why;
        at = infe.end;
        std::vector<unsigned char> bytes;
        if (infe.type != fourcc("infe"))
            continue;
        if (std::string why = read_content(walk.file, infe, bytes); !why.empty())
            return why;
        cursor c{bytes};
        const unsigned v = static_cast<unsigned>(c.take(1));
        c.take(3);
        if (v < 2)
            continue;
        const auto id = static_cast<std::uint32_t>(c.take(v == 2 ? 2 : 4));
        c.take(2);
        const auto type = static_cast<std::uint32_t>(c.take(4));
        if (!c.failed)
            l.types.push_back({id, type});
    }
    return {};
}

// The items of iloc, read as libheif reads them.
std::string read_iloc(bounded_file &f, const box &iloc, heif_layout &l) {
    std::vector<unsigned char> bytes;
    if (std::string why = read_content(f, iloc, bytes); !why.empty())
        return why;
    cursor c{bytes};
    const unsigned version = static_cast<unsigned>(c.take(1));
    c.take(3);
    const unsigned sizes = static_cast<unsigned>(c.take(2));
    const unsigned offset_size = sizes >> 12 & 0xF, length_size = sizes >> 8 & 0xF;
    const unsigned base_size = sizes >> 4 & 0xF, index_size = version > 1 ? sizes & 0xF : 0;
    auto field = [&c](unsigned width) { return width == 4 || width == 8 ? c.take(width) : 0; };
    const std::uint64_t count = c.take(version < 2 ? 2 : 4);
    if (count > 20000)
        return "its iloc box lists " + std::to_string(count) + " items";
    for (std::uint64_t i = 0; i < count && !c.failed; ++i) {
        heif_item item;
        item.id = static_cast<std::uint32_t>(c.take(version < 2 ? 2 : 4));
        if (version >= 1)
            item.method = static_cast<std::uint8_t>(c.take(2) & 0xF);
        c.take(2); // data reference index
        const std::uint64_t base = field(base_size);
        const std::uint64_t extents = c.take(2);
        if (extents > 32)
            return "its iloc box gives an item " + std::to_string(extents) + " extents";
        for (std::uint64_t e = 0; e < extents; ++e) {
            field(index_size);
            const std::uint64_t offset = field(offset_size);
            const std::uint64_t length_at = iloc.content + c.at;
            item.extents.push_back({base + offset, field(length_size)});
            if (length_size == 4 || length_size == 8)
                item.length_fields.push_back({length_at, length_at + length_size});
        }
        l.items.push_back(std::move(item));
    }
    if (c.failed)
        return "its iloc box ends inside an item";
    return {};
}

// The iinf and iloc boxes of the meta box, the first of each (as libheif takes them).
std::string walk_meta(box_walk &walk, heif_layout &l) {
    const std::uint64_t first = l.meta.content + 4; // behind version and flags
    box iinf, iloc;
    bool has_iinf = false, has_iloc = false;
    for (std::uint64_t at = first; at < l.meta.end && l.meta.end - at >= 8;) {
        box b;
        if (std::string why = read_box(walk, at, l.meta.end, false, b); !why.empty())
            return why;
        if (b.type == fourcc("iinf") && !has_iinf) {
            iinf = b;
            has_iinf = true;
        } else if (b.type == fourcc("iloc") && !has_iloc) {
            iloc = b;
            has_iloc = true;
        }
        at = b.end;
    }
    if (has_iinf)
        if (std::string why = read_iinf(walk, iinf, l); !why.empty())
            return why;
    if (has_iloc)
        return read_iloc(walk.file, iloc, l);
    return {};
}

// Coded image data, which libheif only copies when it opens a file.
bool coded_image(std::uint32_t type) {
    static const std::uint32_t types[] = {fourcc("hvc1"), fourcc("hev1"), fourcc("av01"),
                                          fourcc("jpeg"), fourcc("j2k1"), fourcc("vvc1"),
                                          fourcc("vvi1"), fourcc("avc1"), fourcc("unci")};
    return std::find(std::begin(types), std::end(types), type) != std::end(types);
}

// The type of the item's first infe box (as libheif takes it); the types are sorted by ID.
std::uint32_t type_of(const heif_layout &l, std::uint32_t id) {
    auto at = std::lower_bound(l.types.begin(), l.types.end(), id,
                               [](const std::pair<std::uint32_t, std::uint32_t> &t,
                                  std::uint32_t v) { return t.first < v; });
    return at != l.types.end() && at->first == id ? at->second : 0;
}

// Sorts the spans and joins those that touch.
std::vector<span> joined(std::vector<span> spans) {
    std::sort(spans.begin(), spans.end(),
              [](const span &a, const span &b) { return a.begin < b.begin; });
    std::vector<span> out;
    for (const span &s : spans)
        if (!out.empty() && s.begin <= out.back().end)
            out.back().end = std::max(out.back().end, s.end);
        else if (s.begin < s.end)
            out.push_back(s);
    return out;
}

// The extents of the items that are no coded image served too, and those of coded images
// given the length 0, so that libheif neither reads nor holds image data; what the items
// claim at most the file's size.
std::string serve_items(const bounded_file &f, heif_layout &l) {
    std::stable_sort(l.types.begin(), l.types.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    std::uint64_t claimed = 0;
    for (const heif_item &item : l.items) {
        const bool coded = coded_image(type_of(l, item.id));
        if (coded)
            l.view.emptied.insert(l.view.emptied.end(), item.length_fields.begin(),
                                  item.length_fields.end());
        for (const auto &[offset, length] : item.extents) {
            claimed += std::min(length, f.size);
            if (claimed > f.size + container_read_limit)
                return "its items claim more bytes than the file holds";
            if (item.method == 0 && !coded && offset < f.size)
                l.view.served.push_back({offset, offset + std::min(length, f.size - offset)});
        }
    }
    l.view.served = joined(std::move(l.view.served));
    l.view.emptied = joined(std::move(l.view.emptied));
    return {};
}

} // namespace

std::string map_heif_file(bounded_file &f, heif_view &view) {
    box_walk walk{f};
    heif_layout layout;
    for (auto step : {walk_top_level, walk_meta})
        if (std::string why = step(walk, layout); !why.empty())
            return why;
    if (std::string why = serve_items(f, layout); !why.empty())
        return why;
    view = std::move(layout.view);
    return {};
}
