// The jobs of a run's images.
#include "jobs.h"

#include <algorithm>

std::vector<image_job> jobs_of(const run_settings &settings, const std::vector<std::string> &names,
                               const std::vector<latlon> &points) {
    const std::string &folder = settings.folder;
    const bool beside = settings.output_dir.empty() && !settings.image.in_place;
    std::vector<image_job> images(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        image_job &job = images[i];
        job.source_path = folder + "/" + names[i];
        job.output_path = settings.image.in_place ? job.source_path
                          : beside                ? folder + "/out_" + names[i]
                                                  : settings.output_dir + "/" + names[i];
        if (i < points.size()) {
            job.point = points[i];
            job.matched = "DATA.TXT line " + std::to_string(i + 1);
        } else {
            job.point = {0, 0};
        }
        // An output never takes the place of a file that the run reads as a source.
        const std::string output_name = "out_" + names[i];
        if (beside && std::binary_search(names.begin(), names.end(), output_name))
            job.refused = "its output would replace the image " + output_name;
    }
    return images;
}
