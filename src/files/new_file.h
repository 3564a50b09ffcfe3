// Writing a new file whole or not at all, as the outputs are written: complete in an
// anonymous (or hidden named) temporary file in the target's folder, then put in place, never
// over a file that is there.
#pragma once

#include <cstddef>
#include <string>

#include "output_file.h"

// Whether a new file can be made at path: nothing there (not even a dangling link), in a
// folder that exists. Empty when so, else the reason ("it exists already").
[[nodiscard]] std::string check_new_file(const std::string &path);

// A new file written in pieces: made in the target's folder by open, filled by write, and
// given its name by place. Until then nothing is at the path, and a file not placed is
// gone with the object (or with the process: a named temporary is registered for removal
// on a signal). Each step gives empty on success, else the reason; after a failure the
// later steps fail with the same reason.
class new_file {
  public:
    // named: a named temporary even where an anonymous file could be made.
    [[nodiscard]] std::string open(const std::string &path, bool named = false);
    [[nodiscard]] std::string write(const char *data, std::size_t size);
    [[nodiscard]] std::string write(const std::string &text) {
        return write(text.data(), text.size());
    }
    [[nodiscard]] std::string place();
    [[nodiscard]] const std::string &error() const { return error_; }

  private:
    std::string path_, error_;
    output_file file_;
};

// Writes bytes to a new file at path, readable as the umask allows: empty on success, else
// the reason, and then nothing is left behind. A file that appeared at path meanwhile stays
// as it is, and the write fails ("it exists already"). named: a named temporary even where
// an anonymous file could be made.
[[nodiscard]] std::string write_new_file(const std::string &path, const std::string &bytes,
                                         bool named = false);
