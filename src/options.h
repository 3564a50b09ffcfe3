// The command line: the folder and the options of a run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "geotag/geotag.h"
#include "map_outputs.h"
#include "match.h"
#include "photo_time.h"
#include "track.h"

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
    // Neither --track nor --position: the positions of DATA.TXT, by sorted name.
    [[nodiscard]] bool from_data_file() const { return tracks.empty() && !fixed; }
};

struct run_settings {
    std::string folder;
    std::string output_dir; // empty: each output is out_NAME beside its source
    geotag_options image;
    position_settings positions;
    bool quiet = false;
    unsigned jobs = 1; // images in flight
    map_outputs map;   // --map and --export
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

// An altitude in metres: an optional sign, digits, and at most 3 decimals behind a point,
// at most 100000 in size. False for anything else.
[[nodiscard]] bool parse_altitude(const char *text, altitude &height);
