// A camera clock put right by photos of a known time (--sync PHOTO=TIME): the true time as
// given, the offset of each such photo, the offset of any photo between them (a clock that
// drifts), and the texts that tell them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The true time a photo was taken: a UTC time, or a time of day on the photo's own date in
// the zone the run applies to it.
struct sync_time {
    bool time_of_day = false;
    std::int64_t ms = 0; // UTC milliseconds since 1970, or milliseconds since midnight
};

// PHOTO=TIME as given: the photo (a path or a name) and its true time.
struct clock_sync {
    std::string photo;
    sync_time time;
};

// YYYY-MM-DDTHH:MM:SS[.fff] with Z or an offset (+HH:MM, +HHMM, +HH), or HH:MM:SS[.fff];
// the fraction of one to three digits. False for anything else.
[[nodiscard]] bool parse_sync_time(const char *p, const char *end, sync_time &time);

// PHOTO=TIME split at the last "=" (a path may hold one, a time never): "" or the line
// that names the bad value.
[[nodiscard]] std::string parse_sync_option(const char *text, clock_sync &sync);

// The true UTC time of a photo whose time as the run reads it is read_ms (UTC) in a zone
// zone_offset_s east of UTC: a time of day goes on the photo's local date, in that zone.
[[nodiscard]] std::int64_t true_time_of(const sync_time &time, std::int64_t read_ms,
                                        std::int32_t zone_offset_s);

// One photo of a known time: its time as read (UTC, before any offset) and the offset that
// makes it true (the true time less the time read).
struct clock_point {
    std::int64_t read_ms;
    std::int64_t offset_ms;
};

// The offset for a photo read at read_ms, by the points sorted by read_ms with no two at
// one time: between two, interpolated linearly in read time (rounded to the millisecond,
// half away from zero); before the first and after the last, theirs. 0 without points.
[[nodiscard]] std::int64_t clock_offset_at(const std::vector<clock_point> &points,
                                           std::int64_t read_ms);

// An offset as the run prints it: "-0:59:58.500", "+0:00:00.000".
[[nodiscard]] std::string clock_offset_text(std::int64_t ms);

// What the clock did from a to b (a read before b), per day of true time: "the camera's
// clock gains 60.000 s per day" (it runs fast), "loses 2.500 s per day" (slow).
[[nodiscard]] std::string drift_text(const clock_point &a, const clock_point &b);
