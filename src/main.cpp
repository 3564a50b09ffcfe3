// pellmoro: writes the positions of a folder's DATA.TXT into the EXIF data of its JPEG images.
#include <algorithm>
#include <cstdio>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "front_end.h"
#include "geotag/geotag.h"

// Geotags one image, printing a line for each GPS entry created; empty on success, else
// why it was skipped.
[[nodiscard]] static std::string geotag_image(const std::string &source_path,
                                              const std::string &output_path, latlon point) {
    source_image source = open_source(source_path);
    if (!source.error.empty())
        return source.error;
    gps_edit edit = set_gps_tags(source.exif, point);
    for (const char *name : edit.created)
        std::printf("  Creating %s entry\n", name);
    if (!edit.doc)
        return "out of memory";
    return write_geotagged(std::move(edit.doc), std::move(source), output_path);
}

// The same, where running out of memory skips the image.
[[nodiscard]] static std::string try_geotag_image(const std::string &source_path,
                                                  const std::string &output_path, latlon point) {
    try {
        return geotag_image(source_path, output_path, point);
    } catch (const std::bad_alloc &) {
        return "out of memory";
    }
}

// The per-image loop: geotags image i with point i, printing its lines; the run's status.
[[nodiscard]] static int geotag_all(const std::string &folder,
                                    const std::vector<std::string> &names,
                                    const std::vector<latlon> &points) {
    int skipped = 0;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string source_path = folder + "/" + names[i];
        const std::string output_path = folder + "/out_" + names[i];
        std::printf("Processing %s:   %ld, %ld\n", source_path.c_str(),
                    static_cast<long>(points[i].lat), static_cast<long>(points[i].lon));
        // An output never takes the place of a file that the run reads as a source.
        const std::string output_name = "out_" + names[i];
        std::string error = std::binary_search(names.begin(), names.end(), output_name)
                                ? "its output would replace the image " + output_name
                                : try_geotag_image(source_path, output_path, points[i]);
        if (!error.empty()) {
            std::printf("  Skipping %s: %s\n", source_path.c_str(), error.c_str());
            ++skipped;
        }
    }
    if (skipped > 0) {
        std::printf("%d of %d images could not be geotagged.\n", skipped,
                    static_cast<int>(names.size()));
        return -3;
    }
    return 0;
}

[[nodiscard]] static int run(int argc, char **argv) {
    const std::string first = argc > 1 ? argv[1] : "";
    if (argc <= 1 || first == "--help" || first == "-h") {
        usage();
        return 0;
    }
    if (first == "--version") {
        std::printf("pellmoro %s\n", PELLMORO_VERSION);
        return 0;
    }
    const std::string folder = first;
    remove_temp_file_on_signals();
    std::vector<latlon> points;
    if (int status = read_locations(folder, points); status != 0)
        return status;
    std::vector<std::string> names;
    if (int status = find_images(folder, names); status != 0)
        return status;
    if (points.size() != names.size()) {
        std::puts("The number of JPEG files should match the number of location points.");
        return -1;
    }

    return geotag_all(folder, names, points);
}

int main(int argc, char **argv) {
    // The lists grow with the folder; running out of memory ends the run with a line, not
    // an abort. Outputs already renamed into place are complete.
    int status;
    try {
        status = run(argc, argv);
    } catch (const std::bad_alloc &) {
        std::puts("Out of memory");
        status = -1;
    }
    // Lines that could not be written (a full disk behind standard output) leave the run
    // unreported: then it does not end as a success.
    if (std::fflush(stdout) != 0 && status == 0)
        status = -1;
    return status;
}
