// The map page and the export, from the options to the files: each made whole and linked
// into place only after the batch, never over a file that is there.
#include "map_outputs.h"

#include <cerrno>
#include <new>
#include <system_error>
#include <utility>

#include "files/files.h"
#include "files/folder_probe.h"
#include "files/new_file.h"
#include "leaflet.h"
#include "map_page.h"
#include "text/text.h"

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
            return "Could not write the map " + shown_path(o.map_path) + ": " + why;
    }
    if (!o.export_path.empty()) {
        if (o.export_path == o.map_path)
            return "--map and --export name the same file: " + shown_path(o.map_path);
        if (std::string why = new_file_refused(o.export_path, dry_run, output_dir); !why.empty())
            return "Could not write the export " + shown_path(o.export_path) + ": " + why;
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
    // The points are sorted by time: each segment's come out in time order (a dateless log's
    // segments are its own).
    for (const std::vector<track_point> *points : {&t.points, &t.dateless})
        for (const track_point &p : *points)
            if (const std::uint32_t s = segment_of(t, p); s < lines.size())
                lines[s].points.push_back({p.lat, p.lon});
    std::vector<map_line> drawn;
    for (map_line &line : lines)
        if (!line.points.empty())
            drawn.push_back(std::move(line));
    return drawn;
}

map_writer::map_writer(const map_outputs &o, const track &t) : outputs_(o), track_(t) {}

map_writer::~map_writer() {
    {
        std::lock_guard<std::mutex> lock(m_);
        ended_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable())
        thread_.join();
}

void map_writer::start() {
    try {
        thread_ = std::thread(&map_writer::write_all, this);
    } catch (const std::system_error &) {
        // No thread: all is written when the run ends.
    }
}

void map_writer::note(std::size_t index, const std::string &path, geotag_result &result,
                      const time_zone &zone, std::int64_t time_offset_ms) {
    {
        std::lock_guard<std::mutex> lock(m_);
        note_image(noted_, index, path, result, zone, time_offset_ms);
    }
    wake_.notify_one();
}

// The text gathered for a file goes out in pieces of about this size, so that little is
// left to write when the run ends.
constexpr std::size_t write_piece = 64 * 1024;

static void write_out(new_file &file, std::string &text, std::size_t at_least) {
    if (text.size() < at_least)
        return;
    (void)file.write(text); // a failure stays with the file, for its line at the end
    text.clear();
}

void map_writer::write_all() {
    try {
        write_files();
    } catch (const std::bad_alloc &) {
        out_of_memory_ = true;
    }
}

void map_writer::write_files() {
    const bool page_wanted = !outputs_.map_path.empty();
    const bool export_wanted = !outputs_.export_path.empty();
    std::string page_text, export_text;
    if (page_wanted && page_.open(outputs_.map_path).empty()) {
        leaflet_files leaflet;
        page_error_ = read_leaflet(leaflet);
        clusters_off_ = leaflet.clusters_off;
        if (page_error_.empty())
            page_text = map_page_start(leaflet, track_lines(track_));
    }
    const bool page_ok = page_wanted && page_error_.empty() && page_.error().empty();
    if (export_wanted && exported_.open(outputs_.export_path).empty())
        export_text = export_start(outputs_.format);
    // The photos as they come, in image order; the panel's entries at the end.
    std::vector<map_photo> photos;
    std::size_t written = 0;
    for (bool last = false; !last;) {
        photos.clear();
        {
            std::unique_lock<std::mutex> lock(m_);
            wake_.wait(lock, [&] { return ended_ || !noted_.photos.empty(); });
            photos.swap(noted_.photos);
            last = ended_;
        }
        for (const map_photo &photo : photos) {
            if (page_ok)
                append_map_photo(page_text, photo, written == 0);
            if (export_wanted)
                append_export_photo(export_text, photo, outputs_.format, written == 0);
            ++written;
        }
        write_out(page_, page_text, write_piece);
        write_out(exported_, export_text, write_piece);
    }
    if (page_ok) {
        page_text += map_page_end(noted_.skipped);
        write_out(page_, page_text, 0);
    }
    if (export_wanted) {
        export_text += export_end(outputs_.format);
        write_out(exported_, export_text, 0);
    }
}

map_writing map_writer::finish() {
    {
        std::lock_guard<std::mutex> lock(m_);
        ended_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable())
        thread_.join();
    else
        write_all();
    map_writing w;
    if (!outputs_.map_path.empty()) {
        std::string why = out_of_memory_ ? "out of memory" : page_error_;
        if (why.empty())
            why = page_.place();
        if (!why.empty()) {
            w.error = "Could not write the map " + shown_path(outputs_.map_path) + ": " + why;
            return w;
        }
        w.map_written = true;
        w.clusters_off = clusters_off_;
    }
    if (!outputs_.export_path.empty()) {
        const std::string why = out_of_memory_ ? "out of memory" : exported_.place();
        if (!why.empty()) {
            w.error = "Could not write the export " + shown_path(outputs_.export_path) + ": " + why;
            return w;
        }
        w.export_written = true;
    }
    return w;
}
