// HEIF files (HEIC, HEIF, HIF, AVIF), read by libheif: the primary image's Exif block. libheif
// reads the data of every item when it opens a file, image data too, so it is given a
// reader that serves only the metadata: the top-level boxes but mdat, and the items that
// are no coded image (Exif, XMP, grids), which a walk of the meta box's iinf and iloc finds
// first. Anything else reads as zeros, and the coded images' extents have the length 0 in
// the iloc box libheif reads: their data is neither read from the file nor held.
//
// The Exif block of an item: a 4-byte big-endian offset to the TIFF header behind it
// (usually 6, past "Exif\0\0"), then the bytes up to the TIFF data.
#include <algorithm>
#include <cstring>
#include <memory>

#include <libheif/heif.h>

#include "geotag/jpeg_format.h"
#include "geotag/raw/bmff.h"
#include "geotag/raw/container.h"

namespace {

// A range of the file that the reader serves as it is.
struct span {
    std::uint64_t begin, end;
};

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
    std::vector<span> served;  // the metadata
    std::vector<span> emptied; // within it, the lengths of the coded images' extents
    box meta;
    bool has_meta = false;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> types; // item ID, item type
    std::vector<heif_item> items;
};

// The top-level boxes: ftyp first, the last meta box (as libheif takes it), every header
// and the content of every box but mdat served.
std::string walk_top_level(box_walk &walk, heif_layout &l) {
    bounded_file &f = walk.file;
    for (std::uint64_t at = 0; at < f.size && f.size - at >= 8;) {
        box b;
        if (std::string why = read_box(walk, at, f.size, true, b); !why.empty())
            return why;
        if (at == 0 && b.type != fourcc("ftyp"))
            return "it does not start with an ftyp box";
        l.served.push_back({b.at, b.content});
        if (b.type == fourcc("ftyp") || b.type == fourcc("meta"))
            l.served.push_back({b.content, b.end});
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
            l.emptied.insert(l.emptied.end(), item.length_fields.begin(), item.length_fields.end());
        for (const auto &[offset, length] : item.extents) {
            claimed += std::min(length, f.size);
            if (claimed > f.size + container_read_limit)
                return "its items claim more bytes than the file holds";
            if (item.method == 0 && !coded && offset < f.size)
                l.served.push_back({offset, offset + std::min(length, f.size - offset)});
        }
    }
    l.served = joined(std::move(l.served));
    l.emptied = joined(std::move(l.emptied));
    return {};
}

// libheif's view of the file: the served ranges as they are, zeros elsewhere.
struct heif_source {
    bounded_file *file;
    const std::vector<span> *served, *emptied;
    std::uint64_t pos = 0;
    bool failed = false;
};

int64_t source_position(void *user) {
    return static_cast<int64_t>(static_cast<heif_source *>(user)->pos);
}

// Never fails: libheif asserts that some of its reads succeed. What cannot be served (past
// the budget, or a failed read) reads as zeros and is noted, and the read is refused after.
int source_read(void *data, size_t size, void *user) {
    heif_source &s = *static_cast<heif_source *>(user);
    if (size == 0)
        return 0; // of an empty item, whose data may be null
    unsigned char *out = static_cast<unsigned char *>(data);
    std::memset(out, 0, size);
    const std::uint64_t end =
        s.pos + std::min<std::uint64_t>(size, s.file->size - std::min(s.pos, s.file->size));
    for (std::uint64_t at = s.pos; at < end && !s.failed;) {
        auto next = std::upper_bound(s.served->begin(), s.served->end(), at,
                                     [](std::uint64_t v, const span &r) { return v < r.end; });
        if (next == s.served->end())
            break;
        if (next->begin > at) {
            at = next->begin;
            continue;
        }
        const std::uint64_t stop = std::min(end, next->end);
        if (!read_at(*s.file, at, static_cast<std::size_t>(stop - at), out + (at - s.pos)))
            s.failed = true;
        at = stop;
    }
    for (const span &e : *s.emptied)
        if (e.begin < end && e.end > s.pos) {
            const std::uint64_t from = std::max(e.begin, s.pos), to = std::min(e.end, end);
            std::memset(out + (from - s.pos), 0, static_cast<std::size_t>(to - from));
        }
    s.pos += size;
    return 0;
}

int source_seek(int64_t position, void *user) {
    heif_source &s = *static_cast<heif_source *>(user);
    if (position < 0 || static_cast<std::uint64_t>(position) > s.file->size)
        return 1;
    s.pos = static_cast<std::uint64_t>(position);
    return 0;
}

heif_reader_grow_status source_size(int64_t target, void *user) {
    const heif_source &s = *static_cast<heif_source *>(user);
    return target >= 0 && static_cast<std::uint64_t>(target) <= s.file->size
               ? heif_reader_grow_status_size_reached
               : heif_reader_grow_status_size_beyond_eof;
}

void free_context(heif_context *c) { heif_context_free(c); }
void release_handle(heif_image_handle *h) { heif_image_handle_release(h); }

// libheif's message on one line: its line breaks and other control characters as blanks,
// none at the end.
std::string libheif_error(const heif_error &e) {
    std::string text = e.message ? e.message : "";
    for (char &c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return "libheif: " + text;
}

// The primary image's first Exif block as an Exif payload.
std::string primary_exif(heif_context *context, std::vector<unsigned char> &exif) {
    heif_image_handle *raw = nullptr;
    if (heif_error e = heif_context_get_primary_image_handle(context, &raw); e.code != 0)
        return libheif_error(e);
    std::unique_ptr<heif_image_handle, void (*)(heif_image_handle *)> handle(raw, release_handle);
    heif_item_id id = 0;
    if (heif_image_handle_get_list_of_metadata_block_IDs(handle.get(), "Exif", &id, 1) < 1)
        return {};
    std::vector<unsigned char> block(heif_image_handle_get_metadata_size(handle.get(), id));
    if (heif_error e = heif_image_handle_get_metadata(handle.get(), id, block.data()); e.code != 0)
        return libheif_error(e);
    if (block.size() < 4 || be32(block.data()) > block.size() - 4)
        return "its Exif block's offset lies past the block";
    exif.assign(exif_id, exif_id + exif_id_size);
    exif.insert(exif.end(), block.begin() + 4 + be32(block.data()), block.end());
    return {};
}

// libheif registers its decoders when it is loaded (libde265 allocates for its own then),
// and unregisters them only at the heif_deinit of a heif_init: one pair for the process,
// around all of a program that can read HEIF files, so that none of libheif's blocks are
// left at exit (memcheck counts blocks still reachable), whether it reads one or not.
struct libheif_use {
    libheif_use() { heif_init(nullptr); }
    ~libheif_use() { heif_deinit(); }
    libheif_use(const libheif_use &) = delete;
    libheif_use &operator=(const libheif_use &) = delete;
};
const libheif_use libheif_in_use;

} // namespace

std::string read_heif(bounded_file &f, std::vector<unsigned char> &exif) {
    box_walk walk{f};
    heif_layout layout;
    for (auto step : {walk_top_level, walk_meta})
        if (std::string why = step(walk, layout); !why.empty())
            return why;
    if (std::string why = serve_items(f, layout); !why.empty())
        return why;
    heif_source source{&f, &layout.served, &layout.emptied};
    const heif_reader reader = {1, source_position, source_read, source_seek, source_size};
    std::unique_ptr<heif_context, void (*)(heif_context *)> context(heif_context_alloc(),
                                                                    free_context);
    const heif_error e = heif_context_read_from_reader(context.get(), &reader, &source, nullptr);
    if (source.failed)
        return f.failure;
    if (e.code != 0)
        return libheif_error(e);
    return primary_exif(context.get(), exif);
}
