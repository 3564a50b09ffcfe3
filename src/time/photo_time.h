// A photo's true time in UTC from its EXIF clock texts: the zone from its own offset text,
// else --timezone, else the machine's zone by the photo's date; then --time-offset.
#pragma once

#include <cstdint>
#include <string>

#include "geotag/geotag.h"

// The zone the camera's clock was set to, for photos that do not say.
struct time_zone {
    enum class kind { local, fixed, named };
    kind type = kind::local;   // local: the machine's zone (TZ); named: set by use_time_zone
    std::int32_t offset_s = 0; // fixed: east of UTC
    std::string name;          // named: a zone of the zone database, such as Europe/Berlin
};

// Makes a named zone the process's zone (TZ, then tzset), so that the conversions apply it;
// call once, before any thread starts. Other zones change nothing.
void use_time_zone(const time_zone &zone);

struct photo_time {
    bool found = false;             // false: no usable date and time
    std::int64_t time_ms = 0;       // the true time, UTC
    std::int32_t zone_offset_s = 0; // the offset from UTC applied to the camera's clock
    bool zone_from_exif = false;
};

// The first of DateTimeOriginal, DateTimeDigitized and DateTime that is a valid
// "YYYY:MM:DD HH:MM:SS", with the fraction of its SubSecTime text (digits; rounded to the
// millisecond) and the zone of its OffsetTime text where that is a valid +HH:MM or -HH:MM,
// else zone. A local time that a named or the machine's zone has twice (summer time ends)
// is taken as the earlier; one in the hour skipped (summer time begins), as if the clock
// had not yet moved. time_offset_ms is then added.
[[nodiscard]] photo_time photo_time_of(const photo_clock_texts &texts, const time_zone &zone,
                                       std::int64_t time_offset_ms);

// The UTC time of a local time (seconds since 1970 as if it were UTC) in the process's zone
// by the rules above, and the offset applied.
[[nodiscard]] std::int64_t local_to_utc(std::int64_t local_s, std::int32_t &offset_s);
