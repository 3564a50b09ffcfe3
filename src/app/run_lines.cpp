// The lines of a run.
#include "run_lines.h"

#include <cstdio>
#include <string>

#include "text/text.h"

// The lines of a photo whose position is removed: which, the position it held, and with -v
// each entry removed.
static void print_removal(const image_job &job, const geotag_result &result,
                          const line_settings &lines) {
    if (lines.quiet)
        return;
    std::printf("Removing the position of %s\n", shown_path(job.source_path).c_str());
    // Positions are held in ten-millionths of a degree, so 476205000 prints as 47.6205000.
    if (result.held_position)
        std::printf("  It held %.7f, %.7f\n", result.held_position->lat / 1e7,
                    result.held_position->lon / 1e7);
    if (lines.verbose)
        for (const char *name : result.removed)
            std::printf("  Removing %s entry\n", name);
}

// Goes through the outcomes in order: an image left as it was gets its one line and returns, while
// others may get several. The leavings, a kept XMP position and the error are printed even when
// quiet.
void print_image(const image_job &job, const geotag_result &result, const line_settings &lines) {
    const bool from_data_file = lines.from_data_file;
    // left_held has two meanings: when removing, the photo had no position to remove; otherwise it
    // had one that was kept. This test must come before the general one below, which would print
    // the wrong reason.
    if (lines.removing && result.left_held) {
        std::printf("  Leaving %s as it was: it holds no position\n",
                    shown_path(job.source_path).c_str());
        return;
    }
    if (lines.removing && result.positioned)
        print_removal(job, result, lines);
    if (result.left_held) {
        std::printf("  Leaving %s as it was: it already holds a position (--replace writes "
                    "over it)\n",
                    shown_path(job.source_path).c_str());
        return;
    }
    // By time or with one position, an image for which none was decided gets no progress line,
    // only its error below.
    if (!lines.quiet && !lines.removing && (from_data_file || result.positioned)) {
        const latlon p = from_data_file ? job.point : result.written;
        std::printf("Processing %s:   %ld, %ld\n", shown_path(job.source_path).c_str(),
                    static_cast<long>(p.lat), static_cast<long>(p.lon));
        if (!result.note.empty())
            std::puts(shown_path(result.note).c_str());
        // A position counts as replaced only when the image went through without an error.
        if (result.error.empty() && result.held_position)
            std::printf("  Replacing the position %.7f, %.7f it held\n",
                        result.held_position->lat / 1e7, result.held_position->lon / 1e7);
        // By time or with one position, the entries only when asked for: the lines that
        // matter are each photo's and its match's.
        if (from_data_file || lines.verbose)
            for (const char *name : result.created)
                std::printf("  Creating %s entry\n", name);
    }
    if (result.error.empty() && !result.sidecar.empty() && !lines.quiet)
        std::printf("  %s the sidecar %s\n", lines.dry_run ? "Would write" : "Writing",
                    shown_path(result.sidecar).c_str());
    if (result.error.empty() && !result.xmp_left.empty())
        std::printf("  Leaving the XMP position of %s as it was: %s\n",
                    shown_path(job.source_path).c_str(), shown_path(result.xmp_left).c_str());
    if (!result.error.empty())
        std::printf("  Skipping %s: %s\n", shown_path(job.source_path).c_str(),
                    shown_path(result.error).c_str());
}

// Names just the files that were written: with both, "the map M and the export E"; with the export
// alone, the text starts at "the export".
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

// 1234567 as "1,234,567".
static std::string grouped(std::size_t n) {
    std::string digits = std::to_string(n), out;
    // A comma goes in where the digits still to come are a multiple of three: in 1234567 that is
    // before the 2 (six left) and the 5 (three left). The test on i keeps 123456 from starting
    // with a comma.
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return out;
}

void print_closing_lines(const run_counts &c, const std::string &output_dir, bool removing) {
    std::printf("%zu of %zu photos %s, %zu left as it was, %zu skipped.\n", c.geotagged, c.total,
                removing ? "had their position removed" : "geotagged", c.left, c.skipped);
    // The advice fits only when every skip has the same cause: with 3 skipped and 2 of them for an
    // existing output, it is left out. The test for zero is needed because 0 equals 0 in a run
    // without skips.
    if (c.skipped == 0 || c.output_exists != c.skipped)
        return;
    const std::string all = c.skipped == 1 ? "The skipped photo has"
                                           : "All " + grouped(c.skipped) + " skipped photos have";
    if (!output_dir.empty())
        std::printf("%s an output in %s already: choose another -o folder or remove the old "
                    "outputs.\n",
                    all.c_str(), shown_path(output_dir).c_str());
    else
        std::printf("%s an output beside %s already (out_NAME): remove the old outputs, or "
                    "write elsewhere with -o.\n",
                    all.c_str(), c.skipped == 1 ? "it" : "them");
}

// The carriage return overwrites the previous text without blanking it, which works because the
// total stays fixed and the count only grows, so the text never gets shorter.
static void draw(progress_line &p) {
    std::fprintf(stderr, "\r  %s of %s photos", grouped(p.done).c_str(), grouped(p.total).c_str());
    std::fflush(stderr);
    p.drawn_at = std::chrono::steady_clock::now();
}

// Resets the count, so a progress_line can be used again; the first drawing also sets the time
// that later ones are measured from.
void start_progress(progress_line &p, std::size_t total, bool shown) {
    p = progress_line{total, 0, shown, {}};
    if (shown)
        draw(p);
}

// Each photo is counted even when nothing is drawn, so the next drawing shows the right number.
// The last count may never appear if it falls within 100 ms of the one before.
void advance_progress(progress_line &p) {
    ++p.done;
    if (p.shown && std::chrono::steady_clock::now() - p.drawn_at >= std::chrono::milliseconds(100))
        draw(p);
}

void erase_progress(progress_line &p) {
    if (!p.shown)
        return;
    // Blanks over the longest text written, then back to the line's start.
    const std::string blank(14 + 2 * grouped(p.total).size(), ' ');
    // The fixed words take 13 columns and the count is no wider than the total: for 100,000
    // photos, 28 blanks cover at most 27 characters.
    std::fprintf(stderr, "\r%s\r", blank.c_str());
    std::fflush(stderr);
    // A second erase, or a later advance, then draws nothing.
    p.shown = false;
}
