// pellmoro: writes the positions of a folder's DATA.TXT, of GPS tracks by each photo's time,
// or one fixed position into the EXIF data of its JPEG images.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/batch.h"
#include "app/options.h"
#include "app/time_positions.h"
#include "files/cleanup.h"
#include "files/files.h"
#include "files/folder_probe.h"
#include "geotag/geotag.h"
#include "map/map_outputs.h"
#include "photos/front_end.h"
#include "track/track.h"

// The lines of one image: its progress (unless quiet) with the line of its match, the GPS
// entries created, an XMP position left, and why it was skipped or left as it was. By
// DATA.TXT the progress line gives the image's point, else the position decided, where one
// was.
static void print_image(const image_job &job, const geotag_result &result, bool quiet,
                        bool from_data_file) {
    if (result.left_held) {
        std::printf("  Leaving %s as it was: it already holds a position (--replace writes "
                    "over it)\n",
                    job.source_path.c_str());
        return;
    }
    if (!quiet && (from_data_file || result.positioned)) {
        const latlon p = from_data_file ? job.point : result.written;
        std::printf("Processing %s:   %ld, %ld\n", job.source_path.c_str(),
                    static_cast<long>(p.lat), static_cast<long>(p.lon));
        if (!result.note.empty())
            std::puts(result.note.c_str());
        if (result.error.empty() && result.held_position)
            std::printf("  Replacing the position %.7f, %.7f it held\n",
                        result.held_position->lat / 1e7, result.held_position->lon / 1e7);
        for (const char *name : result.created)
            std::printf("  Creating %s entry\n", name);
    }
    if (result.error.empty() && !result.xmp_left.empty())
        std::printf("  Leaving the XMP position of %s as it was: %s\n", job.source_path.c_str(),
                    result.xmp_left.c_str());
    if (!result.error.empty())
        std::printf("  Skipping %s: %s\n", job.source_path.c_str(), result.error.c_str());
}

// The jobs of the images: each one's paths, its point of DATA.TXT (none without one), and
// why it is refused.
static std::vector<image_job> jobs_of(const run_settings &settings,
                                      const std::vector<std::string> &names,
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

// The per-image loop: geotags image i with point i of DATA.TXT, or with the position that
// the run's source decides, printing its lines in image order and noting each image for
// the map page and the export where they are asked for; the run's status.
[[nodiscard]] static int geotag_all(const run_settings &settings,
                                    const std::vector<std::string> &names,
                                    const std::vector<latlon> &points, const track &t,
                                    map_writer *map) {
    const std::string &folder = settings.folder;
    const bool from_data_file = settings.positions.from_data_file();
    const std::vector<image_job> images = jobs_of(settings, names, points);
    geotag_options options = settings.image;
    if (!from_data_file)
        options.position_of = position_source_of(settings, t);
    const std::string &out_dir = settings.output_dir.empty() ? folder : settings.output_dir;
    options.share_extents = !settings.image.dry_run && shares_extents(folder, out_dir);
    std::fflush(stdout);
    int skipped = 0, left = 0;
    time_summary summary;
    run_batch(images, options, settings.jobs, [&](std::size_t i, geotag_result &result) {
        // The image's lines go out whole, right after its output is in place, also when
        // standard output is a file or a pipe.
        print_image(images[i], result, settings.quiet, from_data_file);
        std::fflush(stdout);
        skipped += !result.error.empty();
        left += result.left_held;
        if (settings.positions.tracks.size() > 0)
            add_to_summary(summary, result, t, settings.positions);
        if (map)
            map->note(i, images[i].source_path, result, settings.positions.zone,
                      settings.positions.time_offset_ms);
    });
    if (!settings.positions.tracks.empty())
        print_summary(summary, t, settings.positions);
    const int total = static_cast<int>(names.size());
    if (settings.quiet)
        std::printf("%d of %d images geotagged.\n", total - skipped - left, total);
    else if (skipped > 0)
        std::printf("%d of %d images could not be geotagged.\n", skipped, total);
    return skipped > 0 ? -3 : 0;
}

// The count test. Right after the image count line (printed here when quiet, and only then
// when the counts differ) a warning when the positions look like whole degrees. The run's
// status.
[[nodiscard]] static int counts_refused(const run_settings &settings,
                                        const std::vector<latlon> &points,
                                        const std::vector<std::string> &names) {
    const bool differ = points.size() != names.size();
    if (differ && settings.quiet)
        std::printf("Data file contains %d points.\nFound %d JPEG files.\n",
                    static_cast<int>(points.size()), static_cast<int>(names.size()));
    if (all_near_origin(points))
        std::puts("All positions lie within 0.001 degrees of 0,0: DATA.TXT holds ten-millionths "
                  "of a degree (47.6205 degrees is 476205000)");
    if (!differ)
        return 0;
    std::puts("The number of JPEG files should match the number of location points.");
    print_count_hints(settings.folder, names);
    return -1;
}

// The output folder: refused when it is the photo folder itself, whatever its spelling;
// made (one level) when missing, unless nothing is to be written. The run's status.
[[nodiscard]] static int same_folder_refused(const run_settings &settings) {
    struct stat out, photos;
    if (stat(settings.output_dir.c_str(), &out) == 0 &&
        stat(settings.folder.c_str(), &photos) == 0 && out.st_dev == photos.st_dev &&
        out.st_ino == photos.st_ino) {
        std::printf("The output folder %s is the photo folder: nothing was written.\n",
                    settings.output_dir.c_str());
        return -1;
    }
    return 0;
}

// Whether mkdir could make the folder, as a dry run finds out without making it; errno
// tells why not.
[[nodiscard]] static bool could_make_folder(const std::string &dir) {
    const std::string parent = folder_of(dir);
    struct stat st;
    if (stat(parent.c_str(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    return access(parent.c_str(), W_OK | X_OK) == 0;
}

// Sets made when the folder was missing and is made now (or would be, in a dry run).
[[nodiscard]] static int make_output_folder(const run_settings &settings, bool &made) {
    struct stat st;
    const char *dir = settings.output_dir.c_str();
    if (stat(dir, &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return 0;
        errno = ENOTDIR;
    } else if (errno == ENOENT && (settings.image.dry_run ? could_make_folder(settings.output_dir)
                                                          : mkdir(dir, 0777) == 0)) {
        made = true;
        return 0;
    }
    std::printf("Could not create the output folder %s: %s\n", dir, std::strerror(errno));
    return -1;
}

// The folder that takes the outputs (the photo folder, or the output folder) refused once,
// before the first image, when no file can be made in it. An output folder made by this
// run is removed again; one that a dry run would make was judged by its parent's rights.
[[nodiscard]] static int unwritable_refused(const run_settings &settings, bool made) {
    const std::string &dir = settings.output_dir.empty() ? settings.folder : settings.output_dir;
    if (made && settings.image.dry_run)
        return 0;
    const std::string why = why_unwritable(dir, settings.image.dry_run);
    if (why.empty())
        return 0;
    if (made)
        rmdir(dir.c_str());
    std::printf("Could not write into %s: %s\n", dir.c_str(), why.c_str());
    return -1;
}

// The renames of a run in place reach the disk with the folder's own entry.
static void sync_folder(const std::string &folder) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

// The map page and the export, finished after the batch. A signal that lands meanwhile
// waits until both are in place (or given up), so that it finds no half of them. A file
// that fails gives one line.
[[nodiscard]] static map_writing write_after_run(const run_settings &settings, map_writer *map) {
    if (!map)
        return {};
    map_writing written;
    {
        const auto hold = hold_cleanup();
        written = map->finish();
    }
    if (!written.error.empty())
        std::printf("%s%s\n", written.error.c_str(),
                    settings.image.dry_run ? "" : " (the photos are geotagged all the same)");
    return written;
}

// The dry run's closing line: what it wrote, which is only the map page and the export.
[[nodiscard]] static std::string dry_run_line(const map_outputs &o, const map_writing &w) {
    std::string files;
    if (w.map_written)
        files = "the map " + o.map_path;
    if (w.export_written)
        files += (files.empty() ? "the export " : " and the export ") + o.export_path;
    if (files.empty())
        return "Dry run: nothing was written.";
    return "Dry run: no photo was written; wrote " + files + ".";
}

// The positions and the images of the run: DATA.TXT's points and the count test, or the
// tracks read (into t) and the folder's images without the outputs of an earlier run.
[[nodiscard]] static int find_work(const run_settings &settings, std::vector<latlon> &points,
                                   std::vector<std::string> &names, track &t) {
    const std::string &folder = settings.folder;
    if (!settings.positions.from_data_file()) {
        if (int status = read_tracks(settings.positions, t, settings.quiet); status != 0)
            return status;
        if (int status = find_images(folder, names, settings.quiet); status != 0)
            return status;
        leave_out_outputs(names, settings.quiet);
        return 0;
    }
    if (int status = read_locations(folder, points, settings.quiet); status != 0)
        return status;
    if (int status = find_images(folder, names, settings.quiet); status != 0)
        return status;
    return counts_refused(settings, points, names);
}

[[nodiscard]] static int run(const run_settings &settings) {
    if (!settings.output_dir.empty())
        if (int status = same_folder_refused(settings); status != 0)
            return status;
    // A closed standard output (pellmoro DIR | head) does not stop the batch: the run goes
    // on and ends as with a full disk behind it.
    signal(SIGPIPE, SIG_IGN);
    std::vector<latlon> points;
    std::vector<std::string> names;
    track t; // read only while the images are geotagged, and kept to the end of the run
    if (int status = find_work(settings, points, names, t); status != 0)
        return status;
    bool made = false;
    if (!settings.output_dir.empty())
        if (int status = make_output_folder(settings, made); status != 0)
            return status;
    if (int status = unwritable_refused(settings, made); status != 0)
        return status;

    // The map files are written beside the batch, from the photos as they are done.
    std::optional<map_writer> map;
    if (wants_map_data(settings.map)) {
        map.emplace(settings.map, t);
        map->start();
    }
    int status = geotag_all(settings, names, points, t, map ? &*map : nullptr);
    if (settings.image.in_place && !settings.image.dry_run)
        sync_folder(settings.folder);
    const map_writing written = write_after_run(settings, map ? &*map : nullptr);
    if (!written.error.empty())
        status = -1;
    if (settings.image.dry_run)
        std::puts(dry_run_line(settings.map, written).c_str());
    return status;
}

// The run after its command line: the zone set before any thread starts (the conversions
// of photo times read it), then the signal thread, from which on the cleanup signals reach
// only the thread that waits for them; it goes before the program exits.
[[nodiscard]] static int run_parsed(const run_settings &settings) {
    use_time_zone(settings.positions.zone);
    start_signal_thread();
    struct signal_thread_stopper {
        ~signal_thread_stopper() { stop_signal_thread(); }
    } stopper;
    return run(settings);
}

int main(int argc, char **argv) {
    // The lists grow with the folder; running out of memory ends the run with a line, not
    // an abort. Outputs already renamed into place are complete.
    int status;
    try {
        run_settings settings;
        const command c = parse_command_line(argc, argv, settings);
        status = c.run ? run_parsed(settings) : c.status;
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
