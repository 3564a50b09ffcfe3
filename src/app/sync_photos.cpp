// --sync: the offsets of the camera's clock from photos of a known time, found before the
// batch, so that a photo that cannot be read stops the run before anything is written.
#include "sync_photos.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include <sys/stat.h>

#include "geotag/geotag.h"
#include "text/text.h"
#include "time/clock_sync.h"
#include "time/photo_time.h"

namespace {

// A sync photo read: the name it was given by, its time as read and its offset.
struct sync_reading {
    std::string name;
    clock_point point;
};

std::string file_name_of(const std::string &path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The path of the sync photo: one of the run's photos by its path, else by its path below
// the folder given or by its name, where one photo alone has it; else the file itself.
std::string find_sync_photo(const std::string &given, const std::vector<photo_entry> &photos,
                            std::string &path) {
    for (const photo_entry &p : photos)
        if (p.path == given) {
            path = p.path;
            return "";
        }
    int named = 0;
    for (const photo_entry &p : photos)
        if (p.relative == given || file_name_of(p.relative) == given) {
            ++named;
            path = p.path;
        }
    if (named == 1)
        return "";
    if (named > 1)
        return "--sync " + shown_path(given) + ": " + std::to_string(named) +
               " of the run's photos have that name; give its path: nothing was written.";
    struct stat st;
    if (stat(given.c_str(), &st) == 0) {
        path = given;
        return "";
    }
    return "--sync " + shown_path(given) +
           ": no such photo among the run's photos, and no such file: nothing was written.";
}

// The sync photo's time as read and its offset; "" or the line of why there is none.
std::string read_sync_photo(const clock_sync &sync, const std::vector<photo_entry> &photos,
                            const time_zone &zone, sync_reading &reading) {
    std::string path;
    if (std::string why = find_sync_photo(sync.photo, photos, path); !why.empty())
        return why;
    photo_clock_texts clock;
    if (std::string why = read_photo_clock_of(path, clock); !why.empty())
        return "Could not read the --sync photo " + shown_path(path) + ": " + why;
    const photo_time read = photo_time_of(clock, zone, 0);
    if (!read.found)
        return "The --sync photo " + shown_path(path) +
               " holds no date and time in its EXIF data: nothing was written.";
    const std::int64_t true_ms = true_time_of(sync.time, read.time_ms, read.zone_offset_s);
    reading = {shown_path(sync.photo), {read.time_ms, true_ms - read.time_ms}};
    return "";
}

// The readings by their time as read, one of each time; "" or the line of two that
// disagree: one time read with two offsets, or true times in the other order.
std::string sort_readings(std::vector<sync_reading> &readings) {
    std::stable_sort(readings.begin(), readings.end(),
                     [](const sync_reading &a, const sync_reading &b) {
                         return a.point.read_ms < b.point.read_ms;
                     });
    std::vector<sync_reading> kept;
    for (sync_reading &r : readings) {
        if (!kept.empty() && kept.back().point.read_ms == r.point.read_ms) {
            if (kept.back().point.offset_ms == r.point.offset_ms)
                continue;
            return "The --sync photos " + kept.back().name + " and " + r.name +
                   " show one time but are given two: nothing was written.";
        }
        if (!kept.empty() && kept.back().point.read_ms + kept.back().point.offset_ms >=
                                 r.point.read_ms + r.point.offset_ms)
            return "The --sync photos " + kept.back().name + " and " + r.name +
                   " lie in one order by the camera's clock and in the other by the times "
                   "given: nothing was written.";
        kept.push_back(std::move(r));
    }
    readings = std::move(kept);
    return "";
}

void print_readings(const std::vector<sync_reading> &readings) {
    for (const sync_reading &r : readings)
        std::printf("Clock offset from %s: %s\n", r.name.c_str(),
                    clock_offset_text(r.point.offset_ms).c_str());
    for (std::size_t i = 1; i < readings.size(); ++i)
        std::printf("Clock drift from %s to %s: %s\n", readings[i - 1].name.c_str(),
                    readings[i].name.c_str(),
                    drift_text(readings[i - 1].point, readings[i].point).c_str());
}

} // namespace

int apply_clock_syncs(position_settings &p, const std::vector<photo_entry> &photos, bool quiet) {
    if (p.syncs.empty())
        return 0;
    std::vector<sync_reading> readings;
    for (const clock_sync &sync : p.syncs) {
        sync_reading r;
        if (std::string why = read_sync_photo(sync, photos, p.zone, r); !why.empty()) {
            std::puts(why.c_str());
            return -1;
        }
        readings.push_back(std::move(r));
    }
    if (std::string why = sort_readings(readings); !why.empty()) {
        std::puts(why.c_str());
        return -1;
    }
    if (!quiet)
        print_readings(readings);
    if (readings.size() == 1) {
        p.time_offset_ms = readings[0].point.offset_ms;
        return 0;
    }
    p.clock_points.clear();
    for (const sync_reading &r : readings)
        p.clock_points.push_back(r.point);
    return 0;
}
