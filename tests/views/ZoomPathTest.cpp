// The views of a zoom sequence: exact ends, a constant zoom factor, a centre that gets there.

#include "ZoomPath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

bool SameBits(long double a, long double b) { return std::memcmp(&a, &b, 10) == 0; }

void ExpectSameBounds(const TViewBounds& a, const TViewBounds& b) {
    EXPECT_TRUE(SameBits(a.FXMin, b.FXMin));
    EXPECT_TRUE(SameBits(a.FYMin, b.FYMin));
    EXPECT_TRUE(SameBits(a.FXMax, b.FXMax));
    EXPECT_TRUE(SameBits(a.FYMax, b.FYMax));
}

struct TZoomCase {
    const char* Name;
    TViewBounds Start;
    TViewBounds Target;
};

const TZoomCase kZooms[] = {
    {"deep",
     {-2, -2, 2, 2},
     {-0.7436438870371590L, 0.1318259042053115L, -0.7436438870371580L, 0.1318259042053125L}},
    {"mirrored", {2, -1.5L, -2, 1.5L}, {-0.5L, -0.1L, -0.6L, 0.1L}},
    {"out", {-0.75L, 0.1L, -0.74L, 0.11L}, {-3, -2, 1, 2}},
    {"pan", {-2, -2, 2, 2}, {-1, -3, 3, 1}},
    {"aspect", {-2, -1, 2, 1}, {-0.5L, -0.5L, 0.5L, 0.5L}},
};

TEST(ZoomPathTest, EndsAreExactAndTheZoomFactorIsConstant) {
    for (const TZoomCase& c : kZooms) {
        SCOPED_TRACE(c.Name);
        ASSERT_FALSE(ZoomPathProblem(c.Start, c.Target));
        for (int32_t frames : {2, 3, 20, 301}) {
            ExpectSameBounds(ZoomFrameBounds(c.Start, c.Target, frames, 0), c.Start);
            ExpectSameBounds(ZoomFrameBounds(c.Start, c.Target, frames, frames - 1), c.Target);
        }
        const int32_t frames = 50;
        const long double xRange0 = c.Start.FXMax - c.Start.FXMin;
        const long double yRange0 = c.Start.FYMax - c.Start.FYMin;
        const long double xRatio = (c.Target.FXMax - c.Target.FXMin) / xRange0;
        const long double yRatio = (c.Target.FYMax - c.Target.FYMin) / yRange0;
        long double previousDistance = INFINITY;
        for (int32_t k = 1; k < frames; ++k) {
            const TViewBounds v = ZoomFrameBounds(c.Start, c.Target, frames, k);
            const long double share = static_cast<long double>(k) / (frames - 1);
            // The range is the start's times ratio^share, up to the rounding of the bounds.
            const long double eps = std::numeric_limits<long double>::epsilon();
            const long double xSlack = 4 * eps * std::max(std::fabs(v.FXMin), std::fabs(v.FXMax));
            const long double ySlack = 4 * eps * std::max(std::fabs(v.FYMin), std::fabs(v.FYMax));
            EXPECT_NEAR(static_cast<double>(v.FXMax - v.FXMin),
                        static_cast<double>(xRange0 * std::pow(xRatio, share)),
                        static_cast<double>(xSlack))
                << "frame " << k;
            EXPECT_NEAR(static_cast<double>(v.FYMax - v.FYMin),
                        static_cast<double>(yRange0 * std::pow(yRatio, share)),
                        static_cast<double>(ySlack))
                << "frame " << k;
            // The centre nears the target's centre with every frame, in screen widths too.
            const long double cx = (v.FXMin + v.FXMax) / 2;
            const long double tx = (c.Target.FXMin + c.Target.FXMax) / 2;
            const long double distance = std::fabs(cx - tx);
            EXPECT_LE(distance, previousDistance) << "frame " << k;
            previousDistance = distance;
        }
    }
}

TEST(ZoomPathTest, TheCentreKeepsItsPlaceOnTheScreen) {
    // The target's centre is a fixed point of the zoom when it lies in the start view: it stays
    // at the same place in every frame's picture (the zoom of a mouse wheel at that point).
    const TViewBounds start{-2, -2, 2, 2};
    const long double px = 0.5L;
    const long double py = -1;
    const long double sx = (px - start.FXMin) / (start.FXMax - start.FXMin);
    const long double sy = (py - start.FYMin) / (start.FYMax - start.FYMin);
    const TViewBounds fixed{px - sx * 0.04L, py - sy * 0.04L, px + (1 - sx) * 0.04L,
                            py + (1 - sy) * 0.04L};
    for (int32_t k = 0; k < 30; ++k) {
        const TViewBounds v = ZoomFrameBounds(start, fixed, 30, k);
        EXPECT_NEAR(static_cast<double>((px - v.FXMin) / (v.FXMax - v.FXMin)),
                    static_cast<double>(sx), 1e-12);
        EXPECT_NEAR(static_cast<double>((py - v.FYMin) / (v.FYMax - v.FYMin)),
                    static_cast<double>(sy), 1e-12);
    }
}

TEST(ZoomPathTest, PathsThroughAZeroRangeAreRefused) {
    const TViewBounds normal{-2, -2, 2, 2};
    EXPECT_TRUE(ZoomPathProblem(normal, {2, -2, -2, 2})); // x mirrored in one only
    EXPECT_TRUE(ZoomPathProblem(normal, {-2, 2, 2, -2})); // y mirrored in one only
    EXPECT_TRUE(ZoomPathProblem(normal, {1, -2, 1, 2}));  // zero x range
    EXPECT_TRUE(ZoomPathProblem({-2, 0, 2, 0}, normal));  // zero y range
    EXPECT_FALSE(ZoomPathProblem({2, 2, -2, -2}, {1, 1, 0, 0}));
}

} // namespace
