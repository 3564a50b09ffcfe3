// The signal thread: the cleanup signals are blocked everywhere and waited for by one
// thread, so no handler runs.
#include "signal_thread.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <system_error>
#include <thread>

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include "temporaries.h"

namespace {

const int cleanup_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Long enough for a placement and its lines, short enough that an open() hung on a dead
// mount (holding the registry's lock) or a standard output nobody reads does not keep the
// run alive.
constexpr std::chrono::milliseconds lock_bound(1500);

struct signal_thread {
    sigset_t set;
    std::thread thread;
    std::atomic<bool> stopping{false}; // set by main before it wakes the thread to end it
};

signal_thread the_thread;

std::recursive_timed_mutex &placement() {
    static std::recursive_timed_mutex m;
    return m;
}

// Removes every registered file (unless the registry's lock stays held past the bound),
// then lets the lines of an image being placed out (waiting at most the bound), and ends
// the process as the signal would have.
[[noreturn]] void end_by(int sig) {
    (void)remove_all_registered(lock_bound);
    if (placement().try_lock_for(lock_bound)) {
        // Held to the end: no other image's lines begin.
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
    // A signal that came meanwhile is pending: it ends the run as it would have.
    sigset_t pending;
    if (sigpending(&pending) == 0)
        for (int sig : cleanup_signals)
            if (sigismember(&the_thread.set, sig) && sigismember(&pending, sig))
                end_by(sig);
}

std::unique_lock<std::recursive_timed_mutex> hold_placement() {
    return std::unique_lock<std::recursive_timed_mutex>(placement());
}
