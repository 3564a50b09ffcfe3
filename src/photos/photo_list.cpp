// The photos of a run by time or with one position.
#include "photo_list.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <utility>

#include <dirent.h>
#include <sys/stat.h>

#include "listing.h"
#include "text/text.h"

namespace {

// Turns the operands of a run into one flat list of photos. find_photos takes files directly and
// hands folders to list_folder, which calls itself for subfolders; both append to a shared listing
// that also remembers the folders seen. Outputs of earlier runs are marked while a folder's names
// are at hand and dropped at the end, after the count is printed. When nothing remains,
// has_photos_below looks for photos that -r would have reached, so that the message can name the
// folder.
struct close_dir {
    void operator()(DIR *d) const { closedir(d); }
};

// A folder already listed, by device and inode.
using folder_id = std::pair<dev_t, ino_t>;

// The state one find_photos call carries through its operands. photos and is_output grow in step:
// each photo pushed needs its flag pushed too, since the final pass reads both by one index.
struct listing {
    bool recursive = false;
    std::set<folder_id> seen;
    std::vector<photo_entry> photos;
    std::vector<bool> is_output; // of each photo: out_NAME beside a NAME
};

// Trailing slashes go first, so "a/b.jpg/" gives "b.jpg"; a lone "/" is kept by the size test and
// gives an empty name.
std::string name_of(const std::string &path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    const std::size_t slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

// The photos of one folder (below the operand's folder at prefix), and with recursion its
// subfolders; false with errno set when the folder cannot be listed.
bool list_folder(listing &l, const std::string &folder, const std::string &prefix) {
    std::unique_ptr<DIR, close_dir> dir(opendir(folder.c_str()));
    if (!dir)
        return false;
    struct stat st;
    // Inserting and testing in one step ends a repeated visit before anything is added. A folder
    // that fstat cannot identify is listed without this check.
    if (fstat(dirfd(dir.get()), &st) == 0 && !l.seen.insert({st.st_dev, st.st_ino}).second)
        return true; // listed already (a bind mount, or the folder given twice)
    std::vector<std::string> names, folders;
    const dirent *entry;
    // errno is cleared before each readdir, because the calls in the loop body may set it and the
    // test after the loop would take that for a read failure.
    while ((errno = 0, entry = readdir(dir.get())) != nullptr) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        photo_kind kind;
        if (photo_kind_of(name, kind)) {
            names.push_back(name);
        } else if (l.recursive && name[0] != '.') {
            // lstat: a symbolic link to a folder is not followed.
            struct stat sub;
            if (lstat((folder + "/" + name).c_str(), &sub) == 0 && S_ISDIR(sub.st_mode))
                folders.push_back(name);
        }
    }
    // Photos are added to the listing after this test, so a folder that fails halfway contributes
    // none.
    if (errno != 0)
        return false;
    // Closed before the recursion, so that a deep tree does not hold one open directory per level.
    dir.reset();
    // The order is needed for the output as well as for binary_search below.
    std::sort(names.begin(), names.end());
    for (const std::string &name : names) {
        photo_entry e;
        e.path = folder + "/" + name;
        e.relative = prefix + name;
        (void)photo_kind_of(name, e.kind);
        l.photos.push_back(std::move(e));
        // rfind from position 0 tests the prefix alone. With a.jpg and out_a.jpg in the folder,
        // the second is marked, as substr(4) finds a.jpg; out_b.jpg without b.jpg stays a photo.
        l.is_output.push_back(name.rfind("out_", 0) == 0 &&
                              std::binary_search(names.begin(), names.end(), name.substr(4)));
    }
    std::sort(folders.begin(), folders.end());
    // A subfolder that cannot be listed costs a line and the run goes on, whereas find_photos
    // stops at an operand that fails.
    for (const std::string &sub : folders)
        if (!list_folder(l, folder + "/" + sub, prefix + sub + "/"))
            std::printf("  Skipping the folder %s: %s\n", shown_path(folder + "/" + sub).c_str(),
                        std::strerror(errno));
    return true;
}

// Whether the folder has a subfolder (not hidden, not through a link) with a photo, at
// any depth.
bool has_photos_below(const std::string &folder, std::set<folder_id> &seen) {
    std::unique_ptr<DIR, close_dir> dir(opendir(folder.c_str()));
    struct stat st;
    // A folder that cannot be opened or was visited before counts as having no photos; seen also
    // bounds the recursion.
    if (!dir || fstat(dirfd(dir.get()), &st) != 0 || !seen.insert({st.st_dev, st.st_ino}).second)
        return false;
    std::vector<std::string> folders;
    while (const dirent *entry = readdir(dir.get())) {
        const std::string name = entry->d_name;
        struct stat sub;
        // The test for a leading dot drops "." and ".." along with hidden names.
        if (name[0] != '.' && lstat((folder + "/" + name).c_str(), &sub) == 0 &&
            S_ISDIR(sub.st_mode))
            folders.push_back(folder + "/" + name);
    }
    dir.reset();
    // Each subfolder is read here for photos of its own, then again by the recursive call, which
    // looks only at the levels below it. Photos directly in the starting folder therefore do not
    // count.
    for (const std::string &sub : folders) {
        std::unique_ptr<DIR, close_dir> d(opendir(sub.c_str()));
        while (d)
            if (const dirent *entry = readdir(d.get())) {
                photo_kind kind;
                if (photo_kind_of(entry->d_name, kind))
                    return true;
            } else {
                break;
            }
        d.reset();
        if (has_photos_below(sub, seen))
            return true;
    }
    return false;
}

// RAW and HEIF are counted together as whatever is not JPEG: three photos with one JPEG give
// "Found 3 photos (1 JPEG, 2 RAW or HEIF)."
std::string count_text(const std::vector<photo_entry> &photos) {
    std::size_t jpeg = 0;
    for (const photo_entry &p : photos)
        jpeg += p.kind == photo_kind::jpeg;
    const std::size_t n = photos.size();
    if (jpeg == n)
        return "Found " + std::to_string(n) + " JPEG files.";
    return "Found " + std::to_string(n) + (n == 1 ? " photo (" : " photos (") +
           std::to_string(jpeg) + " JPEG, " + std::to_string(n - jpeg) + " RAW or HEIF).";
}

// The line of a run that finds no photo, naming -r where a folder given has subfolders
// with photos.
void print_none_found(const std::vector<std::string> &operands, bool recursive) {
    std::string below;
    // With -r the subfolders have been searched already, so there is nothing to suggest. Otherwise
    // the first operand with photos below it is named and the search ends.
    if (!recursive)
        for (const std::string &o : operands) {
            std::set<folder_id> seen;
            struct stat st;
            if (stat(o.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && has_photos_below(o, seen)) {
                below = o;
                break;
            }
        }
    if (!below.empty())
        std::printf("Found no photo (JPEG, RAW or HEIF): %s has photos in subfolders, which -r "
                    "(--recursive) takes in.\n",
                    shown_path(below).c_str());
    else
        std::puts("Found no photo (JPEG, RAW or HEIF): nothing was written.");
}

} // namespace

// The endings are tested before the JPEG rule, which accepts its letters anywhere in the name:
// "a.jpg.dng" is RAW, not JPEG. kind is left untouched when the result is false.
bool photo_kind_of(const std::string &name, photo_kind &kind) {
    if (ends_in(name, {".cr2", ".cr3", ".nef", ".nrw", ".arw", ".srf", ".sr2", ".dng", ".orf",
                       ".rw2", ".rwl", ".pef", ".srw", ".raf", ".3fr", ".erf", ".iiq", ".mos"}))
        kind = photo_kind::raw;
    else if (ends_in(name, {".heic", ".heif", ".hif", ".avif"}))
        kind = photo_kind::heif;
    else if (is_image_name(name))
        kind = photo_kind::jpeg;
    else
        return false;
    return true;
}

int find_photos(const std::vector<std::string> &operands, bool recursive, bool quiet,
                std::vector<photo_entry> &photos) {
    listing l;
    l.recursive = recursive;
    for (const std::string &operand : operands) {
        struct stat st;
        // A path that stat cannot reach also falls through to list_folder, whose failure to open
        // it ends the run.
        if (stat(operand.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
            photo_entry e;
            e.path = operand;
            e.relative = name_of(operand);
            if (photo_kind_of(e.relative, e.kind)) {
                l.photos.push_back(std::move(e));
                // A file named by the user is taken even when it is called out_NAME; the rule for
                // outputs applies to listed folders.
                l.is_output.push_back(false);
            } else
                std::printf("  Skipping %s: not a JPEG, RAW or HEIF photo by its name\n",
                            shown_path(operand).c_str());
            continue;
        }
        if (!list_folder(l, operand, "")) {
            std::printf("Could not open directory: %s\n", shown_path(operand).c_str());
            return -1;
        }
    }
    // Printed before the outputs are dropped, so this count includes those that the next line
    // reports as left out.
    if (!quiet && !l.photos.empty())
        std::puts(count_text(l.photos).c_str());
    int left_out = 0;
    for (std::size_t i = 0; i < l.photos.size(); ++i)
        if (l.is_output[i])
            ++left_out;
        else
            photos.push_back(std::move(l.photos[i]));
    if (left_out > 0 && !quiet)
        std::printf("Left out %d image%s named out_NAME beside an image NAME: output%s of an "
                    "earlier run.\n",
                    left_out, left_out == 1 ? "" : "s", left_out == 1 ? "" : "s");
    // Also reached when photos were found but all were left out. photos is appended to, not
    // cleared, so this test relies on the caller passing an empty vector.
    if (photos.empty()) {
        print_none_found(operands, recursive);
        return -1;
    }
    return 0;
}
