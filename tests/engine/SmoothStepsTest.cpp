// The smooth colouring's own logarithm, and its rows coloured many pixels at a time against each
// pixel coloured alone, at every vector width.

#include "SmoothSteps.h"
#include "Colouring.h"
#include "FastKernel.h"
#include "Gradient.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

TEST(SmoothStepsTest, TheLogarithmIsWithinItsBoundOfTheLibrarys) {
    // Every power of two's neighbourhood, the ends of the mantissa's halves around sqrt 2, and
    // random values from just above 0 to the largest float.
    std::vector<float> values = {1.0f,
                                 2.0f,
                                 4.0f,
                                 1.41421356f,
                                 1.41421366f,
                                 1.41421346f,
                                 0.70710678f,
                                 std::numeric_limits<float>::max(),
                                 std::numeric_limits<float>::min()};
    std::mt19937 random(7);
    std::uniform_real_distribution<float> mantissa(1.0f, 2.0f);
    std::uniform_int_distribution<int> exponent(-125, 127);
    for (int i = 0; i < 200000; ++i)
        values.push_back(std::ldexp(mantissa(random), exponent(random)));
    // Other binades add their exponent to one of these: all of [1, 2).
    for (float x = 1.0f; x < 2.0f; x = std::nextafter(x, 2.0f))
        values.push_back(x);
    double worst = 0;
    for (const float x : values) {
        const double exact = std::log2(static_cast<double>(x));
        const double error = std::fabs(static_cast<double>(SmoothLog2(x)) - exact);
        worst = std::max(worst, error / std::max(1.0, std::fabs(exact)));
    }
    EXPECT_LT(worst, 2e-7);
    EXPECT_EQ(SmoothLog2(std::numeric_limits<float>::infinity()),
              std::numeric_limits<float>::infinity());
}

// A row of every kind of pixel: not escaped (norm 0, count at the limit), norms at and just past
// 1, at the radius, far out, infinite, and counts near the limit and past the last step.
struct TRow {
    std::vector<int32_t> Counts;
    std::vector<float> Norms;
};

TRow MixedRow(int32_t width, int32_t maxIt) {
    TRow row;
    std::mt19937 random(11);
    std::uniform_int_distribution<int32_t> count(0, maxIt);
    std::uniform_real_distribution<float> radius(4.0f, 40.0f);
    const float special[] = {0.0f, 1.0f,  std::nextafter(1.0f, 2.0f),
                             4.0f, 1e30f, std::numeric_limits<float>::infinity()};
    for (int32_t i = 0; i < width; ++i) {
        const int32_t n = count(random);
        row.Counts.push_back(n);
        row.Norms.push_back(n == maxIt ? 0.0f : i % 7 == 0 ? special[i % 6] : radius(random));
    }
    return row;
}

// The steps of a row at each level against SmoothCount pixel by pixel.
void ExpectStepsOfEachPixel(const TRow& row, double stepsPerCount, int32_t lastStep) {
    const auto width = static_cast<int32_t>(row.Counts.size());
    for (const TSimdLevel level : {TSimdLevel::X87, TSimdLevel::Avx2, TSimdLevel::Avx512}) {
        std::vector<int32_t> steps(row.Counts.size());
        SmoothStepsOfRow(row.Counts.data(), row.Norms.data(), width, stepsPerCount, lastStep,
                         steps.data(), level);
        for (size_t i = 0; i < steps.size(); ++i) {
            const double alone = SmoothCount(row.Counts[i], row.Norms[i]) * stepsPerCount;
            const int32_t expected =
                alone > 0 ? static_cast<int32_t>(std::min(alone, static_cast<double>(lastStep)))
                          : 0;
            ASSERT_EQ(steps[i], expected)
                << "level " << static_cast<int>(level) << ", pixel " << i << ": count "
                << row.Counts[i] << ", norm " << row.Norms[i];
        }
    }
}

TEST(SmoothStepsTest, FineStepsShowTheSameContinuousCountInEveryLane) {
    // 2^29 steps a count: lanes that differed from the pixel alone by 2e-9 of a count would show.
    ExpectStepsOfEachPixel(MixedRow(1001, 2), 0x1p29, 2000000000);
}

TEST(SmoothStepsTest, RowsManyPixelsAtATimeAreThePixelsOneAtATime) {
    const TPaletteCopy palette = CopyOfPalette(MakeDefaultPalette());
    const struct {
        int32_t MaxIt, BandWidth, Width;
    } cases[] = {
        {1000, 125, 1003}, // a row that is no multiple of any lane count
        {50, 1, 37},       // a step for each 1/1024 count; most pixels past the last step
        {200000, 25000, 64},
        {3, 0, 5}, // narrower than the lanes
    };
    for (const auto& c : cases) {
        const TRow row = MixedRow(c.Width, c.MaxIt);
        const TSmoothColouring colouring(c.MaxIt, c.BandWidth, palette);
        for (const TSimdLevel level : {TSimdLevel::X87, TSimdLevel::Avx2, TSimdLevel::Avx512}) {
            std::vector<int32_t> steps(static_cast<size_t>(c.Width));
            const double stepsPerCount =
                static_cast<double>(kSmoothStepsABlend) / std::max(c.BandWidth, 1);
            SmoothStepsOfRow(row.Counts.data(), row.Norms.data(), c.Width, stepsPerCount,
                             static_cast<int32_t>(colouring.Steps().size() - 1), steps.data(),
                             level);
            for (size_t i = 0; i < steps.size(); ++i) {
                const int32_t n = row.Counts[i];
                const double alone = SmoothCount(n, row.Norms[i]) * stepsPerCount;
                const auto last = static_cast<double>(colouring.Steps().size() - 1);
                const int32_t expected =
                    alone > 0 ? static_cast<int32_t>(std::min(alone, last)) : 0;
                ASSERT_EQ(steps[i], expected) << "level " << static_cast<int>(level) << ", pixel "
                                              << i << ": count " << n << ", norm " << row.Norms[i];
                if (n < c.MaxIt) {
                    const TGradientColor colour = colouring.ColourOf(n, row.Norms[i]);
                    const TGradientColor stepColour =
                        colouring.Steps()[static_cast<size_t>(steps[i])];
                    ASSERT_EQ(colour.Red, stepColour.Red);
                    ASSERT_EQ(colour.Green, stepColour.Green);
                    ASSERT_EQ(colour.Blue, stepColour.Blue);
                }
            }
        }
    }
}

} // namespace
