// The output file: made anonymous (or under a hidden registered name where the file system
// cannot), given the source's owner, attributes and dates, and put in place once complete.
#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "geotag/cleanup.h"
#include "geotag/files.h"
#include "geotag/jpeg_format.h"
#include "geotag/stages.h"

output_file::~output_file() {
    if (!placed && !temp_path.empty())
        remove_registered(temp_path);
}

// A hidden name in the output's folder that no image filter takes for a JPEG.
static std::string temp_name(const std::string &dir) {
    static std::atomic<unsigned> counter{0};
    return dir + ".pellmoro-" + std::to_string(getpid()) + "-" +
           std::to_string(counter.fetch_add(1)) + ".tmp";
}

// A new file under a hidden registered name; -1 with errno set when none can be made.
static int create_named(const std::string &dir, unsigned mode, output_file &out) {
    for (int tries = 0; tries < 1000; ++tries) {
        const std::string path = temp_name(dir);
        const int fd = create_registered(path, mode);
        if (fd >= 0) {
            out.temp_path = path;
            return fd;
        }
        if (errno != EEXIST)
            break;
    }
    return -1;
}

// Whether /proc, through which an anonymous file is linked, is mounted.
static bool have_proc() {
    static const bool mounted = access("/proc/self/fd", X_OK) == 0;
    return mounted;
}

file_words output_words(const std::string &output_path) {
    return {"cannot create the output", "cannot create the output", "cannot write the output",
            "its output " + output_path + " exists"};
}

std::string create_output(const std::string &path, unsigned mode, output_file &out,
                          const file_words &words, bool named) {
    out.dir = folder_of(path);
    if (have_proc() && !named) {
        out.fd = unique_fd(open(out.dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
        if (out.fd.fd >= 0)
            return {};
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return system_error(words.create);
    }
    out.fd = unique_fd(create_named(out.dir, mode, out));
    return out.fd.fd >= 0 ? std::string() : system_error(words.create_named);
}

// Gives the complete named file the output's name, which must be free: nothing at the
// output path, a file, a folder or a link, is ever replaced, but the source in place.
[[nodiscard]] static bool rename_into_place(output_file &out, const std::string &output_path,
                                            bool replace) {
    if (rename_registered(out.temp_path, output_path, replace ? 0 : RENAME_NOREPLACE))
        return true;
    if (replace || (errno != EINVAL && errno != ENOSYS) ||
        link(out.temp_path.c_str(), output_path.c_str()) != 0)
        return false;
    remove_registered(out.temp_path); // no such rename here: a second name, then the first goes
    return true;
}

// Why the complete file could not take its name; a name that is taken is named.
static std::string place_failure(const file_words &words) {
    return errno == EEXIST ? words.exists : system_error(words.create);
}

// Closes the named file and renames it into place; empty on success, else the reason.
[[nodiscard]] static std::string place_named(output_file &out, const std::string &path,
                                             bool replace, const file_words &words) {
    if (close(out.fd.release()) != 0)
        return system_error(words.write);
    if (!rename_into_place(out, path, replace))
        return place_failure(words);
    out.placed = true;
    return {};
}

// Links the anonymous file at the path, which must be free, and closes it; a late error of
// the close unlinks it again.
[[nodiscard]] static std::string place_anonymous(output_file &out, const std::string &path,
                                                 const file_words &words) {
    const std::string proc = "/proc/self/fd/" + std::to_string(out.fd.fd);
    if (linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) != 0)
        return place_failure(words);
    if (close(out.fd.release()) != 0) {
        std::string error = system_error(words.write);
        unlink(path.c_str());
        return error;
    }
    out.placed = true;
    return {};
}

std::string place_output(output_file &out, const std::string &path, bool replace,
                         const file_words &words) {
    if (!out.temp_path.empty())
        return place_named(out, path, replace, words);
    if (!replace)
        return place_anonymous(out, path, words);
    // No call links an anonymous file over an existing name: it gets a hidden registered
    // name, and at once the source's. A SIGKILL in between leaves that one name behind.
    const std::string temp = temp_name(out.dir);
    if (!link_registered(out.fd.fd, temp))
        return system_error(words.create);
    out.temp_path = temp;
    return place_named(out, path, true, words);
}

std::string place_output(output_file &out, const std::string &output_path, bool replace) {
    return place_output(out, output_path, replace, output_words(output_path));
}

// Without the access control list, the group bits would grant the owning group what the
// list's mask allowed others. Security labels (security.*), which the system gives a new
// file itself, may fail to copy.
std::string copy_attributes(int from, int to, const std::string &whose) {
    const std::string read_error = "cannot read " + whose;
    ssize_t size = flistxattr(from, nullptr, 0);
    if (size < 0)
        return errno == ENOTSUP ? std::string() : system_error(read_error.c_str());
    std::vector<char> names(static_cast<std::size_t>(size));
    size = flistxattr(from, names.data(), names.size());
    if (size < 0)
        return system_error(read_error.c_str());
    std::vector<char> value;
    for (const char *name = names.data(); name < names.data() + size;
         name += std::strlen(name) + 1) {
        const ssize_t n = fgetxattr(from, name, nullptr, 0);
        if (n >= 0) {
            value.resize(static_cast<std::size_t>(n));
            const ssize_t got = fgetxattr(from, name, value.data(), value.size());
            if (got >= 0 &&
                fsetxattr(to, name, value.data(), static_cast<std::size_t>(got), 0) == 0)
                continue;
        }
        if (std::strncmp(name, "security.", 9) != 0)
            return "cannot keep " + whose + "'s attribute " + name + ": " + std::strerror(errno);
    }
    return {};
}

// A file that replaces the source takes its owner and group where the user may give them,
// its extended attributes (its access control list among them), and then all its
// permission bits, as the source has them. Empty on success, else the reason.
[[nodiscard]] static std::string take_owner_and_mode(int fd, const source_image &src) {
    if (fchown(fd, src.uid, src.gid) != 0)
        (void)!fchown(fd, static_cast<uid_t>(-1), src.gid); // the group alone, where that is ours
    if (std::string error = copy_attributes(fileno(src.file.get()), fd, "the source");
        !error.empty())
        return error;
    if (fchmod(fd, src.permissions) != 0)
        return system_error("cannot set the output's mode");
    return {};
}

std::string write_unplaced(const std::vector<unsigned char> &block, source_image source,
                           const std::string &output_path, const write_mode &mode,
                           const source_patch &patch, output_file &out) {
    if (block.size() > max_segment_payload)
        return "the EXIF data (" + std::to_string(block.size()) +
               " bytes) does not fit into one segment";
    if (std::string error = create_output(output_path, mode.replace_source ? 0600 : source.mode,
                                          out, output_words(output_path));
        !error.empty())
        return error;
    if (mode.replace_source)
        if (std::string error = take_owner_and_mode(out.fd.fd, source); !error.empty())
            return error;
    if (std::string error = write_image(block, source, out.fd.fd, patch, mode.share_extents);
        !error.empty())
        return error;
    source.file.reset();
    if (mode.preserve_dates) {
        const timespec times[2] = {source.atime, source.mtime};
        if (futimens(out.fd.fd, times) != 0)
            return system_error("cannot set the output's dates");
    }
    // A source is replaced only by a version that is on the disk: else a crash could
    // leave neither.
    if (mode.replace_source && fdatasync(out.fd.fd) != 0)
        return system_error("cannot write the output");
    return {};
}

std::string write_geotagged(const std::vector<unsigned char> &block, source_image source,
                            const std::string &output_path, const write_mode &mode,
                            const source_patch &patch) {
    output_file out;
    if (std::string error = write_unplaced(block, std::move(source), output_path, mode, patch, out);
        !error.empty())
        return error;
    return place_output(out, output_path, mode.replace_source);
}
