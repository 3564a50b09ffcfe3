// The command line: the folder and the options of a run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "geotag/geotag.h"
#include "map/map_outputs.h"
#include "time/clock_sync.h"
#include "time/photo_time.h"
#include "track/match.h"

// Where the positions come from: DATA.TXT, GPS tracks by each photo's time, or one fixed
// position.
struct position_settings {
    std::vector<std::string> tracks;      // --track, in the order given
    std::optional<latlon> fixed;          // --position
    std::optional<altitude> fixed_height; // its ALT, where given
    time_zone zone;                       // --timezone
    std::int64_t time_offset_ms = 0;      // --time-offset
    match_settings match;                 // --max-gap, --no-interpolation, --max-extrapolation
    track_filter filter;                  // --max-dop, --min-satellites
    bool replace = false;                 // --replace
    // --sync, in the order given: with one, time_offset_ms is set to its offset; with
    // several, clock_points give the offset by each photo's time.
    std::vector<clock_sync> syncs;
    std::vector<clock_point> clock_points;
    bool time_offset_given = false;
    bool remove = false; // --remove-position: no position, none kept
    // Neither --track, --position nor --remove-position: the positions of DATA.TXT, by
    // sorted name.
    [[nodiscard]] bool from_data_file() const { return tracks.empty() && !fixed && !remove; }
};

struct run_settings {
    std::string folder;                // the first operand: DATA.TXT's folder
    std::vector<std::string> operands; // by time or --position: folders and files
    bool recursive = false;            // -r: the folders' subfolders too
    bool sidecar_base_name = false;    // --sidecar-name base: NAME.xmp, else NAME.EXT.xmp
    bool sidecars = false;             // --sidecars: JPEGs get a sidecar too, and stay
    std::string output_dir;            // empty: each output is out_NAME beside its source
    geotag_options image;
    position_settings positions;
    bool quiet = false;
    bool verbose = false; // -v: by time or --position, the GPS entries created too
    unsigned jobs = 1;    // images in flight
    map_outputs map;      // --map and --export
};

// The images in flight by default: the cores this process may run on, at most 16; in
// place at most 8, as each replacement is synced on its own and more syncs at once only
// wait on each other (measured on ext4: 200 photos of 4 MB in place took 0.81 s with 8
// and 1.04 s with 15).
[[nodiscard]] unsigned default_jobs(bool in_place = false);

// What the command line asks for: a run with its settings, or an end with a status after
// the lines printed (usage, help, version, or an error).
struct command {
    bool run = false;
    int status = 0;
};
[[nodiscard]] command parse_command_line(int argc, char **argv, run_settings &settings);
