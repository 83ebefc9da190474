/*
 * Turns what the render knows of each pixel (its count, its escape norm, its distance vector) into
 * colours. Smooth colouring looks up a table of gradient steps built once, shading multiplies a
 * base colour's choice with a per-pixel shade worked out a row at a time in SIMD lanes, and the
 * histogram first has to see every count before it can give a colour. The painting functions read
 * arrays packed row after row, row 0 first, with no gaps, and write each bitmap pixel as blue,
 * green, red and a zero byte.
 */
#include "Colouring.h"

#include "FastKernel.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <unordered_map>

namespace {

// The gradient's resolution: a palette blend is this many steps.
constexpr int32_t kStepsABlend = 4096;

size_t PixelsOf(const TBitmap& bitmap) {
    return static_cast<size_t>(bitmap.Width()) * static_cast<size_t>(bitmap.Height());
}

} // namespace

// Bands leaves the switch for the final return, so a value outside the enumeration is called
// "bands" too.
std::string_view ColouringName(TColouring colouring) {
    switch (colouring) {
    case TColouring::Histogram: return "histogram";
    case TColouring::Smooth: return "smooth";
    case TColouring::Distance: return "distance";
    case TColouring::Slope: return "slope";
    case TColouring::Bands: break;
    }
    return "bands";
}

// Compares with ColouringName's own results, so the spelling lives in one place and must match
// exactly, case included. A new colouring has to join this list or its name is not recognised.
std::optional<TColouring> ColouringNamed(std::string_view name) {
    for (const TColouring colouring : {TColouring::Bands, TColouring::Histogram, TColouring::Smooth,
                                       TColouring::Distance, TColouring::Slope})
        if (name == ColouringName(colouring))
            return colouring;
    return std::nullopt;
}

bool ColoursByHistogram(TColouring colouring, const TOptionsStruct& options) {
    return colouring == TColouring::Histogram && options.Colored;
}

bool ColoursSmoothly(TColouring colouring, const TOptionsStruct& options) {
    return colouring == TColouring::Smooth && options.Colored;
}

bool ColoursByShading(TColouring colouring, const TOptionsStruct& options) {
    return (colouring == TColouring::Distance || colouring == TColouring::Slope) && options.Colored;
}

namespace {

constexpr double kRadiansADegree = 3.14159265358979323846 / 180;

} // namespace

// The floor of 1e-300 keeps a width of zero from dividing by zero: each vector of ordinary length
// then gets the full shade of 1, and a zero vector gets 0. The light's sine and cosine are taken
// here once instead of for each pixel.
TShader::TShader(TColouring colouring, const TShading& shading)
    : FColouring(colouring), FWidth(std::max(shading.DistanceWidth, 1e-300)),
      FStrength(shading.SlopeStrength), FCos(std::cos(shading.LightAngle * kRadiansADegree)),
      FSin(std::sin(shading.LightAngle * kRadiansADegree)) {}

// The distance shade is a straight ramp: with a width of 2, a length of 0.5 gives 0.25, and
// lengths from 2 up give 1. A change to either formula has to be made in ShadeRowBody as well, or
// single pixels and rows will differ.
double TShader::Of(TDistanceVector vector) const {
    const double length = DistanceInPixels(vector);
    if (FColouring == TColouring::Distance)
        return std::min(1.0, length / FWidth);
    // Written as !(length > 0) so that a NaN length is caught along with zero; these take the
    // neutral 1 before the division below.
    if (FColouring != TColouring::Slope || !(length > 0) || !std::isfinite(length))
        return 1;
    // The cosine of the angle between the vector and the light: 1 when it points at the light, -1
    // when it points away.
    const double facing = (vector.Re * FCos + vector.Im * FSin) / length;
    // The continuous count's slope, 2 / (ln 2 d) a pixel, times the strength.
    const double steepness = FStrength * 2 / (std::numbers::ln2 * length);
    // At a steepness of 1, facing 1 gives 2 / sqrt(2), about 1.41, facing 0 gives about 0.71 and
    // facing -1 gives 0, so a shade can exceed 1. Steeper slopes turned away would go negative and
    // are cut to 0. Long vectors have little steepness and come out near 1.
    return std::max(0.0, (1 + steepness * facing) / std::sqrt(1 + steepness * steepness));
}

namespace {

using TShadeLanes = double __attribute__((vector_size(8 * sizeof(double))));
constexpr size_t kShadeLanes = sizeof(TShadeLanes) / sizeof(double);
using TVectorParts = float __attribute__((vector_size(2 * kShadeLanes * sizeof(float))));

// What a TShader's shades depend on.
struct TShadeFormula {
    TColouring Colouring;
    double Width, Strength, Cos, Sin;
};

// Square roots of lanes, correctly rounded as std::sqrt's, in each instruction set's own way.
// (The row functions flatten, so these land inside the code built for their instruction set.)
struct TLaneRootsAvx512 {
    // The lanes travel by reference, since the way a 512-bit vector is passed by value depends on
    // the instruction set a function is built for. The mask 0xff selects all eight lanes, so none
    // is zeroed.
    [[gnu::target("avx512f")]] static void Of(TShadeLanes& x) {
        x = reinterpret_cast<TShadeLanes>(_mm512_maskz_sqrt_pd(0xff, reinterpret_cast<__m512d>(x)));
    }
};
struct TLaneRootsAvx2 {
    [[gnu::target("avx2")]] static void Of(TShadeLanes& x) {
        __m256d halves[2];
        // The eight doubles are taken as two registers of four, and the copies back and forth keep
        // the lane order.
        std::memcpy(halves, &x, sizeof halves);
        halves[0] = _mm256_sqrt_pd(halves[0]);
        halves[1] = _mm256_sqrt_pd(halves[1]);
        std::memcpy(&x, halves, sizeof halves);
    }
};
struct TLaneRootsBaseline {
    static void Of(TShadeLanes& x) {
        for (size_t lane = 0; lane < kShadeLanes; ++lane)
            x[lane] = std::sqrt(x[lane]);
    }
};

// TShader::Of for a row's vectors, in lanes and in its operations; for `kDistance` the distance
// shade, else the slope's, where the lanes whose length the slope's formula does not apply to
// (zero, infinite, not a number) take 1 instead. std::min(1, x) and std::max(0, x) as the
// standard library takes them (the constant where x is NaN).
template <class TRoots, bool kDistance>
void ShadeRowBody(const TShadeFormula& f, const TDistanceVector* vectors, int32_t width,
                  double* shades) {
    const TShadeLanes zero{}, one = zero + 1;
    for (int32_t first = 0; first < width; first += static_cast<int32_t>(kShadeLanes)) {
        // A width of 20 goes in groups of 8, 8 and 4. The short group leaves its spare lanes zero,
        // and only `count` shades are stored, so nothing is read or written past the row's end.
        const size_t count = std::min(kShadeLanes, static_cast<size_t>(width - first));
        // The vectors' parts, Re and Im interleaved, apart.
        TVectorParts parts{};
        // Relies on TDistanceVector being exactly two floats, Re then Im; another layout would
        // break the shuffles below. Copying also means the row needs no vector alignment.
        std::memcpy(&parts, vectors + first, count * sizeof(TDistanceVector));
        const TShadeLanes re = __builtin_convertvector(
            __builtin_shufflevector(parts, parts, 0, 2, 4, 6, 8, 10, 12, 14), TShadeLanes);
        const TShadeLanes im = __builtin_convertvector(
            __builtin_shufflevector(parts, parts, 1, 3, 5, 7, 9, 11, 13, 15), TShadeLanes);
        // Worked in double, where the squares of finite floats cannot overflow.
        TShadeLanes length = re * re + im * im;
        TRoots::Of(length);
        TShadeLanes shade;
        if constexpr (kDistance) {
            const TShadeLanes ratio = length / f.Width;
            shade = ratio < one ? ratio : one;
        } else {
            // Lanes of zero length divide by zero here and hold infinities or NaN until `flat`
            // replaces them with 1.
            const TShadeLanes facing = (re * f.Cos + im * f.Sin) / length;
            const TShadeLanes steepness = f.Strength * 2 / (std::numbers::ln2 * length);
            TShadeLanes root = 1 + steepness * steepness;
            TRoots::Of(root);
            const TShadeLanes lit = (1 + steepness * facing) / root;
            const TShadeLanes lighting = zero < lit ? lit : zero;
            // A lane comparison gives -1 for true and 0 for false, so "== 0" negates it. NaN fails
            // both comparisons and so counts as flat, as in TShader::Of.
            const auto flat = (length > zero) == 0 || (length < __builtin_inf()) == 0;
            shade = flat ? one : lighting;
        }
        std::memcpy(shades + first, &shade, count * sizeof(double));
    }
}

// The colouring is tested once a row and becomes a template argument, which keeps the branch out
// of the lane loop.
template <class TRoots>
void ShadeRowOf(const TShadeFormula& f, const TDistanceVector* vectors, int32_t width,
                double* shades) {
    if (f.Colouring == TColouring::Distance)
        ShadeRowBody<TRoots, true>(f, vectors, width, shades);
    else
        ShadeRowBody<TRoots, false>(f, vectors, width, shades);
}

// May run only on a processor that has AVX-512F, elsewhere its instructions are illegal; OfRow
// chooses by the detected level.
[[gnu::target("avx512f"), gnu::flatten]] void ShadeRowAvx512(const TShadeFormula& f,
                                                             const TDistanceVector* vectors,
                                                             int32_t width, double* shades) {
    ShadeRowOf<TLaneRootsAvx512>(f, vectors, width, shades);
}

[[gnu::target("avx2"), gnu::flatten]] void ShadeRowAvx2(const TShadeFormula& f,
                                                        const TDistanceVector* vectors,
                                                        int32_t width, double* shades) {
    ShadeRowOf<TLaneRootsAvx2>(f, vectors, width, shades);
}

// Has no target of its own, so it is built for the program's general instruction set, and the
// compiler splits the eight lanes over whatever registers that offers.
[[gnu::flatten]] void ShadeRowBaseline(const TShadeFormula& f, const TDistanceVector* vectors,
                                       int32_t width, double* shades) {
    ShadeRowOf<TLaneRootsBaseline>(f, vectors, width, shades);
}

} // namespace

void TShader::OfRow(const TDistanceVector* vectors, int32_t width, double* shades) const {
    // The same answer as TShader::Of for colourings without a shade. The vectors are not read in
    // this case, and a negative width fills nothing.
    if (FColouring != TColouring::Distance && FColouring != TColouring::Slope) {
        std::fill(shades, shades + std::max(width, 0), 1.0);
        return;
    }
    // Detected on the first call only; initialising a local static is thread-safe, so several
    // threads may shade rows at once.
    static const TSimdLevel level = DetectedSimdLevel();
    const TShadeFormula formula{FColouring, FWidth, FStrength, FCos, FSin};
    (level == TSimdLevel::Avx512 ? ShadeRowAvx512
     : level == TSimdLevel::Avx2 ? ShadeRowAvx2
                                 : ShadeRowBaseline)(formula, vectors, width, shades);
}

// Works out the light's sine and cosine anew on each call; for many pixels, keep one TShader.
double ShadeOf(TColouring colouring, const TShading& shading, TDistanceVector vector) {
    return TShader(colouring, shading).Of(vector);
}

namespace {

constexpr int32_t kLastEntry = kPaletteSize - 1;

// The colour `step` steps of kSmoothStepsABlend into the gradient (at most the last entry).
TGradientColor SmoothStepColour(int32_t step, const TPaletteCopy& palette) {
    // The quotient picks the palette entry the blend starts from, the remainder how far it has
    // gone towards the next. The last entry has no next one, so it is returned as it is instead of
    // reading past the palette.
    const int32_t k = std::min(step / kSmoothStepsABlend, kLastEntry);
    const TColorTriple from = palette[static_cast<size_t>(k)];
    if (k == kLastEntry)
        return {from.Blue, from.Green, from.Red};
    const TColorTriple to = palette[static_cast<size_t>(k + 1)];
    const int32_t t = step % kSmoothStepsABlend;
    // Rounded half up.
    const auto mix = [t](uint8_t a, uint8_t b) {
        // The two weights add up to kSmoothStepsABlend, so the result lies between a and b and
        // fits a byte. Halfway from 10 to 13 is 11.5, which gives 12.
        return static_cast<uint8_t>(
            (a * (kSmoothStepsABlend - t) + b * t + kSmoothStepsABlend / 2) / kSmoothStepsABlend);
    };
    return {mix(from.Blue, to.Blue), mix(from.Green, to.Green), mix(from.Red, to.Red)};
}

// One palette entry lasts bandWidth counts: at 125, a count advances the gradient by 1/125 of a
// blend. A width of zero or less is taken as 1, which avoids dividing by zero.
double StepsPerCount(int32_t bandWidth) {
    return static_cast<double>(kSmoothStepsABlend) / std::max(bandWidth, 1);
}

} // namespace

TGradientColor SmoothGradientColour(double smoothCount, int32_t bandWidth,
                                    const TPaletteCopy& palette) {
    const double step = smoothCount * StepsPerCount(bandWidth);
    constexpr double kLastStep = kLastEntry * kSmoothStepsABlend;
    // Limited while still a double, because converting a value beyond int32_t's range is
    // undefined. NaN fails step > 0 and lands on step 0.
    return SmoothStepColour(step > 0 ? static_cast<int32_t>(std::min(step, kLastStep)) : 0,
                            palette);
}

TSmoothColouring::TSmoothColouring(int32_t maxIt, int32_t bandWidth, const TPaletteCopy& palette)
    : FMaxIt(maxIt), FStepsPerCount(StepsPerCount(bandWidth)) {
    // One more than the product, because both the first and the last step have a place; a step is
    // used directly as the index.
    FSteps.reserve(kLastEntry * kSmoothStepsABlend + 1);
    for (int32_t step = 0; step <= kLastEntry * kSmoothStepsABlend; ++step)
        FSteps.push_back(SmoothStepColour(step, palette));
}

// Runs the row function on a row of one, so that a single pixel gets the same step as it would
// within a row.
TGradientColor TSmoothColouring::ColourOf(int32_t count, float norm) const {
    int32_t step = 0;
    StepsOfRow(&count, &norm, 1, &step);
    return ColourOfStep(count, step);
}

// The table's last index goes along as the highest step.
void TSmoothColouring::StepsOfRow(const int32_t* counts, const float* norms, int32_t width,
                                  int32_t* steps) const {
    SmoothStepsOfRow(counts, norms, width, FStepsPerCount, static_cast<int32_t>(FSteps.size() - 1),
                     steps);
}

// Pixels that reached maxIt keep 0. The count is subtracted before narrowing to float, since a
// float from 8388608 up has no room for a fraction beside the whole number.
std::vector<float> SmoothFractions(const int32_t* counts, const float* norms, size_t pixels,
                                   int32_t maxIt) {
    std::vector<float> fractions(pixels, 0.0f);
    for (size_t i = 0; i < pixels; ++i)
        if (counts[i] < maxIt)
            fractions[i] = static_cast<float>(SmoothCount(counts[i], norms[i]) - counts[i]);
    return fractions;
}

void ColourSmoothly(const int32_t* counts, const float* norms, int32_t maxIt, int32_t bandWidth,
                    const TColorTripleArray& palette, TBitmap& bitmap) {
    const TSmoothColouring colouring(maxIt, bandWidth, CopyOfPalette(palette));
    // One row's steps, reused for each row; a negative width would otherwise become a huge size_t.
    std::vector<int32_t> steps(static_cast<size_t>(std::max(bitmap.Width(), 0)));
    size_t i = 0;
    for (int32_t row = 0; row < bitmap.Height(); ++row) {
        uint8_t* pixel = bitmap.ScanLine(row);
        // Must come before the pixel loop, which moves i on to the next row.
        colouring.StepsOfRow(counts + i, norms + i, bitmap.Width(), steps.data());
        for (int32_t x = 0; x < bitmap.Width(); ++x, ++i, pixel += 4) {
            const TGradientColor colour =
                colouring.ColourOfStep(counts[i], steps[static_cast<size_t>(x)]);
            pixel[0] = colour.Blue;
            pixel[1] = colour.Green;
            pixel[2] = colour.Red;
            pixel[3] = 0;
        }
    }
}

void ColourByShading(const int32_t* counts, const float* norms, const TDistanceVector* vectors,
                     int32_t maxIt, int32_t bandWidth, const TColorTripleArray& palette,
                     TColouring colouring, const TShading& shading, TBitmap& bitmap) {
    const TPaletteCopy colours = CopyOfPalette(palette);
    const TSmoothColouring smooth(maxIt, bandWidth, colours);
    // Only a slope can lie over bands; the smooth steps are then not computed and the norms are
    // not read.
    const bool bands = colouring == TColouring::Slope && shading.SlopeOverBands;
    const TShader shader(colouring, shading);
    std::vector<int32_t> steps(static_cast<size_t>(std::max(bitmap.Width(), 0)));
    std::vector<double> shades(steps.size());
    size_t i = 0;
    for (int32_t row = 0; row < bitmap.Height(); ++row) {
        uint8_t* pixel = bitmap.ScanLine(row);
        if (!bands)
            smooth.StepsOfRow(counts + i, norms + i, bitmap.Width(), steps.data());
        shader.OfRow(vectors + i, bitmap.Width(), shades.data());
        for (int32_t x = 0; x < bitmap.Width(); ++x, ++i, pixel += 4) {
            const TGradientColor base =
                bands ? GradientColor(counts[i], maxIt, bandWidth, colours)
                      : smooth.ColourOfStep(counts[i], steps[static_cast<size_t>(x)]);
            // Decided by the count and not the shade: a pixel that did not escape has a zero
            // vector, whose slope shade is 1 and would let the base colour through.
            const TGradientColor colour = counts[i] >= maxIt
                                              ? TGradientColor{}
                                              : Shaded(base, shades[static_cast<size_t>(x)]);
            pixel[0] = colour.Blue;
            pixel[1] = colour.Green;
            pixel[2] = colour.Red;
            pixel[3] = 0;
        }
    }
}

// With a maxIt of 9, the counts 3, 3, 5, 9 give FDistinct {3, 5} and FSooner {0, 2, 3}: no
// escaping pixel comes before count 3, two before count 5, and three escape in all. Count 5 is
// therefore coloured two thirds of the way along the gradient.
THistogramColouring::THistogramColouring(const int32_t* counts, size_t pixels, int32_t maxIt,
                                         const TColorTripleArray& palette)
    : FMaxIt(maxIt), FColours(CopyOfPalette(palette)) {
    // Pictures hold far fewer distinct counts than pixels: counted, not sorted pixel by pixel.
    std::unordered_map<int32_t, int64_t> pixelsOfCount;
    for (size_t i = 0; i < pixels; ++i)
        if (counts[i] < maxIt)
            ++pixelsOfCount[counts[i]];
    FDistinct.reserve(pixelsOfCount.size());
    for (const auto& [count, number] : pixelsOfCount)
        FDistinct.push_back(count);
    // The map yields its keys in no particular order; both the running sum below and the binary
    // search in ColourOf need them ascending.
    std::sort(FDistinct.begin(), FDistinct.end());
    FSooner.reserve(FDistinct.size() + 1);
    int64_t sooner = 0;
    for (const int32_t count : FDistinct) {
        FSooner.push_back(sooner);
        sooner += pixelsOfCount[count];
    }
    // The extra entry is the number of escaping pixels. ColourAfter reads it as the total, so it
    // has to be in place before the colours are made, and it gives ColourOf an entry for a count
    // above all those seen.
    FSooner.push_back(sooner);
    FDistinctColours.reserve(FDistinct.size());
    for (size_t i = 0; i < FDistinct.size(); ++i)
        FDistinctColours.push_back(ColourAfter(FSooner[i]));
}

TGradientColor THistogramColouring::ColourAfter(int64_t sooner) const {
    constexpr int32_t kSteps = (kPaletteSize - 1) * kStepsABlend;
    const int64_t total = FSooner.back();
    // The product is formed in 64 bits. With no escaping pixel the total is 0, and step 0 is taken
    // instead of dividing.
    const int64_t step = total > 0 ? sooner * kSteps / total : 0;
    // kSteps + 1 goes in as the maximum count, so that even the last step, kSteps, remains below
    // it.
    return GradientColor(static_cast<int32_t>(step), kSteps + 1, kStepsABlend, FColours);
}

TGradientColor THistogramColouring::ColourOf(int32_t count) const {
    if (count >= FMaxIt)
        return {};
    // A count's position is how many escaping counts come before it.
    const auto at = std::lower_bound(FDistinct.begin(), FDistinct.end(), count);
    const auto index = static_cast<size_t>(at - FDistinct.begin());
    if (at != FDistinct.end() && *at == count)
        return FDistinctColours[index];
    // For a count the picture did not hold: after the counts 3, 3, 5, a 4 has two before it and
    // gets the colour of 5, while a 7 has all three before it and gets the gradient's end.
    return ColourAfter(FSooner[index]);
}

// The counts need not be those the histogram was built from, but there must be one for each pixel
// of the bitmap.
void THistogramColouring::Paint(const int32_t* counts, TBitmap& bitmap) const {
    const int32_t* count = counts;
    for (int32_t row = 0; row < bitmap.Height(); ++row) {
        uint8_t* pixel = bitmap.ScanLine(row);
        for (int32_t x = 0; x < bitmap.Width(); ++x, ++count, pixel += 4) {
            const TGradientColor colour = ColourOf(*count);
            pixel[0] = colour.Blue;
            pixel[1] = colour.Green;
            pixel[2] = colour.Red;
            pixel[3] = 0;
        }
    }
}

void ColourByHistogram(const int32_t* counts, int32_t maxIt, const TColorTripleArray& palette,
                       TBitmap& bitmap) {
    THistogramColouring(counts, PixelsOf(bitmap), maxIt, palette).Paint(counts, bitmap);
}
