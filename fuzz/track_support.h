// Helpers shared by the fuzz targets of the track readers that build files from the input:
// a read's result, a read whole and in pieces compared, and the input's bytes taken in turn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "track/track.h"

struct read_result {
    std::string reason;
    track t;
    track_report report;
};

// The same points, byte for byte, in the same segments.
inline bool same_points(const track &a, const track &b) {
    if (a.points.size() != b.points.size() || a.segment_labels != b.segment_labels)
        return false;
    for (std::size_t i = 0; i < a.points.size(); ++i)
        if (std::memcmp(&a.points[i], &b.points[i], sizeof a.points[i]) != 0)
            return false;
    return true;
}

// The bytes read whole and in pieces of piece bytes: the same reason, points and count
// dropped, and no point where the reason is not empty. Gives the whole read.
inline read_result read_whole_and_in_pieces(const unsigned char *data, std::size_t size,
                                            std::size_t piece) {
    read_result whole, pieces;
    whole.reason = read_track_bytes(data, size, "fuzz", whole.t, whole.report);
    pieces.reason = read_track_bytes(data, size, "fuzz", pieces.t, pieces.report, piece);
    FUZZ_CHECK(whole.reason == pieces.reason);
    FUZZ_CHECK(same_points(whole.t, pieces.t));
    FUZZ_CHECK(whole.report.dropped == pieces.report.dropped);
    FUZZ_CHECK(whole.reason.empty() || whole.t.points.empty());
    return whole;
}

// The input's bytes, taken from the front; zeros once they run out.
struct taker {
    const std::uint8_t *p;
    std::size_t n;
    std::uint64_t take(int k) {
        std::uint64_t v = 0;
        for (int i = 0; i < k; ++i) {
            v = v << 8 | (n > 0 ? *p : 0);
            if (n > 0) {
                ++p;
                --n;
            }
        }
        return v;
    }
};
