// The named temporaries of a run: every call that makes, renames or removes a registered
// name holds the registry's lock, and once the run is ending no name is made any more.
#pragma once

#include <chrono>
#include <string>

// Creates the file at path (O_EXCL) and registers it, holding the lock; -1 with errno set
// when it cannot, EINTR once a signal is ending the run.
[[nodiscard]] int create_registered(const std::string &path, unsigned mode);

// Links the open anonymous file under path and registers it, holding the lock; false with
// errno set when it cannot (EINTR once a signal is ending the run).
[[nodiscard]] bool link_registered(int fd, const std::string &path);

// Renames the registered file to the name (flags as renameat2 takes them) and forgets it,
// holding the lock; false with errno set when it cannot (it stays registered).
[[nodiscard]] bool rename_registered(const std::string &path, const std::string &to,
                                     unsigned flags);

// Removes the registered file and forgets it, holding the lock.
void remove_registered(const std::string &path);

// For a signal that ends the run: takes the lock, waiting at most bound, marks the run as
// ending and removes every registered file; the lock stays held, so that nothing is made,
// renamed or removed after. False when the lock stayed held past the bound (then files
// may be left).
[[nodiscard]] bool remove_all_registered(std::chrono::milliseconds bound);

// Gives the open anonymous file (O_TMPFILE) the name, which must be free, through its
// entry in /proc/self/fd; false with errno set when it cannot.
[[nodiscard]] bool link_anonymous(int fd, const std::string &path);
