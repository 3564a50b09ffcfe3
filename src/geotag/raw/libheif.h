// libheif, loaded when the first HEIF photo is read: its library registers every codec
// it carries (x265, libde265, dav1d, aom) as it is loaded, which took 4.7 ms of each run's
// start-up (two thirds of it) whether it read a HEIF photo or not.
#pragma once

#include <string>

#include <libheif/heif.h>

// The calls of libheif that the HEIF reader makes.
struct libheif_calls {
    decltype(&heif_context_alloc) context_alloc = nullptr;
    decltype(&heif_context_free) context_free = nullptr;
    decltype(&heif_context_read_from_reader) context_read_from_reader = nullptr;
    decltype(&heif_context_get_primary_image_handle) context_get_primary_image_handle = nullptr;
    decltype(&heif_image_handle_release) image_handle_release = nullptr;
    decltype(&heif_image_handle_get_list_of_metadata_block_IDs)
        image_handle_get_list_of_metadata_block_IDs = nullptr;
    decltype(&heif_image_handle_get_metadata_size) image_handle_get_metadata_size = nullptr;
    decltype(&heif_image_handle_get_metadata) image_handle_get_metadata = nullptr;
};

// libheif's calls, the library loaded and initialised once (heif_init; heif_deinit at the
// program's end, so that none of its blocks are left), or null with why set where it
// cannot be loaded.
[[nodiscard]] const libheif_calls *libheif(std::string &why);
