// The named temporaries of a run, and the thread that removes them when a signal ends it:
// every call that makes, renames or removes a registered name holds the registry's lock.
#pragma once

#include <mutex>
#include <string>

// Blocks SIGINT, SIGTERM, SIGHUP and SIGQUIT in this thread (threads made later inherit
// that), unless ignored, as under nohup, ignores SIGXFSZ, and starts the thread that waits
// for them: it removes every registered temporary and ends the process as the signal would.
// Called first in main; stop_signal_thread ends that thread before the program exits.
void start_signal_thread();
void stop_signal_thread();

// Creates the file at path (O_EXCL) and registers it, holding the lock; -1 with errno set
// when it cannot, EINTR once a signal is ending the run.
[[nodiscard]] int create_registered(const std::string &path, unsigned mode);

// Links the open anonymous file under path and registers it, holding the lock; false with
// errno set when it cannot.
[[nodiscard]] bool link_registered(int fd, const std::string &path);

// Renames the registered file to the name (flags as renameat2 takes them) and forgets it,
// holding the lock; false with errno set when it cannot (it stays registered).
[[nodiscard]] bool rename_registered(const std::string &path, const std::string &to,
                                     unsigned flags);

// Removes the registered file and forgets it, holding the lock.
void remove_registered(const std::string &path);

// Held while an image is put in place and its lines are printed, so that a signal that
// lands in between lets those lines out first (the signal thread waits for it about 1.5 s
// at most).
[[nodiscard]] std::unique_lock<std::recursive_timed_mutex> hold_cleanup();
