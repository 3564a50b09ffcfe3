// The registry of named temporaries under one lock.
#include "temporaries.h"

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace {

// The files made under a name of their own and not yet renamed or removed. Once ending is
// set, by the signal thread under the lock, no file is made any more.
struct registry {
    std::timed_mutex m;
    std::vector<std::string> paths;
    bool ending = false;
};

registry &the_registry() {
    static registry r;
    return r;
}

void forget(registry &r, const std::string &path) {
    r.paths.erase(std::remove(r.paths.begin(), r.paths.end(), path), r.paths.end());
}

} // namespace

bool link_anonymous(int fd, const std::string &path) {
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    return linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

int create_registered(const std::string &path, unsigned mode) {
    registry &r = the_registry();
    std::lock_guard<std::timed_mutex> lock(r.m);
    if (r.ending) {
        errno = EINTR;
        return -1;
    }
    r.paths.push_back(path); // first: running out of memory here leaves no file unknown
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
        const int error = errno;
        r.paths.pop_back(); // not made here: a file of that name that is not ours stays
        errno = error;
    }
    return fd;
}

bool link_registered(int fd, const std::string &path) {
    registry &r = the_registry();
    std::lock_guard<std::timed_mutex> lock(r.m);
    if (r.ending) {
        errno = EINTR;
        return false;
    }
    r.paths.push_back(path);
    if (link_anonymous(fd, path))
        return true;
    const int error = errno;
    r.paths.pop_back();
    errno = error;
    return false;
}

bool rename_registered(const std::string &path, const std::string &to, unsigned flags) {
    registry &r = the_registry();
    std::lock_guard<std::timed_mutex> lock(r.m);
    if (renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, to.c_str(), flags) != 0)
        return false;
    forget(r, path);
    return true;
}

void remove_registered(const std::string &path) {
    registry &r = the_registry();
    std::lock_guard<std::timed_mutex> lock(r.m);
    unlink(path.c_str());
    forget(r, path);
}

bool remove_all_registered(std::chrono::milliseconds bound) {
    registry &r = the_registry();
    if (!r.m.try_lock_for(bound))
        return false;
    r.ending = true; // the lock stays held: nothing is made, renamed or removed any more
    for (const std::string &path : r.paths)
        unlink(path.c_str());
    return true;
}
