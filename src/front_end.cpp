// Reading the position file and listing the folder's images.
#include "front_end.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include <dirent.h>

namespace {
struct close_dir {
    void operator()(DIR *d) const { closedir(d); }
};
} // namespace

void usage() {
    std::puts("Usage: pellmoro folder");
    std::puts("  folder should contain a file called data.txt and the images to process");
}

std::int64_t parse_decimal(const char *text) {
    // strtoll in the C locale: blanks, tab, LF, VT, FF and CR skipped, base 10, saturating.
    return std::strtoll(text, nullptr, 10);
}

bool is_image_name(const std::string &name) {
    for (const char *pattern : {"jpg", "jpeg", "JPG", "JPEG"})
        if (name.find(pattern) != std::string::npos)
            return true;
    return false;
}

int read_locations(const std::string &folder, std::vector<latlon> &points) {
    const std::string path = folder + "/DATA.TXT";
    file_ptr data(std::fopen(path.c_str(), "r"), close_file);
    if (!data) {
        std::puts("Could not find DATA.TXT");
        return -2;
    }
    std::puts("Found DATA.TXT");
    char *raw = nullptr;
    std::size_t capacity = 0;
    ssize_t length;
    while ((errno = 0, length = getline(&raw, &capacity, data.get())) >= 0) {
        const char *comma =
            static_cast<const char *>(std::memchr(raw, ',', static_cast<std::size_t>(length)));
        if (!comma) {
            std::free(raw);
            std::puts("Data file should contain lat/lon separated by commas on each line");
            points.clear();
            return -1;
        }
        const std::string lat_text(raw, static_cast<std::size_t>(comma - raw));
        points.push_back({parse_decimal(lat_text.c_str()), parse_decimal(comma + 1)});
    }
    std::free(raw);
    // A read that fails is no end of the file: the points behind it would be lost unseen.
    if (std::ferror(data.get())) {
        std::printf("Could not read DATA.TXT: %s\n", std::strerror(errno));
        points.clear();
        return -1;
    }
    if (errno == ENOMEM) // a line too long for the memory
        throw std::bad_alloc();
    std::printf("Data file contains %d points.\n", static_cast<int>(points.size()));
    return 0;
}

int find_images(const std::string &folder, std::vector<std::string> &names) {
    std::unique_ptr<DIR, close_dir> dir(opendir(folder.c_str()));
    if (!dir) {
        std::printf("Could not open directory: %s\n", folder.c_str());
        return -1;
    }
    while (const dirent *entry = readdir(dir.get())) {
        std::string name = entry->d_name;
        if (name != "." && name != ".." && is_image_name(name))
            names.push_back(std::move(name));
    }
    dir.reset();
    // std::string compares as unsigned bytes, shorter prefix first.
    std::sort(names.begin(), names.end());
    std::printf("Found %d JPEG files.\n", static_cast<int>(names.size()));
    return 0;
}
