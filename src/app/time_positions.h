// The positions of a run by each photo's time on GPS tracks, or one fixed position: the
// tracks read before anything is written, the decision for each photo, and the run's summary.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "geotag/geotag.h"
#include "options.h"
#include "time/photo_time.h"
#include "track/clock_hint.h"
#include "track/match.h"
#include "track/match_text.h"
#include "track/summary.h"
#include "track/track.h"

// Reads the run's tracks into t and finishes it, printing a line for each (unless quiet),
// or the one line of the first that cannot be read, on up to threads threads. The run's
// status: 0 when it goes on.
[[nodiscard]] int read_tracks(const position_settings &p, track &t, bool quiet, unsigned threads);

// Leaves out of the sorted names every out_NAME beside a NAME (an output of an earlier
// run), printing how many (unless quiet).
void leave_out_outputs(std::vector<std::string> &names, bool quiet);

// A photo's true time from its clock and its match on the track.
struct time_match {
    photo_time time;
    match_result match;
};
[[nodiscard]] time_match match_photo(const photo_clock_texts &clock, const track &t,
                                     const position_settings &p);

// The decision of each photo's position for the run's settings: the fixed position, or by
// time on t, which must outlive it and is only read (the workers call it at once).
[[nodiscard]] position_source position_source_of(const run_settings &settings, const track &t);

// The counts and the times of a run by time, gathered in image order from the results.
struct time_summary {
    match_counts counts;
    std::vector<timed_photo> photos;
};
void add_to_summary(time_summary &summary, const geotag_result &result, const track &t,
                    const position_settings &p);
// The zones the photos were taken in (quiet: only where the machine's zone was taken), the
// summary lines and, when most photos lie outside the tracks, the hint of a wrong clock.
void print_summary(const time_summary &summary, const track &t, const position_settings &p,
                   bool quiet);
