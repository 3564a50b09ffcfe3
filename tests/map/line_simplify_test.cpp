// Thinning track lines to a point budget: endpoints kept, the shape kept, the budget held.
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "map/line_simplify.h"

static bool operator==(latlon a, latlon b) { return a.lat == b.lat && a.lon == b.lon; }

// A closed square of side `side`, each side in `steps` steps, from and back to (0, 0).
static std::vector<latlon> square(std::int64_t side, int steps) {
    const latlon corners[] = {{0, 0}, {side, 0}, {side, side}, {0, side}, {0, 0}};
    std::vector<latlon> points{corners[0]};
    for (int c = 0; c < 4; ++c)
        for (int s = 1; s <= steps; ++s)
            points.push_back({corners[c].lat + (corners[c + 1].lat - corners[c].lat) * s / steps,
                              corners[c].lon + (corners[c + 1].lon - corners[c].lon) * s / steps});
    return points;
}

// How far (in the lines' units, at the equator) the farthest point of the line lies from
// the segment of the thinned line that stands for it; the thinned line's points are some of
// the line's, in order.
static double deviation(const std::vector<latlon> &line, const std::vector<latlon> &thin) {
    double worst = 0;
    std::size_t k = 0;
    for (latlon p : line) {
        if (k + 2 < thin.size() && p == thin[k + 1])
            ++k;
        const double ax = thin[k].lon, ay = thin[k].lat;
        const double dx = thin[k + 1].lon - ax, dy = thin[k + 1].lat - ay;
        const double l2 = dx * dx + dy * dy;
        double t = l2 > 0 ? ((p.lon - ax) * dx + (p.lat - ay) * dy) / l2 : 0;
        t = t < 0 ? 0 : t > 1 ? 1 : t;
        worst = std::fmax(worst, std::hypot(p.lon - (ax + t * dx), p.lat - (ay + t * dy)));
    }
    return worst;
}

TEST(SimplifyLines, KeepsLinesThatFitAndTheCornersOfASquare) {
    const std::vector<map_line> lines{
        {"square", square(100000, 50)}, {"one", {{5, 6}}}, {"none", {}}};
    const auto kept = simplify_lines(lines, 1000);
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept[0], lines[0].points);
    EXPECT_EQ(kept[1], lines[1].points);
    EXPECT_TRUE(kept[2].empty());
    // Five points left: the corners, the start and end (the same) included; one point of
    // the budget goes to the one-point line.
    const auto corners = simplify_lines(lines, 6);
    EXPECT_EQ(corners[0],
              (std::vector<latlon>{{0, 0}, {100000, 0}, {100000, 100000}, {0, 100000}, {0, 0}}));
    EXPECT_EQ(corners[1], lines[1].points);
}

// A logger standing still writes one point over and over; walking back and forth, the same
// points again.
TEST(SimplifyLines, RepeatedPointsLeaveTheEnds) {
    std::vector<map_line> lines(2);
    lines[0].points.assign(50000, latlon{452000000, 71000000});
    for (int i = 0; i < 50000; ++i)
        lines[1].points.push_back({i % 200 < 100 ? i % 100 * 10 : (100 - i % 100) * 10, 0});
    const auto kept = simplify_lines(lines, 2 + 20);
    EXPECT_EQ(kept[0], (std::vector<latlon>{lines[0].points.front(), lines[0].points.back()}));
    ASSERT_LE(kept[1].size(), 20u);
    // The turning points are the farthest from the chords: most of the points kept.
    EXPECT_EQ(kept[1].front(), lines[1].points.front());
    EXPECT_EQ(kept[1].back(), lines[1].points.back());
    std::size_t turns = 0;
    for (latlon p : kept[1])
        turns += p.lat == 0 || p.lat == 1000;
    EXPECT_GE(turns, 10u);
}

TEST(SimplifyLines, HoldsTheBudgetAndTheShapeAcrossLines) {
    // Two sine waves of 1e-3 degrees' amplitude, 20,000 and 5,000 points.
    std::vector<map_line> lines(2);
    for (int i = 0; i < 20000; ++i)
        lines[0].points.push_back(
            {static_cast<std::int64_t>(10000 * std::sin(i / 300.0)), i * 100});
    for (int i = 0; i < 5000; ++i)
        lines[1].points.push_back(
            {200000 + static_cast<std::int64_t>(10000 * std::sin(i / 50.0)), i * 100});
    // The farthest a point may lie from the thinned line, in 1e-7 degrees: Douglas-Peucker
    // at each budget (an amplitude is 10,000; no point lies 20,000 from a chord between two
    // others, and at 20 points Douglas-Peucker's worst is 16,148).
    const struct {
        std::size_t budget;
        double deviation;
    } cases[] = {{20, 17000}, {100, 2500}, {500, 200}, {2000, 15}, {10000, 1}};
    for (const auto &c : cases) {
        const std::size_t budget = c.budget;
        SCOPED_TRACE(budget);
        const auto kept = simplify_lines(lines, budget);
        EXPECT_LE(kept[0].size() + kept[1].size(), budget);
        double worst = 0;
        for (std::size_t l = 0; l < 2; ++l) {
            ASSERT_GE(kept[l].size(), 2u);
            EXPECT_EQ(kept[l].front(), lines[l].points.front());
            EXPECT_EQ(kept[l].back(), lines[l].points.back());
            worst = std::fmax(worst, deviation(lines[l].points, kept[l]));
        }
        EXPECT_LE(worst, c.deviation);
    }
}
