// Whole writes to a descriptor.
#include "files.h"

#include <cerrno>

#include <unistd.h>

bool write_all(int fd, const unsigned char *p, std::size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w == 0)
            errno = EIO; // no progress, and no error of its own to report
        if (w <= 0)
            return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}
