// A GPX file read in ranges: the head that every range is read behind, and one range.
#pragma once

#include <cstddef>
#include <string>

#include "track_file.h"

// The bytes of a GPX file before its first trkpt, where that opens in a trkseg of a trk (at
// depth 4), as written: the point's start ("<trkpt", with its prefix) and the end tags of
// the three elements open there ("</trkseg></trk></gpx>").
struct gpx_head {
    std::size_t length = 0;
    std::string point_start;
    std::string closing;
};
// Whether c ends an element's name as written: a blank, "/" or ">".
[[nodiscard]] inline bool ends_tag_name(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '/' || c == '>';
}

// Finds the head in the file's first n bytes; false where they hold none (another format, a
// first point elsewhere, or none).
[[nodiscard]] bool find_gpx_head(const char *p, std::size_t n, const track_filter &filter,
                                 gpx_head &head);

// Reads the head and then the range's bytes (range.offset to range.end, or with last to the
// file's end) as one document, closed by the head's closing unless last; the points go to
// file, and only the first range's head gives points; the segment that the range continues
// is file.continuing (see track_file). plain is set where the range held only
// whole elements within the open trkseg, none of them a trk, rte, trkseg, wpt or rtept, nor
// a trkpt at another depth: then the range reads as it does within the whole file. grown is
// what the XML parser came to hold beyond the head and a full buffer (the names it met, and
// tokens larger than a piece).
[[nodiscard]] std::string read_gpx_range(const char *head_bytes, const gpx_head &head,
                                         track_source &range, bool first, bool last,
                                         track_file &file, bool &plain, std::size_t &grown);
