// The lines of a run.
#include "run_lines.h"

#include <cstdio>

#include "text/text.h"

void print_image(const image_job &job, const geotag_result &result, bool quiet,
                 bool from_data_file) {
    if (result.left_held) {
        std::printf("  Leaving %s as it was: it already holds a position (--replace writes "
                    "over it)\n",
                    shown_path(job.source_path).c_str());
        return;
    }
    if (!quiet && (from_data_file || result.positioned)) {
        const latlon p = from_data_file ? job.point : result.written;
        std::printf("Processing %s:   %ld, %ld\n", shown_path(job.source_path).c_str(),
                    static_cast<long>(p.lat), static_cast<long>(p.lon));
        if (!result.note.empty())
            std::puts(result.note.c_str());
        if (result.error.empty() && result.held_position)
            std::printf("  Replacing the position %.7f, %.7f it held\n",
                        result.held_position->lat / 1e7, result.held_position->lon / 1e7);
        for (const char *name : result.created)
            std::printf("  Creating %s entry\n", name);
    }
    if (result.error.empty() && !result.xmp_left.empty())
        std::printf("  Leaving the XMP position of %s as it was: %s\n",
                    shown_path(job.source_path).c_str(), result.xmp_left.c_str());
    if (!result.error.empty())
        std::printf("  Skipping %s: %s\n", shown_path(job.source_path).c_str(),
                    result.error.c_str());
}

[[nodiscard]] std::string dry_run_line(const map_outputs &o, const map_writing &w) {
    std::string files;
    if (w.map_written)
        files = "the map " + o.map_path;
    if (w.export_written)
        files += (files.empty() ? "the export " : " and the export ") + o.export_path;
    if (files.empty())
        return "Dry run: nothing was written.";
    return "Dry run: no photo was written; wrote " + files + ".";
}
