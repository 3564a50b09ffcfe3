// Exempi started once, thread-safe, and ended at exit, and the namespaces its documents
// may register. Exempi writes the message of every error it catches to std::cerr; the tool
// prints nothing there (its reasons are lines on standard output, and stderr is the
// terminal's progress line), so while the toolkit runs std::cerr drops what it is given.
#include "toolkit.h"

#include <cstdlib>
#include <iostream>
#include <mutex>
#include <set>
#include <streambuf>

namespace {

// A stream buffer that takes every character and keeps none. It holds no state, so the
// toolkit's threads may write into it at once.
struct dropping_buffer : std::streambuf {
    int overflow(int c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char *, std::streamsize n) override { return n; }
};

dropping_buffer dropped;
std::streambuf *cerr_buffer = nullptr;
bool started = false;

// At exit, after the workers are gone: the toolkit ended, std::cerr as it was.
void end_toolkit() {
    xmp_terminate();
    std::cerr.rdbuf(cerr_buffer);
}

void start() {
    // A flush of std::cerr would flush its tied stream, std::cout, from a worker.
    std::cerr.tie(nullptr);
    cerr_buffer = std::cerr.rdbuf(&dropped);
    started = xmp_init();
    if (!started || std::atexit(end_toolkit) != 0) {
        if (started)
            xmp_terminate();
        started = false;
        std::cerr.rdbuf(cerr_buffer);
    }
}

} // namespace

bool admit_namespaces(const std::vector<std::string> &uris) {
    static std::mutex lock;
    static std::set<std::string> admitted;
    std::lock_guard<std::mutex> hold(lock);
    std::size_t added = 0;
    for (const std::string &uri : uris)
        added += admitted.count(uri) == 0;
    if (admitted.size() + added > max_xmp_namespaces)
        return false;
    admitted.insert(uris.begin(), uris.end());
    return true;
}

bool start_xmp_toolkit() {
    static std::once_flag once;
    std::call_once(once, start);
    return started;
}

void free_xmp(XmpPtr x) {
    if (x)
        xmp_free(x);
}
void free_xmp_string(XmpStringPtr s) {
    if (s)
        xmp_string_free(s);
}
void free_xmp_iterator(XmpIteratorPtr i) {
    if (i)
        xmp_iterator_free(i);
}
