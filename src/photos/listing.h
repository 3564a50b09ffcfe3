// The photos of a folder: the names taken, sorted byte by byte.
#pragma once

#include <string>
#include <vector>

// True for names that hold "jpg", "jpeg", "JPG" or "JPEG".
[[nodiscard]] bool is_image_name(const std::string &name);

// Lists and sorts the folder's images, printing "Found N JPEG files." (unless quiet) or the
// line of a folder that cannot be listed; the run's status, 0 when the run goes on.
[[nodiscard]] int find_images(const std::string &folder, std::vector<std::string> &names,
                              bool quiet = false);
