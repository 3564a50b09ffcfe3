// The segment and the extras of a point.
#include "points.h"

// Tells by the top bit of segment_or_extras where the segment is: 0x80000005 leads to extras[5],
// which holds it, while 5 is segment 5 itself.
std::uint32_t segment_of(const track &t, const track_point &p) {
    if (p.segment_or_extras & extras_bit)
        return t.extras[p.segment_or_extras & ~extras_bit].segment;
    return p.segment_or_extras;
}

// The pointer is into t.extras, so growth of that vector invalidates it.
const point_extras *extras_of(const track &t, const track_point &p) {
    return p.segment_or_extras & extras_bit ? &t.extras[p.segment_or_extras & ~extras_bit]
                                            : nullptr;
}
