// The signal thread: SIGINT, SIGTERM, SIGHUP and SIGQUIT are blocked in every thread and
// waited for by one, which removes the run's named temporaries and ends the process as the
// signal would; and the lock under which an image is put in place and its lines printed.
#pragma once

#include <mutex>

// Ignores SIGXFSZ, blocks the four signals in this thread (threads made later inherit that)
// unless they are ignored, as under nohup, and starts the thread that waits for them.
// Called first in main, before any other thread; stop_signal_thread ends that thread
// before the program exits.
void start_signal_thread();
// Ends the thread. A signal that came after its wake-up, and so was not taken by it, then
// ends the process all the same.
void stop_signal_thread();

// Held while an image is put in place and its lines are printed, and while the map files
// are put in place: the signal thread, once it has removed the temporaries, waits for it
// (about 1.5 s at most), so that the lines of that image come out whole. A blocked
// standard output can so delay the end of the run, but not the removal.
[[nodiscard]] std::unique_lock<std::recursive_timed_mutex> hold_placement();
