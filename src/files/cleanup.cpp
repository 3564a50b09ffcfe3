// The registry of named temporaries under one lock, and the signal thread: the cleanup
// signals are blocked everywhere and waited for by one thread, so no handler runs.
#include "cleanup.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

namespace {

// The files made under a name of their own and not yet renamed or removed. Once ending is
// set, by the signal thread under the lock, no file is made any more.
struct registry {
    std::recursive_timed_mutex m;
    std::vector<std::string> paths;
    bool ending = false;
};

registry &the_registry() {
    static registry r;
    return r;
}

const int cleanup_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Long enough for a placement and its lines, short enough that an open() hung on a dead
// mount (holding the lock) does not keep the run alive.
constexpr std::chrono::milliseconds lock_bound(1500);

struct signal_thread {
    sigset_t set;
    std::thread thread;
    std::atomic<bool> stopping{false}; // set by main before it wakes the thread to end it
};

signal_thread the_thread;

void forget(registry &r, const std::string &path) {
    r.paths.erase(std::remove(r.paths.begin(), r.paths.end(), path), r.paths.end());
}

// Removes every registered file, unless the lock stays held past the bound (then some may
// be left), and ends the process as the signal would have.
[[noreturn]] void end_by(int sig) {
    registry &r = the_registry();
    if (r.m.try_lock_for(lock_bound)) {
        r.ending = true; // the lock stays held: nothing is made or printed any more
        for (const std::string &path : r.paths)
            unlink(path.c_str());
    }
    signal(sig, SIG_DFL);
    pthread_sigmask(SIG_UNBLOCK, &the_thread.set, nullptr);
    raise(sig);
    _exit(128 + sig); // not reached: the default action of each of these ends the process
}

void wait_for_signals() {
    for (;;) {
        siginfo_t info;
        const int sig = sigwaitinfo(&the_thread.set, &info);
        if (sig < 0)
            continue; // EINTR
        // The wake-up of stop_signal_thread comes from this process (glibc shows the
        // kernel's SI_TKILL as SI_USER); a signal from elsewhere still ends the run.
        if (the_thread.stopping && info.si_code == SI_USER && info.si_pid == getpid())
            return;
        end_by(sig);
    }
}

} // namespace

void start_signal_thread() {
    // Past a file size limit the write fails with EFBIG and that image is skipped, rather
    // than the signal ending the run with a temporary left behind.
    signal(SIGXFSZ, SIG_IGN);
    sigemptyset(&the_thread.set);
    for (int sig : cleanup_signals) {
        struct sigaction old;
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler != SIG_IGN)
            sigaddset(&the_thread.set, sig); // an ignored one (nohup) stays ignored
    }
    pthread_sigmask(SIG_BLOCK, &the_thread.set, nullptr);
    if (sigisemptyset(&the_thread.set))
        return; // every one of them ignored: nothing to wait for
    try {
        the_thread.thread = std::thread(wait_for_signals);
    } catch (const std::system_error &) {
        // No thread: the signals stay blocked until the run ends, and then end it.
        pthread_sigmask(SIG_UNBLOCK, &the_thread.set, nullptr);
    }
}

void stop_signal_thread() {
    if (!the_thread.thread.joinable())
        return;
    int wake = 0;
    for (int sig : cleanup_signals)
        if (sigismember(&the_thread.set, sig)) {
            wake = sig;
            break;
        }
    the_thread.stopping = true;
    pthread_kill(the_thread.thread.native_handle(), wake);
    the_thread.thread.join();
}

int create_registered(const std::string &path, unsigned mode) {
    registry &r = the_registry();
    std::lock_guard<std::recursive_timed_mutex> lock(r.m);
    if (r.ending) {
        errno = EINTR;
        return -1;
    }
    r.paths.push_back(path); // first: running out of memory here leaves no file unknown
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
        const int error = errno;
        r.paths.pop_back(); // not made here: a file of that name that is not ours stays
        errno = error;
    }
    return fd;
}

bool link_registered(int fd, const std::string &path) {
    registry &r = the_registry();
    std::lock_guard<std::recursive_timed_mutex> lock(r.m);
    if (r.ending) {
        errno = EINTR;
        return false;
    }
    r.paths.push_back(path);
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    if (linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return true;
    const int error = errno;
    r.paths.pop_back();
    errno = error;
    return false;
}

bool rename_registered(const std::string &path, const std::string &to, unsigned flags) {
    registry &r = the_registry();
    std::lock_guard<std::recursive_timed_mutex> lock(r.m);
    if (renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, to.c_str(), flags) != 0)
        return false;
    forget(r, path);
    return true;
}

void remove_registered(const std::string &path) {
    registry &r = the_registry();
    std::lock_guard<std::recursive_timed_mutex> lock(r.m);
    unlink(path.c_str());
    forget(r, path);
}

std::unique_lock<std::recursive_timed_mutex> hold_cleanup() {
    return std::unique_lock<std::recursive_timed_mutex>(the_registry().m);
}
