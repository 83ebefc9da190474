#pragma once

#include "Bitmap.h"
#include "DistanceEstimate.h"
#include "Gradient.h"
#include "Settings.h"
#include "SmoothSteps.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// How counts become colours. Bands: the gradient over the count itself, MaxIt div 8 (or the
// view's band width) iterations a palette colour. Histogram: the same gradient over the share of
// the picture's escaping pixels that escape sooner, so that each palette blend covers about as
// many of them whatever the counts are. Smooth: the gradient over the continuous count (see
// SmoothCount), which has no steps at the band edges. Distance and slope shade the smooth (or,
// for slope, the banded) colours by each pixel's distance vector (DistanceEstimate.h): distance
// darkens the pixels near the set, drawing its boundary; slope lights the potential's surface
// from one side.
enum class TColouring { Bands, Histogram, Smooth, Distance, Slope };

std::string_view ColouringName(TColouring colouring);
std::optional<TColouring> ColouringNamed(std::string_view name);

// True when a picture of these options takes its colours from the histogram of its counts: the
// histogram colouring of a coloured picture (a black and white one stays as rendered).
bool ColoursByHistogram(TColouring colouring, const TOptionsStruct& options);
// True when a picture of these options takes its colours from its counts and escape norms (a
// black and white one stays as rendered).
bool ColoursSmoothly(TColouring colouring, const TOptionsStruct& options);
// True when a picture of these options shades its colours by its distance vectors (a black and
// white one stays as rendered).
bool ColoursByShading(TColouring colouring, const TOptionsStruct& options);

// The settings of the shaded colourings.
struct TShading {
    // Distance: a pixel nearer to the set than this many pixels is darkened in proportion.
    double DistanceWidth = 1;
    // Slope: where the light comes from, in degrees counterclockwise from the picture's right,
    // and how steep the surface looks (0: flat, unshaded).
    double LightAngle = 45;
    double SlopeStrength = 1;
    // Slope: shades the smooth colours, or with this set the bands.
    bool SlopeOverBands = false;

    bool operator==(const TShading&) const = default;
};

inline constexpr double kMaxDistanceWidth = 1000;
inline constexpr double kMaxSlopeStrength = 100;

// The factor a shaded colouring multiplies a pixel's colour with: for distance min(1, d / width)
// with d the estimated distance in pixels; for slope the light from 45 degrees elevation on the
// surface whose height is the continuous count times the strength, relative to a flat surface:
// that count rises towards the set by about k = 2 / (ln 2 d) a pixel, so the shade is
// (1 + s k cos a) / sqrt(1 + (s k)^2), a the angle between the vector and the light, at least 0:
// flat (1) far from the set, steep near it. 1 for other modes.
double ShadeOf(TColouring colouring, const TShading& shading, TDistanceVector vector);
// ShadeOf for the pixels of one picture, with what they share worked out once.
class TShader {
public:
    TShader(TColouring colouring, const TShading& shading);
    double Of(TDistanceVector vector) const;
    // Of for each of `width` vectors, several at once.
    void OfRow(const TDistanceVector* vectors, int32_t width, double* shades) const;

private:
    TColouring FColouring;
    double FWidth;
    double FStrength;
    double FCos, FSin; // of the light's angle
};
// A colour times a shade factor, each channel rounded and held at 255.
inline TGradientColor Shaded(TGradientColor colour, double shade) {
    // The sum is at least 0.5 (no shade is below 0), so the conversion's truncation is floor.
    const auto channel = [shade](uint8_t value) {
        return static_cast<uint8_t>(std::min(255.0, value * shade + 0.5));
    };
    return {channel(colour.Blue), channel(colour.Green), channel(colour.Red)};
}

// A palette blend is this many steps in the smooth colouring: finer than the 255 levels two
// entries can differ by.
inline constexpr int32_t kSmoothStepsABlend = 1024;

// The gradient's colour at a continuous count: palette entries k and k + 1 blended by the
// fraction of count / bandWidth past k, taken down to a whole step (the last entry, and every
// count past it, the last colour; a band width below 1 counts as 1).
TGradientColor SmoothGradientColour(double smoothCount, int32_t bandWidth,
                                    const TPaletteCopy& palette);

// SmoothGradientColour through a table of every step's colour, for whole pictures.
class TSmoothColouring {
public:
    TSmoothColouring(int32_t maxIt, int32_t bandWidth, const TPaletteCopy& palette);
    // Black at or beyond the limit.
    TGradientColor ColourOf(int32_t count, float norm) const;
    // The step of each pixel of a row, as ColourOf takes it (also for pixels at the limit, which
    // ColourOf draws black): many pixels at a time.
    void StepsOfRow(const int32_t* counts, const float* norms, int32_t width, int32_t* steps) const;
    // The colour of each step.
    const std::vector<TGradientColor>& Steps() const { return FSteps; }
    // ColourOf a pixel of that count at that step.
    TGradientColor ColourOfStep(int32_t count, int32_t step) const {
        return count >= FMaxIt ? TGradientColor{} : FSteps[static_cast<size_t>(step)];
    }

private:
    int32_t FMaxIt;
    double FStepsPerCount;
    std::vector<TGradientColor> FSteps;
};

// The fractions SmoothCount adds to the counts of `pixels` pixels (0 for those at or beyond
// `maxIt`): the count and this fraction are the continuous count.
std::vector<float> SmoothFractions(const int32_t* counts, const float* norms, size_t pixels,
                                   int32_t maxIt);

// Recolours a picture of `counts` and `norms` (the bitmap's size, row 0 first) by its
// continuous counts; counts at or above `maxIt` are black.
void ColourSmoothly(const int32_t* counts, const float* norms, int32_t maxIt, int32_t bandWidth,
                    const TColorTripleArray& palette, TBitmap& bitmap);

// Recolours a picture by a shaded colouring (ColoursByShading) from its counts, escape norms and
// distance vectors; counts at or above `maxIt` are black.
void ColourByShading(const int32_t* counts, const float* norms, const TDistanceVector* vectors,
                     int32_t maxIt, int32_t bandWidth, const TColorTripleArray& palette,
                     TColouring colouring, const TShading& shading, TBitmap& bitmap);

// The histogram of one picture's counts below `maxIt`, and the colours it gives: a count n gets
// the gradient's colour at the position 8 s, s the share of those pixels whose count is below n,
// in palette entries (entry k at k, blending linearly to k + 1). Counts at or above `maxIt` are
// black. Any count can be coloured, also one the picture does not hold (a sharper render of the
// same view takes the colours of the picture it sharpens).
class THistogramColouring {
public:
    THistogramColouring(const int32_t* counts, size_t pixels, int32_t maxIt,
                        const TColorTripleArray& palette);

    TGradientColor ColourOf(int32_t count) const;
    // Colours every pixel of the bitmap from `counts` (its size, row 0 first).
    void Paint(const int32_t* counts, TBitmap& bitmap) const;

private:
    // The colour of a count below the limit that `sooner` escaping pixels come before.
    TGradientColor ColourAfter(int64_t sooner) const;

    // The distinct escaping counts in order; for each, how many escaping pixels have a lower
    // count (one entry more: all of them), and its colour.
    std::vector<int32_t> FDistinct;
    std::vector<int64_t> FSooner;
    std::vector<TGradientColor> FDistinctColours;
    int32_t FMaxIt;
    TPaletteCopy FColours;
};

// Recolours a picture of `counts` (width x height, row 0 first, the bitmap's size) by the
// histogram of its own counts.
void ColourByHistogram(const int32_t* counts, int32_t maxIt, const TColorTripleArray& palette,
                       TBitmap& bitmap);
