// Preloaded into the tool by the fault tests. When the tool first opens the file named by
// PELLMORO_SHIM_FILE, the shim first changes it as another program could have done between
// the listing of the folder and the image's turn: PELLMORO_SHIM_ACTION "remove" deletes
// it, "truncate:N" cuts it to N bytes.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

using open_fn = int (*)(const char *, int, ...);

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

int forward(const char *name, const char *path, int flags, std::va_list ap) {
    const int mode = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(ap, int) : 0;
    change_once(path);
    static open_fn real_open = reinterpret_cast<open_fn>(dlsym(RTLD_NEXT, "open"));
    static open_fn real_open64 = reinterpret_cast<open_fn>(dlsym(RTLD_NEXT, "open64"));
    return (std::strcmp(name, "open") == 0 ? real_open : real_open64)(path, flags, mode);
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
