// Listing a folder's photos.
#include "listing.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>

#include <dirent.h>

#include "text/text.h"

namespace {
struct close_dir {
    void operator()(DIR *d) const { closedir(d); }
};
} // namespace

bool is_image_name(const std::string &name) {
    for (const char *pattern : {"jpg", "jpeg", "JPG", "JPEG"})
        if (name.find(pattern) != std::string::npos)
            return true;
    return false;
}

int find_images(const std::string &folder, std::vector<std::string> &names, bool quiet) {
    std::unique_ptr<DIR, close_dir> dir(opendir(folder.c_str()));
    if (!dir) {
        std::printf("Could not open directory: %s\n", shown_path(folder).c_str());
        return -1;
    }
    // readdir gives null at the end and on a failure; only a failure sets errno.
    const dirent *entry;
    while ((errno = 0, entry = readdir(dir.get())) != nullptr) {
        std::string name = entry->d_name;
        if (name != "." && name != ".." && is_image_name(name))
            names.push_back(std::move(name));
    }
    if (errno != 0) {
        std::printf("Could not open directory: %s\n", shown_path(folder).c_str());
        names.clear();
        return -1;
    }
    dir.reset();
    // std::string compares as unsigned bytes, shorter prefix first.
    std::sort(names.begin(), names.end());
    if (!quiet)
        std::printf("Found %d JPEG files.\n", static_cast<int>(names.size()));
    return 0;
}
