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

#include "jpeg_fixtures.h"

namespace {

// Encodes an RGB picture of gentle gradients and sensor-like noise.
std::vector<unsigned char> encode(int width, int height, int quality, bool jfif,
                                  const std::vector<unsigned char> &exif, std::mt19937 &rng) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    // The standard handler's error_exit prints a message and ends the process, so a libjpeg error
    // never returns to the caller.
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char *out = nullptr;
    unsigned long out_size = 0;
    // With out null, libjpeg allocates the buffer and grows it as needed. The final pointer and
    // size are stored by jpeg_finish_compress, so neither may be read before it.
    jpeg_mem_dest(&cinfo, &out, &out_size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // Needs in_color_space set first, and sets write_JFIF_header itself, so the jfif choice has to
    // follow it.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    cinfo.write_JFIF_header = jfif ? TRUE : FALSE;
    jpeg_start_compress(&cinfo, TRUE);
    // Markers are accepted only between jpeg_start_compress and the first scanline. The start call
    // has already written any JFIF segment, so the Exif one lands behind it.
    if (!exif.empty())
        jpeg_write_marker(&cinfo, JPEG_APP0 + 1, exif.data(), static_cast<unsigned>(exif.size()));
    std::uniform_int_distribution<int> noise(-40, 40);
    std::vector<unsigned char> row(static_cast<std::size_t>(width) * 3);
    while (cinfo.next_scanline < cinfo.image_height) {
        int y = static_cast<int>(cinfo.next_scanline);
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) {
                // Red rises mostly downwards and blue mostly to the right. At x 320, y 240 of
                // 640x480, red is (127 + 382) / 3 = 169. Near the bottom right corner the base
                // reaches 339, so the clamp is needed even without noise.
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
    // jpeg_destroy_compress leaves this buffer to the caller, so it is freed once copied.
    std::free(out);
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
    // The fixed seed makes runs repeatable. One generator serves all pictures in turn, so changing
    // one encode call changes the noise of those after it.
    std::mt19937 rng(20261222);
    for (int i = 0; i < count; ++i) {
        const camera &cam = cameras[i % camera_count];
        // Encoded first because its bytes go inside the photo's Exif data.
        std::vector<unsigned char> thumbnail = encode(160, 120, 75, false, {}, rng);
        std::vector<unsigned char> photo =
            encode(width, height, 92, cam.jfif_first, camera_exif(cam, i, thumbnail), rng);
        char name[32];
        std::snprintf(name, sizeof name, "/IMG_%04d.JPG", i + 1);
        std::FILE *f = std::fopen((folder + name).c_str(), "wb");
        // Buffered bytes may fail to reach the disk only at fclose, so its result counts too.
        if (!f || std::fwrite(photo.data(), 1, photo.size(), f) != photo.size() || std::fclose(f)) {
            std::printf("cannot write %s%s\n", folder.c_str(), name);
            return 1;
        }
        // Positions around the world, in ten-millionths of a degree.
        // Spread over the globe, always within 90 and 180 degrees.
        long lat = (476205000L - 150000000L * (i % 7) + 1234567L * i) % 900000000L;
        // The remainder keeps the sign of the sum, giving both east and west: i = 1 yields
        // -81111112, or 8.1111112 degrees west.
        long lon = (81234567L - 170000000L * (i % 3) + 7654321L * i) % 1800000000L;
        std::fprintf(data, "%ld,%ld\n", lat, lon);
    }
    return std::fclose(data) == 0 ? 0 : 1;
}
