#include "tests/engine/ReferenceKernel.h"
#include "tests/fastkernel/SimdLevels.h"

#include "engine/FastKernel.h"
#include "engine/Kernels.h"
#include "engine/PlaneMapping.h"
#include "engine/RowKernels.h"

#include <gtest/gtest.h>

#include <immintrin.h>

#include <atomic>
#include <cfenv>
#include <chrono>
#include <cstdint>
#include <future>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

struct TView {
    const char* Name;
    bool IsJulia;
    long double CRe, CIm; // Julia parameter
    long double XMin, YMin, XRange, YRange;
    int32_t Width, Height, MaxIt;
};

TSettingsStruct SettingsOf(const TView& v) {
    TSettingsStruct s;
    s.Width = v.Width;
    s.Height = v.Height;
    s.XMin = v.XMin;
    s.YMin = v.YMin;
    s.XRange = v.XRange;
    s.YRange = v.YRange;
    s.Options.MaxIt = v.MaxIt;
    return s;
}

std::vector<int32_t> FastCounts(const TView& v, TSimdLevel level) {
    const TSettingsStruct s = SettingsOf(v);
    const long double bailout = JuliaBailout(v.CRe, v.CIm);
    std::vector<int32_t> counts(static_cast<size_t>(v.Width) * static_cast<size_t>(v.Height), -7);
    for (int32_t row = 0; row < v.Height; ++row) {
        int32_t* rowCounts =
            counts.data() + static_cast<size_t>(row) * static_cast<size_t>(v.Width);
        if (v.IsJulia)
            FastJuliaCountsRow(s, v.CRe, v.CIm, bailout, row, rowCounts, level);
        else
            FastMandelbrotCountsRow(s, row, rowCounts, level);
    }
    return counts;
}

// Compares with the oracle; reports the first few differing pixels.
void ExpectSameCounts(const TView& v, const std::vector<int32_t>& counts) {
    const std::vector<int32_t> expected = reference::Counts(SettingsOf(v), v.IsJulia, v.CRe, v.CIm);
    ASSERT_EQ(counts.size(), expected.size());
    int32_t reported = 0;
    for (size_t i = 0; i < counts.size() && reported < 5; ++i)
        if (counts[i] != expected[i]) {
            ADD_FAILURE() << v.Name << ": pixel " << i % static_cast<size_t>(v.Width) << ", "
                          << i / static_cast<size_t>(v.Width) << " count " << counts[i]
                          << ", expected " << expected[i];
            ++reported;
        }
}

// The fixed views: centre-free corners, sizes small enough for sanitizer runs.
const TView kViews[] = {
    {"full set 50", false, 0, 0, -2.5L, -1.25L, 3.5L, 2.5L, 70, 50, 50},
    {"full set 500", false, 0, 0, -2.5L, -1.25L, 3.5L, 2.5L, 70, 50, 500},
    {"full set 3000", false, 0, 0, -2.5L, -1.25L, 3.5L, 2.5L, 56, 40, 3000},
    {"wide plane, radius above 2", false, 0, 0, -3.5L, -3, 7, 6, 40, 34, 300},
    {"exact points -2, i, 0, 1", false, 0, 0, -2, -2, 4, 4, 4, 4, 500},
    {"real axis row", false, 0, 0, -2.25L, -1, 2.75L, 2, 64, 2, 1000},
    {"seahorse valley", false, 0, 0, -0.7485L, 0.0995L, 0.004L, 0.003L, 48, 36, 2000},
    {"zoom 1e-12", false, 0, 0, -0.743643887037151L, 0.131825904205330L, 1.2e-12L, 1e-12L, 36, 30,
     3000},
    {"zoom 1e-15", false, 0, 0, -0.743643887037158704752191506114774L,
     0.131825904205311970493132056385139L, 1.2e-15L, 1e-15L, 36, 30, 3000},
    {"cusp at 1/4", false, 0, 0, 0.2495L, -0.0005L, 0.001L, 0.001L, 32, 32, 5000},
    {"neck at -3/4", false, 0, 0, -0.7505L, -0.0005L, 0.001L, 0.001L, 32, 32, 5000},
    {"mirrored x", false, 0, 0, 1, -1.25L, -3.5L, 2.5L, 50, 36, 400},
    {"mirrored y", false, 0, 0, -2.5L, 1.25L, 3.5L, -2.5L, 50, 36, 400},
    {"interior disk of period 3", false, 0, 0, -0.14L, 0.86L, 0.06L, 0.05L, 30, 25, 20000},
    {"julia -0.8+0.156i", true, -0.8L, 0.156L, -1.6L, -0.9L, 3.2L, 1.8L, 64, 36, 1000},
    {"julia rabbit", true, -0.123L, 0.745L, -1.5L, -1.5L, 3, 3, 48, 48, 2000},
    {"julia basilica", true, -1, 0, -2, -1.2L, 4, 2.4L, 60, 36, 5000},
    {"julia dust", true, 0.45L, 0.45L, -1.5L, -1.5L, 3, 3, 48, 48, 1000},
    {"julia, radius above 2", true, 3, 0.5L, -4, -4, 8, 8, 32, 32, 100},
    {"julia mirrored", true, -0.4L, 0.6L, 1.5L, 1.5L, -3, -3, 48, 48, 1000},
    // Coordinates and radii too large for the double path, and a range that is not a number.
    {"huge plane", false, 0, 0, -3e6L, -2e6L, 6e6L, 4e6L, 16, 12, 50},
    {"julia, huge parameter", true, 3e6L, 1, -4e6L, -4e6L, 8e6L, 8e6L, 16, 16, 50},
    {"julia, rows with huge and small x", true, -0.8L, 0.156L, -3e6L, -1, 6e6L, 2, 16, 4, 50},
    {"range not a number", false, 0, 0, -2, -2, std::numeric_limits<long double>::quiet_NaN(), 4, 8,
     6, 100},
};

class FastKernelTest : public testing::TestWithParam<TSimdLevel> {
protected:
    void SetUp() override {
        if (SupportedSimdLevel(GetParam()) != GetParam())
            GTEST_SKIP() << "this processor lacks the level";
    }
};

TEST_P(FastKernelTest, FixedViewsMatchTheOracle) {
    for (const TView& v : kViews)
        ExpectSameCounts(v, FastCounts(v, GetParam()));
}

TEST_P(FastKernelTest, SmallLimitsMatchTheOracle) {
    for (int32_t maxIt = -2; maxIt <= 10; ++maxIt) {
        const std::string name = "limit " + std::to_string(maxIt);
        const TView m{name.c_str(), false, 0, 0, -2.5L, -1.25L, 3.5L, 2.5L, 28, 20, maxIt};
        ExpectSameCounts(m, FastCounts(m, GetParam()));
        const TView j{name.c_str(), true, -0.8L, 0.156L, -2.5L, -2.5L, 5, 5, 24, 24, maxIt};
        ExpectSameCounts(j, FastCounts(j, GetParam()));
    }
}

// Rows wider than a block of columns are done block by block: the columns on either side of each
// block boundary, and the short last block, must come out as the oracle has them.
TEST_P(FastKernelTest, RowsWiderThanABlockMatchTheOracle) {
    const TView views[] = {
        {"wide Mandelbrot rows", false, 0, 0, -2.2L, -0.6L, 2.8L, 1.2L, 9000, 3, 300},
        {"wide Julia rows", true, -0.8L, 0.156L, -1.6L, -0.3L, 3.2L, 0.6L, 8193, 2, 300},
    };
    for (const TView& v : views)
        ExpectSameCounts(v, FastCounts(v, GetParam()));
}

TEST_P(FastKernelTest, SeededRandomViewsMatchTheOracle) {
    std::mt19937_64 random(20261215u + static_cast<unsigned>(GetParam()));
    std::uniform_real_distribution<double> unit(0, 1);
    for (int32_t i = 0; i < 24; ++i) {
        const bool isJulia = i % 3 == 2;
        const long double range = std::pow(10.0L, -13.5L * static_cast<long double>(unit(random)));
        const long double cx = -2.2L + 2.9L * static_cast<long double>(unit(random));
        const long double cy = -1.3L + 2.6L * static_cast<long double>(unit(random));
        const long double sx = unit(random) < 0.2 ? -1 : 1;
        const long double sy = unit(random) < 0.2 ? -1 : 1;
        const int32_t maxIt = 1 + static_cast<int32_t>(std::pow(3000.0, unit(random)));
        const std::string name = "random view " + std::to_string(i);
        const TView v{name.c_str(),
                      isJulia,
                      isJulia ? -2 + 2.6L * static_cast<long double>(unit(random)) : 0,
                      isJulia ? -1.1L + 2.2L * static_cast<long double>(unit(random)) : 0,
                      cx - sx * range / 2,
                      cy - sy * range / 2,
                      sx * range,
                      sy * range,
                      24,
                      20,
                      maxIt};
        ExpectSameCounts(v, FastCounts(v, GetParam()));
    }
}

// The same loop in double precision: what a fast kernel without a proof would compute.
int32_t NaiveDoubleCount(double re, double im, double cx, double cy, double bailout,
                         int32_t maxIt) {
    double re2 = re * re, im2 = im * im;
    int32_t n = 0;
    while (n < maxIt && !(bailout < re2 + im2)) {
        im = (re * 2) * im + cy;
        re = (re2 - im2) + cx;
        re2 = re * re;
        im2 = im * im;
        ++n;
    }
    return n;
}

// Zooms on the boundary where rounding to double changes many counts: the double path must
// notice every one of them and leave it to the extended loop.
TEST_P(FastKernelTest, RoundingSensitiveViewsMatchTheOracle) {
    const struct {
        long double Re, Im, Range;
        int32_t MaxIt;
    } centres[] = {{-0.743643887037151L, 0.131825904205330L, 3e-9L, 3000},
                   {-1.2506606L, 0.0201222L, 2e-8L, 2000},
                   {0.2925755L, -0.0149977L, 1e-7L, 2000},
                   {-0.1010963L, 0.9562865L, 1e-8L, 2000},
                   {-1.7685736L, 0.0017327L, 4e-10L, 2000}};
    int32_t naiveDiffers = 0;
    for (const auto& c : centres) {
        const TView v{"boundary zoom",
                      false,
                      0,
                      0,
                      c.Re - c.Range / 2,
                      c.Im - c.Range * 0.375L,
                      c.Range,
                      c.Range * 0.75L,
                      32,
                      24,
                      c.MaxIt};
        const std::vector<int32_t> expected = reference::Counts(SettingsOf(v), false);
        const TSettingsStruct s = SettingsOf(v);
        for (int32_t row = 0; row < v.Height; ++row)
            for (int32_t column = 0; column < v.Width; ++column) {
                const long double x = PixelToX(s, column), y = PixelToY(s, row);
                naiveDiffers +=
                    NaiveDoubleCount(0, 0, static_cast<double>(x), static_cast<double>(y),
                                     static_cast<double>(JuliaBailout(x, y)), v.MaxIt) !=
                    expected[static_cast<size_t>(row * v.Width + column)];
            }
        ExpectSameCounts(v, FastCounts(v, GetParam()));
    }
    // The views really are sensitive: double alone gets many of their counts wrong.
    EXPECT_GE(naiveDiffers, 20);
}

// Julia rows whose pixels lie on the escape circle or within a few units of the last place of it
// at iterate 0, where the double path cannot decide the test and the extended loop must, with the
// radius of the parameter and with radii of the caller's own, below 1 among them.
TEST_P(FastKernelTest, JuliaPixelsAtTheEscapeRadiusMatchTheOracle) {
    const struct {
        long double X0, Y, Radius;
    } cases[] = {{2, 0, 4},          {0, 2, 4},           {1.2L, 1.6L, 4},    {1.5L, 0, 2.25L},
                 {0.5L, 0.5L, 0.5L}, {0, 0.75L, 0.5625L}, {0.3L, 0.4L, 0.25L}};
    for (const auto& c : cases)
        for (const long double spacing : {0x1p-62L, 0x1p-50L, 0x1p-41L, 0x1p-38L}) {
            constexpr int32_t kWidth = 33;
            TSettingsStruct s;
            s.Width = kWidth;
            s.Height = 1;
            s.XRange = spacing * kWidth;
            s.XMin = c.X0 - spacing * (kWidth / 2);
            s.YRange = 0;
            s.YMin = c.Y;
            s.Options.MaxIt = 200;
            const long double cRe = -0.8L, cIm = 0.156L;
            std::vector<int32_t> counts(kWidth, -7);
            FastJuliaCountsRow(s, cRe, cIm, c.Radius, 0, counts.data(), GetParam());
            const long double y = PixelToY(s, 0);
            for (int32_t column = 0; column < kWidth; ++column) {
                const int32_t expected =
                    reference::Iterate(PixelToX(s, column), y, cRe, cIm, c.Radius, s.Options.MaxIt);
                EXPECT_EQ(counts[static_cast<size_t>(column)], expected)
                    << "circle through (" << static_cast<double>(c.X0) << ", "
                    << static_cast<double>(c.Y) << "), spacing " << static_cast<double>(spacing)
                    << ", column " << column;
            }
        }
}

// Rows of different widths and views on two threads at once: the per-thread scratch and column
// cache must keep them apart.
TEST_P(FastKernelTest, ConcurrentRowsOfDifferentViewsMatchTheOracle) {
    const TView views[] = {kViews[1], kViews[15]};
    std::vector<int32_t> results[2];
    std::thread threads[2];
    for (int i = 0; i < 2; ++i)
        threads[i] = std::thread([&, i] {
            for (int repeat = 0; repeat < 3; ++repeat)
                results[i] = FastCounts(views[i], GetParam());
        });
    for (std::thread& thread : threads)
        thread.join();
    ExpectSameCounts(views[0], results[0]);
    ExpectSameCounts(views[1], results[1]);
}

// A stop request ends a row after at most 2^20 further iterations of each orbit, on every path:
// interior points of the parabolic c = 1/4 never repeat, so at this limit the row would take
// hours otherwise. The row runs on a thread of its own; the minute is only a guard against a hang.
TEST_P(FastKernelTest, AStopRequestEndsALongRow) {
    const TView v{"parabolic interior", true, 0.25L, 0, -0.3L, -0.3L, 0.6L, 0, 5, 1, 2000000000};
    struct TRun {
        std::atomic<bool> Stop{true};
        std::vector<int32_t> Counts = std::vector<int32_t>(5, -7);
        std::promise<void> Returned;
    };
    auto run = std::make_shared<TRun>();
    std::future<void> returned = run->Returned.get_future();
    const TSimdLevel level = GetParam();
    // Detached, so that a row that ignores the request fails the test instead of hanging it.
    std::thread([run, v, level] {
        FastJuliaCountsRow(SettingsOf(v), v.CRe, v.CIm, JuliaBailout(v.CRe, v.CIm), 0,
                           run->Counts.data(), level, &run->Stop);
        run->Returned.set_value();
    }).detach();
    EXPECT_EQ(returned.wait_for(std::chrono::minutes(1)), std::future_status::ready);
}

// A host program may run with floating-point traps on. The rows mask them for their own work
// (the double path overflows on purpose) and give the caller back its traps and flags.
TEST_P(FastKernelTest, RowsUnderUnmaskedTrapsMatchTheOracleAndLeaveTheTrapsOn) {
    const int traps = FE_OVERFLOW | FE_INVALID | FE_DIVBYZERO;
    for (const TView& v : {kViews[4], kViews[3], kViews[18], kViews[21]}) {
        std::feclearexcept(FE_ALL_EXCEPT);
        feenableexcept(traps); // x87 and SSE alike
        const std::vector<int32_t> counts = FastCounts(v, GetParam());
        const int trapsAfter = fegetexcept();
        const int flagsAfter = std::fetestexcept(FE_ALL_EXCEPT);
        fedisableexcept(traps);
        EXPECT_EQ(trapsAfter, traps) << v.Name;
        EXPECT_EQ(flagsAfter & traps, 0) << v.Name << ": a raised flag would trap the caller";
        ExpectSameCounts(v, counts);
    }
}

// The SSE half of the mode guard: the double path runs to nearest with subnormals kept,
// whatever the caller set, and the caller's control and status register comes back unchanged.
TEST_P(FastKernelTest, RowsIgnoreTheCallersSseRoundingAndFlushModes) {
    const uint32_t saved = _mm_getcsr();
    // Round toward zero, flush-to-zero, denormals-are-zero, and a sticky inexact flag.
    const uint32_t hostile = (saved & ~0x6000u) | 0x6000u | 0x8000u | 0x0040u | 0x0020u;
    for (const TView& v : {kViews[1], kViews[6], kViews[14]}) {
        _mm_setcsr(hostile);
        const std::vector<int32_t> counts = FastCounts(v, GetParam());
        const uint32_t after = _mm_getcsr();
        _mm_setcsr(saved);
        EXPECT_EQ(after, hostile) << v.Name;
        ExpectSameCounts(v, counts);
    }
}

// The extended loop also takes pixels whose added constants differ in their imaginary part (the
// rows never hand it such a list, as every pixel of a row shares it): each count still equals
// the plain loop's, cycles and escapes alike, in a list that mixes short, long and endless orbits.
TEST(FastKernelX87Test, PixelsWithDifferentImaginaryConstantsMatchThePlainLoop) {
    std::vector<TFastPixel> pixels;
    std::mt19937_64 random(16u);
    std::uniform_real_distribution<double> unit(0, 1);
    for (int i = 0; i < 300; ++i) {
        const long double cRe = -2.0L + 2.5L * static_cast<long double>(unit(random));
        const long double cIm = -1.2L + 2.4L * static_cast<long double>(unit(random));
        const bool julia = i % 2 == 1;
        const long double z0Re = julia ? static_cast<long double>(unit(random)) - 0.5L : 0;
        const long double z0Im = julia ? static_cast<long double>(unit(random)) - 0.5L : 0;
        pixels.push_back({z0Re, z0Im, cRe, cIm, reference::Radius2(cRe, cIm)});
    }
    std::vector<int32_t> indices(pixels.size());
    for (size_t i = 0; i < indices.size(); ++i)
        indices[i] = static_cast<int32_t>(indices.size() - 1 - i); // any order
    constexpr int32_t kMaxIt = 3000;
    std::vector<int32_t> counts(pixels.size(), -7);
    fastkernel::X87Counts(pixels.data(), indices.data(), static_cast<int32_t>(indices.size()),
                          kMaxIt, counts.data());
    for (size_t i = 0; i < pixels.size(); ++i) {
        const TFastPixel& p = pixels[i];
        EXPECT_EQ(counts[i], reference::Iterate(p.Z0Re, p.Z0Im, p.CRe, p.CIm, p.Bailout, kMaxIt))
            << "pixel " << i;
    }
}

// The row functions the workers call pick the best level; they must also match, and must not
// depend on the caller's x87 precision control.
TEST(FastKernelDispatchTest, WorkerRowsMatchTheOracleUnderAnyPrecisionControl) {
    uint16_t saved;
    asm volatile("fnstcw %0" : "=m"(saved));
    const uint16_t doublePrecision = static_cast<uint16_t>((saved & ~0x0300u) | 0x0200u);
    asm volatile("fldcw %0" : : "m"(doublePrecision));
    std::vector<std::vector<int32_t>> results;
    for (const TView& v : {kViews[1], kViews[15]}) {
        const TSettingsStruct s = SettingsOf(v);
        std::vector<int32_t> counts(static_cast<size_t>(v.Width) * static_cast<size_t>(v.Height));
        for (int32_t row = 0; row < v.Height; ++row) {
            int32_t* rowCounts =
                counts.data() + static_cast<size_t>(row) * static_cast<size_t>(v.Width);
            if (v.IsJulia)
                JuliaCountsRow(s, v.CRe, v.CIm, JuliaBailout(v.CRe, v.CIm), row, rowCounts);
            else
                MandelbrotCountsRow(s, row, rowCounts);
        }
        results.push_back(counts);
    }
    uint16_t after;
    asm volatile("fnstcw %0" : "=m"(after));
    asm volatile("fldcw %0" : : "m"(saved));
    EXPECT_EQ(after, doublePrecision) << "the caller's control word is restored";
    ExpectSameCounts(kViews[1], results[0]);
    ExpectSameCounts(kViews[15], results[1]);
}

INSTANTIATE_TEST_SUITE_P(Levels, FastKernelTest, kAllSimdLevels, SimdLevelName);

} // namespace
