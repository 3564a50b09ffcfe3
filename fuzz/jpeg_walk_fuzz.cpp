// Fuzzes the segment walk and the output layout: whatever the source bytes, the walk
// either refuses the image or finds a layout that lies inside the file, and the output is
// exactly SOI, the kept segments, the new Exif segment and the rest of the source.
#include <cstring>
#include <utility>

#include "fuzz_support.h"
#include "geotag/exif/exif.h"
#include "geotag/geotag.h"
#include "geotag/jpeg/jpeg.h"

namespace {

exif_data_ptr empty_document() { return exif_data_ptr(exif_data_new(), unref_exif_data); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, std::size_t size) {
    const std::string &dir = work_dir();
    const image_paths paths = write_source(data, size);
    source_image source = open_source(paths.source);
    if (!source.error.empty()) {
        FUZZ_CHECK(entries(dir).size() == 1);
        return 0;
    }
    const std::uint64_t kept = source.kept_end, resume = source.resume_at;
    FUZZ_CHECK(source.size == size);
    FUZZ_CHECK(2 <= kept && kept <= resume && resume <= size);
    if (!source.exif.empty()) {
        // The Exif segment itself: marker, length, and the payload that was read.
        FUZZ_CHECK(resume - kept == 4 + source.exif.size());
        FUZZ_CHECK(data[kept] == 0xFF && data[kept + 1] == 0xE1);
        FUZZ_CHECK(std::size_t(data[kept + 2] << 8 | data[kept + 3]) == source.exif.size() + 2);
        FUZZ_CHECK(std::memcmp(data + kept + 4, source.exif.data(), source.exif.size()) == 0);
        FUZZ_CHECK(std::memcmp(source.exif.data(), "Exif\0\0", 6) == 0);
    }

    // The block is made apart (its own target checks it); here only where it goes counts.
    const std::vector<unsigned char> block =
        make_exif_block(empty_document().get(), source.exif, read_layout(source.exif),
                        source.density)
            .payload;
    const std::string error = write_geotagged(block, std::move(source), paths.output);
    FUZZ_CHECK(error.empty());
    std::vector<unsigned char> expected = {0xFF, 0xD8};
    expected.insert(expected.end(), data + 2, data + kept);
    expected.insert(expected.end(),
                    {0xFF, 0xE1, static_cast<unsigned char>((block.size() + 2) >> 8),
                     static_cast<unsigned char>((block.size() + 2) & 0xFF)});
    expected.insert(expected.end(), block.begin(), block.end());
    expected.insert(expected.end(), data + resume, data + size);
    FUZZ_CHECK(read_bytes(paths.output) == expected);

    // The source is unchanged and nothing but the output was added to the folder.
    check_unchanged(paths.source, data, size);
    FUZZ_CHECK(entries(dir).size() == 2);
    return 0;
}
