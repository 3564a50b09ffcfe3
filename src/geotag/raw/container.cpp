// Which container a photo's name says, and the one entry of the readers: the file opened
// read-only, the reader of its container run within the budget, its reasons named.
#include "container.h"

#include <cctype>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/files.h"

namespace {

struct ending {
    const char *name;
    container_kind kind;
};
const ending endings[] = {
    {"cr2", container_kind::tiff_raw}, {"nef", container_kind::tiff_raw},
    {"nrw", container_kind::tiff_raw}, {"arw", container_kind::tiff_raw},
    {"srf", container_kind::tiff_raw}, {"sr2", container_kind::tiff_raw},
    {"dng", container_kind::tiff_raw}, {"orf", container_kind::tiff_raw},
    {"rw2", container_kind::tiff_raw}, {"rwl", container_kind::tiff_raw},
    {"pef", container_kind::tiff_raw}, {"srw", container_kind::tiff_raw},
    {"3fr", container_kind::tiff_raw}, {"erf", container_kind::tiff_raw},
    {"iiq", container_kind::tiff_raw}, {"mos", container_kind::tiff_raw},
    {"cr3", container_kind::cr3},      {"raf", container_kind::raf},
    {"heic", container_kind::heif},    {"heif", container_kind::heif},
    {"hif", container_kind::heif},     {"avif", container_kind::heif},
};

// The ending behind the name's last dot, in lower case; empty when there is none.
std::string ending_of(const std::string &name) {
    const std::size_t dot = name.rfind('.');
    const std::size_t slash = name.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    std::string e = name.substr(dot + 1);
    for (char &c : e)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return e;
}

// "a CR3 file", "an ARW file": the name's own ending where it says this container, else the
// container's.
std::string file_words(const std::string &path, container_kind kind) {
    std::string name = ending_of(path);
    if (container_of(path) != kind || name.empty())
        name = kind == container_kind::cr3    ? "cr3"
               : kind == container_kind::raf  ? "raf"
               : kind == container_kind::heif ? "heif"
                                              : "tiff";
    for (char &c : name)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const bool vowel = std::strchr("AEIOU", name[0]) != nullptr;
    return (vowel ? "an " : "a ") + name + " file";
}

std::string run_reader(bounded_file &f, container_kind kind, bool want_thumbnail,
                       std::vector<unsigned char> &exif) {
    switch (kind) {
    case container_kind::tiff_raw:
        return read_tiff_raw(f, want_thumbnail, exif);
    case container_kind::cr3:
        return read_cr3(f, want_thumbnail, exif);
    case container_kind::raf:
        return read_raf(f, exif);
    case container_kind::heif:
        return read_heif(f, exif);
    case container_kind::none:
        break;
    }
    return "no container of a RAW or HEIF photo";
}

} // namespace

container_kind container_of(const std::string &name) {
    const std::string e = ending_of(name);
    for (const ending &x : endings)
        if (e == x.name)
            return x.kind;
    return container_kind::none;
}

std::string read_container(const std::string &path, container_kind kind, bool want_thumbnail,
                           container_exif &out) {
    out = container_exif{};
    // Non-blocking, so that a FIFO without a writer is refused rather than waited for.
    unique_fd fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    if (fd.fd < 0 || fstat(fd.fd, &st) != 0)
        return std::string("cannot open: ") + std::strerror(errno);
    if (S_ISDIR(st.st_mode))
        return "is a folder";
    if (!S_ISREG(st.st_mode))
        return "not a regular file";
    bounded_file f;
    f.fd = fd.fd;
    f.size = static_cast<std::uint64_t>(st.st_size);
    std::string why = run_reader(f, kind, want_thumbnail, out.exif);
    out.bytes_read = f.read;
    if (why.empty())
        return why;
    out.exif.clear();
    return "not " + file_words(path, kind) + ": " + why;
}
