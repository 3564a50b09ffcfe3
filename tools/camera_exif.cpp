// Camera-like EXIF data for the photo generator and the benchmarks.
#include "camera_exif.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <libexif/exif-utils.h>

// Builds the Exif payload of an imagined photo from a camera in this table, a running index and a
// thumbnail. Small helpers add text, rational and short entries to a libexif document in the
// camera's byte order; camera_exif fills the directories, attaches the thumbnail and has libexif
// serialise it all. The index alone varies times and exposure values, so the same arguments
// describe the same photo.
const camera cameras[camera_count] = {
    {"Canon", "Canon EOS 550D", EXIF_BYTE_ORDER_INTEL, false},
    {"NIKON CORPORATION", "NIKON D7000", EXIF_BYTE_ORDER_MOTOROLA, false},
    {"SONY", "DSC-RX100", EXIF_BYTE_ORDER_INTEL, true},
    {"FUJIFILM", "X-T2", EXIF_BYTE_ORDER_INTEL, false},
    {"OLYMPUS IMAGING CORP.", "E-M10", EXIF_BYTE_ORDER_MOTOROLA, true},
};

// The entry must join its directory before it is initialised, since libexif finds the byte order
// through the parent. After the unref the directory owns it, so the returned pointer lives only as
// long as the document.
static ExifEntry *add(ExifData *doc, ExifIfd ifd, ExifTag tag) {
    ExifEntry *e = exif_entry_new();
    exif_content_add_entry(doc->ifd[ifd], e);
    exif_entry_initialize(e, tag);
    exif_entry_unref(e);
    return e;
}

// Exif counts the terminating zero, so "Canon" has 6 components; calloc supplies that last byte.
static void add_text(ExifData *doc, ExifIfd ifd, ExifTag tag, const std::string &text) {
    ExifEntry *e = exif_entry_new();
    e->tag = tag;
    e->format = EXIF_FORMAT_ASCII;
    e->components = text.size() + 1;
    e->size = static_cast<unsigned>(text.size() + 1);
    e->data = static_cast<unsigned char *>(std::calloc(1, e->size));
    std::memcpy(e->data, text.c_str(), text.size());
    exif_content_add_entry(doc->ifd[ifd], e);
    exif_entry_unref(e);
}

static void set_rational(ExifData *doc, ExifIfd ifd, ExifTag tag, ExifRational value) {
    ExifEntry *e = add(doc, ifd, tag);
    // A rational fills 8 bytes. An entry that libexif set up in another way is removed rather than
    // written past its end.
    if (e->format != EXIF_FORMAT_RATIONAL || e->size < 8) {
        exif_content_remove_entry(doc->ifd[ifd], e);
        return;
    }
    exif_set_rational(e->data, exif_data_get_byte_order(doc), value);
}

static void set_short(ExifData *doc, ExifIfd ifd, ExifTag tag, ExifShort value) {
    ExifEntry *e = add(doc, ifd, tag);
    exif_set_short(e->data, exif_data_get_byte_order(doc), value);
}

// The APP1 payload: IFD 0, the EXIF IFD and a thumbnail in IFD 1.
std::vector<unsigned char> camera_exif(const camera &cam, int index,
                                       const std::vector<unsigned char> &thumbnail) {
    ExifData *doc = exif_data_new();
    // Set before any value, because the helpers ask the document for the order when they encode.
    exif_data_set_byte_order(doc, cam.order);
    exif_data_set_data_type(doc, EXIF_DATA_TYPE_COMPRESSED);
    char when[32];
    // Index 30 gives day 3 at 08:30:30. The remainder by 28 keeps the day valid in any month.
    std::snprintf(when, sizeof when, "2026:06:%02d %02d:%02d:%02d", 1 + index % 28, 8 + index % 10,
                  index % 60, (index * 7) % 60);
    add_text(doc, EXIF_IFD_0, EXIF_TAG_MAKE, cam.make);
    add_text(doc, EXIF_IFD_0, EXIF_TAG_MODEL, cam.model);
    add_text(doc, EXIF_IFD_0, EXIF_TAG_DATE_TIME, when);
    add_text(doc, EXIF_IFD_0, EXIF_TAG_SOFTWARE, "Firmware 1.0.2");
    set_short(doc, EXIF_IFD_0, EXIF_TAG_ORIENTATION, 1);
    set_rational(doc, EXIF_IFD_0, EXIF_TAG_X_RESOLUTION, {72, 1});
    set_rational(doc, EXIF_IFD_0, EXIF_TAG_Y_RESOLUTION, {72, 1});
    set_short(doc, EXIF_IFD_0, EXIF_TAG_RESOLUTION_UNIT, 2);
    add_text(doc, EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL, when);
    add_text(doc, EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_DIGITIZED, when);
    set_rational(doc, EXIF_IFD_EXIF, EXIF_TAG_EXPOSURE_TIME,
                 {1, static_cast<ExifLong>(60 + index % 500)});
    set_rational(doc, EXIF_IFD_EXIF, EXIF_TAG_FNUMBER,
                 {static_cast<ExifLong>(28 + index % 60), 10});
    // Runs through 100, 200, 400, 800 and 1600.
    set_short(doc, EXIF_IFD_EXIF, EXIF_TAG_ISO_SPEED_RATINGS,
              static_cast<ExifShort>(100 << (index % 5)));
    set_rational(doc, EXIF_IFD_EXIF, EXIF_TAG_FOCAL_LENGTH,
                 {static_cast<ExifLong>(180 + index), 10});
    add(doc, EXIF_IFD_EXIF, EXIF_TAG_EXIF_VERSION);
    add(doc, EXIF_IFD_EXIF, EXIF_TAG_COLOR_SPACE);
    add(doc, EXIF_IFD_EXIF, EXIF_TAG_COMPONENTS_CONFIGURATION);
    set_short(doc, EXIF_IFD_1, EXIF_TAG_COMPRESSION, 6);
    // Allocated with malloc because the document frees this buffer itself on the last unref.
    doc->data = static_cast<unsigned char *>(std::malloc(thumbnail.size()));
    std::memcpy(doc->data, thumbnail.data(), thumbnail.size());
    doc->size = static_cast<unsigned>(thumbnail.size());
    unsigned char *block = nullptr;
    unsigned int size = 0;
    exif_data_save_data(doc, &block, &size);
    // Copied first, as the block belongs to the caller and is freed next.
    std::vector<unsigned char> bytes(block, block + size);
    std::free(block);
    exif_data_unref(doc);
    return bytes;
}
