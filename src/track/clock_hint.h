// The hint of a run by time that sees a wrong clock: photos piled up at one end of the
// track, the shift that would place them, or the dates where no shift of a zone would.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "track.h"

// What a photo's time came from, and whether a track point placed it.
struct timed_photo {
    std::int64_t time_ms;       // the true time, UTC
    std::int32_t zone_offset_s; // the camera's zone east of UTC that was applied
    bool zone_from_exif;        // it came from the photo's own offset text
    bool placed = false;        // a point of the track gave its position
};

// Where three or more photos lie beyond one end of the track and were all placed at that
// end's point: "5 photos lie after the track's last point (2024-06-15 09:00:00.000 UTC) and
// were all placed there: is the camera's clock off?" ("before the track's first point"
// likewise). None, one or two lines.
[[nodiscard]] std::vector<std::string> end_point_lines(const std::vector<timed_photo> &photos,
                                                       const track &t);

// When more than half the photos lie outside the track's time span (before its first or
// after its last point, skipped or placed by the nearest point): the whole or half hour
// shift within a day that would place the most of them within the span (of several, a
// whole hour before a half, then the smallest; of two as small, the later), with
// --timezone where all took the same zone from the option or the machine, else
// --time-offset (given_offset_ms is the --time-offset of the run). Where that shift is 12
// hours or more, or the photos' dates (UTC) and the track's do not overlap, the dates
// instead ("The photos were taken 2024-06-16, the track covers 2024-06-15: is it the right
// track?"), with the shift only where it is a whole number of hours below 14 (a zone set
// wrong). Empty when not needed.
[[nodiscard]] std::string shift_suggestion(const std::vector<timed_photo> &photos, const track &t,
                                           std::int64_t given_offset_ms);
