// The GPS tag editor: loads an image's EXIF document, notes the position it held, and sets its
// GPS entries through a table; it decides which entries it creates, and the front end
// reports them, and which entries of the old fix it removes.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string_view>
#include <utility>

#include <libexif/exif-mem.h>
#include <libexif/exif-utils.h>

#include "exif.h"
#include "exif_memory.h"
#include "geotag/base/fix_values.h"
#include "tiff.h"

namespace {

// One GPS entry: its tag, the room it takes, and how its value is set from the position;
// the setter notes what it wrote.
struct gps_row {
    const char *name;
    unsigned int size; // bytes
    unsigned long components;
    ExifFormat format;
    void (*set)(ExifEntry *e, ExifByteOrder order, const gps_values &values, gps_written &written);
    bool (*wanted)(const gps_values &values); // null: always written
};

const unsigned int one_degree = 10000000;

// The low 32 bits of the magnitude; computed unsigned, so INT64_MIN does not overflow.
ExifLong magnitude(std::int64_t v) {
    std::uint64_t m = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
    return static_cast<ExifLong>(m & 0xFFFFFFFFu);
}

void set_degrees(ExifEntry *e, ExifByteOrder order, std::int64_t value) {
    exif_set_rational(e->data, order, ExifRational{magnitude(value), one_degree});
    exif_set_rational(e->data + 8, order, ExifRational{0, 1});
    exif_set_rational(e->data + 16, order, ExifRational{0, 1});
}

// Rationals in the document's own order, so every reader decodes the same value; a
// reference written as an Intel short is its letter and a zero byte.
void set_latitude(ExifEntry *e, ExifByteOrder order, const gps_values &v, gps_written &w) {
    set_degrees(e, order, v.point.lat);
    w.point.lat = v.point.lat;
}
void set_longitude(ExifEntry *e, ExifByteOrder order, const gps_values &v, gps_written &w) {
    set_degrees(e, order, v.point.lon);
    w.point.lon = v.point.lon;
}
void set_altitude(ExifEntry *e, ExifByteOrder order, const gps_values &v, gps_written &w) {
    exif_set_rational(e->data, order, ExifRational{v.height.numerator, v.height.denominator});
    w.height = v.height;
    w.altitude_written = true;
}
void set_latitude_ref(ExifEntry *e, ExifByteOrder, const gps_values &v, gps_written &) {
    exif_set_short(e->data, EXIF_BYTE_ORDER_INTEL, v.point.lat < 0 ? 'S' : 'N');
}
void set_longitude_ref(ExifEntry *e, ExifByteOrder, const gps_values &v, gps_written &) {
    exif_set_short(e->data, EXIF_BYTE_ORDER_INTEL, v.point.lon < 0 ? 'W' : 'E');
}
// Written only for a given altitude: else a created one holds 0 (above sea level) and a
// reused one keeps its value.
void set_altitude_ref(ExifEntry *e, ExifByteOrder, const gps_values &v, gps_written &w) {
    if (v.height.given)
        e->data[0] = v.height.below_sea_level ? 1 : 0;
    w.altitude_ref = e->data[0];
    w.height.below_sea_level = e->data[0] == 1;
}

// The UTC date of the fix, "YYYY:MM:DD" and its NUL; its time as hours, minutes and
// seconds with the milliseconds as a fraction (7250/1000).
void set_date_stamp(ExifEntry *e, ExifByteOrder, const gps_values &v, gps_written &) {
    const utc_fields f = utc_fields_of(*v.time_ms);
    char text[32];
    std::snprintf(text, sizeof text, "%04d:%02d:%02d", f.year, f.month % 100, f.day % 100);
    std::memcpy(e->data, text, 11);
}
void set_time_stamp(ExifEntry *e, ExifByteOrder order, const gps_values &v, gps_written &) {
    const utc_fields f = utc_fields_of(*v.time_ms);
    exif_set_rational(e->data, order, ExifRational{static_cast<ExifLong>(f.hour), 1});
    exif_set_rational(e->data + 8, order, ExifRational{static_cast<ExifLong>(f.minute), 1});
    exif_set_rational(e->data + 16, order,
                      ExifRational{static_cast<ExifLong>(f.second * 1000 + f.millisecond), 1000});
}

// Speed in km/h, course in degrees true, and the dilution of precision, each with its
// reference letter where it has one.
void set_fraction(ExifEntry *e, ExifByteOrder order, const std::optional<fraction> &f) {
    exif_set_rational(e->data, order, ExifRational{f->numerator, f->denominator});
}
void set_speed(ExifEntry *e, ExifByteOrder order, const gps_values &v, gps_written &) {
    set_fraction(e, order, speed_kmh(v.speed_mm_s));
}
void set_track(ExifEntry *e, ExifByteOrder order, const gps_values &v, gps_written &) {
    set_fraction(e, order, course_degrees(v.course_cdeg));
}
void set_dop(ExifEntry *e, ExifByteOrder order, const gps_values &v, gps_written &) {
    set_fraction(e, order, dilution(v.dop_c));
}
void set_speed_ref(ExifEntry *e, ExifByteOrder, const gps_values &, gps_written &) {
    exif_set_short(e->data, EXIF_BYTE_ORDER_INTEL, 'K');
}
void set_track_ref(ExifEntry *e, ExifByteOrder, const gps_values &, gps_written &) {
    exif_set_short(e->data, EXIF_BYTE_ORDER_INTEL, 'T');
}

bool with_altitude(const gps_values &v) { return v.with_altitude; }
bool with_time(const gps_values &v) { return v.time_ms.has_value(); }
bool with_speed(const gps_values &v) { return speed_kmh(v.speed_mm_s).has_value(); }
bool with_track(const gps_values &v) { return course_degrees(v.course_cdeg).has_value(); }
bool with_dop(const gps_values &v) { return dilution(v.dop_c).has_value(); }

// In the order in which they are looked up, created and written; the GPS IFD holds them
// sorted by tag.
const gps_row gps_rows[] = {
    {"GPSLatitude", 24, 3, EXIF_FORMAT_RATIONAL, set_latitude, nullptr},
    {"GPSLongitude", 24, 3, EXIF_FORMAT_RATIONAL, set_longitude, nullptr},
    {"GPSAltitude", 8, 1, EXIF_FORMAT_RATIONAL, set_altitude, with_altitude},
    {"GPSLatitudeRef", 2, 2, EXIF_FORMAT_ASCII, set_latitude_ref, nullptr},
    {"GPSLongitudeRef", 2, 2, EXIF_FORMAT_ASCII, set_longitude_ref, nullptr},
    {"GPSAltitudeRef", 1, 1, EXIF_FORMAT_BYTE, set_altitude_ref, with_altitude},
    {"GPSDateStamp", 11, 11, EXIF_FORMAT_ASCII, set_date_stamp, with_time},
    {"GPSTimeStamp", 24, 3, EXIF_FORMAT_RATIONAL, set_time_stamp, with_time},
    {"GPSSpeed", 8, 1, EXIF_FORMAT_RATIONAL, set_speed, with_speed},
    {"GPSSpeedRef", 2, 2, EXIF_FORMAT_ASCII, set_speed_ref, with_speed},
    {"GPSTrack", 8, 1, EXIF_FORMAT_RATIONAL, set_track, with_track},
    {"GPSTrackRef", 2, 2, EXIF_FORMAT_ASCII, set_track_ref, with_track},
    {"GPSDOP", 8, 1, EXIF_FORMAT_RATIONAL, set_dop, with_dop},
};

bool wanted(const gps_row &row, const gps_values &v) { return !row.wanted || row.wanted(v); }

// The entries of the fix a GPS IFD describes besides its position: a new position takes
// away those it does not set. GPSVersionID describes the IFD, not the fix, and stays;
// GPSMapDatum stays where it names WGS-84, the datum of every position written.
const char *const old_fix_names[] = {"GPSAltitudeRef",
                                     "GPSAltitude",
                                     "GPSTimeStamp",
                                     "GPSSatellites",
                                     "GPSStatus",
                                     "GPSMeasureMode",
                                     "GPSDOP",
                                     "GPSSpeedRef",
                                     "GPSSpeed",
                                     "GPSTrackRef",
                                     "GPSTrack",
                                     "GPSImgDirectionRef",
                                     "GPSImgDirection",
                                     "GPSMapDatum",
                                     "GPSDestLatitudeRef",
                                     "GPSDestLatitude",
                                     "GPSDestLongitudeRef",
                                     "GPSDestLongitude",
                                     "GPSDestBearingRef",
                                     "GPSDestBearing",
                                     "GPSDestDistanceRef",
                                     "GPSDestDistance",
                                     "GPSProcessingMethod",
                                     "GPSAreaInformation",
                                     "GPSDateStamp",
                                     "GPSDifferential",
                                     "GPSHPositioningError"};

const char matching_model[] = "YDXJ 2";
// libexif defines the GPS tag numbers as plain macros.
const ExifTag gps_version_id = static_cast<ExifTag>(EXIF_TAG_GPS_VERSION_ID);

struct mem_unref {
    void operator()(ExifMem *m) const { exif_mem_unref(m); }
};
struct entry_unref {
    void operator()(ExifEntry *e) const { exif_entry_unref(e); }
};

} // namespace

void unref_exif_data(ExifData *d) {
    if (d)
        exif_data_unref(d);
}

// Keeps the maker note as it is, and loads without "fixing" the document.
void set_load_options(ExifData *doc, bool unknown_tags_kept) {
    if (unknown_tags_kept)
        exif_data_unset_option(doc, EXIF_DATA_OPTION_IGNORE_UNKNOWN_TAGS);
    else
        exif_data_set_option(doc, EXIF_DATA_OPTION_IGNORE_UNKNOWN_TAGS);
    exif_data_unset_option(doc, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_set_option(doc, EXIF_DATA_OPTION_DONT_CHANGE_MAKER_NOTE);
}

// No payload, or one libexif cannot read, gives an empty document.
exif_data_ptr load_document(const std::vector<unsigned char> &exif_payload,
                            bool unknown_tags_kept) {
    std::unique_ptr<ExifMem, mem_unref> mem(new_budget_mem());
    exif_data_ptr doc(mem ? exif_data_new_mem(mem.get()) : nullptr, unref_exif_data);
    if (!doc)
        return doc;
    set_load_options(doc.get(), unknown_tags_kept);
    if (!exif_payload.empty())
        exif_data_load_data(doc.get(), exif_payload.data(),
                            static_cast<unsigned int>(exif_payload.size()));
    return doc;
}

// The first entry of the tag in IFD 0, IFD 1, EXIF, GPS, Interoperability.
static ExifEntry *find_entry(ExifData *doc, ExifTag tag) {
    for (ExifContent *ifd : doc->ifd)
        if (ExifEntry *e = exif_content_get_entry(ifd, tag))
            return e;
    return nullptr;
}

[[nodiscard]] static bool model_matches(ExifData *doc) {
    ExifEntry *model = find_entry(doc, exif_tag_from_name("Model"));
    if (!model || !model->data)
        return false;
    const void *nul = std::memchr(model->data, 0, model->size);
    std::size_t length = nul ? static_cast<const unsigned char *>(nul) - model->data : model->size;
    return length == std::strlen(matching_model) &&
           std::memcmp(model->data, matching_model, length) == 0;
}

// A new zero-filled entry attached to the IFD; it belongs to the IFD. Null when an
// allocation fails or the IFD refuses it.
static ExifEntry *create_tag(ExifData *doc, ExifIfd ifd, ExifTag tag, std::uint64_t size,
                             std::int32_t components, ExifFormat format) {
    std::unique_ptr<ExifMem, mem_unref> mem(new_budget_mem());
    if (!mem)
        return nullptr;
    std::unique_ptr<ExifEntry, entry_unref> entry(exif_entry_new_mem(mem.get()));
    if (!entry)
        return nullptr;
    auto *data = static_cast<unsigned char *>(exif_mem_alloc(mem.get(), size));
    if (!data)
        return nullptr;
    entry->data = data;
    entry->size = static_cast<unsigned int>(size);
    entry->tag = tag;
    entry->components = static_cast<unsigned long>(components);
    entry->format = format;
    // The IFD takes its own reference; ours ends with the handle.
    ExifContent *content = doc->ifd[ifd];
    ExifEntry *attached = entry.get();
    exif_content_add_entry(content, attached);
    return attached->parent == content ? attached : nullptr;
}

// An entry that can take the row's value in place: its format, and room for the data.
[[nodiscard]] static bool fits_row(const ExifEntry *e, const gps_row &row) {
    return e->format == row.format && e->data && e->size >= row.size;
}

// The entries of the rows, found in the GPS IFD when the model matches, else created anew and
// named in created; an entry of a tag that is replaced is removed first, so each tag stays
// unique.
[[nodiscard]] static bool gps_entries(ExifData *doc, bool reuse, const gps_values &values,
                                      ExifEntry *(&entries)[std::size(gps_rows)],
                                      std::vector<const char *> &created) {
    ExifContent *gps = doc->ifd[EXIF_IFD_GPS];
    for (std::size_t i = 0; i < std::size(gps_rows); ++i) {
        if (!wanted(gps_rows[i], values)) {
            entries[i] = nullptr;
            continue;
        }
        ExifEntry *e = exif_content_get_entry(gps, exif_tag_from_name(gps_rows[i].name));
        entries[i] = reuse && e && fits_row(e, gps_rows[i]) ? e : nullptr;
    }
    for (std::size_t i = 0; i < std::size(gps_rows); ++i) {
        if (entries[i] || !wanted(gps_rows[i], values))
            continue;
        const gps_row &row = gps_rows[i];
        ExifTag tag = exif_tag_from_name(row.name);
        if (ExifEntry *old = exif_content_get_entry(gps, tag))
            exif_content_remove_entry(gps, old);
        entries[i] = create_tag(doc, EXIF_IFD_GPS, tag, row.size,
                                static_cast<std::int32_t>(row.components), row.format);
        if (!entries[i])
            return false;
        created.push_back(row.name);
    }
    return true;
}

// Whether the GPS IFD holds a fix: both coordinates, whatever their form.
[[nodiscard]] static bool holds_fix(ExifData *doc) {
    ExifContent *gps = doc->ifd[EXIF_IFD_GPS];
    return exif_content_get_entry(gps, exif_tag_from_name("GPSLatitude")) &&
           exif_content_get_entry(gps, exif_tag_from_name("GPSLongitude"));
}

[[nodiscard]] static bool names_wgs84(const ExifEntry *e) {
    return e->data && is_wgs84(std::string_view(reinterpret_cast<const char *>(e->data), e->size));
}

// The old fix's entries that this write does not set, removed and named in removed.
static void remove_old_fix(ExifData *doc, const gps_values &values,
                           std::vector<const char *> &removed) {
    ExifContent *gps = doc->ifd[EXIF_IFD_GPS];
    for (const char *name : old_fix_names) {
        ExifEntry *e = exif_content_get_entry(gps, exif_tag_from_name(name));
        if (!e || (std::strcmp(name, "GPSMapDatum") == 0 && names_wgs84(e)))
            continue;
        const gps_row *row =
            std::find_if(std::begin(gps_rows), std::end(gps_rows),
                         [&](const gps_row &r) { return !std::strcmp(r.name, name); });
        if (row != std::end(gps_rows) && wanted(*row, values))
            continue;
        exif_content_remove_entry(gps, e);
        removed.push_back(name);
    }
}

// What libexif loaded as the GPS IFD from a GPSInfo entry that points at another IFD
// is that IFD's entries: none of them is a GPS entry.
static void drop_foreign_gps(ExifData *doc, const tiff_layout &layout) {
    ExifContent *gps = doc->ifd[EXIF_IFD_GPS];
    if (layout.gps_foreign)
        while (gps->count > 0)
            exif_content_remove_entry(gps, gps->entries[gps->count - 1]);
}

// GPSVersionID 2.3.0.0, as readers require it of a GPS IFD, when the document has none.
[[nodiscard]] static bool add_gps_version(ExifData *doc) {
    if (exif_content_get_entry(doc->ifd[EXIF_IFD_GPS], gps_version_id))
        return true;
    ExifEntry *e = create_tag(doc, EXIF_IFD_GPS, gps_version_id, 4, 4, EXIF_FORMAT_BYTE);
    if (!e)
        return false;
    const unsigned char version[4] = {2, 3, 0, 0};
    std::memcpy(e->data, version, sizeof version);
    return true;
}

// The degrees of a GPSLatitude or GPSLongitude entry (degrees, minutes, seconds) signed by
// its reference, in ten-millionths; none where either is missing or not valid.
static std::optional<std::int64_t> held_degrees(ExifData *doc, const char *name,
                                                const char *ref_name, char negative, double limit) {
    ExifContent *gps = doc->ifd[EXIF_IFD_GPS];
    const ExifEntry *e = exif_content_get_entry(gps, exif_tag_from_name(name));
    const ExifEntry *ref = exif_content_get_entry(gps, exif_tag_from_name(ref_name));
    if (!e || !ref || e->format != EXIF_FORMAT_RATIONAL || e->components < 3 || !e->data ||
        e->size < 24 || ref->format != EXIF_FORMAT_ASCII || !ref->data || ref->size < 1)
        return std::nullopt;
    const char positive = negative == 'S' ? 'N' : 'E';
    if (ref->data[0] != positive && ref->data[0] != negative)
        return std::nullopt;
    const ExifByteOrder order = exif_data_get_byte_order(doc);
    double degrees = 0;
    for (int i = 0; i < 3; ++i) {
        const ExifRational r = exif_get_rational(e->data + 8 * i, order);
        if (r.denominator == 0)
            return std::nullopt;
        degrees += double(r.numerator) / r.denominator / (i == 0 ? 1 : i == 1 ? 60 : 3600);
    }
    if (degrees > limit)
        return std::nullopt;
    const auto v = static_cast<std::int64_t>(std::llround(degrees * one_degree));
    return ref->data[0] == negative ? -v : v;
}

// The position the document holds, where both its coordinates are there and valid.
static std::optional<latlon> held_position(ExifData *doc) {
    const auto lat = held_degrees(doc, "GPSLatitude", "GPSLatitudeRef", 'S', 90);
    const auto lon = held_degrees(doc, "GPSLongitude", "GPSLongitudeRef", 'W', 180);
    if (!lat || !lon)
        return std::nullopt;
    return latlon{*lat, *lon};
}

gps_edit load_gps_document(const std::vector<unsigned char> &exif_payload) {
    gps_edit edit;
    edit.doc = load_document(exif_payload);
    if (!edit.doc)
        return edit;
    edit.layout = read_layout(exif_payload);
    drop_foreign_gps(edit.doc.get(), edit.layout);
    edit.held = held_position(edit.doc.get());
    return edit;
}

void set_gps_entries(gps_edit &edit, const gps_values &values) {
    if (!edit.doc)
        return;
    ExifData *doc = edit.doc.get();
    const bool reuse = model_matches(doc);
    if (holds_fix(doc))
        remove_old_fix(doc, values, edit.removed);
    ExifEntry *entries[std::size(gps_rows)] = {};
    if (!gps_entries(doc, reuse, values, entries, edit.created) || !add_gps_version(doc)) {
        edit.doc.reset();
        return;
    }
    const ExifByteOrder order = exif_data_get_byte_order(doc);
    for (std::size_t i = 0; i < std::size(gps_rows); ++i)
        if (entries[i])
            gps_rows[i].set(entries[i], order, values, edit.written);
}

void remove_gps_entries(gps_edit &edit) {
    if (!edit.doc)
        return;
    ExifContent *gps = edit.doc->ifd[EXIF_IFD_GPS];
    for (unsigned i = gps->count; i-- > 0;) {
        ExifEntry *e = gps->entries[i];
        if (e->tag == gps_version_id)
            continue;
        const char *name = exif_tag_get_name_in_ifd(e->tag, EXIF_IFD_GPS);
        edit.removed.push_back(name ? name : "an unknown GPS entry");
        exif_content_remove_entry(gps, e);
    }
    std::reverse(edit.removed.begin(), edit.removed.end());
}

gps_edit set_gps_tags(const std::vector<unsigned char> &exif_payload, const gps_values &values) {
    gps_edit edit = load_gps_document(exif_payload);
    set_gps_entries(edit, values);
    return edit;
}
