// The map page and the export of a run: the paths asked for and their checks before the
// run, the contents gathered image by image, the track's lines, and both files written.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "export.h"
#include "files/new_file.h"
#include "geotag/geotag.h"
#include "leaflet.h"
#include "map_data.h"
#include "time/photo_time.h"
#include "track/track.h"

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

// What writing the files did: each written or not, and the line of the first that failed
// (the other is then not put in place); empty when all went through. A page written without
// clusters has the line that says why in clusters_off.
struct map_writing {
    bool map_written = false, export_written = false;
    std::string error;
    std::string clusters_off;
};

// The map page and the export, written while the batch goes on: a thread of their own
// (started by start; without one, all is done in finish) reads Leaflet, writes the page's
// start with the track's lines, and then each photo noted, as it comes, into the files'
// temporaries, so that little is left when the batch ends. finish writes the ends and puts
// both files in place; a writer gone without finish leaves neither.
class map_writer {
  public:
    map_writer(const map_outputs &o, const track &t); // both kept to the end
    map_writer(const map_writer &) = delete;
    map_writer &operator=(const map_writer &) = delete;
    ~map_writer();
    void start();
    // As note_image, from the batch's thread, in image order.
    void note(std::size_t index, const std::string &path, geotag_result &result,
              const time_zone &zone, std::int64_t time_offset_ms);
    [[nodiscard]] map_writing finish();

  private:
    void write_all();
    void write_files();

    const map_outputs &outputs_;
    const track &track_;
    std::mutex m_;
    std::condition_variable wake_;
    map_contents noted_; // photos not yet written, and every photo skipped or left
    bool ended_ = false;
    std::thread thread_;
    // The writing thread's own, read by finish once it is joined.
    new_file page_, exported_;
    std::string page_error_, clusters_off_;
    bool out_of_memory_ = false;
};
