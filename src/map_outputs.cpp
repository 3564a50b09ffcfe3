// The map page and the export, from the options to the files: each made whole and linked
// into place only after the batch, never over a file that is there.
#include "map_outputs.h"

#include <cerrno>
#include <system_error>
#include <utility>

#include "folder_probe.h"
#include "geotag/files.h"
#include "leaflet.h"
#include "map_page.h"
#include "new_file.h"
#include "text.h"

#include <sys/stat.h>

// Whether path lies in the output folder, which a run (not a dry run) makes when missing.
static bool in_missing_output_folder(const std::string &path, std::string output_dir) {
    while (output_dir.size() > 1 && output_dir.back() == '/')
        output_dir.pop_back();
    struct stat st;
    return !output_dir.empty() && folder_of(path) == output_dir + "/" &&
           stat(output_dir.c_str(), &st) != 0 && errno == ENOENT;
}

// Why a new file cannot be made at path, as for an output: something there, or a folder
// where no file can be made. Empty when it can; a folder that the run makes is judged as
// the output folder is.
static std::string new_file_refused(const std::string &path, bool dry_run,
                                    const std::string &output_dir) {
    if (!dry_run && in_missing_output_folder(path, output_dir))
        return {};
    if (std::string why = check_new_file(path); !why.empty())
        return why;
    return why_unwritable(folder_of(path), dry_run);
}

std::string map_outputs_refused(const map_outputs &o, bool dry_run, const std::string &output_dir) {
    if (!o.map_path.empty()) {
        if (std::string why = check_leaflet(); !why.empty())
            return why;
        if (std::string why = new_file_refused(o.map_path, dry_run, output_dir); !why.empty())
            return "Could not write the map " + printable(o.map_path) + ": " + why;
    }
    if (!o.export_path.empty()) {
        if (o.export_path == o.map_path)
            return "--map and --export name the same file: " + printable(o.map_path);
        if (std::string why = new_file_refused(o.export_path, dry_run, output_dir); !why.empty())
            return "Could not write the export " + printable(o.export_path) + ": " + why;
    }
    return {};
}

void note_image(map_contents &contents, std::size_t index, const std::string &path,
                geotag_result &result, const time_zone &zone, std::int64_t time_offset_ms) {
    if (!result.error.empty()) {
        contents.skipped.push_back({path, result.error});
        return;
    }
    if (result.left_held) { // no failure, and no new position either
        contents.skipped.push_back({path, "left as it was: it already holds a position"});
        return;
    }
    map_photo photo;
    photo.number = static_cast<int>(index + 1);
    photo.path = path;
    photo.position = result.written;
    photo.altitude_mm = result.altitude_mm;
    photo.time_ms = result.time_ms;
    if (!photo.time_ms && result.clock_read) {
        const photo_time t = photo_time_of(result.clock, zone, time_offset_ms);
        if (t.found)
            photo.time_ms = t.time_ms;
    }
    photo.matched = result.matched;
    photo.thumbnail = std::move(result.thumbnail); // made in the worker: not copied
    contents.photos.push_back(std::move(photo));
}

std::vector<map_line> track_lines(const track &t) {
    std::vector<map_line> lines(t.segment_labels.size());
    for (std::size_t s = 0; s < lines.size(); ++s)
        lines[s].label = t.segment_labels[s];
    // The points are sorted by time: each segment's come out in time order.
    for (const track_point &p : t.points)
        if (p.segment < lines.size())
            lines[p.segment].points.push_back({p.lat, p.lon});
    std::vector<map_line> drawn;
    for (map_line &line : lines)
        if (!line.points.empty())
            drawn.push_back(std::move(line));
    return drawn;
}

static void read_now(leaflet_reader &reader) {
    reader.error = read_leaflet(reader.files);
    reader.read = true;
}

void start_leaflet_read(leaflet_reader &reader) {
    try {
        reader.thread = std::thread(read_now, std::ref(reader));
    } catch (const std::system_error &) {
        // No thread: read when the page is made.
    }
}

// The page's text; empty reason on success.
static std::string page_text(const map_contents &contents, leaflet_reader &leaflet,
                             std::string &page) {
    if (leaflet.thread.joinable())
        leaflet.thread.join();
    if (!leaflet.read)
        read_now(leaflet);
    if (!leaflet.error.empty())
        return leaflet.error;
    page = make_map_page(contents, leaflet.files);
    return {};
}

map_writing write_map_outputs(const map_contents &contents, const map_outputs &o,
                              leaflet_reader &leaflet) {
    map_writing w;
    if (!o.map_path.empty()) {
        std::string page;
        std::string why = page_text(contents, leaflet, page);
        if (why.empty())
            why = write_new_file(o.map_path, page);
        if (!why.empty()) {
            w.error = "Could not write the map " + printable(o.map_path) + ": " + why;
            return w;
        }
        w.map_written = true;
    }
    if (!o.export_path.empty()) {
        const std::string why =
            write_new_file(o.export_path, make_export(contents.photos, o.format));
        if (!why.empty()) {
            w.error = "Could not write the export " + printable(o.export_path) + ": " + why;
            return w;
        }
        w.export_written = true;
    }
    return w;
}
