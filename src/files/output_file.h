// A file made whole in its folder and put in place only when complete: anonymous, or under
// a hidden registered name where the file system makes no anonymous files. The photos'
// outputs are made so, and the run's other new files (the map page, the export).
#pragma once

#include <string>

#include "files.h"

// The file while it is written. It closes when the handle goes, and a named one that was
// not put in place is removed.
struct output_file {
    unique_fd fd;
    std::string dir;       // the file's folder, with its "/"
    std::string temp_path; // registered (temporaries.h); empty while the file is anonymous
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
    const char *write;        // a write, or a late error of its data
    std::string exists;       // its name is taken
    const char *mode = "cannot set the output's mode";   // its owner, attributes or mode
    const char *dates = "cannot set the output's dates"; // its access and modification time
};
[[nodiscard]] file_words output_words(const std::string &output_path);
// In place, the file written is one beside the photo that replaces it, not an output of
// its own: "cannot write beside the photo", "cannot keep the photo's mode".
[[nodiscard]] file_words in_place_words();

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
