// The map page and the export of a run: the paths asked for and their checks before the
// run, the contents gathered image by image, the track's lines, and both files written.
#pragma once

#include <cstddef>
#include <string>
#include <thread>
#include <vector>

#include "export.h"
#include "geotag/geotag.h"
#include "leaflet.h"
#include "map_data.h"
#include "photo_time.h"
#include "track.h"

struct map_outputs {
    std::string map_path;    // --map; empty: no page
    std::string export_path; // --export; empty: no export
    export_format format = export_format::gpx;
};

[[nodiscard]] inline bool wants_map_data(const map_outputs &o) {
    return !o.map_path.empty() || !o.export_path.empty();
}

// Why the files cannot be written, checked before the run: no Leaflet for a page, one path
// for both, a file that exists, a folder where none can be made. Empty when they can, else
// the line that refuses the run. A file in the output folder (output_dir, "" for none)
// that the run is to make passes: that folder's own checks come later.
[[nodiscard]] std::string map_outputs_refused(const map_outputs &o, bool dry_run,
                                              const std::string &output_dir);

// Adds image index (from 0) of the run, as the run printed its path: a marker where it
// got a position, else an entry of the panel (skipped, or left as it was). Where the run
// had no time for it, the photo's own clock (read by the worker) gives one, in the zone
// and with the offset given. The result's thumbnail is moved into the marker.
void note_image(map_contents &contents, std::size_t index, const std::string &path,
                geotag_result &result, const time_zone &zone, std::int64_t time_offset_ms);

// One line per segment of the track, its points in time order, labelled as the track is.
[[nodiscard]] std::vector<map_line> track_lines(const track &t);

// Leaflet for the page, read beside the batch: in a thread of its own where one can be
// made (the batch's thread mostly waits for its workers), else when it is needed. The
// thread is joined when the reader goes.
struct leaflet_reader {
    leaflet_files files;
    std::string error;
    bool read = false;
    std::thread thread;
    leaflet_reader() = default;
    leaflet_reader(const leaflet_reader &) = delete;
    leaflet_reader &operator=(const leaflet_reader &) = delete;
    ~leaflet_reader() {
        if (thread.joinable())
            thread.join();
    }
};
void start_leaflet_read(leaflet_reader &reader);

// What writing the files after the run did: each written or not, and the line of the
// first that failed (the other is then not tried); empty when all went through.
struct map_writing {
    bool map_written = false, export_written = false;
    std::string error;
};
[[nodiscard]] map_writing write_map_outputs(const map_contents &contents, const map_outputs &o,
                                            leaflet_reader &leaflet);
