// Small EXIF documents, JPEG byte fixtures and file helpers built in the tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <libexif/exif-data.h>

#include "geotag/geotag.h"

using bytes = std::vector<std::uint8_t>;

// What f prints on standard output while it runs.
template <class F> std::string printed_by(F f) {
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}

// The six lines of an image whose GPS entries are all created, and their names.
extern const std::string all_created_lines;
using tag_names = std::vector<std::string>;
extern const tag_names all_six;
extern const bytes soi;

// A document in the byte order, with a Model entry holding model_data (none when empty).
exif_data_ptr new_document(ExifByteOrder order, const bytes &model_data);
bytes text(const std::string &s); // the text and its zero byte

// Adds an entry with the given layout and data to the IFD.
void add_entry(ExifData *doc, ExifIfd ifd, ExifTag tag, ExifFormat format, unsigned long components,
               const bytes &data);
ExifTag tag(const char *name);

// The payload of an Exif APP1 segment ("Exif\0\0" and the TIFF data) of the document.
bytes save(ExifData *doc);
exif_data_ptr load(const bytes &payload); // with the tool's load options

// The entries of the tag in one IFD, and the data of the one entry of that tag there.
int count_entries(ExifData *doc, ExifIfd ifd, ExifTag t);
bytes entry_data(ExifData *doc, ExifIfd ifd, const char *name);

// A marker segment: FF, the marker, the big-endian length, the payload.
bytes segment(std::uint8_t marker, const bytes &payload);
bytes jfif_segment();
bytes xmp_segment();
// SOS and some made-up scan data and EOI: everything from SOS on is copied unchanged.
bytes scan_data(std::size_t size);
bytes concat(std::initializer_list<bytes> parts);

// A JPEG as a camera writes it: SOI, the Exif segment with the model, a table and the scan.
bytes camera_jpeg(ExifByteOrder order, const char *model, std::size_t scan_size);

// A camera's Exif payload laid out by hand: IFD0 (Make, Model, the Exif IFD, maybe
// GPSInfo), the Exif IFD with a maker note whose one entry (0x0095, Canon's LensModel)
// points at its text by an offset from the TIFF header, as Canon's do, maybe a GPS IFD
// with a time stamp, maybe IFD1 with a thumbnail.
enum class thumb { none, jpeg, strips };
enum class gps_ifd { none, own, points_at_exif_ifd };
struct layout {
    ExifByteOrder order;
    gps_ifd gps;
    thumb thumbnail;
    bool odd_length;
    bool ifd1_past_end; // IFD0's next-IFD offset lies just behind the payload
    const char *make = "Camera Maker Inc";
};
extern const char lens_text[10];
extern const bytes thumb_bytes;
// The payload and the offsets of its parts, from the TIFF header.
struct built {
    bytes payload;
    std::size_t ifd0 = 0, gps_entry = 0, maker_note = 0, lens = 0, ifd1 = 0;
};
built camera_payload(const layout &l);

// A fresh empty folder under the test's temporary folder.
std::filesystem::path fresh_dir(const std::string &name);
void write_file(const std::filesystem::path &path, const bytes &data);
void write_data(const std::filesystem::path &dir, const std::string &content); // DATA.TXT
bytes read_file(const std::filesystem::path &path);
std::vector<std::string> list_dir(const std::filesystem::path &dir);

// A run of the built tool (PELLMORO_BIN), started directly, without a shell. When the
// environment sets PELLMORO_TEST_WRAPPER (for example "valgrind --error-exitcode=99"),
// its words go in front of the command.
struct run_result {
    std::string out;
    std::string err;
    int status; // as a shell reports it, 0 to 255; -1 when a signal ended the run
};
struct run_options {
    std::uint64_t file_size_limit = 0; // when set, writes past this size fail, as on a full disk
    std::uint64_t memory_limit = 0;    // when set, the address space the run may take
    bool unprivileged = false;         // when the tests run as root: run a copy of the tool as
                                       // nobody, so that permission bits hold
    std::vector<std::string> env;      // NAME=VALUE, added to the environment
    std::string stdout_path;           // when set, standard output goes to this file
};
run_result run_tool(const std::vector<std::string> &args, const run_options &options = {});
// Starts the tool with its output thrown away and gives its process id.
int start_tool(const std::vector<std::string> &args, const std::vector<std::string> &env = {});
// The user that unprivileged runs take as root, and that must own what they may change.
constexpr unsigned nobody = 65534;
// A fresh empty folder that an unprivileged run can reach: as root, below a folder of
// mode 0711 in /tmp (the test's own temporary folder may lie below one of mode 0700) and
// owned by nobody; else the same as fresh_dir. Empty, with the reason in skip_reason,
// where no run as nobody is possible here.
std::filesystem::path unprivileged_dir(const std::string &name, std::string &skip_reason);

// A segment walk of an output: the segments before SOS and the offset of SOS.
struct jpeg_layout {
    std::vector<bytes> segments;
    std::size_t sos = 0;
};
jpeg_layout walk_segments(const bytes &jpeg);
