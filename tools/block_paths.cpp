// Geotags every JPEG below the folders given (into a scratch folder, which it removes) and
// counts how each new Exif segment was made: the source's block kept, or libexif's
// serialisation and why. With --list, one line per file.
//
// usage: block_paths [--list] FOLDER...
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include "geotag/geotag.h"

namespace {

// Walks the folders, collects and sorts the JPEG paths, and geotags each one into the same scratch
// file, which is deleted before the next. The block path in each result becomes a label through
// name_of, and a map counts the labels for the closing table. An error text takes the place of the
// label, so failures are counted by cause. A block path without a case here shows as a question
// mark.
const char *name_of(block_path p) {
    switch (p) {
    case block_path::none:
        return "skipped";
    case block_path::kept:
        return "kept";
    case block_path::compact_no_exif:
        return "compact: no Exif segment";
    case block_path::compact_damaged:
        return "compact: damaged header or IFD0";
    case block_path::compact_too_large:
        return "compact: kept block too large";
    case block_path::compact_reads_differently:
        return "compact: reads otherwise than the source";
    }
    return "?";
}

// The cast to unsigned char is needed because tolower is undefined for negative values, which
// bytes outside ASCII can have.
bool is_jpeg(const std::filesystem::path &p) {
    std::string ext = p.extension().string();
    for (char &c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".jpg" || ext == ".jpeg";
}

} // namespace

int main(int argc, char **argv) {
    bool list = false;
    std::vector<std::filesystem::path> files;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--list") {
            list = true;
            continue;
        }
        std::error_code ec;
        // Both the constructor and increment report through ec, so a folder that cannot be read
        // ends its own walk and the next argument follows.
        for (auto it = std::filesystem::recursive_directory_iterator(argv[i], ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
            if (it->is_regular_file() && is_jpeg(it->path()))
                files.push_back(it->path());
    }
    if (files.empty()) {
        std::puts("usage: block_paths [--list] FOLDER...");
        return 2;
    }
    std::sort(files.begin(), files.end());
    // A writable array, since mkdtemp replaces the X characters in place.
    char scratch[] = "/tmp/block_paths-XXXXXX";
    if (!mkdtemp(scratch)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string output = std::string(scratch) + "/out.jpg";
    std::map<std::string, int> counts;
    for (const auto &file : files) {
        const geotag_result r = geotag_image(file.string(), output, {476205000, -81234567});
        // Removed each time, because rmdir at the end needs an empty folder.
        unlink(output.c_str());
        const std::string what = r.error.empty() ? name_of(r.block) : "skipped: " + r.error;
        ++counts[what];
        if (list)
            std::printf("%s: %s\n", file.c_str(), what.c_str());
    }
    rmdir(scratch);
    for (const auto &[what, n] : counts)
        std::printf("%5d  %s\n", n, what.c_str());
    return 0;
}
