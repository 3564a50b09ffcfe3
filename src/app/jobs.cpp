// The jobs of a run's images.
#include "jobs.h"

#include <algorithm>
#include <map>

// The output beside the photo: out_NAME in the photo's folder, as its path names it.
static std::string output_beside(const std::string &path) {
    const std::size_t slash = path.rfind('/');
    const std::size_t name_at = slash == std::string::npos ? 0 : slash + 1;
    return path.substr(0, name_at) + "out_" + path.substr(name_at);
}

// The second photo whose sidecar is another's: refused, naming the first.
static void refuse_shared_sidecars(std::vector<image_job> &images, const geotag_options &options) {
    std::map<std::string, std::string> first_of;
    for (image_job &job : images) {
        if (!job.refused.empty() || !writes_sidecar(job.source_path, options))
            continue;
        const std::string sidecar = sidecar_path_of(job.source_path, job.output_path, options);
        const auto [at, added] = first_of.emplace(sidecar, job.source_path);
        if (!added)
            job.refused =
                "its sidecar " + sidecar + " is that of " + at->second + " already" +
                (options.sidecar_base_name ? ": --sidecar-name ext gives each photo its own" : "");
    }
}

std::vector<image_job> jobs_of(const run_settings &settings, const std::vector<photo_entry> &photos,
                               const std::vector<latlon> &points, const geotag_options &options) {
    const bool beside = settings.output_dir.empty() && !settings.image.in_place;
    std::vector<std::string> paths;
    paths.reserve(photos.size());
    for (const photo_entry &p : photos)
        paths.push_back(p.path);
    std::sort(paths.begin(), paths.end());
    std::vector<image_job> images(photos.size());
    for (std::size_t i = 0; i < photos.size(); ++i) {
        image_job &job = images[i];
        job.source_path = photos[i].path;
        job.output_path = settings.image.in_place ? job.source_path
                          : beside                ? output_beside(job.source_path)
                                                  : settings.output_dir + "/" + photos[i].relative;
        if (i < points.size()) {
            job.point = points[i];
            job.matched = "DATA.TXT line " + std::to_string(i + 1);
        } else {
            job.point = {0, 0};
        }
        // An output never takes the place of a file that the run reads as a source.
        if (beside && std::binary_search(paths.begin(), paths.end(), job.output_path))
            job.refused = "its output would replace the image " +
                          job.output_path.substr(job.output_path.rfind('/') + 1);
    }
    refuse_shared_sidecars(images, options);
    return images;
}
