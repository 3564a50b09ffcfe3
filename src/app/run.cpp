// A run after its command line.
#include "run.h"

#include <csignal>
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "batch.h"
#include "files/files.h"
#include "files/signal_thread.h"
#include "geotag/geotag.h"
#include "jobs.h"
#include "map/map_outputs.h"
#include "photos/data_file.h"
#include "photos/listing.h"
#include "photos/photo_list.h"
#include "run_checks.h"
#include "run_lines.h"
#include "sync_photos.h"
#include "time_positions.h"
#include "track/track.h"

// The per-image loop: geotags image i with point i of DATA.TXT, or with the position that
// the run's source decides, printing its lines in image order and noting each image for
// the map page and the export where they are asked for; the run's status.
[[nodiscard]] static int geotag_all(const run_settings &settings,
                                    const std::vector<photo_entry> &photos,
                                    const std::vector<latlon> &points, const track &t,
                                    map_writer *map) {
    const bool from_data_file = settings.positions.from_data_file();
    const std::string folder =
        from_data_file || photos.empty() ? settings.folder : folder_of(photos.front().path);
    geotag_options options = settings.image;
    if (!from_data_file && !settings.positions.remove)
        options.position_of = position_source_of(settings, t);
    const std::vector<image_job> images = jobs_of(settings, photos, points, options);
    const std::string &out_dir = settings.output_dir.empty() ? folder : settings.output_dir;
    options.share_extents = !settings.image.dry_run && shares_extents(folder, out_dir);
    std::fflush(stdout);
    int skipped = 0, left = 0;
    run_counts counts;
    counts.total = photos.size();
    time_summary summary;
    const line_settings lines{settings.quiet, settings.verbose, from_data_file,
                              settings.positions.remove, settings.image.dry_run};
    // Where the photos' lines do not reach the terminal, standard error shows how far the
    // run is (a DATA.TXT run prints as it always has).
    progress_line progress;
    start_progress(progress, photos.size(),
                   !from_data_file && isatty(STDERR_FILENO) &&
                       (settings.quiet || !isatty(STDOUT_FILENO)));
    run_batch(images, options, settings.jobs, [&](std::size_t i, geotag_result &result) {
        // The image's lines go out whole, right after its output is in place, also when
        // standard output is a file or a pipe.
        print_image(images[i], result, lines);
        std::fflush(stdout);
        advance_progress(progress);
        skipped += !result.error.empty();
        left += result.left_held;
        counts.skipped += !result.error.empty();
        counts.left += result.left_held;
        counts.output_exists += result.output_exists;
        if (settings.positions.tracks.size() > 0)
            add_to_summary(summary, result, t, settings.positions);
        if (map)
            map->note(i, images[i].source_path, result, settings.positions.zone,
                      settings.positions.time_offset_ms);
    });
    erase_progress(progress);
    if (!settings.positions.tracks.empty())
        print_summary(summary, t, settings.positions, settings.quiet);
    if (!from_data_file) {
        counts.geotagged = counts.total - counts.skipped - counts.left;
        print_closing_lines(counts, settings.output_dir, settings.positions.remove);
        return skipped > 0 ? -3 : 0;
    }
    const int total = static_cast<int>(photos.size());
    if (settings.quiet)
        std::printf("%d of %d images geotagged.\n", total - skipped - left, total);
    else if (skipped > 0)
        std::printf("%d of %d images could not be geotagged.\n", skipped, total);
    return skipped > 0 ? -3 : 0;
}

// The renames of a run in place reach the disk with the entries of the photos' folders.
static void sync_folders(const std::vector<photo_entry> &photos) {
    std::set<std::string> folders;
    for (const photo_entry &p : photos)
        folders.insert(folder_of(p.path));
    for (const std::string &folder : folders) {
        const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            fsync(fd);
            close(fd);
        }
    }
}

// The map page and the export, finished after the batch. A signal that lands meanwhile
// waits until both are in place (or given up), so that it finds no half of them. A file
// that fails gives one line, and so does a page written without clusters.
[[nodiscard]] static map_writing write_after_run(const run_settings &settings, map_writer *map) {
    if (!map)
        return {};
    map_writing written;
    {
        const auto hold = hold_placement();
        written = map->finish();
    }
    if (!written.clusters_off.empty())
        std::puts(written.clusters_off.c_str());
    if (!written.error.empty())
        std::printf("%s%s\n", written.error.c_str(),
                    settings.image.dry_run ? "" : " (the photos are geotagged all the same)");
    return written;
}

// The positions and the images of the run: DATA.TXT's points, the folder's JPEG images and
// the count test; or the tracks read (into t) and the photos of the operands without the
// outputs of an earlier run.
[[nodiscard]] static int find_work(const run_settings &settings, std::vector<latlon> &points,
                                   std::vector<photo_entry> &photos, track &t) {
    const std::string &folder = settings.folder;
    if (!settings.positions.from_data_file()) {
        if (int status = read_tracks(settings.positions, t, settings.quiet, settings.jobs);
            status != 0)
            return status;
        return find_photos(settings.operands, settings.recursive, settings.quiet, photos);
    }
    std::vector<std::string> names;
    if (int status = read_locations(folder, points, settings.quiet); status != 0)
        return status;
    if (int status = find_images(folder, names, settings.quiet); status != 0)
        return status;
    for (const std::string &name : names)
        photos.push_back({folder + "/" + name, name, photo_kind::jpeg});
    return counts_refused(settings, points, names);
}

int run(const run_settings &given) {
    run_settings settings = given; // --sync sets the offsets once its photos are found
    if (int status = map_files_refused(settings); status != 0)
        return status;
    if (!settings.output_dir.empty())
        if (int status = same_folder_refused(settings); status != 0)
            return status;
    // A closed standard output (pellmoro DIR | head) does not stop the batch: the run goes
    // on and ends as with a full disk behind it.
    signal(SIGPIPE, SIG_IGN);
    std::vector<latlon> points;
    std::vector<photo_entry> photos;
    track t; // read only while the images are geotagged, and kept to the end of the run
    if (int status = find_work(settings, points, photos, t); status != 0)
        return status;
    if (int status = apply_clock_syncs(settings.positions, photos, settings.quiet); status != 0)
        return status;
    bool made = false;
    if (!settings.output_dir.empty()) {
        if (int status = make_output_folder(settings, made); status != 0)
            return status;
        if (int status = make_output_subfolders(settings, photos); status != 0)
            return status;
    }
    if (int status = unwritable_refused(settings, photos, made); status != 0)
        return status;

    // The map files are written beside the batch, from the photos as they are done.
    std::optional<map_writer> map;
    if (wants_map_data(settings.map)) {
        map.emplace(settings.map, t);
        map->start();
    }
    int status = geotag_all(settings, photos, points, t, map ? &*map : nullptr);
    if (settings.image.in_place && !settings.image.dry_run)
        sync_folders(photos);
    const map_writing written = write_after_run(settings, map ? &*map : nullptr);
    if (!written.error.empty())
        status = -1;
    if (settings.image.dry_run)
        std::puts(dry_run_line(settings.map, written).c_str());
    return status;
}
