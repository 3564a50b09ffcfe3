// The photos of a run by time or with one position: the operands (folders and files, any
// number), folders listed (with -r their subfolders too), each photo with the path it is
// read and shown by and the path of its output below an output folder.
#pragma once

#include <string>
#include <vector>

// What a photo is, by its name: a JPEG (the name holds jpg or jpeg, as in a DATA.TXT run),
// a RAW file of a camera, or a HEIF (HEIC, AVIF) file.
enum class photo_kind { jpeg, raw, heif };

// Whether the name is that of a photo the run takes, and of which kind.
[[nodiscard]] bool photo_kind_of(const std::string &name, photo_kind &kind);

struct photo_entry {
    std::string path;     // as given, or the folder given, "/", and the path below it
    std::string relative; // below the folder given ("sub/NAME" with -r), or the file's name
    photo_kind kind = photo_kind::jpeg;
};

// Lists the operands in the order given: a file is taken as it is (one that is no photo of
// these kinds is left out with a line), a folder's photos by name, byte by byte, and with
// recursive those of its subfolders (symbolic links to folders not followed, hidden folders
// left out, no folder twice). In each folder, out_NAME beside a NAME (an output of an
// earlier run) is left out. Prints the count (unless quiet), or why nothing can be done
// (an operand that cannot be read, no photo at all: then naming -r where a folder has
// subfolders with photos); the run's status, 0 when it goes on.
[[nodiscard]] int find_photos(const std::vector<std::string> &operands, bool recursive, bool quiet,
                              std::vector<photo_entry> &photos);
