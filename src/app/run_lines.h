// The lines of a run: each image's, and the dry run's closing line.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "batch.h"
#include "geotag/geotag.h"
#include "map/map_outputs.h"

// The lines of one image: its progress (unless quiet) with the line of its match, the GPS
// entries created, an XMP position left, and why it was skipped or left as it was. By
// DATA.TXT the progress line gives the image's point, else the position decided, where one
// was.
struct line_settings {
    bool quiet = false;          // -q: only the skips, the leavings and the closing lines
    bool verbose = false;        // -v: the GPS entries created too
    bool from_data_file = false; // a DATA.TXT run, whose lines are as they always were
    bool removing = false;       // --remove-position
    bool dry_run = false;        // -n: what would be written
};
void print_image(const image_job &job, const geotag_result &result, const line_settings &lines);

// The counts of a run by time or with one position.
struct run_counts {
    std::size_t total = 0, geotagged = 0, left = 0, skipped = 0;
    std::size_t output_exists = 0; // of the skipped: their output was there already
};
// "11 of 14 photos geotagged, 1 left as it was, 2 skipped." and, where every skip is an
// output that exists, one line that says what to do about it.
void print_closing_lines(const run_counts &counts, const std::string &output_dir,
                         bool removing = false);

// Where a run stands, on standard error, when its photo lines are not shown on the
// terminal: "  1,234 of 100,000 photos", redrawn in place (a carriage return) at most ten
// times a second, and erased when done.
struct progress_line {
    std::size_t total = 0, done = 0;
    bool shown = false; // drawn on standard error, and not erased yet
    std::chrono::steady_clock::time_point drawn_at;
};
// Draws it where shown asks for it, then on each photo done, then erases it.
void start_progress(progress_line &p, std::size_t total, bool shown);
void advance_progress(progress_line &p);
void erase_progress(progress_line &p);

// The dry run's closing line: what it wrote, which is only the map page and the export.
[[nodiscard]] std::string dry_run_line(const map_outputs &o, const map_writing &w);
