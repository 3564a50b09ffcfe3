// Douglas-Peucker for all lines at once: each point's tolerance below which the algorithm
// keeps it is found once, and the largest tolerances that fit the budget are kept.
#include "line_simplify.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace {
struct xy {
    double x, y;
};
struct span {
    std::size_t first, last;
    double limit; // the keep tolerance of the point that made the span
};
} // namespace

// The line in a plane near it: longitude shortened by the cosine of the mean latitude,
// in ten-millionths of a degree of latitude.
static std::vector<xy> to_plane(const std::vector<latlon> &points) {
    double sum = 0;
    for (const latlon &p : points)
        sum += static_cast<double>(p.lat);
    const double scale = std::cos(sum / static_cast<double>(points.size()) * 1e-7 * M_PI / 180);
    std::vector<xy> out;
    out.reserve(points.size());
    for (const latlon &p : points)
        out.push_back({static_cast<double>(p.lon) * scale, static_cast<double>(p.lat)});
    return out;
}

// The distance of p from the segment ab.
static double segment_distance(xy p, xy a, xy b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double length2 = dx * dx + dy * dy;
    double t = length2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / length2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// For each point, the tolerance below which Douglas-Peucker keeps it: its distance when
// it splits its span, but no more than its parent's (a point is kept only where the
// point that split its span is). The endpoints keep at every tolerance.
static std::vector<double> keep_tolerances(const std::vector<latlon> &points) {
    const double always = std::numeric_limits<double>::infinity();
    std::vector<double> keep(points.size(), always);
    const std::vector<xy> plane = to_plane(points);
    std::vector<span> todo{{0, points.size() - 1, always}};
    while (!todo.empty()) {
        const span s = todo.back();
        todo.pop_back();
        if (s.last - s.first < 2)
            continue;
        std::size_t split = s.first + 1;
        double farthest = -1;
        for (std::size_t i = s.first + 1; i < s.last; ++i) {
            const double d = segment_distance(plane[i], plane[s.first], plane[s.last]);
            if (d > farthest) {
                farthest = d;
                split = i;
            }
        }
        keep[split] = std::min(farthest, s.limit);
        todo.push_back({s.first, split, keep[split]});
        todo.push_back({split, s.last, keep[split]});
    }
    return keep;
}

// The tolerance to keep points above: the largest that leaves room for `room` of them.
static double tolerance_for(const std::vector<std::vector<double>> &keeps, std::size_t room) {
    std::vector<double> inner;
    for (const auto &keep : keeps)
        for (std::size_t i = 1; i + 1 < keep.size(); ++i)
            inner.push_back(keep[i]);
    if (inner.size() <= room)
        return -1;
    std::nth_element(inner.begin(), inner.begin() + static_cast<std::ptrdiff_t>(room), inner.end(),
                     std::greater<double>());
    return inner[room];
}

std::vector<std::vector<latlon>> simplify_lines(const std::vector<map_line> &lines,
                                                std::size_t budget) {
    std::vector<std::vector<double>> keeps;
    std::size_t ends = 0;
    for (const map_line &line : lines) {
        keeps.push_back(line.points.empty() ? std::vector<double>{} : keep_tolerances(line.points));
        ends += std::min<std::size_t>(line.points.size(), 2);
    }
    const double tolerance = tolerance_for(keeps, budget > ends ? budget - ends : 0);
    std::vector<std::vector<latlon>> out(lines.size());
    for (std::size_t l = 0; l < lines.size(); ++l)
        for (std::size_t i = 0; i < keeps[l].size(); ++i)
            if (keeps[l][i] > tolerance)
                out[l].push_back(lines[l].points[i]);
    return out;
}
