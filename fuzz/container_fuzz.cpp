// Fuzzes the RAW and HEIF readers: the first byte of an input picks the container (TIFF
// RAW, CR3, RAF, HEIF through libheif), the rest is the file. Whatever the bytes, a reader
// gives an Exif payload or a reason that names the container, reads at most its budget of
// the file and leaves it as it was; the payload made of TIFF blocks reads back, as a TIFF
// RAW of its own, to the same payload; and the photo's reading agrees with its payload.
#include <cstring>

#include "fuzz_support.h"
#include "geotag/geotag.h"
#include "geotag/jpeg/jpeg_format.h"
#include "geotag/raw/container.h"

namespace {

struct kind_name {
    container_kind kind;
    const char *file;
};
const kind_name kinds[] = {{container_kind::tiff_raw, "in.nef"},
                           {container_kind::cr3, "in.cr3"},
                           {container_kind::raf, "in.raf"},
                           {container_kind::heif, "in.heic"}};

// A payload of TIFF blocks is what the reader makes of it again.
void check_composed_again(const std::vector<unsigned char> &exif) {
    const std::string again = work_dir() + "/again.dng";
    write_bytes(again, exif.data() + exif_id_size, exif.size() - exif_id_size);
    container_exif back;
    FUZZ_CHECK(read_container(again, container_kind::tiff_raw, true, back).empty());
    FUZZ_CHECK(back.exif == exif);
    unlink(again.c_str());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, std::size_t size) {
    if (size < 1)
        return 0;
    const kind_name &k = kinds[data[0] % std::size(kinds)];
    data += 1;
    size -= 1;
    const std::string path = work_dir() + "/" + k.file;
    write_bytes(path, data, size);

    container_exif out;
    const std::string why = read_container(path, k.kind, true, out);
    FUZZ_CHECK(out.bytes_read <= container_read_limit);
    if (!why.empty()) {
        FUZZ_CHECK(why.rfind("not a", 0) == 0 && out.exif.empty());
        FUZZ_CHECK(why.find('\n') == std::string::npos);
    } else if (!out.exif.empty()) {
        FUZZ_CHECK(out.exif.size() >= exif_id_size);
        FUZZ_CHECK(std::memcmp(out.exif.data(), exif_id, exif_id_size) == 0);
    }
    const bool composed = k.kind == container_kind::tiff_raw || k.kind == container_kind::cr3;
    if (why.empty() && composed) {
        FUZZ_CHECK(out.exif.size() <= max_segment_payload);
        check_composed_again(out.exif);
    }

    geotag_options options;
    options.want_thumbnail = true;
    const raw_photo photo = read_raw_photo(path, options);
    FUZZ_CHECK(photo.bytes_read == out.bytes_read);
    if (!why.empty())
        FUZZ_CHECK(photo.error == why);
    else
        FUZZ_CHECK(photo.error.empty() || photo.error == "its EXIF data is too large to load");
    FUZZ_CHECK(photo.thumbnail.size() <= container_thumbnail_limit);
    if (!photo.thumbnail.empty())
        FUZZ_CHECK(photo.thumbnail[0] == 0xFF && photo.thumbnail[1] == 0xD8);

    check_unchanged(path, data, size);
    return 0;
}
