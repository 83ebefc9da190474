#pragma once

#include "DeepView.h"

#include <cstdint>
#include <optional>
#include <string>

// A rectangle of the plane in the extended format; a maximum below its minimum mirrors.
struct TViewBounds {
    long double FXMin = 0;
    long double FYMin = 0;
    long double FXMax = 0;
    long double FYMax = 0;
};

// Why no zoom path leads from `start` to `target` (a zero range, or one axis mirrored in one view
// and not in the other), or nothing when one does.
std::optional<std::string> ZoomPathProblem(const TDeepView& start, const TDeepView& target);
std::optional<std::string> ZoomPathProblem(const TViewBounds& start, const TViewBounds& target);

// The view of frame `frame` (0 .. frames - 1, frames >= 2) of the zoom from `start` to `target`:
// on each axis the range changes by the same factor from frame to frame, and the centre moves in
// step with the range (by the same share of the distance left for the same share of zoom), so the
// zoom ends on the target. Frame 0 is `start` and the last frame `target`, bit for bit. A pure
// function of its arguments: split runs give the same views. Worked in MPFR, with bits enough
// for the corners of either end and for pixels far below the smaller of the two ranges.
TDeepView ZoomFrameView(const TDeepView& start, const TDeepView& target, int32_t frames,
                        int32_t frame);
// The same worked in the extended format, for sequences between views that 80 bits resolve.
TViewBounds ZoomFrameBounds(const TViewBounds& start, const TViewBounds& target, int32_t frames,
                            int32_t frame);
