// Whether a folder can take new files, found once before the first image.
#pragma once

#include <string>

// Why no file can be made in the folder ("Permission denied", "Read-only file system"), or
// empty when one can. Tried with an anonymous file that is never linked, so nothing appears
// in the folder; where the file system cannot make one, with a named temporary that is
// removed at once, or in a dry run, which makes no named file, by the folder's rights.
[[nodiscard]] std::string why_unwritable(const std::string &folder, bool dry_run);
