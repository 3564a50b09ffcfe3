// A file made whole in its folder and put in place only when complete: anonymous, or under
// a hidden registered name where the file system makes no anonymous files. The photos'
// outputs are made so, and the run's other new files (the map page, the export).
#pragma once

#include <string>

#include "geotag/files.h"

// The file while it is written. It closes when the handle goes, and a named one that was
// not put in place is removed.
struct output_file {
    unique_fd fd;
    std::string dir;       // the file's folder, with its "/"
    std::string temp_path; // registered (geotag/cleanup.h); empty while the file is anonymous
    bool placed = false;
    output_file() = default;
    output_file(const output_file &) = delete;
    output_file &operator=(const output_file &) = delete;
    ~output_file();
};

// How the reasons of making and placing a file name it: "cannot create the output" for a
// photo's output, "cannot create it" for another new file.
struct file_words {
    const char *create;       // the file could not be made, or not take its name
    const char *create_named; // no named temporary could be made
    const char *write;        // a late error of its data
    std::string exists;       // its name is taken
};
[[nodiscard]] file_words output_words(const std::string &output_path);

// Makes the file for path in path's folder with the mode (less the umask): anonymous, or
// named where the file system cannot make anonymous files (FAT, exFAT), /proc is not
// mounted, or named asks for it. Empty on success, else the reason.
[[nodiscard]] std::string create_output(const std::string &path, unsigned mode, output_file &out,
                                        const file_words &words, bool named = false);

// Puts the complete file in place at path, which must be free, or with replace over the
// file there (then linked under a hidden registered name first, and renamed over it).
// Empty on success, else the reason.
[[nodiscard]] std::string place_output(output_file &out, const std::string &path, bool replace,
                                       const file_words &words);
[[nodiscard]] std::string place_output(output_file &out, const std::string &output_path,
                                       bool replace);

// Copies the extended attributes of the file open at from to the one open at to: its access
// control list (system.posix_acl_access) and the user's attributes. whose names the file
// copied from in the reasons ("the source"). Empty on success, else the reason.
[[nodiscard]] std::string copy_attributes(int from, int to, const std::string &whose);
