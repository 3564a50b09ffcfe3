// Camera-like EXIF data for the photo generator and the benchmarks.
#pragma once

#include <string>
#include <vector>

#include <libexif/exif-data.h>

struct camera {
    const char *make;
    const char *model;
    ExifByteOrder order;
    bool jfif_first; // a JFIF APP0 segment in front of the Exif one, as some phones write
};

constexpr int camera_count = 5;
extern const camera cameras[camera_count];

// The payload of an Exif APP1 segment as the camera writes it: IFD 0, the EXIF IFD and
// the thumbnail in IFD 1. The index varies the date and the exposure.
std::vector<unsigned char> camera_exif(const camera &cam, int index,
                                       const std::vector<unsigned char> &thumbnail);
