// Writing a new file whole or not at all, as the outputs are written: complete in an
// anonymous (or hidden named) temporary file in the target's folder, then put in place, never
// over a file that is there.
#pragma once

#include <string>

// Whether a new file can be made at path: nothing there (not even a dangling link), in a
// folder that exists. Empty when so, else the reason ("it exists already").
[[nodiscard]] std::string check_new_file(const std::string &path);

// Writes bytes to a new file at path, readable as the umask allows: empty on success, else
// the reason, and then nothing is left behind. A file that appeared at path meanwhile stays
// as it is, and the write fails ("it exists already"). named: a named temporary even where
// an anonymous file could be made.
[[nodiscard]] std::string write_new_file(const std::string &path, const std::string &bytes,
                                         bool named = false);

// A hidden named temporary file, new, in folder ("" for the working one): its descriptor,
// open for writing, and its path in temp_path; -1 (and errno) when none can be made. The
// one place where a named temporary comes to be, so that a registry of files to remove on a
// signal can learn of it here (and forget it in remove_named_temp or once it is linked).
[[nodiscard]] int create_named_temp(const std::string &folder, std::string &temp_path);
void remove_named_temp(const std::string &temp_path);
