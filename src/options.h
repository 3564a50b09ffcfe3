// The command line: the folder and the options of a run.
#pragma once

#include <string>

#include "geotag/geotag.h"
#include "map_outputs.h"

struct run_settings {
    std::string folder;
    std::string output_dir; // empty: each output is out_NAME beside its source
    geotag_options image;
    bool quiet = false;
    unsigned jobs = 1; // images in flight
    map_outputs map;   // --map and --export
};

// The images in flight by default: the cores this process may run on, at most 16.
[[nodiscard]] unsigned default_jobs();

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
