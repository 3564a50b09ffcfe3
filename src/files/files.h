// Owners of open files, a descriptor and a stream, whole writes, error texts, and the
// folder of a path.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

inline void close_file(std::FILE *f) {
    if (f)
        std::fclose(f);
}
using file_ptr = std::unique_ptr<std::FILE, void (*)(std::FILE *)>;

// Closes its descriptor when it goes; -1 holds none.
struct unique_fd {
    int fd = -1;
    unique_fd() = default;
    explicit unique_fd(int f) : fd(f) {}
    unique_fd(unique_fd &&other) noexcept : fd(other.release()) {}
    unique_fd &operator=(unique_fd &&other) noexcept {
        if (this != &other) {
            if (fd >= 0)
                close(fd);
            fd = other.release();
        }
        return *this;
    }
    unique_fd(const unique_fd &) = delete;
    unique_fd &operator=(const unique_fd &) = delete;
    ~unique_fd() {
        if (fd >= 0)
            close(fd);
    }
    [[nodiscard]] int release() { return std::exchange(fd, -1); }
};

// The folder that holds the path's last name, with its "/": "./" when the path names none,
// and trailing slashes of the path do not count ("a/b/" is in "a/").
inline std::string folder_of(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "./" : path.substr(0, slash + 1);
}

// The reason of a failed call: what failed, a colon and errno's text.
[[nodiscard]] inline std::string system_error(const char *what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// Writes all n bytes to the descriptor, going on after EINTR; false when a write fails.
[[nodiscard]] bool write_all(int fd, const unsigned char *p, std::size_t n);

// Whether a file changed between two looks at it (written to, or replaced by another file):
// device, inode, size or modification time differ.
[[nodiscard]] bool has_changed(const struct stat &then, const struct stat &now);
