// pellmoro: writes the positions of a folder's DATA.TXT, of GPS tracks by each photo's time,
// or one fixed position into the EXIF data of its JPEG images.
#include <cstdio>
#include <new>

#include "app/options.h"
#include "app/run.h"
#include "files/signal_thread.h"
#include "time/photo_time.h"

// The run after its command line: the zone set before any thread starts (the conversions
// of photo times read it), then the signal thread, from which on the cleanup signals reach
// only the thread that waits for them; it goes before the program exits.
[[nodiscard]] static int run_parsed(const run_settings &settings) {
    use_time_zone(settings.positions.zone);
    start_signal_thread();
    struct signal_thread_stopper {
        ~signal_thread_stopper() { stop_signal_thread(); }
    } stopper;
    return run(settings);
}

int main(int argc, char **argv) {
    // The lists grow with the folder; running out of memory ends the run with a line, not
    // an abort. Outputs already renamed into place are complete.
    int status;
    try {
        run_settings settings;
        const command c = parse_command_line(argc, argv, settings);
        status = c.run ? run_parsed(settings) : c.status;
    } catch (const std::bad_alloc &) {
        std::puts("Out of memory");
        status = -1;
    }
    // Lines that could not be written (a full disk behind standard output) leave the run
    // unreported: then it fails, also when only an earlier write failed and the last flush
    // went through.
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        status = -1;
    return status;
}
