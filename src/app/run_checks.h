// The checks of a run before its first photo: the count test, the map files, the output
// folder (made where it is missing) and whether it takes files.
#pragma once

#include <string>
#include <vector>

#include "geotag/geotag.h"
#include "options.h"
#include "photos/photo_list.h"

// The count test. Right after the image count line (printed here when quiet, and only then
// when the counts differ) a warning when the positions look like whole degrees. The run's
// status.
[[nodiscard]] int counts_refused(const run_settings &settings, const std::vector<latlon> &points,
                                 const std::vector<std::string> &names);

// The map page and the export: refused before the run with one line when they cannot be
// written. The run's status.
[[nodiscard]] int map_files_refused(const run_settings &settings);

// The output folder: refused when it is the photo folder itself, whatever its spelling.
// The run's status.
[[nodiscard]] int same_folder_refused(const run_settings &settings);

// Makes the output folder (one level) when missing, or in a dry run finds out whether it
// could; sets made then. The run's status.
[[nodiscard]] int make_output_folder(const run_settings &settings, bool &made);

// The folders that take the outputs (the photos' folders, or the output folder) refused once,
// before the first image, when no file can be made in it. An output folder made by this
// run is removed again; one that a dry run would make was judged by its parent's rights.
[[nodiscard]] int unwritable_refused(const run_settings &settings,
                                     const std::vector<photo_entry> &photos, bool made);

// With -r, the subfolders of the output folder that the photos' outputs go into (the
// photo's path below its folder), made where missing; not in a dry run. The run's status.
[[nodiscard]] int make_output_subfolders(const run_settings &settings,
                                         const std::vector<photo_entry> &photos);
