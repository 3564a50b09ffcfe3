// Fuzzes the whole work on one image: the walk, loading the document, the model test,
// finding or creating the GPS entries, writing the values, serialising and writing the
// output. The first 16 bytes of an input are the position, the rest is the source image.
// A written output must walk back to the same layout and hold the position; where the
// source's EXIF bytes were kept, every one of them must be in its place.
#include <cstring>
#include <utility>

#include <libexif/exif-utils.h>

#include "fuzz_support.h"
#include "geotag/geotag.h"

namespace {

std::int64_t read_int64(const unsigned char *p) {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v = v << 8 | p[i];
    return static_cast<std::int64_t>(v);
}

// The tag is an int: libexif defines the GPS tag numbers as plain macros.
ExifEntry *gps_entry(ExifData *doc, int tag) {
    return exif_content_get_entry(doc->ifd[EXIF_IFD_GPS], static_cast<ExifTag>(tag));
}

// The entry holds the position's degrees as the first of three rationals.
void check_degrees(ExifData *doc, int tag, std::int64_t value) {
    ExifEntry *e = gps_entry(doc, tag);
    FUZZ_CHECK(e && e->format == EXIF_FORMAT_RATIONAL && e->data && e->size >= 24);
    std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : value;
    ExifRational r = exif_get_rational(e->data, exif_data_get_byte_order(doc));
    FUZZ_CHECK(r.numerator == (magnitude & 0xFFFFFFFFu) && r.denominator == 10000000);
}

void check_ref(ExifData *doc, int tag, char letter) {
    ExifEntry *e = gps_entry(doc, tag);
    FUZZ_CHECK(e && e->format == EXIF_FORMAT_ASCII && e->data && e->size >= 2);
    FUZZ_CHECK(e->data[0] == letter && e->data[1] == 0);
}

std::uint32_t get(const std::vector<unsigned char> &p, std::size_t at, int width) {
    const bool intel = p[6] == 'I';
    std::uint32_t v = 0;
    for (int i = 0; i < width; ++i)
        v |= std::uint32_t(p[at + i]) << (8 * (intel ? i : width - 1 - i));
    return v;
}

// Where the new block kept the source's payload, every source byte is at its offset but
// the header's IFD0 offset (IFD0 copied) or IFD0's GPSInfo entry (rewritten), read here
// by a walk of IFD0 of its own.
void check_kept(const std::vector<unsigned char> &src, const std::vector<unsigned char> &out) {
    FUZZ_CHECK(out.size() > src.size());
    const std::size_t ifd0 = 6 + get(src, 10, 4);
    const std::size_t count = get(src, ifd0, 2);
    std::size_t changed = 10, changed_size = 4;
    for (std::size_t i = 0; i < count; ++i)
        if (get(src, ifd0 + 2 + 12 * i, 2) == 0x8825) {
            changed = ifd0 + 2 + 12 * i;
            changed_size = 12;
            break;
        }
    for (std::size_t i = 0; i < src.size(); ++i)
        FUZZ_CHECK(out[i] == src[i] || (i >= changed && i < changed + changed_size));
    // The structure that GPSInfo or the header now points at lies behind the source's.
    const std::uint32_t moved = get(out, changed_size == 4 ? 10 : changed + 8, 4);
    FUZZ_CHECK(6 + moved >= src.size() && moved % 2 == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, std::size_t size) {
    if (size < 16)
        return 0;
    const latlon point{read_int64(data), read_int64(data + 8)};
    data += 16;
    size -= 16;

    const std::string &dir = work_dir();
    const image_paths paths = write_source(data, size);
    source_image source = open_source(paths.source);
    if (!source.error.empty())
        return 0;
    const std::uint64_t kept = source.kept_end, resume = source.resume_at;
    const std::vector<unsigned char> payload = source.exif;
    exif_data_ptr doc = set_gps_tags(source.exif, point).doc;
    FUZZ_CHECK(doc != nullptr);
    // The same block, made apart, tells which way it was made.
    exif_data_ptr again = set_gps_tags(payload, point).doc;
    FUZZ_CHECK(again != nullptr);
    const exif_block block = make_exif_block(again.get(), payload, source.density);
    const std::string error = write_geotagged(std::move(doc), std::move(source), paths.output);
    if (!error.empty()) {
        // Only a block too large for one segment may stop a well-formed source; nothing
        // is left behind then.
        FUZZ_CHECK(error.find("does not fit") != std::string::npos);
        FUZZ_CHECK(entries(dir).size() == 1);
        return 0;
    }

    const std::vector<unsigned char> out = read_bytes(paths.output);
    FUZZ_CHECK(out.size() >= kept && std::memcmp(out.data() + 2, data + 2, kept - 2) == 0);
    source_image back = open_source(paths.output);
    FUZZ_CHECK(back.error.empty() && back.kept_end == kept && !back.exif.empty());
    FUZZ_CHECK(back.exif == block.payload);
    if (block.kept)
        check_kept(payload, back.exif);
    FUZZ_CHECK(out.size() - back.resume_at == size - resume);
    FUZZ_CHECK(std::memcmp(out.data() + back.resume_at, data + resume, size - resume) == 0);

    // The position, as the tool loads the output and as libexif's defaults do.
    for (bool unknown_tags_kept : {true, false}) {
        exif_data_ptr written = load_document(back.exif, unknown_tags_kept);
        FUZZ_CHECK(written != nullptr);
        check_degrees(written.get(), EXIF_TAG_GPS_LATITUDE, point.lat);
        check_degrees(written.get(), EXIF_TAG_GPS_LONGITUDE, point.lon);
        check_ref(written.get(), EXIF_TAG_GPS_LATITUDE_REF, point.lat < 0 ? 'S' : 'N');
        check_ref(written.get(), EXIF_TAG_GPS_LONGITUDE_REF, point.lon < 0 ? 'W' : 'E');
        FUZZ_CHECK(gps_entry(written.get(), EXIF_TAG_GPS_ALTITUDE) != nullptr);
        FUZZ_CHECK(gps_entry(written.get(), EXIF_TAG_GPS_ALTITUDE_REF) != nullptr);
    }

    check_unchanged(paths.source, data, size);
    return 0;
}
