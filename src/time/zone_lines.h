// What a run by time assumed of the photos' zones: how many took theirs from their EXIF
// data, and the zone the others were taken in, named.
#pragma once

#include <string>
#include <vector>

#include "photo_time.h"

// The name of the machine's zone: TZ (without a leading ":", below "zoneinfo/" where it is
// a path; empty is UTC), else the first line of the timezone file, else the target of the
// localtime link below "zoneinfo/"; empty where none of them names one.
[[nodiscard]] std::string machine_zone_name(const char *tz, const std::string &timezone_file,
                                            const std::string &localtime_link);
// The same for this process: TZ, /etc/timezone, /etc/localtime.
[[nodiscard]] std::string machine_zone_name();

// "2 photos took their zone from their EXIF data." and "12 photos have no zone in their
// EXIF data: taken as Europe/Berlin (the machine's zone); --timezone sets another" (with
// --timezone: "taken as +02:00 (--timezone)"), each where it counts a photo. Quiet: only
// the second, and only where the machine's zone was taken.
[[nodiscard]] std::vector<std::string> zone_lines(int from_exif, int assumed, const time_zone &zone,
                                                  bool quiet);
