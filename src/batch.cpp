#include "batch.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace {

prepared_image prepare(const image_job &job, const geotag_options &options) {
    if (!job.refused.empty()) {
        prepared_image image;
        image.result.error = job.refused;
        return image;
    }
    return prepare_image(job.source_path, job.output_path, job.point, options);
}

// The images taken by the workers and those done, waiting to be put in place. A worker
// takes image i only while i is less than placed + window, so that at most window images
// are held at once, each with its output file.
struct batch_state {
    std::mutex m;
    std::condition_variable changed;
    std::vector<std::optional<prepared_image>> done;
    std::size_t next = 0, placed = 0, window = 1;
};

void work(batch_state &state, const std::vector<image_job> &images, const geotag_options &options) {
    for (;;) {
        std::size_t i;
        {
            std::unique_lock<std::mutex> lock(state.m);
            state.changed.wait(lock, [&] {
                return state.next >= images.size() || state.next < state.placed + state.window;
            });
            if (state.next >= images.size())
                return;
            i = state.next++;
        }
        prepared_image image;
        try {
            image = prepare(images[i], options);
        } catch (...) { // prepare_image gives its failures; this is for the thread's own
            image = prepared_image{};
            image.result.error = "out of memory";
        }
        {
            std::lock_guard<std::mutex> lock(state.m);
            state.done[i] = std::move(image);
        }
        state.changed.notify_all();
    }
}

} // namespace

void run_batch(const std::vector<image_job> &images, const geotag_options &options, unsigned jobs,
               const std::function<void(std::size_t, const geotag_result &)> &report) {
    batch_state state;
    state.done.resize(images.size());
    state.window = jobs;
    std::vector<std::thread> workers;
    if (jobs > 1 && images.size() > 1) {
        // The workers hold the cleanup signals back, so that they reach this thread, whose
        // handler removes every named temporary in flight.
        block_cleanup_signals(true);
        for (unsigned n = 0; n < jobs; ++n) {
            try {
                workers.emplace_back(work, std::ref(state), std::cref(images), std::cref(options));
            } catch (const std::system_error &) {
                break; // no more threads: the run goes on with those it has
            }
        }
        block_cleanup_signals(false);
    }
    for (std::size_t i = 0; i < images.size(); ++i) {
        prepared_image image;
        if (workers.empty()) {
            image = prepare(images[i], options);
        } else {
            std::unique_lock<std::mutex> lock(state.m);
            state.changed.wait(lock, [&] { return state.done[i].has_value(); });
            image = std::move(*state.done[i]);
            state.done[i].reset();
        }
        place_image(image);
        report(i, image.result);
        {
            std::lock_guard<std::mutex> lock(state.m);
            state.placed = i + 1;
        }
        state.changed.notify_all();
    }
    for (std::thread &t : workers)
        t.join();
}
