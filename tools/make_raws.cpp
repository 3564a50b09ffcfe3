// Makes a folder of TIFF-based RAW photos for the benchmark: NEF, DNG, ORF, RW2, ARW and PEF
// files of a given size, their Exif IFD behind the image data as cameras write it, their
// capture times spread along make_track's walk. The image data is left as a hole (a sparse
// file): it reads as zeros and takes no space.
//
// usage: make_raws FOLDER COUNT MEGABYTES [STEP_SECONDS]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

#include "raw_fixtures.h"

namespace {

struct raw_kind {
    const char *name_format; // the file name, from the photo's number
    ExifByteOrder order;
    unsigned magic; // the two bytes behind the byte order, in that order
};

// ORF's "RO" is 0x4F52 read little-endian ("IIRO"); RW2's 0x0055 gives "IIU\0".
const raw_kind kinds[] = {{"DSC_%04d.NEF", EXIF_BYTE_ORDER_MOTOROLA, 42},
                          {"IMG_%04d.DNG", EXIF_BYTE_ORDER_INTEL, 42},
                          {"P601%04d.ORF", EXIF_BYTE_ORDER_INTEL, 0x4F52},
                          {"P10%05d.RW2", EXIF_BYTE_ORDER_INTEL, 0x0055},
                          {"DSC%05d.ARW", EXIF_BYTE_ORDER_INTEL, 42},
                          {"IMGP%04d.PEF", EXIF_BYTE_ORDER_MOTOROLA, 42}};
constexpr int kind_count = sizeof kinds / sizeof kinds[0];

void close_file(std::FILE *f) {
    if (f)
        std::fclose(f);
}
using file_ptr = std::unique_ptr<std::FILE, void (*)(std::FILE *)>;

// The photo's metadata: a UTC capture time (offset +00:00) 17 s into make_track's walk
// (2024-06-01 08:00:00 UTC) plus step seconds a photo; no sub-second, which exiftool's
// -geotag leaves aside by default; no position, as from a camera without GPS.
raw_meta meta_of(int i, long step, ExifByteOrder order) {
    const std::time_t t = 1717228800 + 17 + static_cast<std::time_t>(i) * step;
    std::tm utc{};
    gmtime_r(&t, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y:%m:%d %H:%M:%S", &utc);
    raw_meta m;
    m.order = order;
    m.original = m.digitized = m.date_time = text;
    m.sub_sec.clear();
    m.offset = "+00:00";
    m.position = false;
    m.thumbnail = fake_jpeg(8000);
    return m;
}

// Where IFD0's strip lies: the image data that the file leaves as a hole.
bool strip_of(const bytes &t, ExifByteOrder order, std::size_t &at, std::size_t &n) {
    at = n = 0;
    const std::size_t ifd0 = t.size() < 8 ? 0 : exif_get_long(t.data() + 4, order);
    if (ifd0 == 0 || ifd0 + 2 > t.size())
        return false;
    const unsigned count = exif_get_short(t.data() + ifd0, order);
    if (ifd0 + 2 + 12 * std::size_t(count) > t.size())
        return false;
    for (unsigned i = 0; i < count; ++i) {
        const unsigned char *e = t.data() + ifd0 + 2 + 12 * i;
        if (exif_get_short(e, order) == 0x0111)
            at = exif_get_long(e + 8, order);
        if (exif_get_short(e, order) == 0x0117)
            n = exif_get_long(e + 8, order);
    }
    return at != 0 && at + n <= t.size();
}

// The bytes before and behind the strip; the strip itself is skipped over, so that it
// becomes a hole.
bool write_sparse(const std::string &path, const bytes &t, std::size_t at, std::size_t n) {
    file_ptr f(std::fopen(path.c_str(), "wb"), close_file);
    if (!f || std::fwrite(t.data(), 1, at, f.get()) != at ||
        std::fseek(f.get(), static_cast<long>(at + n), SEEK_SET) != 0)
        return false;
    const std::size_t rest = t.size() - at - n;
    return std::fwrite(t.data() + at + n, 1, rest, f.get()) == rest && std::fflush(f.get()) == 0;
}

bool make_raw(const std::string &folder, int i, std::size_t size, long step) {
    const raw_kind &kind = kinds[i % kind_count];
    const raw_meta m = meta_of(i, step, kind.order);
    const std::size_t around = tiff_raw_file(m, kind.magic, 0).size();
    const bytes t =
        tiff_raw_file(m, kind.magic, size > around ? (size - around) & ~std::size_t(1) : 0);
    std::size_t at = 0, n = 0;
    char name[32];
    std::snprintf(name, sizeof name, kind.name_format, i + 1);
    const std::string path = folder + "/" + name;
    if (!strip_of(t, m.order, at, n) || !write_sparse(path, t, at, n)) {
        std::printf("cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 4 && argc != 5) {
        std::puts("usage: make_raws FOLDER COUNT MEGABYTES [STEP_SECONDS]");
        return 2;
    }
    const int count = std::atoi(argv[2]);
    const long megabytes = std::atol(argv[3]);
    const long step = argc == 5 ? std::atol(argv[4]) : 295;
    if (count < 0 || megabytes < 0 || megabytes > 4000 || step < 0) {
        std::puts("usage: make_raws FOLDER COUNT MEGABYTES [STEP_SECONDS]");
        return 2;
    }
    const std::size_t size = static_cast<std::size_t>(megabytes) * 1000000;
    for (int i = 0; i < count; ++i)
        if (!make_raw(argv[1], i, size, step))
            return 1;
    return 0;
}
