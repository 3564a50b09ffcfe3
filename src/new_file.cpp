// A new file made whole: written into an O_TMPFILE file and linked into place with linkat,
// or, where the file system makes no anonymous files, into a named one renamed into place.
#include "new_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "geotag/cleanup.h"
#include "geotag/files.h"

static std::string error_text(const char *what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// Why the complete file could not take the path's name: a file that appeared there
// meanwhile is left as it is.
static std::string placing_error() {
    return errno == EEXIST ? "it exists already" : error_text("cannot create it");
}

std::string check_new_file(const std::string &path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0)
        return "it exists already";
    if (errno != ENOENT)
        return error_text("cannot look at it");
    const std::string folder = folder_of(path);
    if (stat(folder.empty() ? "." : folder.c_str(), &st) != 0)
        return error_text("cannot look at its folder");
    if (!S_ISDIR(st.st_mode))
        return "its folder is not a folder";
    return {};
}

int create_named_temp(const std::string &folder, std::string &temp_path) {
    std::random_device random;
    for (int tries = 0; tries < 100; ++tries) {
        temp_path = folder + ".pellmoro-" + std::to_string(random()) + ".tmp";
        // Registered, so that a signal that ends the run removes it.
        const int fd = create_registered(temp_path, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

void remove_named_temp(const std::string &temp_path) { remove_registered(temp_path); }

// Gives the complete named file the path's name, which must be free: renamed so where the
// file system can (FAT and exFAT have no hard links), else linked.
[[nodiscard]] static bool name_in_place(const std::string &temp_path, const std::string &path) {
    if (rename_registered(temp_path, path, RENAME_NOREPLACE))
        return true;
    return (errno == EINVAL || errno == ENOSYS) && link(temp_path.c_str(), path.c_str()) == 0;
}

new_file::~new_file() {
    if (fd_ >= 0)
        close(fd_);
    if (!temp_path_.empty())
        remove_named_temp(temp_path_);
}

std::string new_file::open(const std::string &path, bool named) {
    static const bool have_proc = access("/proc/self/fd", X_OK) == 0;
    path_ = path;
    const std::string folder = folder_of(path);
    if (have_proc && !named) {
        fd_ = ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (fd_ >= 0)
            return {};
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return error_ = error_text("cannot create it");
    }
    fd_ = create_named_temp(folder, temp_path_);
    if (fd_ < 0) {
        temp_path_.clear();
        return error_ = error_text("cannot create a temporary file");
    }
    return {};
}

std::string new_file::write(const char *data, std::size_t size) {
    if (!error_.empty() || fd_ < 0)
        return error_;
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = ::write(fd_, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return error_ = error_text("cannot write it");
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

std::string new_file::place() {
    if (!error_.empty() || fd_ < 0)
        return error_;
    if (temp_path_.empty()) {
        const std::string proc = "/proc/self/fd/" + std::to_string(fd_);
        if (linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, path_.c_str(), AT_SYMLINK_FOLLOW) != 0)
            return error_ = placing_error();
        const int fd = fd_;
        fd_ = -1;
        if (close(fd) != 0) { // the data may not have reached the disk: no file, then
            error_ = error_text("cannot write it");
            unlink(path_.c_str());
        }
        return error_;
    }
    const int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0)
        error_ = error_text("cannot write it");
    else if (!name_in_place(temp_path_, path_))
        error_ = placing_error();
    remove_named_temp(temp_path_); // gone already when renamed
    temp_path_.clear();
    return error_;
}

std::string write_new_file(const std::string &path, const std::string &bytes, bool named) {
    new_file file;
    if (std::string why = file.open(path, named); !why.empty())
        return why;
    if (std::string why = file.write(bytes); !why.empty())
        return why;
    return file.place();
}
