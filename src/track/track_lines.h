// The lines of a track file read in pieces, for the readers of text formats by line.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>

#include "track_readers.h"

// A line is at most line_room bytes; a longer one is handed on as too long, cut there.
template <std::size_t line_room> struct line_splitter {
    char line[line_room];
    std::size_t length = 0;
    bool too_long = false;
};

// Hands each line of the source to on_line(p, n, too_long), without its line end (LF or
// CR LF), the first piece already in buffer. Gives "" or why the file cannot be read.
template <std::size_t line_room, class F>
std::string for_each_line(track_source &source, char *buffer, long first, F on_line) {
    line_splitter<line_room> s;
    auto finish = [&] {
        std::size_t n = s.length;
        if (!s.too_long && n > 0 && s.line[n - 1] == '\r')
            --n;
        on_line(static_cast<const char *>(s.line), n, s.too_long);
        s.length = 0;
        s.too_long = false;
    };
    for (long got = first; got != 0; got = next_piece(source, buffer, source.room)) {
        if (got < 0)
            return std::strerror(errno);
        const char *p = buffer;
        std::size_t n = static_cast<std::size_t>(got);
        while (n > 0) {
            const char *lf = static_cast<const char *>(std::memchr(p, '\n', n));
            const std::size_t take = lf ? static_cast<std::size_t>(lf - p) : n;
            const std::size_t fits = std::min(take, line_room - s.length);
            std::memcpy(s.line + s.length, p, fits);
            s.length += fits;
            s.too_long = s.too_long || fits < take;
            if (!lf)
                break;
            finish();
            p = lf + 1;
            n -= take + 1;
        }
    }
    if (s.length > 0 || s.too_long)
        finish();
    return "";
}
