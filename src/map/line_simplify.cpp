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

// The square of the distance of p from the segment ab (squares order as distances do, and
// need no root).
static double segment_distance2(xy p, xy a, xy b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double length2 = dx * dx + dy * dy;
    double t = length2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / length2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    const double ex = p.x - (a.x + t * dx), ey = p.y - (a.y + t * dy);
    return ex * ex + ey * ey;
}

// The point of the span farthest from its chord, of several the one nearest the middle (so
// that repeated points, as a logger standing still writes them, split spans evenly), and
// the square of its distance.
static std::size_t farthest_point(const std::vector<xy> &plane, const span &s, double &farthest) {
    const std::size_t middle = s.first + (s.last - s.first) / 2;
    const auto off_middle = [middle](std::size_t i) {
        return i > middle ? i - middle : middle - i;
    };
    std::size_t split = s.first + 1;
    farthest = -1;
    for (std::size_t i = s.first + 1; i < s.last; ++i) {
        const double d = segment_distance2(plane[i], plane[s.first], plane[s.last]);
        if (d > farthest || (d == farthest && off_middle(i) < off_middle(split))) {
            farthest = d;
            split = i;
        }
    }
    return split;
}

// For each point, the tolerance (squared) below which Douglas-Peucker keeps it: its
// distance when it splits its span, but no more than its parent's (a point is kept only
// where the point that split its span is). The endpoints keep at every tolerance; a span on
// its chord keeps none of its inner points but at a negative tolerance.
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
        double farthest = 0;
        const std::size_t split = farthest_point(plane, s, farthest);
        if (farthest == 0) {
            std::fill(keep.begin() + static_cast<std::ptrdiff_t>(s.first + 1),
                      keep.begin() + static_cast<std::ptrdiff_t>(s.last), 0.0);
            continue;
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
    std::vector<std::vector<latlon>> out(lines.size());
    std::size_t total = 0;
    std::size_t ends = 0;
    for (const map_line &line : lines) {
        total += line.points.size();
        ends += std::min<std::size_t>(line.points.size(), 2);
    }
    if (total <= budget) {
        for (std::size_t l = 0; l < lines.size(); ++l)
            out[l] = lines[l].points;
        return out;
    }
    std::vector<std::vector<double>> keeps;
    for (const map_line &line : lines)
        keeps.push_back(line.points.empty() ? std::vector<double>{} : keep_tolerances(line.points));
    const double tolerance = tolerance_for(keeps, budget > ends ? budget - ends : 0);
    for (std::size_t l = 0; l < lines.size(); ++l)
        for (std::size_t i = 0; i < keeps[l].size(); ++i)
            if (keeps[l][i] > tolerance)
                out[l].push_back(lines[l].points[i]);
    return out;
}
