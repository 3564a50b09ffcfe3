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
[[nodiscard]] static std::string geotag_one(const std::string &source_path,
                                            const std::string &output_path, latlon point) {
    geotag_result result = geotag_image(source_path, output_path, point);
    for (const char *name : result.created)
        std::printf("  Creating %s entry\n", name);
    return std::move(result.error);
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
                                : geotag_one(source_path, output_path, points[i]);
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
    // unreported: then it fails, also when only an earlier write failed and the last flush
    // went through.
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        status = -1;
    return status;
}
