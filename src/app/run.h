// A run after its command line: its checks, the positions and images, the batch with each
// image's lines, the summary, and the map files.
#pragma once

#include "options.h"

// The run's status: 0, or the status of the first check or step that failed.
[[nodiscard]] int run(const run_settings &settings);
