#include "batch.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

#include "files/signal_thread.h"

namespace {

prepared_image prepare(const image_job &job, const geotag_options &options) {
    if (!job.refused.empty()) {
        prepared_image image;
        image.result.error = job.refused;
        return image;
    }
    prepared_image image = prepare_image(job.source_path, job.output_path, job.point, options);
    if (!options.position_of && image.result.positioned)
        image.result.matched = job.matched;
    return image;
}

// The images taken by the workers and those done, waiting to be put in place. A worker
// takes image i only while i is less than placed + window, so that at most window images
// are held at once, each with its output file. A window of several images per worker lets
// the workers go on past one slow image, and costs an open output for each one waiting.
// Each wake-up goes to the one thread it concerns: a placement frees one image of the
// window for one worker, and only the image this thread waits for wakes it (waking every
// thread on every change made runs slower and uneven where other work shares the CPUs).
struct batch_state {
    std::mutex m;
    std::condition_variable changed;    // for the workers: the window moved, or stop
    std::condition_variable image_done; // for this thread: the image it waits for is done
    std::vector<std::optional<prepared_image>> done;
    std::size_t next = 0, placed = 0, window = 1;
    bool stop = false;            // this thread gave up: the workers take no more images
    bool paused = false;          // this thread tries an image alone: the workers take none
    unsigned busy = 0;            // workers preparing an image
    std::condition_variable idle; // for this thread: no worker is busy any more
};

constexpr unsigned window_per_job = 4;

// The workers that the open-file limit leaves room for: each holds its source, its output
// and its pipe's two ends open, and each further image of its share of the window one
// finished output; a run's own descriptors and some room for the libraries are kept.
unsigned within_file_limit(unsigned jobs) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return jobs;
    constexpr rlim_t per_job = 4 + (window_per_job - 1);
    const rlim_t room = limit.rlim_cur > 32 ? (limit.rlim_cur - 32) / per_job : 0;
    return static_cast<unsigned>(std::clamp<rlim_t>(room, 1, jobs));
}

// The address space that a worker takes beyond the images it holds: its stack, the arena
// that glibc's malloc gives each thread (64 MiB reserved on 64-bit systems), its buffer for
// copying, and its share of the window of images held (each a few hundred kilobytes).
std::uint64_t address_space_per_job() {
    rlimit stack{};
    std::uint64_t stack_size = std::uint64_t(8) << 20;
    if (getrlimit(RLIMIT_STACK, &stack) == 0 && stack.rlim_cur != RLIM_INFINITY)
        stack_size = stack.rlim_cur;
    constexpr std::uint64_t arena = std::uint64_t(64) << 20;
    constexpr std::uint64_t copy_buffer = std::uint64_t(1) << 20;
    constexpr std::uint64_t per_image = std::uint64_t(512) << 10;
    return stack_size + arena + copy_buffer + window_per_job * per_image;
}

// The address space that the process takes now, from /proc/self/statm; 64 MiB where that
// cannot be read.
std::uint64_t address_space_used() {
    std::uint64_t pages = 0;
    if (std::FILE *f = std::fopen("/proc/self/statm", "re")) {
        if (std::fscanf(f, "%lu", &pages) != 1)
            pages = 0;
        std::fclose(f);
    }
    const long page = sysconf(_SC_PAGESIZE);
    return pages > 0 && page > 0 ? pages * static_cast<std::uint64_t>(page)
                                 : std::uint64_t(64) << 20;
}

// The workers that an address-space limit (ulimit -v) leaves room for, at least one; the
// one thread and some room for the run's own memory are kept.
unsigned within_memory_limit(unsigned jobs) {
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return jobs;
    constexpr std::uint64_t kept = std::uint64_t(32) << 20;
    const std::uint64_t used = address_space_used() + kept;
    const std::uint64_t room = limit.rlim_cur > used ? limit.rlim_cur - used : 0;
    return static_cast<unsigned>(
        std::clamp<std::uint64_t>(room / address_space_per_job(), 1, jobs));
}

// Prepares the image, giving a failure that escapes as its error: only std::bad_alloc is
// "out of memory".
prepared_image prepare_guarded(const image_job &job, const geotag_options &options) {
    try {
        return prepare(job, options);
    } catch (const std::bad_alloc &) {
        prepared_image image;
        image.result.error = "out of memory";
        image.result.out_of_memory = true;
        return image;
    } catch (const std::exception &e) {
        prepared_image image;
        image.result.error = std::string("an unexpected failure: ") + e.what();
        return image;
    }
}

void work(batch_state &state, const std::vector<image_job> &images, const geotag_options &options) {
    for (;;) {
        std::size_t i;
        {
            std::unique_lock<std::mutex> lock(state.m);
            state.changed.wait(lock, [&] {
                return state.stop || state.next >= images.size() ||
                       (!state.paused && state.next < state.placed + state.window);
            });
            if (state.stop || state.next >= images.size())
                return;
            i = state.next++;
            ++state.busy;
        }
        prepared_image image = prepare_guarded(images[i], options);
        bool awaited, idle;
        {
            std::lock_guard<std::mutex> lock(state.m);
            state.done[i] = std::move(image);
            awaited = i == state.placed;
            idle = --state.busy == 0;
        }
        if (awaited)
            state.image_done.notify_one();
        if (idle)
            state.idle.notify_one();
    }
}

// An image that ran out of memory while others were in flight, tried once more alone: the
// workers take no image until it is done.
prepared_image prepare_alone(batch_state &state, const image_job &job,
                             const geotag_options &options) {
    {
        std::unique_lock<std::mutex> lock(state.m);
        state.paused = true;
        state.idle.wait(lock, [&] { return state.busy == 0; });
    }
    prepared_image image = prepare_guarded(job, options);
    {
        std::lock_guard<std::mutex> lock(state.m);
        state.paused = false;
    }
    state.changed.notify_all();
    return image;
}

} // namespace

void run_batch(const std::vector<image_job> &images, const geotag_options &options, unsigned jobs,
               const std::function<void(std::size_t, geotag_result &)> &report) {
    batch_state state;
    state.done.resize(images.size());
    jobs = within_memory_limit(within_file_limit(jobs));
    state.window = window_per_job * jobs;
    std::vector<std::thread> workers;
    // Whatever ends this thread's loop, or the start of the workers (running out of
    // memory), stops the workers started first, and the images they hold are dropped with
    // their files.
    struct stop_workers {
        batch_state &state;
        std::vector<std::thread> &workers;
        ~stop_workers() {
            {
                std::lock_guard<std::mutex> lock(state.m);
                state.stop = true;
            }
            state.changed.notify_all();
            for (std::thread &t : workers)
                t.join();
        }
    } stopper{state, workers};
    if (jobs > 1 && images.size() > 1) {
        workers.reserve(jobs);
        for (unsigned n = 0; n < jobs; ++n) {
            try {
                workers.emplace_back(work, std::ref(state), std::cref(images), std::cref(options));
            } catch (const std::system_error &) {
                break; // no more threads: the run goes on with those it has
            }
        }
    }
    for (std::size_t i = 0; i < images.size(); ++i) {
        prepared_image image;
        if (workers.empty()) {
            image = prepare_guarded(images[i], options);
        } else {
            std::unique_lock<std::mutex> lock(state.m);
            state.image_done.wait(lock, [&] { return state.done[i].has_value(); });
            image = std::move(*state.done[i]);
            state.done[i].reset();
        }
        if (image.result.out_of_memory && !workers.empty())
            image = prepare_alone(state, images[i], options);
        {
            // A signal that lands now ends the run only once the image's lines are out.
            const auto hold = hold_placement();
            place_image(image);
            report(i, image.result);
        }
        {
            std::lock_guard<std::mutex> lock(state.m);
            state.placed = i + 1;
        }
        state.changed.notify_one();
    }
}
