// A track read as read_track_bytes reads it, with what each point knows beyond its position
// (speed, course, fix quality) as the track keeps it, and again straight through one reader.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "track/track.h"
#include "track/track_readers.h"

struct extras_result {
    std::string reason;
    track t;
    track_report report;
    std::vector<fix_extras> extras; // the extras of each point, in the order read
};

using track_reader = std::string (*)(track_source &, char *, long, track_file &);

// In pieces of piece bytes (0: whole); the path is "t". The track keeps no satellite count.
inline extras_result read_with_extras(const std::string &content, track_reader reader,
                                      std::size_t piece = 0) {
    extras_result r;
    const auto *data = reinterpret_cast<const unsigned char *>(content.data());
    r.reason = read_track_bytes(data, content.size(), "t", r.t, r.report, piece);
    if (!r.reason.empty())
        return r;
    for (const track_point &p : r.t.points) {
        fix_extras x;
        if (const point_extras *e = extras_of(r.t, p)) {
            x.speed_mm_s = e->speed_mm_s;
            x.course_cdeg = e->course_cdeg;
            x.hdop_c = e->hdop_c;
        }
        r.extras.push_back(x);
    }
    track again;
    track_report again_report{"t", 0, 0};
    track_source source;
    source.data = data;
    source.size = content.size();
    source.piece_limit = piece;
    source.room = content.size() + 1;
    std::vector<char> buffer(source.room);
    const track_filter filter;
    track_file file{again, again_report, filter};
    const long first = next_piece(source, buffer.data(), source.room);
    EXPECT_EQ(reader(source, buffer.data(), first, file), "");
    EXPECT_EQ(again.points.size(), r.t.points.size());
    return r;
}
