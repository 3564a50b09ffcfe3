// GPS tracks read from GPX, TCX, KML, NMEA 0183, IGC, CSV, FIT and location-history JSON
// files, told apart by their content, and merged into one array sorted by time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "points.h"

// Appends the points of the file at path, in file order, to into, less those the filter
// leaves out. A file's waypoints (GPX wpt, KML Placemarks with a Point) are its points only
// where it has no track or route point. Gives "" or why the file cannot be used ("not a
// regular file", "line 3: mismatched tag", unknown_track_format, "no point with a time"
// with the counts dropped and left out where some were); then into is as it was. FIFOs and
// devices are refused without a read; the file is read in pieces of 1 MiB, never whole. A
// GPX file of several MiB is read in ranges on up to threads threads, which changes nothing
// of what it gives.
[[nodiscard]] std::string read_track(const std::string &path, track &into, track_report &report,
                                     const track_filter &filter = {}, unsigned threads = 1);

// The same on bytes in memory (fuzzing), with label standing for the path, in pieces of
// piece_bytes (0: of 1 MiB), so that a fuzzer can check that pieces change nothing; a GPX
// file in up to ranges ranges (at most 64) where that is 2 or more, in this thread.
[[nodiscard]] std::string read_track_bytes(const unsigned char *data, std::size_t size,
                                           const std::string &label, track &into,
                                           track_report &report, std::size_t piece_bytes = 0,
                                           const track_filter &filter = {}, std::size_t ranges = 0);

// Sorts the points (and the dateless points) by time, stably (a track written newest first
// is common), and keeps the first read of points of the same time.
void finish_track(track &t);

// The lines a run prints: "Could not read track PATH: REASON", and for each file read
// "Read track PATH: 1200 points" with " (1 waypoint left out)" or " (no dates: matched by
// time of day on each photo's UTC date)", ", 3 dropped (no time, or a time or position that
// does not parse)" and ", 3 left out by --max-dop, 2 by --min-satellites" where it applies.
// Control bytes of the path are shown as "?".
[[nodiscard]] std::string track_error_line(const std::string &path, const std::string &reason);
[[nodiscard]] std::string track_report_line(const track_report &report);
