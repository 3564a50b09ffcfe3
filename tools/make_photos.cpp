// Makes a folder of camera-like JPEG photos with real-looking EXIF data, and a DATA.TXT
// with one position for each, for the example run and the benchmark.
//
// usage: make_photos FOLDER COUNT [WIDTH HEIGHT]
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <libexif/exif-data.h>
#include <libexif/exif-utils.h>

namespace {

struct camera {
    const char *make;
    const char *model;
    ExifByteOrder order;
    bool jfif_first; // a JFIF APP0 segment in front of the Exif one, as some phones write
};

const camera cameras[] = {
    {"Canon", "Canon EOS 550D", EXIF_BYTE_ORDER_INTEL, false},
    {"NIKON CORPORATION", "NIKON D7000", EXIF_BYTE_ORDER_MOTOROLA, false},
    {"SONY", "DSC-RX100", EXIF_BYTE_ORDER_INTEL, true},
    {"FUJIFILM", "X-T2", EXIF_BYTE_ORDER_INTEL, false},
    {"OLYMPUS IMAGING CORP.", "E-M10", EXIF_BYTE_ORDER_MOTOROLA, true},
};

// Encodes an RGB picture of gentle gradients and sensor-like noise.
std::vector<unsigned char> encode(int width, int height, int quality, bool jfif,
                                  const std::vector<unsigned char> &exif, std::mt19937 &rng) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char *out = nullptr;
    unsigned long out_size = 0;
    jpeg_mem_dest(&cinfo, &out, &out_size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    cinfo.write_JFIF_header = jfif ? TRUE : FALSE;
    jpeg_start_compress(&cinfo, TRUE);
    if (!exif.empty())
        jpeg_write_marker(&cinfo, JPEG_APP0 + 1, exif.data(), static_cast<unsigned>(exif.size()));
    std::uniform_int_distribution<int> noise(-40, 40);
    std::vector<unsigned char> row(static_cast<std::size_t>(width) * 3);
    while (cinfo.next_scanline < cinfo.image_height) {
        int y = static_cast<int>(cinfo.next_scanline);
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) {
                int base = (x * (c + 1) * 255 / width + y * (3 - c) * 255 / height) / 3;
                row[static_cast<std::size_t>(x) * 3 + c] =
                    static_cast<unsigned char>(std::clamp(base + noise(rng), 0, 255));
            }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<unsigned char> bytes(out, out + out_size);
    std::free(out);
    return bytes;
}

ExifEntry *add(ExifData *doc, ExifIfd ifd, ExifTag tag) {
    ExifEntry *e = exif_entry_new();
    exif_content_add_entry(doc->ifd[ifd], e);
    exif_entry_initialize(e, tag);
    exif_entry_unref(e);
    return e;
}

void add_text(ExifData *doc, ExifIfd ifd, ExifTag tag, const std::string &text) {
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

void set_rational(ExifData *doc, ExifIfd ifd, ExifTag tag, ExifRational value) {
    ExifEntry *e = add(doc, ifd, tag);
    if (e->format != EXIF_FORMAT_RATIONAL || e->size < 8) {
        exif_content_remove_entry(doc->ifd[ifd], e);
        return;
    }
    exif_set_rational(e->data, exif_data_get_byte_order(doc), value);
}

void set_short(ExifData *doc, ExifIfd ifd, ExifTag tag, ExifShort value) {
    ExifEntry *e = add(doc, ifd, tag);
    exif_set_short(e->data, exif_data_get_byte_order(doc), value);
}

// The APP1 payload: IFD 0, the EXIF IFD and a thumbnail in IFD 1.
std::vector<unsigned char> exif_payload(const camera &cam, int index,
                                        const std::vector<unsigned char> &thumbnail) {
    ExifData *doc = exif_data_new();
    exif_data_set_byte_order(doc, cam.order);
    exif_data_set_data_type(doc, EXIF_DATA_TYPE_COMPRESSED);
    char when[32];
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
    set_short(doc, EXIF_IFD_EXIF, EXIF_TAG_ISO_SPEED_RATINGS,
              static_cast<ExifShort>(100 << (index % 5)));
    set_rational(doc, EXIF_IFD_EXIF, EXIF_TAG_FOCAL_LENGTH,
                 {static_cast<ExifLong>(180 + index), 10});
    add(doc, EXIF_IFD_EXIF, EXIF_TAG_EXIF_VERSION);
    add(doc, EXIF_IFD_EXIF, EXIF_TAG_COLOR_SPACE);
    add(doc, EXIF_IFD_EXIF, EXIF_TAG_COMPONENTS_CONFIGURATION);
    set_short(doc, EXIF_IFD_1, EXIF_TAG_COMPRESSION, 6);
    doc->data = static_cast<unsigned char *>(std::malloc(thumbnail.size()));
    std::memcpy(doc->data, thumbnail.data(), thumbnail.size());
    doc->size = static_cast<unsigned>(thumbnail.size());
    unsigned char *block = nullptr;
    unsigned int size = 0;
    exif_data_save_data(doc, &block, &size);
    std::vector<unsigned char> bytes(block, block + size);
    std::free(block);
    exif_data_unref(doc);
    return bytes;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 3 && argc != 5) {
        std::puts("usage: make_photos FOLDER COUNT [WIDTH HEIGHT]");
        return 2;
    }
    const std::string folder = argv[1];
    const int count = std::atoi(argv[2]);
    const int width = argc == 5 ? std::atoi(argv[3]) : 640;
    const int height = argc == 5 ? std::atoi(argv[4]) : 480;
    std::FILE *data = std::fopen((folder + "/DATA.TXT").c_str(), "w");
    if (!data || count < 0 || width <= 0 || height <= 0) {
        std::printf("cannot make photos in %s\n", folder.c_str());
        return 1;
    }
    std::mt19937 rng(20261222);
    for (int i = 0; i < count; ++i) {
        const camera &cam = cameras[i % std::size(cameras)];
        std::vector<unsigned char> thumbnail = encode(160, 120, 75, false, {}, rng);
        std::vector<unsigned char> photo =
            encode(width, height, 92, cam.jfif_first, exif_payload(cam, i, thumbnail), rng);
        char name[32];
        std::snprintf(name, sizeof name, "/IMG_%04d.JPG", i + 1);
        std::FILE *f = std::fopen((folder + name).c_str(), "wb");
        if (!f || std::fwrite(photo.data(), 1, photo.size(), f) != photo.size() || std::fclose(f)) {
            std::printf("cannot write %s%s\n", folder.c_str(), name);
            return 1;
        }
        // Positions around the world, in ten-millionths of a degree.
        long lat = 476205000L - 150000000L * (i % 7) + 1234567L * i;
        long lon = 81234567L - 170000000L * (i % 3) + 7654321L * i;
        std::fprintf(data, "%ld,%ld\n", lat, lon);
    }
    return std::fclose(data) == 0 ? 0 : 1;
}
