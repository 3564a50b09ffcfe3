// Fuzzes the whole work on one image: the walk, loading the document, the model test,
// finding or creating the GPS entries, writing the values, serialising and writing the
// output, through the tool's one entry for an image. The first 16 bytes of an input are
// the position, the rest is the source image; an odd longitude asks for the position as a
// run by time does, from the photo's clock: no altitude, and the time of the fix written. A written
// output must walk back to the same layout and hold the position; where the source's EXIF bytes
// were kept, every one of them must be in its place; an XMP packet brought in step must read back
// as in step.
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

#include <libexif/exif-utils.h>

#include "fuzz_support.h"
#include "geotag/exif/exif.h"
#include "geotag/exif/old_gps.h"
#include "geotag/exif/tiff.h"
#include "geotag/geotag.h"
#include "geotag/jpeg/jpeg.h"
#include "geotag/xmp/xmp.h"
#include "time/calendar.h"
#include "time/photo_time.h"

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

// Where the new block kept the source's payload, every source byte is at its offset but
// those the block may change: IFD0's GPSInfo entry (rewritten), or, where IFD0 was
// copied, the header's IFD0 offset and the pointers outside IFD0 that pointed at it, all
// of which must then point at the copy behind the source's bytes. An old GPS IFD clear of
// every other structure may be zeroed, or, where it ends the payload, replaced from there.
void check_kept(const std::vector<unsigned char> &src, const std::vector<unsigned char> &out) {
    const tiff_layout layout = read_layout(src);
    FUZZ_CHECK(layout.ok);
    const tiff &t = layout.t;
    const ifd &ifd0 = layout.ifd0;
    const old_gps old = find_old_gps(layout);
    const std::size_t new_from = old.tail_from ? 6 + old.tail_from : src.size();
    FUZZ_CHECK(out.size() > new_from && out.size() >= src.size());
    tiff o = t;
    o.data = out.data() + 6;
    o.size = out.size() - 6;
    std::vector<std::pair<std::size_t, std::size_t>> changed; // TIFF offset, width
    if (const ifd_entry *gps = find(ifd0, 0x8825)) {
        changed.push_back({gps->at, 12});
        const std::uint32_t moved = o.u32(gps->at + 8);
        FUZZ_CHECK(6 + moved >= new_from && moved % 2 == 0);
    } else {
        changed.push_back({4, 4});
        const std::uint32_t copy = o.u32(4);
        FUZZ_CHECK(6 + copy >= src.size() && copy % 2 == 0);
        for (const ifd_pointer &p : layout.pointers)
            if (p.value == ifd0.at && (p.at < ifd0.at || p.at >= ifd0.next_at + 4)) {
                changed.push_back({p.at, 4});
                FUZZ_CHECK(o.u32(p.at) == copy);
            }
    }
    for (std::size_t i = 0; i < new_from; ++i) {
        bool may_change = false;
        for (const auto &[at, width] : changed)
            may_change = may_change || (i >= 6 + at && i < 6 + at + width);
        bool may_be_zeroed = false;
        for (const byte_range &r : old.clear ? old.ranges : std::vector<byte_range>{})
            may_be_zeroed = may_be_zeroed || (i >= 6 + r.begin && i < 6 + r.end);
        FUZZ_CHECK(out[i] == src[i] || may_change || (may_be_zeroed && out[i] == 0));
    }
}

// An XMP packet brought in step reads back with the same properties, already holding the
// position and no more of the old fix: editing it again changes nothing.
void check_xmp(const std::vector<unsigned char> &packet, latlon point, ExifData *written,
               std::optional<std::int64_t> time_ms) {
    const ExifEntry *ref = gps_entry(written, EXIF_TAG_GPS_ALTITUDE_REF);
    const unsigned altitude_ref = ref && ref->data && ref->size >= 1 ? ref->data[0] : 0;
    xmp_position position = xmp_position_of(point, {}, altitude_ref);
    if (time_ms) {
        position.altitude = position.altitude_ref = "";
        position.time_stamp = xmp_time_stamp(*time_ms);
    }
    const xmp_edit again = edit_xmp_position(packet, position);
    if (again.has_position)
        FUZZ_CHECK(again.reason.empty() && again.text == packet);
}

// The position by the photo's clock, read as UTC where it names no zone: the point given,
// no altitude, and the time of the fix; none where the clock gives no time.
position_source by_time(latlon point) {
    return [point](const photo_clock_texts &clock) {
        position_fix fix;
        const photo_time t = photo_time_of(clock, time_zone{time_zone::kind::fixed, 0, ""}, 0);
        if (!t.found) {
            fix.skip = "its EXIF data holds no date and time";
            return fix;
        }
        fix.point = point;
        fix.time_ms = t.time_ms;
        return fix;
    };
}

// GPSDateStamp holds the fix's date in UTC, "YYYY:MM:DD".
void check_date_stamp(ExifData *doc, std::int64_t time_ms) {
    const ExifEntry *e = gps_entry(doc, EXIF_TAG_GPS_DATE_STAMP);
    FUZZ_CHECK(e && e->format == EXIF_FORMAT_ASCII && e->data && e->size == 11);
    const utc_fields f = fields_of(time_ms);
    char want[16];
    std::snprintf(want, sizeof want, "%04d:%02d:%02d", f.year, f.month, f.day);
    FUZZ_CHECK(std::memcmp(e->data, want, 11) == 0);
    FUZZ_CHECK(gps_entry(doc, EXIF_TAG_GPS_TIME_STAMP) != nullptr);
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
    const source_image source = open_source(paths.source);
    geotag_options options;
    const bool timed = (point.lon & 1) != 0;
    if (timed)
        options.position_of = by_time(point);
    const geotag_result result = geotag_image(paths.source, paths.output, point, options);
    if (!source.error.empty()) {
        FUZZ_CHECK(result.error == source.error && entries(dir).size() == 1);
        return 0;
    }
    const std::uint64_t kept = source.kept_end, resume = source.resume_at;
    if (!result.error.empty()) {
        // Only a block too large for one segment, or EXIF data past the memory budget, may
        // stop a well-formed source; nothing is left behind then.
        FUZZ_CHECK(result.error.find("does not fit") != std::string::npos ||
                   result.error == "its EXIF data is too large to load" ||
                   (timed && result.error == "its EXIF data holds no date and time"));
        FUZZ_CHECK(entries(dir).size() == 1);
        return 0;
    }

    const std::vector<unsigned char> out = read_bytes(paths.output);
    // Every source byte in front of the Exif segment and behind it is in the output, but
    // the main XMP packet's, which may take a new position at the same length.
    const std::uint64_t xmp_from = source.xmp.present ? source.xmp.at : 0;
    const std::uint64_t xmp_to = xmp_from + source.xmp.text.size();
    auto same = [&](std::uint64_t out_at, std::uint64_t src_at, std::uint64_t n) {
        for (std::uint64_t i = 0; i < n; ++i)
            if (out[out_at + i] != data[src_at + i] &&
                !(src_at + i >= xmp_from && src_at + i < xmp_to))
                return false;
        return true;
    };
    FUZZ_CHECK(out.size() >= kept && same(2, 2, kept - 2));
    source_image back = open_source(paths.output);
    FUZZ_CHECK(back.error.empty() && back.kept_end == kept && !back.exif.empty());
    if (result.block == block_path::kept)
        check_kept(source.exif, back.exif);
    else
        FUZZ_CHECK(result.block != block_path::none);
    FUZZ_CHECK(out.size() - back.resume_at == size - resume);
    FUZZ_CHECK(same(back.resume_at, resume, size - resume));
    if (result.xmp_left.empty() && source.xmp.present)
        FUZZ_CHECK(back.xmp.present && back.xmp.text.size() == source.xmp.text.size());

    // The position, as the tool loads the output and as libexif's defaults do.
    for (bool unknown_tags_kept : {true, false}) {
        exif_data_ptr written = load_document(back.exif, unknown_tags_kept);
        FUZZ_CHECK(written != nullptr);
        check_degrees(written.get(), EXIF_TAG_GPS_LATITUDE, point.lat);
        check_degrees(written.get(), EXIF_TAG_GPS_LONGITUDE, point.lon);
        check_ref(written.get(), EXIF_TAG_GPS_LATITUDE_REF, point.lat < 0 ? 'S' : 'N');
        check_ref(written.get(), EXIF_TAG_GPS_LONGITUDE_REF, point.lon < 0 ? 'W' : 'E');
        if (timed) {
            FUZZ_CHECK(result.time_ms.has_value());
            check_date_stamp(written.get(), *result.time_ms);
        } else {
            FUZZ_CHECK(gps_entry(written.get(), EXIF_TAG_GPS_ALTITUDE) != nullptr);
            FUZZ_CHECK(gps_entry(written.get(), EXIF_TAG_GPS_ALTITUDE_REF) != nullptr);
        }
        // Of an old position's fix, nothing that this write does not set is left.
        if (result.held_position) {
            for (int tag : {EXIF_TAG_GPS_SPEED, EXIF_TAG_GPS_DOP, EXIF_TAG_GPS_IMG_DIRECTION,
                            EXIF_TAG_GPS_SATELLITES, EXIF_TAG_GPS_DEST_LATITUDE})
                FUZZ_CHECK(gps_entry(written.get(), tag) == nullptr);
            if (timed)
                FUZZ_CHECK(gps_entry(written.get(), EXIF_TAG_GPS_ALTITUDE) == nullptr);
            else
                FUZZ_CHECK(gps_entry(written.get(), EXIF_TAG_GPS_DATE_STAMP) == nullptr);
        }
        if (result.xmp_left.empty() && back.xmp.present)
            check_xmp(back.xmp.text, point, written.get(),
                      timed ? result.time_ms : std::optional<std::int64_t>());
    }

    check_unchanged(paths.source, data, size);
    return 0;
}
