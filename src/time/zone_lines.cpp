// The zone lines of a run by time, and the name of the machine's zone as TZ or the
// system's settings give it.
#include "zone_lines.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <unistd.h>

#include "text/text.h"

// What a path names below "zoneinfo/" (Europe/Berlin of /usr/share/zoneinfo/Europe/Berlin),
// or the path itself where it has none.
static std::string below_zoneinfo(const std::string &path) {
    const std::string folder = "zoneinfo/";
    const std::size_t at = path.rfind(folder);
    return at == std::string::npos ? path : path.substr(at + folder.size());
}

static void close_file(std::FILE *f) {
    if (f)
        std::fclose(f);
}

// The first line of a small text file, trimmed; empty where it cannot be read.
static std::string first_line(const std::string &path) {
    std::unique_ptr<std::FILE, void (*)(std::FILE *)> f(std::fopen(path.c_str(), "re"), close_file);
    char line[256];
    if (!f || !std::fgets(line, sizeof line, f.get()))
        return "";
    return trimmed(line);
}

std::string machine_zone_name(const char *tz, const std::string &timezone_file,
                              const std::string &localtime_link) {
    if (tz) {
        const std::string name = tz[0] == ':' ? tz + 1 : tz;
        return name.empty() ? "UTC" : printable(below_zoneinfo(name));
    }
    if (const std::string line = first_line(timezone_file); !line.empty())
        return printable(line);
    char target[4096];
    const ssize_t n = readlink(localtime_link.c_str(), target, sizeof target - 1);
    if (n <= 0)
        return "";
    const std::string path(target, static_cast<std::size_t>(n));
    if (path.find("zoneinfo/") == std::string::npos)
        return "";
    return printable(below_zoneinfo(path));
}

std::string machine_zone_name() {
    return machine_zone_name(std::getenv("TZ"), "/etc/timezone", "/etc/localtime");
}

static std::string offset_text(std::int32_t seconds) {
    const std::int32_t a = seconds < 0 ? -seconds : seconds;
    char text[16];
    std::snprintf(text, sizeof text, "%c%02d:%02d", seconds < 0 ? '-' : '+', a / 3600, a / 60 % 60);
    return text;
}

// "Europe/Berlin (the machine's zone); --timezone sets another", "+02:00 (--timezone)".
static std::string taken_as(const time_zone &zone) {
    switch (zone.type) {
    case time_zone::kind::fixed:
        return offset_text(zone.offset_s) + " (--timezone)";
    case time_zone::kind::named:
        return zone.name + " (--timezone)";
    case time_zone::kind::local:
        break;
    }
    const std::string name = machine_zone_name();
    return (name.empty() ? "the machine's zone" : name + " (the machine's zone)") +
           "; --timezone sets another";
}

std::vector<std::string> zone_lines(int from_exif, int assumed, const time_zone &zone, bool quiet) {
    std::vector<std::string> lines;
    if (from_exif > 0 && !quiet)
        lines.push_back(std::to_string(from_exif) +
                        (from_exif == 1 ? " photo took its zone from its EXIF data."
                                        : " photos took their zone from their EXIF data."));
    if (assumed > 0 && (!quiet || zone.type == time_zone::kind::local))
        lines.push_back(std::to_string(assumed) +
                        (assumed == 1 ? " photo has no zone in its EXIF data: taken as "
                                      : " photos have no zone in their EXIF data: taken as ") +
                        taken_as(zone));
    return lines;
}
