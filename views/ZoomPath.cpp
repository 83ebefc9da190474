#include "ZoomPath.h"

#include <cmath>

namespace {

struct TAxis {
    long double FMin;
    long double FMax;
};

// One axis at `share` (0 .. 1) of the zoom: the range is start * ratio^share, and the centre has
// gone (1 - ratio^share) / (1 - ratio) of the way, which keeps its speed in step with the range.
TAxis AxisAt(long double min0, long double max0, long double min1, long double max1,
             long double share) {
    const long double range0 = max0 - min0;
    const long double range1 = max1 - min1;
    const long double centre0 = min0 + range0 / 2;
    const long double centre1 = min1 + range1 / 2;
    const long double ratio = range1 / range0;
    const long double scale = std::pow(ratio, share);
    const long double range = range0 * scale;
    const long double travelled = ratio == 1 ? share : (1 - scale) / (1 - ratio);
    const long double centre = centre0 + (centre1 - centre0) * travelled;
    return {centre - range / 2, centre + range / 2};
}

bool Crosses(long double min0, long double max0, long double min1, long double max1) {
    const long double range0 = max0 - min0;
    const long double range1 = max1 - min1;
    return range0 == 0 || range1 == 0 || (range0 < 0) != (range1 < 0);
}

} // namespace

std::optional<std::string> ZoomPathProblem(const TViewBounds& start, const TViewBounds& target) {
    if (Crosses(start.FXMin, start.FXMax, target.FXMin, target.FXMax))
        return "the x ranges of the start view and the target view must both be non-zero and of "
               "the same direction";
    if (Crosses(start.FYMin, start.FYMax, target.FYMin, target.FYMax))
        return "the y ranges of the start view and the target view must both be non-zero and of "
               "the same direction";
    return std::nullopt;
}

TViewBounds ZoomFrameBounds(const TViewBounds& start, const TViewBounds& target, int32_t frames,
                            int32_t frame) {
    if (frame <= 0)
        return start;
    if (frame >= frames - 1)
        return target;
    const long double share =
        static_cast<long double>(frame) / static_cast<long double>(frames - 1);
    const TAxis x = AxisAt(start.FXMin, start.FXMax, target.FXMin, target.FXMax, share);
    const TAxis y = AxisAt(start.FYMin, start.FYMax, target.FYMin, target.FYMax, share);
    return {x.FMin, y.FMin, x.FMax, y.FMax};
}
