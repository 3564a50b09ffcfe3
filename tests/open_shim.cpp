// Preloaded into the tool by the fault tests. When the tool first opens the file named by
// PELLMORO_SHIM_FILE, the shim first changes it as another program could have done between
// the listing of the folder and the image's turn: PELLMORO_SHIM_ACTION "remove" deletes
// it, "truncate:N" cuts it to N bytes. With "eio", the file opens, and then every copy
// from it (pread, copy_file_range, splice) fails with EIO, as a damaged card does. With
// PELLMORO_SHIM_NO_TMPFILE set, every open with O_TMPFILE fails with EOPNOTSUPP, as on FAT and
// exFAT. With PELLMORO_SHIM_HANG set, an open of a path that holds its text never returns, as
// on a dead network or FUSE mount; it first makes the file PELLMORO_SHIM_HANG_MARK, so that the
// test knows. With PELLMORO_SHIM_SLOW set to N, every open of a .jpg for reading first waits
// N microseconds, so that a run lasts long enough for a signal to land inside it. A stream
// opened on the path PELLMORO_SHIM_UNREADABLE names fails with EACCES, as for a file that the
// user may not read.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using open_fn = int (*)(const char *, int, ...);

// The file whose reads fail, by device and inode: its descriptor number is reused once
// the tool closes it, and stdio closes without a call the shim can see.
dev_t failing_dev;
ino_t failing_ino;
bool failing = false;

bool fails(int fd) {
    struct stat st;
    return failing && fd >= 0 && fstat(fd, &st) == 0 && st.st_dev == failing_dev &&
           st.st_ino == failing_ino;
}

bool is_eio_target(const char *path) {
    const char *file = std::getenv("PELLMORO_SHIM_FILE");
    const char *action = std::getenv("PELLMORO_SHIM_ACTION");
    return file && action && std::strcmp(action, "eio") == 0 && std::strcmp(path, file) == 0;
}

void change_once(const char *path) {
    static bool done = false;
    const char *file = std::getenv("PELLMORO_SHIM_FILE");
    const char *action = std::getenv("PELLMORO_SHIM_ACTION");
    if (done || !file || !action || std::strcmp(path, file) != 0)
        return;
    done = true;
    if (std::strcmp(action, "remove") == 0)
        unlink(path);
    else if (std::strncmp(action, "truncate:", 9) == 0)
        truncate(path, std::atol(action + 9));
}

// Blocks for good where the path holds PELLMORO_SHIM_HANG, after making the mark.
void hang_if_asked(const char *path, open_fn real_open) {
    const char *hang = std::getenv("PELLMORO_SHIM_HANG");
    if (!hang || !std::strstr(path, hang))
        return;
    if (const char *mark = std::getenv("PELLMORO_SHIM_HANG_MARK"))
        close(real_open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    for (;;)
        pause();
}

// Waits before an open of a photo for reading, where PELLMORO_SHIM_SLOW asks for it.
void slow_if_asked(const char *path, int flags) {
    const char *slow = std::getenv("PELLMORO_SHIM_SLOW");
    const std::size_t n = std::strlen(path);
    if (slow && (flags & O_ACCMODE) == O_RDONLY && n > 4 && std::strcmp(path + n - 4, ".jpg") == 0)
        usleep(static_cast<useconds_t>(std::atol(slow)));
}

int forward(const char *name, const char *path, int flags, std::va_list ap) {
    const int mode = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(ap, int) : 0;
    if ((flags & O_TMPFILE) == O_TMPFILE && std::getenv("PELLMORO_SHIM_NO_TMPFILE")) {
        errno = EOPNOTSUPP;
        return -1;
    }
    change_once(path);
    slow_if_asked(path, flags);
    static open_fn real_open = reinterpret_cast<open_fn>(dlsym(RTLD_NEXT, "open"));
    static open_fn real_open64 = reinterpret_cast<open_fn>(dlsym(RTLD_NEXT, "open64"));
    hang_if_asked(path, real_open);
    const int fd = (std::strcmp(name, "open") == 0 ? real_open : real_open64)(path, flags, mode);
    struct stat st;
    if (fd >= 0 && is_eio_target(path) && fstat(fd, &st) == 0) {
        failing_dev = st.st_dev;
        failing_ino = st.st_ino;
        failing = true;
    }
    return fd;
}

template <class F> F next(const char *name) { return reinterpret_cast<F>(dlsym(RTLD_NEXT, name)); }

bool unreadable(const char *path) {
    const char *file = std::getenv("PELLMORO_SHIM_UNREADABLE");
    return file && std::strcmp(path, file) == 0;
}

} // namespace

extern "C" int open(const char *path, int flags, ...) {
    std::va_list ap;
    va_start(ap, flags);
    int fd = forward("open", path, flags, ap);
    va_end(ap);
    return fd;
}

extern "C" int open64(const char *path, int flags, ...) {
    std::va_list ap;
    va_start(ap, flags);
    int fd = forward("open64", path, flags, ap);
    va_end(ap);
    return fd;
}

extern "C" FILE *fopen64(const char *path, const char *mode) {
    if (unreadable(path)) {
        errno = EACCES;
        return nullptr;
    }
    static auto real = next<FILE *(*)(const char *, const char *)>("fopen64");
    return real(path, mode);
}

extern "C" FILE *fopen(const char *path, const char *mode) {
    if (unreadable(path)) {
        errno = EACCES;
        return nullptr;
    }
    static auto real = next<FILE *(*)(const char *, const char *)>("fopen");
    return real(path, mode);
}

extern "C" ssize_t pread64(int fd, void *buf, size_t count, off_t offset) {
    if (fails(fd)) {
        errno = EIO;
        return -1;
    }
    static auto real = next<ssize_t (*)(int, void *, size_t, off_t)>("pread64");
    return real(fd, buf, count, offset);
}

extern "C" ssize_t pread(int fd, void *buf, size_t count, off_t offset) {
    return pread64(fd, buf, count, offset);
}

extern "C" ssize_t copy_file_range(int in, off_t *in_off, int out, off_t *out_off, size_t count,
                                   unsigned int flags) {
    if (fails(in)) {
        errno = EIO;
        return -1;
    }
    static auto real =
        next<ssize_t (*)(int, off_t *, int, off_t *, size_t, unsigned int)>("copy_file_range");
    return real(in, in_off, out, out_off, count, flags);
}

extern "C" ssize_t splice(int in, off_t *in_off, int out, off_t *out_off, size_t count,
                          unsigned int flags) {
    if (fails(in)) {
        errno = EIO;
        return -1;
    }
    static auto real =
        next<ssize_t (*)(int, off_t *, int, off_t *, size_t, unsigned int)>("splice");
    return real(in, in_off, out, out_off, count, flags);
}
