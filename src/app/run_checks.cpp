// The checks of a run before its first photo.
#include "run_checks.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>

#include <sys/stat.h>
#include <unistd.h>

#include "files/files.h"
#include "files/folder_probe.h"
#include "map/map_outputs.h"
#include "photos/count_hints.h"
#include "photos/data_file.h"
#include "text/text.h"

// Stops a run before its first photo when the counts, the output folder or the map files will not
// do. Each check returns 0 to go on, or -1 once its reason is printed; positions near 0,0 alone
// bring a warning and do not stop the run. make_output_folder reports through made that it created
// the folder or, in a dry run, that it could, and unwritable_refused relies on that flag to decide
// what to probe and what to take away again.
[[nodiscard]] int counts_refused(const run_settings &settings, const std::vector<latlon> &points,
                                 const std::vector<std::string> &names) {
    const bool differ = points.size() != names.size();
    if (differ && settings.quiet)
        std::printf("Data file contains %d points.\nFound %d JPEG files.\n",
                    static_cast<int>(points.size()), static_cast<int>(names.size()));
    if (all_near_origin(points))
        std::puts("All positions lie within 0.001 degrees of 0,0: DATA.TXT holds ten-millionths "
                  "of a degree (47.6205 degrees is 476205000)");
    if (!differ)
        return 0;
    std::puts("The number of JPEG files should match the number of location points.");
    print_count_hints(settings.folder, names);
    return -1;
}

[[nodiscard]] int same_folder_refused(const run_settings &settings) {
    struct stat out, photos;
    // A folder that cannot be looked up is not compared; make_output_folder does its own stat and
    // prints the reason.
    if (stat(settings.output_dir.c_str(), &out) != 0)
        return 0;
    // Device and inode together identify a folder, so a symbolic link or another spelling of the
    // path still counts as the same one.
    for (const std::string &folder : settings.operands)
        if (stat(folder.c_str(), &photos) == 0 && S_ISDIR(photos.st_mode) &&
            out.st_dev == photos.st_dev && out.st_ino == photos.st_ino) {
            std::printf("The output folder %s is the photo folder: nothing was written.\n",
                        shown_path(settings.output_dir).c_str());
            return -1;
        }
    return 0;
}

// Whether mkdir could make the folder, as a dry run finds out without making it; errno
// tells why not.
[[nodiscard]] static bool could_make_folder(const std::string &dir) {
    const std::string parent = folder_of(dir);
    struct stat st;
    if (stat(parent.c_str(), &st) != 0)
        return false;
    // stat succeeded here and left no reason in errno, so one is set for the caller's message.
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    // Adding an entry to a folder takes both write and search permission on it.
    return access(parent.c_str(), W_OK | X_OK) == 0;
}

[[nodiscard]] int make_output_folder(const run_settings &settings, bool &made) {
    struct stat st;
    const char *dir = settings.output_dir.c_str();
    // An existing folder leaves made untouched; it is only ever set to true, so the caller must
    // pass it in as false.
    if (stat(dir, &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return 0;
        errno = ENOTDIR;
    } else if (errno == ENOENT && (settings.image.dry_run ? could_make_folder(settings.output_dir)
                                                          : mkdir(dir, 0777) == 0)) {
        made = true;
        return 0;
    }
    std::printf("Could not create the output folder %s: %s\n", shown_path(dir).c_str(),
                std::strerror(errno));
    return -1;
}

int make_output_subfolders(const run_settings &settings, const std::vector<photo_entry> &photos) {
    if (settings.image.dry_run)
        return 0;
    std::set<std::string> made;
    // Each slash ends one folder level, so parents come before their children: "a/b/c.jpg" makes
    // "a", then "a/b", and a name without a slash makes nothing.
    for (const photo_entry &p : photos)
        for (std::size_t slash = p.relative.find('/'); slash != std::string::npos;
             slash = p.relative.find('/', slash + 1)) {
            const std::string dir = settings.output_dir + "/" + p.relative.substr(0, slash);
            // Photos of one folder share its levels, so each level is tried once.
            if (!made.insert(dir).second)
                continue;
            struct stat st;
            // A folder that already exists is fine, while a plain file of that name stops the run.
            if (mkdir(dir.c_str(), 0777) != 0 &&
                !(errno == EEXIST && stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) {
                if (errno == EEXIST)
                    errno = ENOTDIR;
                std::printf("Could not create the output folder %s: %s\n", shown_path(dir).c_str(),
                            std::strerror(errno));
                return -1;
            }
        }
    return 0;
}

int unwritable_refused(const run_settings &settings, const std::vector<photo_entry> &photos,
                       bool made) {
    // The set holds each folder once, however many photos lie in it.
    std::set<std::string> folders;
    if (!settings.output_dir.empty())
        folders.insert(settings.output_dir);
    else if (settings.positions.from_data_file())
        folders.insert(settings.folder);
    else
        for (const photo_entry &p : photos)
            folders.insert(folder_of(p.path));
    // The folder does not exist yet in this case, so there is nothing to probe.
    if (made && settings.image.dry_run)
        return 0;
    for (const std::string &dir : folders) {
        const std::string why = why_unwritable(dir, settings.image.dry_run);
        if (why.empty())
            continue;
        // Reached only outside a dry run, because of the return above; rmdir removes the folder
        // only if it is empty.
        if (made)
            rmdir(dir.c_str());
        std::printf("Could not write into %s: %s\n", shown_path(dir).c_str(), why.c_str());
        return -1;
    }
    return 0;
}

int map_files_refused(const run_settings &settings) {
    const std::string why =
        map_outputs_refused(settings.map, settings.image.dry_run, settings.output_dir);
    if (why.empty())
        return 0;
    std::puts(why.c_str());
    return -1;
}
