// The extent probe: whether outputs can share the photos' extents (XFS, btrfs), so that the
// writer pads the Exif segment for the kernel's copy to share the image data.
#include <vector>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include "files/files.h"
#include "geotag.h"

// Whether a clone of a small range between two anonymous files of the folder succeeds.
static bool clones_in(const std::string &folder) {
    unique_fd a(open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    unique_fd b(open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (a.fd < 0 || b.fd < 0)
        return false; // no anonymous files (FAT): no shared extents either
    const std::vector<unsigned char> block(4096, 0x5A);
    if (!write_all(a.fd, block.data(), block.size()))
        return false;
    file_clone_range range{};
    range.src_fd = a.fd;
    range.src_length = block.size();
    return ioctl(b.fd, FICLONERANGE, &range) == 0;
}

bool shares_extents(const std::string &photo_folder, const std::string &output_folder) {
    // Extents are shared only within one file system.
    struct stat photos, outputs;
    if (stat(photo_folder.c_str(), &photos) != 0 || stat(output_folder.c_str(), &outputs) != 0 ||
        photos.st_dev != outputs.st_dev)
        return false;
    return clones_in(output_folder);
}
