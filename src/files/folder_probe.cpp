// Trying whether a folder can take new files, the way the writer makes its outputs there.
#include "folder_probe.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "temporaries.h"

// A named temporary, made and removed through the registry of temporaries, so that a
// signal between the two removes it too; errno tells why it could not be made.
[[nodiscard]] static bool named_file_made(const std::string &folder) {
    const std::string stem = folder + "/.pellmoro-" + std::to_string(getpid()) + "-probe-";
    int fd = -1;
    std::string path;
    for (int tries = 0; fd < 0 && tries < 100; ++tries) {
        path = stem + std::to_string(tries) + ".tmp";
        fd = create_registered(path, 0600);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        return false;
    close(fd);
    remove_registered(path);
    return true;
}

std::string why_unwritable(const std::string &folder, bool dry_run) {
    const int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
        close(fd);
        return {};
    }
    // No anonymous files here (FAT, exFAT; EISDIR from kernels before them).
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
        return std::strerror(errno);
    if (dry_run ? access(folder.c_str(), W_OK | X_OK) == 0 : named_file_made(folder))
        return {};
    return std::strerror(errno);
}
