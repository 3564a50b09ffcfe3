// Reads the date, time, sub-second and offset texts of a photo from its EXIF document,
// byte for byte, without libexif's formatting of values.
#include "photo_clock.h"

#include <cstring>

// A null document, an absent entry, missing data or a format other than ASCII and UNDEFINED all
// give the same empty text.
static std::string entry_text(ExifData *doc, ExifIfd ifd, ExifTag tag) {
    ExifContent *content = doc ? doc->ifd[ifd] : nullptr;
    ExifEntry *e = content ? exif_content_get_entry(content, tag) : nullptr;
    if (!e || !e->data || (e->format != EXIF_FORMAT_ASCII && e->format != EXIF_FORMAT_UNDEFINED))
        return "";
    const char *p = reinterpret_cast<const char *>(e->data);
    // The search stops at the entry's size, as the data need not end in a NUL: the three bytes
    // "250" alone give "250", while "25", NUL, "0" gives "25".
    const void *nul = std::memchr(p, '\0', e->size);
    return std::string(p, nul ? static_cast<const char *>(nul) : p + e->size);
}

// Nothing is parsed or checked here, so a date of blanks comes back as blanks, not as empty.
photo_clock_texts read_photo_clock(ExifData *doc) {
    photo_clock_texts t;
    t.original = {entry_text(doc, EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL),
                  entry_text(doc, EXIF_IFD_EXIF, EXIF_TAG_SUB_SEC_TIME_ORIGINAL),
                  entry_text(doc, EXIF_IFD_EXIF, EXIF_TAG_OFFSET_TIME_ORIGINAL)};
    t.digitized = {entry_text(doc, EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_DIGITIZED),
                   entry_text(doc, EXIF_IFD_EXIF, EXIF_TAG_SUB_SEC_TIME_DIGITIZED),
                   entry_text(doc, EXIF_IFD_EXIF, EXIF_TAG_OFFSET_TIME_DIGITIZED)};
    // The lookup searches only the IFD it is given, so this clock needs two.
    t.modified = {entry_text(doc, EXIF_IFD_0, EXIF_TAG_DATE_TIME),
                  entry_text(doc, EXIF_IFD_EXIF, EXIF_TAG_SUB_SEC_TIME),
                  entry_text(doc, EXIF_IFD_EXIF, EXIF_TAG_OFFSET_TIME)};
    return t;
}
