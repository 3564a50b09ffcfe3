// Geotag writing for one image: the GPS tag editor and the geotagged image writer.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <libexif/exif-data.h>

// One position, in ten-millionths of a degree; negative is south and west.
struct latlon {
    std::int64_t lat;
    std::int64_t lon;
};

void close_file(std::FILE *f);
void unref_exif_data(ExifData *d);
using file_ptr = std::unique_ptr<std::FILE, void (*)(std::FILE *)>;
using exif_data_ptr = std::unique_ptr<ExifData, void (*)(ExifData *)>;

// A source image opened for geotagging. The output is SOI, the source bytes
// [2, kept_end), the new Exif APP1 segment, then the source from resume_at to its end.
struct source_image {
    file_ptr file{nullptr, close_file};
    std::uint64_t kept_end = 2;
    std::uint64_t resume_at = 2;
    std::uint64_t size = 0;          // of the source when it was opened
    std::vector<unsigned char> exif; // the Exif segment's payload; empty without one
    std::string error;               // why the image cannot be geotagged; empty when it can
};

// Opens the source, finds the Exif APP1 segment that the new one replaces and reads its
// payload.
source_image skip_first_segment(const std::string &source_path);

// Loads the EXIF document from the payload of the source's Exif segment (an empty
// document when there is none, or libexif cannot read it) and sets its six GPS entries to
// the point, printing a line for each entry it creates. Empty when libexif runs out of memory.
exif_data_ptr set_gps_tags(const std::vector<unsigned char> &exif_payload, latlon point);

// Serialises the document and writes the output image in full, or not at all.
// Gives an empty string on success, else the reason. Closes the source.
std::string write_geotagged(exif_data_ptr doc, source_image source, const std::string &output_path);
