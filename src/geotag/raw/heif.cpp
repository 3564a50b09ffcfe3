// HEIF files (HEIC, HEIF, HIF, AVIF), read by libheif: the primary image's Exif block. libheif
// reads the data of every item when it opens a file, image data too, so it is given a
// reader that serves only the metadata (heif_items.h): the top-level boxes but mdat, and
// the items that are no coded image. Anything else reads as zeros, and the coded images'
// extents have the length 0 in the iloc box libheif reads: their data is neither read from
// the file nor held.
//
// The Exif block of an item: a 4-byte big-endian offset to the TIFF header behind it
// (usually 6, past "Exif\0\0"), then the bytes up to the TIFF data.
#include <algorithm>
#include <cstring>
#include <memory>

#include <libheif/heif.h>

#include "bmff.h"
#include "container.h"
#include "geotag/jpeg/jpeg_format.h"
#include "heif_items.h"
#include "libheif.h"

namespace {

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

// The deleters of libheif's objects, which exist only once libheif is loaded.
void free_context(heif_context *c) {
    std::string why;
    if (c)
        libheif(why)->context_free(c);
}
void release_handle(heif_image_handle *h) {
    std::string why;
    if (h)
        libheif(why)->image_handle_release(h);
}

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
std::string primary_exif(const libheif_calls &lib, heif_context *context,
                         std::vector<unsigned char> &exif) {
    heif_image_handle *raw = nullptr;
    if (heif_error e = lib.context_get_primary_image_handle(context, &raw); e.code != 0)
        return libheif_error(e);
    std::unique_ptr<heif_image_handle, void (*)(heif_image_handle *)> handle(raw, release_handle);
    heif_item_id id = 0;
    if (lib.image_handle_get_list_of_metadata_block_IDs(handle.get(), "Exif", &id, 1) < 1)
        return {};
    std::vector<unsigned char> block(lib.image_handle_get_metadata_size(handle.get(), id));
    if (heif_error e = lib.image_handle_get_metadata(handle.get(), id, block.data()); e.code != 0)
        return libheif_error(e);
    if (block.size() < 4 || be32(block.data()) > block.size() - 4)
        return "its Exif block's offset lies past the block";
    exif.assign(exif_id, exif_id + exif_id_size);
    exif.insert(exif.end(), block.begin() + 4 + be32(block.data()), block.end());
    return {};
}

} // namespace

std::string read_heif(bounded_file &f, std::vector<unsigned char> &exif) {
    heif_view view;
    if (std::string why = map_heif_file(f, view); !why.empty())
        return why;
    heif_source source{&f, &view.served, &view.emptied};
    std::string why;
    const libheif_calls *lib = libheif(why);
    if (!lib)
        return "cannot read a HEIF file here: " + why;
    const heif_reader reader = {1, source_position, source_read, source_seek, source_size};
    std::unique_ptr<heif_context, void (*)(heif_context *)> context(lib->context_alloc(),
                                                                    free_context);
    const heif_error e = lib->context_read_from_reader(context.get(), &reader, &source, nullptr);
    if (source.failed)
        return f.failure;
    if (e.code != 0)
        return libheif_error(e);
    return primary_exif(*lib, context.get(), exif);
}
