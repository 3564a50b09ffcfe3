// The output image: written whole into its own file, with the source's owner and
// attributes when it replaces the source, then put in place.
#include <cstdio>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "files/file_attributes.h"
#include "files/files.h"
#include "files/output_file.h"
#include "jpeg.h"
#include "jpeg_format.h"

// Taking the source by value means its stream is closed on every return, while the output stays in
// the caller's out even after a failure.
std::string write_unplaced(const std::vector<unsigned char> &block, source_image source,
                           const std::string &output_path, const write_mode &mode,
                           const source_patch &patch, output_file &out, const file_words &words) {
    // Checked before any output exists: a block of 65533 bytes passes, one of 65534 is refused.
    if (block.size() > max_segment_payload)
        return "the EXIF data (" + std::to_string(block.size()) +
               " bytes) does not fit into one segment";
    // A replacement starts readable by its owner alone until the source's permissions are applied
    // below; a new file gets only read and write bits, so a source of 0755 gives 0644.
    if (std::string error =
            create_output(output_path, mode.replace_source ? 0600 : source.mode, out, words);
        !error.empty())
        return error;
    // This needs the source's descriptor, so it must come before the stream is closed.
    if (mode.replace_source)
        if (std::string error =
                take_owner_and_mode(fileno(source.file.get()), out.fd.fd, source.uid, source.gid,
                                    source.permissions, "the source", words.mode);
            !error.empty())
            return error;
    if (std::string error =
            write_image(block, source, out.fd.fd, patch, mode.share_extents, words.write);
        !error.empty())
        return error;
    source.file.reset();
    // The dates go on after the last write, which would otherwise set a new modification time;
    // they were saved when the source was opened, so its stream is no longer needed.
    if (mode.preserve_dates) {
        const timespec times[2] = {source.atime, source.mtime};
        if (futimens(out.fd.fd, times) != 0)
            return system_error(words.dates);
    }
    // A source is replaced only by a version that is on the disk: else a crash could
    // leave neither.
    if (mode.replace_source && fdatasync(out.fd.fd) != 0)
        return system_error(words.write);
    return {};
}

std::string write_geotagged(const std::vector<unsigned char> &block, source_image source,
                            const std::string &output_path, const write_mode &mode,
                            const source_patch &patch) {
    output_file out;
    const file_words words = mode.replace_source ? in_place_words() : output_words(output_path);
    // A failure here returns before place_output, so nothing is put at the output path.
    if (std::string error =
            write_unplaced(block, std::move(source), output_path, mode, patch, out, words);
        !error.empty())
        return error;
    return place_output(out, output_path, mode.replace_source, words);
}
