// Tracks read and each photo matched by its time, or given the one fixed position.
#include "time_positions.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "time/zone_lines.h"

namespace {

const char no_time_reason[] = "its EXIF data holds no date and time";

// The altitude written: --altitude where given, else the one found, else none.
std::optional<altitude> height_of(const altitude &option, std::optional<altitude> found) {
    // An option that was not given must not hide the height that was found.
    if (option.given)
        return option;
    return found;
}

// The caller must have checked that a fixed position is set, since it is dereferenced here. A
// height given with the position wins over the general altitude option.
position_fix fixed_fix(const run_settings &settings) {
    position_fix fix;
    fix.point = *settings.positions.fixed;
    fix.height = settings.positions.fixed_height ? settings.positions.fixed_height
                                                 : height_of(settings.image.height, std::nullopt);
    fix.matched = "--position";
    return fix;
}

// Returns either a full fix or one with only skip set, which holds the reason for leaving the
// photo without a position. The time is tested first because without one no match was tried.
position_fix time_fix(const photo_clock_texts &clock, const track &t, const position_settings &p,
                      const altitude &option_height) {
    const time_match m = match_photo(clock, t, p);
    position_fix fix;
    if (!m.time.found) {
        fix.skip = no_time_reason;
        return fix;
    }
    if (m.match.kind == match_kind::none) {
        fix.skip = no_match_reason(m.time.time_ms, m.match, p.match);
        return fix;
    }
    fix.point = m.match.position;
    std::optional<altitude> track_height;
    // no_altitude marks a match without a height, and must not be converted as if it were
    // millimetres.
    if (m.match.altitude_mm != no_altitude)
        track_height = altitude_of_mm(m.match.altitude_mm);
    fix.height = height_of(option_height, track_height);
    fix.time_ms = m.time.time_ms;
    fix.speed_mm_s = m.match.speed_mm_s;
    fix.course_cdeg = m.match.course_cdeg;
    fix.dop_c = m.match.dop_c;
    fix.matched = match_words(m.match);
    fix.note = match_line(m.time.time_ms, m.match);
    return fix;
}

} // namespace

// All files are read into the same track, which is finished once after the last of them. On a
// failure the track stays unfinished, so it must not be used after a status of -1.
int read_tracks(const position_settings &p, track &t, bool quiet, unsigned threads) {
    for (const std::string &path : p.tracks) {
        track_report report;
        if (std::string why = read_track(path, t, report, p.filter, threads); !why.empty()) {
            std::puts(track_error_line(path, why).c_str());
            return -1;
        }
        if (!quiet)
            std::puts(track_report_line(report).c_str());
    }
    finish_track(t);
    return 0;
}

void leave_out_outputs(std::vector<std::string> &names, bool quiet) {
    // The search needs the full sorted list, while remove_if moves names about as it goes. With
    // a.jpg, out_a.jpg, out_b.jpg and out_out_a.jpg, the copy still holds out_a.jpg, so both it
    // and out_out_a.jpg go; out_b.jpg stays, having no b.jpg.
    const std::vector<std::string> all = names;
    const auto is_output = [&](const std::string &name) {
        return name.rfind("out_", 0) == 0 &&
               std::binary_search(all.begin(), all.end(), name.substr(4));
    };
    const auto end = std::remove_if(names.begin(), names.end(), is_output);
    // Counted before the erase, which invalidates the iterator.
    const auto left_out = static_cast<int>(names.end() - end);
    names.erase(end, names.end());
    if (left_out > 0 && !quiet)
        std::printf("Left out %d image%s named out_NAME beside an image NAME: output%s of an "
                    "earlier run.\n",
                    left_out, left_out == 1 ? "" : "s", left_out == 1 ? "" : "s");
}

// The single place where a clock becomes a match, used both to decide a position and to count it
// afterwards, so the two agree as long as they get the same track and settings.
time_match match_photo(const photo_clock_texts &clock, const track &t, const position_settings &p) {
    time_match m;
    m.time = photo_time_of(clock, p.zone, p.time_offset_ms);
    // The offset is looked up at the time before correction, since the sync points are keyed by
    // the time the camera showed.
    if (m.time.found && !p.clock_points.empty()) // several --sync: no --time-offset
        m.time.time_ms += clock_offset_at(p.clock_points, m.time.time_ms);
    if (m.time.found)
        m.match = match_time(t, m.time.time_ms, p.match);
    return m;
}

position_source position_source_of(const run_settings &settings, const track &t) {
    if (settings.positions.fixed) {
        // Worked out once; each call then returns a copy and ignores the photo's clock.
        const position_fix fix = fixed_fix(settings);
        return [fix](const photo_clock_texts &) { return fix; };
    }
    // The settings are captured by value and only the track by reference, so the source does not
    // depend on the run_settings object staying alive.
    return [&t, p = settings.positions, height = settings.image.height](
               const photo_clock_texts &clock) { return time_fix(clock, t, p, height); };
}

void add_to_summary(time_summary &summary, const geotag_result &result, const track &t,
                    const position_settings &p) {
    // A photo whose clock was not read enters neither the counts nor the times.
    if (!result.clock_read)
        return;
    // The match is made again from the clock kept in the result, so p and t must be those the
    // position source used.
    const time_match m = match_photo(result.clock, t, p);
    if (!m.time.found) {
        ++summary.counts.no_time;
        return;
    }
    // Counted as matched only where its position was written (or, in a dry run, would be).
    if (m.match.kind != match_kind::none && !result.error.empty())
        ++summary.counts.skipped_after_match;
    else
        count_match(summary.counts, m.match);
    // Photos without a match are kept too, with their flag false, so that the closing hints can
    // weigh them against the track.
    summary.photos.push_back({m.time.time_ms, m.time.zone_offset_s, m.time.zone_from_exif,
                              m.match.kind != match_kind::none});
}

void print_summary(const time_summary &summary, const track &t, const position_settings &p,
                   bool quiet) {
    int from_exif = 0;
    // Adds one for each true flag: with 12 timed photos, 9 of them with a zone from EXIF, 3 are
    // left as assumed. Photos without a time are in neither number.
    for (const timed_photo &photo : summary.photos)
        from_exif += photo.zone_from_exif;
    const int assumed = static_cast<int>(summary.photos.size()) - from_exif;
    for (const std::string &line : zone_lines(from_exif, assumed, p.zone, quiet))
        std::puts(line.c_str());
    for (const std::string &line : summary_lines(summary.counts, p.match))
        std::puts(line.c_str());
    for (const std::string &line : end_point_lines(summary.photos, t))
        std::puts(line.c_str());
    // The offset already applied goes in as well, because the times in the summary include it.
    const std::string shift = shift_suggestion(summary.photos, t, p.time_offset_ms);
    if (!shift.empty())
        std::puts(shift.c_str());
}
