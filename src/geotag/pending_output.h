// What a prepared image holds until it is put in place: its output image, complete in a file
// of its own, or its sidecar.
#pragma once

#include <optional>
#include <string>

#include <sys/stat.h>

#include "files/output_file.h"
#include "geotag.h"
#include "xmp/sidecar.h"

struct pending_output {
    output_file file;
    std::string path;
    bool replace = false;
    struct stat source = {};                 // in place: the source as it was opened
    std::optional<prepared_sidecar> sidecar; // a sidecar's photo: only it is put in place
};

// The steps of a photo whose position goes into a sidecar: its metadata read, its sidecar
// found and read, the position decided, and the sidecar written into its temporary.
void prepare_sidecar_steps(const std::string &photo_path, const std::string &output_path,
                           const geotag_options &options, prepared_image &image);
