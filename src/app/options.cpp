// The command line, GNU style: options before and after the folder, "--" ends them.
#include "options.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <getopt.h>
#include <sched.h>

#include "option_values.h"
#include "text/text.h"

namespace {

// The long options without a short one.
enum : int {
    // The numbering starts at 1000, above every character value, since getopt_long returns these
    // beside the letters of the short options and its own ':' and '?'. The names after it count on
    // from there: sync_option is 1001, min_satellites_option 1010.
    time_offset_option = 1000,
    sync_option,
    max_gap_option,
    no_interpolation_option,
    replace_option,
    sidecar_name_option,
    sidecars_option,
    remove_position_option,
    max_extrapolation_option,
    max_dop_option,
    min_satellites_option,
};

// With a null third field getopt_long returns the fourth, so a long option and its short one reach
// the same case. 'I', 'V', 'M' and 'E' are missing from the short option string, which leaves them
// long only. getopt_long also takes an unambiguous beginning, such as --max-g for --max-gap, so a
// new name here can make a shortening ambiguous that worked before. The row of zeros ends the
// table.
const option long_options[] = {
    {"dry-run", no_argument, nullptr, 'n'},
    {"output-dir", required_argument, nullptr, 'o'},
    {"in-place", no_argument, nullptr, 'I'},
    {"preserve-dates", no_argument, nullptr, 'P'},
    {"altitude", required_argument, nullptr, 'a'},
    {"quiet", no_argument, nullptr, 'q'},
    {"verbose", no_argument, nullptr, 'v'},
    {"jobs", required_argument, nullptr, 'j'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {"track", required_argument, nullptr, 't'},
    {"position", required_argument, nullptr, 'l'},
    {"timezone", required_argument, nullptr, 'z'},
    {"time-offset", required_argument, nullptr, time_offset_option},
    {"sync", required_argument, nullptr, sync_option},
    {"max-gap", required_argument, nullptr, max_gap_option},
    {"no-interpolation", no_argument, nullptr, no_interpolation_option},
    {"max-extrapolation", required_argument, nullptr, max_extrapolation_option},
    {"max-dop", required_argument, nullptr, max_dop_option},
    {"min-satellites", required_argument, nullptr, min_satellites_option},
    {"replace", no_argument, nullptr, replace_option},
    {"map", required_argument, nullptr, 'M'},
    {"export", required_argument, nullptr, 'E'},
    {"recursive", no_argument, nullptr, 'r'},
    {"sidecar-name", required_argument, nullptr, sidecar_name_option},
    {"sidecars", no_argument, nullptr, sidecars_option},
    {"remove-position", no_argument, nullptr, remove_position_option},
    {nullptr, 0, nullptr, 0},
};

// Printed in two cases with different statuses: 0 when the program is called with nothing at all,
// -1 when options are given but no folder or photo.
void usage() {
    std::puts("Usage: pellmoro folder");
    std::puts("  folder should contain a file called DATA.TXT and the images to process");
}

// The numbers in this text are typed in by hand and must follow the code: 1 to 64 is the test of
// -j in parse_command_line, 16 and 8 are the limits in default_jobs.
void help() {
    std::puts("Usage: pellmoro [OPTION]... FOLDER");
    std::puts("       pellmoro (-t TRACK | -l LAT,LON | --remove-position) [OPTION]... PHOTO...");
    std::puts("Geotags the JPEG photos of FOLDER with the positions in FOLDER/DATA.TXT, or the");
    std::puts("photos given (folders and files, any number) by their times from GPS tracks");
    std::puts("(--track) or with one position (--position). JPEGs get the position in their");
    std::puts("EXIF data; RAW photos (.cr2 .cr3 .nef .nrw .arw .srf .sr2 .dng .orf .rw2 .rwl");
    std::puts(".pef .srw .raf .3fr .erf .iiq .mos) and HEIF photos (.heic .heif .hif .avif)");
    std::puts("are only read, and get it in an XMP sidecar.");
    std::puts("");
    std::puts("Options:");
    std::puts("  -n, --dry-run          do everything but write: print what a run would do");
    std::puts("  -o, --output-dir DIR   write each output to DIR/NAME (DIR made when missing)");
    std::puts("      --in-place         replace each image by its geotagged version");
    std::puts("  -P, --preserve-dates   keep the image's modification and access time");
    std::puts("  -a, --altitude METRES  the altitude instead of 20 (-12.25: below sea level)");
    std::puts("  -q, --quiet            print only errors, skipped images and a closing count");
    std::puts("  -v, --verbose          by time or one position: the GPS entries created too");
    std::puts("  -r, --recursive        the folders' subfolders too (-o keeps their paths)");
    std::puts("  -j, --jobs N           images in flight, 1 to 64 (default: cores, at most 16;");
    std::puts("                         in place at most 8)");
    std::puts("  -t, --track FILE       match each photo by its time to this track (formats");
    std::puts("                         below; may be given several times); no DATA.TXT");
    std::puts("  -l, --position LAT,LON[,ALT]  give every photo this position (degrees, at");
    std::puts("                         most 7 decimals; ALT in metres); no DATA.TXT");
    std::puts("  -z, --timezone ZONE    the camera clock's zone where the photo does not say:");
    std::puts("                         +HH:MM, -HH:MM, +HH, Z, UTC or a name (Europe/Berlin);");
    std::puts("                         default: the machine's zone (TZ)");
    std::puts("      --time-offset OFFSET  added to each photo's time: [+-]SECONDS[.FRACTION]");
    std::puts("                         or [+-]HH:MM:SS[.FRACTION] (GPS time minus camera time)");
    std::puts("      --sync PHOTO=TIME  PHOTO (a path, or a name among the photos) was taken");
    std::puts("                         at TIME: YYYY-MM-DDTHH:MM:SS[.fff] with Z or +HH:MM,");
    std::puts("                         or HH:MM:SS[.fff] on the photo's date; the difference");
    std::puts("                         is the offset (instead of --time-offset). Given twice");
    std::puts("                         or more: a clock that drifts, its offset interpolated");
    std::puts("                         between them by each photo's time, held beyond them");
    std::puts("      --max-gap SECONDS  the longest gap between track points interpolated");
    std::puts("                         (default 1800)");
    std::puts("      --max-extrapolation SECONDS  the furthest the nearest point may lie where");
    std::puts("                         none is interpolated (default: the --max-gap value)");
    std::puts("      --no-interpolation take the nearest track point within --max-extrapolation");
    std::puts("      --max-dop N        leave out track points whose HDOP is above N");
    std::puts("      --min-satellites N leave out track points of fewer satellites than N");
    std::puts("                         (points that give no HDOP or count are kept)");
    std::puts("      --replace          write over a position a photo holds already (tracks and");
    std::puts("                         --position; without it such a photo is left as it was)");
    std::puts("      --remove-position  remove the position: every GPS entry but GPSVersionID,");
    std::puts("                         and the XMP copy's and the sidecar's (no DATA.TXT)");
    std::puts("      --sidecar-name ext|base  a new sidecar of PHOTO.EXT is PHOTO.EXT.xmp (ext:");
    std::puts("                         darktable, digiKam, immich; the default) or PHOTO.xmp");
    std::puts("                         (base: Lightroom, Capture One, Bridge); an existing one");
    std::puts("                         of either form is the one updated");
    std::puts("      --sidecars         JPEGs get a sidecar too, and stay as they were");
    std::puts("      --map FILE.html    after the run, a map page of the photos placed");
    std::puts("      --export FILE      after the run, the positions as GPX (FILE.gpx) or");
    std::puts("                         GeoJSON (FILE.geojson, FILE.json)");
    std::puts("  -h, --help             print this help");
    std::puts("      --version          print the version");
    std::puts("");
    std::puts("DATA.TXT holds one position per line, the first for the first image by name:");
    std::puts("  latitude,longitude in ten-millionths of a degree, negative south and west");
    std::puts("");
    std::puts("A photo's time: DateTimeOriginal (else DateTimeDigitized, else DateTime) with");
    std::puts("its SubSecTime, in the zone of its OffsetTime entry, else of --timezone, else");
    std::puts("TZ; then --time-offset is added. A point at that time gives the position, else");
    std::puts("the two around it are interpolated (at most --max-gap apart, in one segment),");
    std::puts("else the nearer of them within --max-extrapolation; else the photo is skipped.");
    std::puts("");
    std::puts("Track formats, told apart by content, and what each gives beside the position:");
    std::puts("  GPX 1.0, 1.1   altitude; speed and course (GPX 1.0, Garmin's extension); HDOP");
    std::puts("  TCX            altitude; speed (Garmin's extension)");
    std::puts("  KML            altitude");
    std::puts("  NMEA 0183      altitude, HDOP (GGA); speed, course (RMC); GLL; a log without");
    std::puts("                 RMC is matched by time of day on each photo's UTC date");
    std::puts("  IGC            altitude (GNSS)");
    std::puts("  CSV            altitude; speed (GPSSpeed), course (GPSTrack)");
    std::puts("  FIT            altitude; speed");
    std::puts("  Records.json   altitude (Google location history)");
    std::puts("  Timeline.json  altitude for rawSignals");
    std::puts("A file's waypoints are used only where it has no track or route points.");
    std::puts("");
    std::puts("With tracks the altitude is the track's unless -a gives one; GPSDateStamp and");
    std::puts("GPSTimeStamp are written. The run ends with the zones it assumed, a summary,");
    std::puts("and where the camera's clock looks wrong a hint: the --timezone or --time-offset");
    std::puts("that places the photos, or the dates of photos and track where no zone would.");
    std::puts("A camera set to New York time, no offset in its EXIF:");
    std::puts("  pellmoro -n -t walk.gpx -z America/New_York FOLDER   (check, then without -n)");
    std::puts("");
    std::puts("Each image NAME gets out_NAME beside it (DIR/NAME with -o; NAME itself with");
    std::puts("--in-place); nothing that exists is ever replaced but the image in place and a");
    std::puts("sidecar that is updated (written whole beside it, then renamed over it).");
    std::puts("");
    std::puts("Exit status: 0 all geotagged, 253 some images skipped, 254 no DATA.TXT,");
    std::puts("255 any other error (nothing written, or standard output not writable).");
}

// The option getopt_long stopped at, as the user wrote it: an unknown short option alone
// (it may stand in a group, "-qx"), else the whole word.
std::string written(bool unknown, char **argv) {
    // optopt holds the unknown letter, and is 0 where a long option was not recognised. The letter
    // is needed because optind moves on only at the end of a group: at the x of "-xq" it still
    // stands on the group, and argv[optind - 1] would be the word before it. For a missing value
    // the caller passes false, as optopt is then the option's table value, which for --sync is
    // 1001 and no letter.
    if (unknown && optopt != 0)
        return std::string("-") + static_cast<char>(optopt);
    // Here the word has been read whole and optind stands behind it. An option that lacks its
    // value is the last word, so for "photos -j" optind equals argc and this gives "-j".
    return argv[optind - 1];
}

} // namespace

// The options of the positions' sources: "" or the line that names the bad value.
static std::string position_option(int opt, const char *text, position_settings &p) {
    // The caller passes on just the options handled here, and replace_option is the one without a
    // case of its own: it lands in default. A new option added to the caller's list needs a case
    // here too, or it would switch on replace. For --no-interpolation and --replace text is null,
    // and their branches do not read it.
    switch (opt) {
    case 't':
        p.tracks.emplace_back(text);
        return "";
    case 'l': {
        // Fresh locals for each -l make the last one count as a whole: after "-l 1,2,30 -l 3,4"
        // the height of the first is gone too. The two fields are set even when the parser gives a
        // message, which does no harm, as the caller ends the run on it.
        latlon point{0, 0};
        altitude height;
        std::string why = parse_position_option(text, point, height);
        p.fixed = point;
        p.fixed_height = height.given ? std::optional<altitude>(height) : std::nullopt;
        return why;
    }
    case 'z':
        return parse_time_zone_option(text, p.zone);
    case time_offset_option:
        // A flag of its own, because 0 is a valid offset: from time_offset_ms alone,
        // "--time-offset 0" could not be told from no option, and syncs_refused has to know.
        p.time_offset_given = true;
        return parse_time_offset_option(text, p.time_offset_ms);
    case sync_option:
        // The entry is added first and filled in place, so syncs keeps the order of the command
        // line. After a failed parse a half-filled entry stays behind, but the run ends there.
        p.syncs.emplace_back();
        return parse_sync_option(text, p.syncs.back());
    case max_gap_option:
        return parse_max_gap_option(text, p.match.max_gap_ms);
    case no_interpolation_option:
        p.match.interpolate = false;
        return "";
    case max_extrapolation_option:
        // The same parser as for --max-gap, as both are seconds kept in milliseconds: 1.5 becomes
        // 1500.
        return parse_max_gap_option(text, p.match.max_extrapolation_ms);
    case max_dop_option:
        return parse_max_dop_option(text, p.filter.max_dop_c);
    case min_satellites_option:
        return parse_min_satellites_option(text, p.filter.min_satellites);
    default:
        p.replace = true;
        return "";
    }
}

// --sync takes the place of --time-offset, and serves a run by time only.
static std::string syncs_refused(const position_settings &p) {
    // Checked first, so that --time-offset without --sync passes, whatever the source of the
    // positions.
    if (p.syncs.empty())
        return "";
    if (p.time_offset_given)
        return "--sync and --time-offset cannot be used together: nothing was written.";
    // Reached with --position, with --remove-position and with DATA.TXT alike: none of them
    // matches photos by time, so an offset from --sync would have nothing to act on.
    if (p.tracks.empty())
        return "--sync needs --track: nothing was written.";
    return "";
}

unsigned default_jobs(bool in_place) {
    cpu_set_t cpus;
    // The mask counts the cores this process is allowed, so under taskset with two cores n is 2 on
    // a larger machine. Where the call fails, cpus is not filled in and must not be counted: one
    // job is used then.
    const int n = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
    // With 24 cores this gives 16, or 8 in place; with 4 cores it gives 4 either way. The lower
    // bound keeps the result from being 0, which parse_command_line uses for "not given".
    return static_cast<unsigned>(std::clamp(n, 1, in_place ? 8 : 16));
}

// Works in three steps: the loop checks each option's value by itself and stores it, the tests
// behind it refuse options that do not go together, and the last lines derive the settings that
// depend on several options. Conflicts wait for the end of the loop so that the order of the
// options does not matter. When run is false in the result, settings may be half filled and must
// not be used.
command parse_command_line(int argc, char **argv, run_settings &settings) {
    settings.jobs = 0; // until -j gives it: the default depends on --in-place
    if (argc <= 1) {
        usage();
        return {false, 0};
    }
    opterr = 0; // the messages are the tool's own, on standard output
    optind = 1;
    // The ':' at the front of the short options makes getopt_long return ':' for a missing value,
    // which would otherwise come back as '?' like an unknown option. A ':' behind a letter means
    // that it takes a value. As getopt_long goes along it moves the operands behind the options,
    // and the code after the loop relies on that.
    for (int opt;
         (opt = getopt_long(argc, argv, ":na:o:qvhPj:t:l:z:r", long_options, nullptr)) != -1;) {
        switch (opt) {
        case 'n':
            settings.image.dry_run = true;
            break;
        case 'o':
            settings.output_dir = optarg;
            break;
        case 'I':
            settings.image.in_place = true;
            break;
        case 'P':
            settings.image.preserve_dates = true;
            break;
        case 'a':
            // An altitude below sea level needs no special form: in "-a -12.25" the next word is
            // taken as the value although it begins with '-'. parse_altitude tells only whether it
            // succeeded, so the message is made here.
            if (!parse_altitude(optarg, settings.image.height)) {
                std::printf("Not an altitude in metres (at most 3 decimals, within 100000): %s\n",
                            printable(optarg).c_str());
                return {false, -1};
            }
            break;
        case 'q':
            settings.quiet = true;
            break;
        case 'v':
            settings.verbose = true;
            break;
        case 'j': {
            char *end = nullptr;
            // strtol sets errno on overflow but does not clear it on success, so an old error
            // would make a good number look bad.
            errno = 0;
            const long n = std::strtol(optarg, &end, 10);
            // Each test catches something else: errno an overflow, end == optarg a text without a
            // number, *end a rest as in "8x". The digit test refuses what strtol would let pass, a
            // leading space or sign as in "+8". The cast is needed as isdigit is undefined for
            // negative char values. Refusing 0 also keeps it free to mean that -j was not given.
            if (errno != 0 || end == optarg || *end != '\0' || n < 1 || n > 64 ||
                !std::isdigit(static_cast<unsigned char>(optarg[0]))) {
                std::printf("Not a number of jobs from 1 to 64: %s\n", printable(optarg).c_str());
                return {false, -1};
            }
            settings.jobs = static_cast<unsigned>(n);
            break;
        }
        case 't':
        case 'l':
        case 'z':
        case time_offset_option:
        case sync_option:
        case max_gap_option:
        case no_interpolation_option:
        case replace_option:
        case max_extrapolation_option:
        case max_dop_option:
        case min_satellites_option:
            // A non-empty string is the failure, already worded as the line to print. Nothing has
            // been written at this point, since parsing only fills settings.
            if (std::string why = position_option(opt, optarg, settings.positions); !why.empty()) {
                std::puts(why.c_str());
                return {false, -1};
            }
            break;
        case 'M':
            settings.map.map_path = optarg;
            break;
        case 'r':
            settings.recursive = true;
            break;
        case sidecar_name_option:
            if (std::strcmp(optarg, "ext") == 0) {
                // Set although false is the default, so that a later "ext" takes back an earlier
                // "base". The comparison is exact: "EXT" is refused.
                settings.sidecar_base_name = false;
            } else if (std::strcmp(optarg, "base") == 0) {
                settings.sidecar_base_name = true;
            } else {
                std::printf("Not a sidecar name (ext: NAME.EXT.xmp, base: NAME.xmp): %s\n",
                            printable(optarg).c_str());
                return {false, -1};
            }
            break;
        case sidecars_option:
            settings.sidecars = true;
            break;
        case remove_position_option:
            settings.positions.remove = true;
            break;
        case 'E':
            settings.map.export_path = optarg;
            // The format comes from the file's name, so an ending that is not known stops the run
            // here, before any photo is touched.
            if (std::string why = export_format_of(optarg, settings.map.format); !why.empty()) {
                std::puts(printable(why).c_str());
                return {false, -1};
            }
            break;
        case 'h':
            // Ends at once, so what stands behind it is not looked at: "--help -j 0" prints the
            // help, while "-j 0 --help" fails on the 0.
            help();
            return {false, 0};
        case 'V':
            std::printf("pellmoro %s\n", PELLMORO_VERSION);
            return {false, 0};
        case ':':
            std::printf("Missing value for %s\n", printable(written(false, argv)).c_str());
            std::puts("Try: pellmoro --help");
            return {false, -1};
        default:
            // Also reached by a shortened name that fits several options: --max could be
            // --max-gap, --max-dop or --max-extrapolation, and is reported as unknown.
            std::printf("Unknown option: %s\n", printable(written(true, argv)).c_str());
            std::puts("Try: pellmoro --help");
            return {false, -1};
        }
    }
    // Without this test argv[optind] below would be the null pointer that ends argv, and a
    // std::string cannot be made from it.
    if (optind >= argc) {
        usage();
        return {false, -1};
    }
    settings.folder = argv[optind]; // by DATA.TXT: further arguments are ignored
    // All operands are here wherever they stood: "a.jpg -n b.jpg" gives a.jpg and b.jpg. A "--" is
    // stepped over and is not among them.
    settings.operands.assign(argv + optind, argv + argc);
    // from_data_file() is right only once all options are read, as a --track may come last.
    // "--sidecar-name ext" passes with DATA.TXT, since it leaves the flag at its default.
    if (settings.positions.from_data_file() &&
        (settings.recursive || settings.sidecars || settings.sidecar_base_name)) {
        // One option is named even if several are in the way, in this order: with --recursive and
        // --sidecars the line speaks of --recursive.
        std::printf("%s needs --track or --position: a DATA.TXT run takes the JPEG photos of "
                    "one folder. Nothing was written.\n",
                    settings.recursive  ? "--recursive"
                    : settings.sidecars ? "--sidecars"
                                        : "--sidecar-name");
        return {false, -1};
    }
    if (settings.image.in_place && !settings.output_dir.empty()) {
        std::puts("--in-place and --output-dir cannot be used together: nothing was written.");
        return {false, -1};
    }
    // Tests whether a position was given, not its value, so 0,0 counts as one.
    if (settings.positions.fixed && !settings.positions.tracks.empty()) {
        std::puts("--position and --track cannot be used together: nothing was written.");
        return {false, -1};
    }
    // Must come after the test above: by now at most one of --position and --track is set, so the
    // message names the right one.
    if (settings.positions.remove &&
        (settings.positions.fixed || !settings.positions.tracks.empty())) {
        std::printf("--remove-position and %s cannot be used together: nothing was written.\n",
                    settings.positions.fixed ? "--position" : "--track");
        return {false, -1};
    }
    // The loop keeps these three outside settings.image, but geotag_all builds the options of its
    // batch from settings.image, so they are copied over here.
    settings.image.remove_position = settings.positions.remove;
    settings.image.sidecars = settings.sidecars;
    settings.image.sidecar_base_name = settings.sidecar_base_name;
    if (std::string why = syncs_refused(settings.positions); !why.empty()) {
        std::puts(why.c_str());
        return {false, -1};
    }
    settings.image.keep_held = !settings.positions.replace;
    // Thumbnails are asked for by the map page alone; a run with just --export goes without them.
    settings.image.want_thumbnail = !settings.map.map_path.empty();
    // run() asks the same function whether to make a map_writer, so the photo times are collected
    // exactly when there is one to take them.
    settings.image.want_photo_time = wants_map_data(settings.map);
    // Comes last because the default depends on --in-place, which may stand behind other options.
    // A number given with -j is kept as it is: "-j 12 --in-place" runs 12 jobs, not 8.
    if (settings.jobs == 0)
        settings.jobs = default_jobs(settings.image.in_place);
    return {true, 0};
}
