// The escape norms the fast rows give beside their counts: |z|^2 of the first iterate past the
// radius, against the plain extended loop, on every path a pixel can take (the double lanes, the
// Julia start passes, the extended loops in C++ and in assembly, the direct test of iterate 2).

#include "tests/fastkernel/SimdLevels.h"

#include "engine/FastKernel.h"
#include "engine/FastKernelRow.h"
#include "engine/Kernels.h"
#include "engine/PlaneMapping.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

struct TNormView {
    const char* Name;
    bool IsJulia;
    long double CRe, CIm;
    long double XMin, YMin, XRange, YRange;
    int32_t Width, Height, MaxIt;
};

// The plain loop's count and |z|^2 at the end of the orbit from (re, im).
struct TPlainEnd {
    int32_t Count;
    long double Norm;
};

TPlainEnd PlainEnd(long double re, long double im, long double cx, long double cy,
                   long double radius2, int32_t maxIt) {
    int32_t n = 0;
    long double norm = re * re + im * im;
    while (n < maxIt && !(radius2 < norm)) {
        const long double newIm = (re * 2.0L) * im + cy;
        re = (re * re - im * im) + cx;
        im = newIm;
        norm = re * re + im * im;
        ++n;
    }
    return {n, norm};
}

TSettingsStruct SettingsOf(const TNormView& v) {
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

const TNormView kNormViews[] = {
    {"full set", false, 0, 0, -2.5L, -1.25L, 3.5L, 2.5L, 70, 50, 500},
    {"wide plane, radius above 2", false, 0, 0, -3.5L, -3, 7, 6, 40, 34, 300},
    {"seahorse valley", false, 0, 0, -0.7485L, 0.0995L, 0.004L, 0.003L, 48, 36, 2000},
    // Beyond the double path: the extended loops take every pixel, long orbits in assembly.
    {"zoom 1e-15", false, 0, 0, -0.743643887037158704752191506114774L,
     0.131825904205311970493132056385139L, 1.2e-15L, 1e-15L, 24, 20, 12000},
    {"julia -0.8+0.156i", true, -0.8L, 0.156L, -1.6L, -0.9L, 3.2L, 1.8L, 64, 36, 1000},
    {"julia, radius above 2", true, 3, 0.5L, -4, -4, 8, 8, 32, 32, 100},
    {"huge plane", false, 0, 0, -3e6L, -2e6L, 6e6L, 4e6L, 16, 12, 50},
};

class EscapeNormTest : public testing::TestWithParam<TSimdLevel> {
protected:
    void SetUp() override {
        if (SupportedSimdLevel(GetParam()) != GetParam())
            GTEST_SKIP() << "this processor lacks the level";
    }
};

// The double path keeps a norm within 2^-6 of it of the extended one; float rounding adds 2^-24.
constexpr double kRelativeTolerance = 0x1p-6 + 0x1p-23;

TEST_P(EscapeNormTest, NormsAreThoseOfThePlainLoopAndZeroWhereNothingEscapes) {
    for (const TNormView& v : kNormViews) {
        const TSettingsStruct s = SettingsOf(v);
        const long double juliaRadius = JuliaBailout(v.CRe, v.CIm);
        std::vector<int32_t> counts(static_cast<size_t>(v.Width));
        std::vector<float> norms(static_cast<size_t>(v.Width), -1.0f);
        int32_t escaping = 0, reported = 0;
        for (int32_t row = 0; row < v.Height; ++row) {
            if (v.IsJulia)
                FastJuliaCountsRow(s, v.CRe, v.CIm, juliaRadius, row, counts.data(), GetParam(),
                                   nullptr, norms.data());
            else
                FastMandelbrotCountsRow(s, row, counts.data(), GetParam(), nullptr, norms.data());
            const long double y = PixelToY(s, row);
            for (int32_t column = 0; column < v.Width && reported < 5; ++column) {
                const long double x = PixelToX(s, column);
                const TPlainEnd end = v.IsJulia ? PlainEnd(x, y, v.CRe, v.CIm, juliaRadius, v.MaxIt)
                                                : PlainEnd(0, 0, x, y, JuliaBailout(x, y), v.MaxIt);
                const size_t i = static_cast<size_t>(column);
                const double expected = end.Count < v.MaxIt ? static_cast<double>(end.Norm) : 0;
                escaping += end.Count < v.MaxIt;
                const bool close = std::fabs(norms[i] - expected) <= kRelativeTolerance * expected;
                if (counts[i] != end.Count || !close) {
                    ADD_FAILURE() << v.Name << ": pixel " << column << ", " << row << " count "
                                  << counts[i] << " norm " << norms[i] << ", expected " << end.Count
                                  << " and " << expected;
                    ++reported;
                }
            }
        }
        EXPECT_GT(escaping, 0) << v.Name;
    }
}

TEST_P(EscapeNormTest, RowsWithoutNormsKeepTheirCounts) {
    const TNormView& v = kNormViews[2];
    const TSettingsStruct s = SettingsOf(v);
    std::vector<int32_t> with(static_cast<size_t>(v.Width)), without(with.size());
    std::vector<float> norms(with.size());
    for (int32_t row = 0; row < v.Height; ++row) {
        FastMandelbrotCountsRow(s, row, with.data(), GetParam(), nullptr, norms.data());
        FastMandelbrotCountsRow(s, row, without.data(), GetParam());
        ASSERT_EQ(with, without) << "row " << row;
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, EscapeNormTest, kAllSimdLevels, SimdLevelName);

// The seahorse view has pixels whose count the double path proves but whose norm it leaves to the
// norm lanes or the extended loop; their norms are checked above, so the view must keep some.
TEST(EscapeNormTest, TheSeahorseViewHasNormsTheDoublePathCannotGive) {
    const TNormView& v = kNormViews[2];
    const TSettingsStruct s = SettingsOf(v);
    for (const TSimdLevel level : {TSimdLevel::Avx2, TSimdLevel::Avx512}) {
        if (SupportedSimdLevel(level) != level)
            continue;
        std::vector<int32_t> counts(static_cast<size_t>(v.Width));
        std::vector<float> norms(counts.size());
        ThreadFastKernelStats() = {};
        for (int32_t row = 0; row < v.Height; ++row)
            FastMandelbrotCountsRow(s, row, counts.data(), level, nullptr, norms.data());
        EXPECT_GT(ThreadFastKernelStats().NormsRedone, 0) << "level " << static_cast<int>(level);
    }
}

// Pixels near the seahorse valley (long orbits) and Julia points, all escaping, with the plain
// loop's count and norm.
struct TKnownEscape {
    TFastPixel Pixel;
    TPlainEnd End;
};

std::vector<TKnownEscape> KnownEscapes() {
    std::vector<TKnownEscape> escapes;
    for (int32_t i = 0; escapes.size() < 40; ++i) {
        const bool julia = i % 4 == 3;
        const long double a = -0.7485L + 0.00011L * i, b = 0.0995L + 0.00007L * (i % 13);
        const TFastPixel pixel = julia ? TFastPixel{0.31L + 0.01L * i, 0.02L * (i % 5), -0.8L,
                                                    0.156L, JuliaBailout(-0.8L, 0.156L)}
                                       : TFastPixel{0, 0, a, b, JuliaBailout(a, b)};
        const TPlainEnd end =
            PlainEnd(pixel.Z0Re, pixel.Z0Im, pixel.CRe, pixel.CIm, pixel.Bailout, 20000);
        if (end.Count < 20000)
            escapes.push_back({pixel, end});
    }
    return escapes;
}

// Where the count is known, the extended loop's norms are the plain loop's bit for bit, for
// lists of every length around its number of lanes, short and long orbits mixed, and it writes
// the norms of the listed pixels only.
TEST(X87EscapeNormsTest, AreThePlainLoopsNormsOfTheListedPixels) {
    const std::vector<TKnownEscape> escapes = KnownEscapes();
    std::vector<TFastPixel> pixels;
    std::vector<int32_t> counts;
    for (const TKnownEscape& e : escapes) {
        pixels.push_back(e.Pixel);
        counts.push_back(e.End.Count);
    }
    int32_t longest = 0;
    for (const int32_t count : counts)
        longest = std::max(longest, count);
    EXPECT_GT(longest, 500) << "the list should hold long orbits";
    for (const int32_t length : {0, 1, 2, 3, 4, 5, 7, 13, 20}) {
        std::vector<int32_t> indices;
        for (int32_t i = 0; i < length; ++i)
            indices.push_back(2 * i); // every other pixel
        std::vector<float> norms(pixels.size(), -1.0f);
        fastkernel::X87EscapeNorms(pixels.data(), indices.data(), length, counts.data(),
                                   norms.data());
        for (size_t i = 0; i < pixels.size(); ++i) {
            const bool listed = i % 2 == 0 && static_cast<int32_t>(i) < 2 * length;
            const float expected = listed ? static_cast<float>(escapes[i].End.Norm) : -1.0f;
            EXPECT_EQ(norms[i], expected) << "list of " << length << ", pixel " << i;
        }
    }
}

TEST(X87EscapeNormsTest, GivesUpAtAStopRequest) {
    const std::vector<TKnownEscape> escapes = KnownEscapes();
    std::vector<TFastPixel> pixels;
    std::vector<int32_t> counts, indices;
    for (const TKnownEscape& e : escapes) {
        indices.push_back(static_cast<int32_t>(pixels.size()));
        pixels.push_back(e.Pixel);
        counts.push_back(e.End.Count);
    }
    const std::atomic<bool> stop{true};
    std::vector<float> norms(pixels.size(), -1.0f);
    fastkernel::X87EscapeNorms(pixels.data(), indices.data(), static_cast<int32_t>(indices.size()),
                               counts.data(), norms.data(), &stop);
    EXPECT_EQ(norms, std::vector<float>(pixels.size(), -1.0f));
}

} // namespace

// The lanes follow the extended orbit far more closely than the double path: they keep most norms
// of the fixture (whose long orbits near the boundary are beyond the double path's bound), each
// the plain loop's to float rounding, and give the others back. Lists of every length around
// the 8 lanes; only listed pixels are written.
TEST(NormLanesTest, GiveThePlainLoopsNormsOfTheListedPixels) {
    if (SupportedSimdLevel(TSimdLevel::Avx512) != TSimdLevel::Avx512)
        GTEST_SKIP() << "this processor lacks AVX-512";
    const std::vector<TKnownEscape> escapes = KnownEscapes();
    for (const int32_t length : {1, 7, 8, 9, 17, 40}) {
        std::vector<TNormJob> jobs;
        for (int32_t i = 0; i < length; ++i) {
            const TKnownEscape& e = escapes[static_cast<size_t>(i)];
            jobs.push_back(NormJobOf(e.Pixel, e.End.Count, 2 * i));
        }
        std::vector<float> norms(2 * escapes.size(), -1.0f);
        std::vector<int32_t> left(jobs.size(), -1);
        const int32_t leftCount =
            NormLanesAvx512(jobs.data(), length, norms.data(), left.data(), nullptr);
        EXPECT_LE(4 * leftCount, length) << "list of " << length;
        const std::vector<int32_t> given(left.begin(), left.begin() + leftCount);
        for (size_t i = 0; i < norms.size(); ++i) {
            const bool listed = i % 2 == 0 && static_cast<int32_t>(i) < 2 * length;
            const bool givenBack =
                std::find(given.begin(), given.end(), static_cast<int32_t>(i)) != given.end();
            EXPECT_FALSE(givenBack && !listed) << "pixel " << i;
            if (!listed || givenBack) {
                EXPECT_EQ(norms[i], -1.0f) << "list of " << length << ", pixel " << i;
                continue;
            }
            const double expected = static_cast<double>(escapes[i / 2].End.Norm);
            EXPECT_NEAR(norms[i], expected, 0x1p-23 * expected)
                << "list of " << length << ", pixel " << i / 2;
        }
    }
}

// A pixel whose bound cannot be proven small (here a start error as large as the orbit) is given
// back instead of a norm; so is one of count 0, and every pixel once a stop is requested.
TEST(NormLanesTest, GiveBackWhatTheyCannotProve) {
    if (SupportedSimdLevel(TSimdLevel::Avx512) != TSimdLevel::Avx512)
        GTEST_SKIP() << "this processor lacks AVX-512";
    const std::vector<TKnownEscape> escapes = KnownEscapes();
    // Ten pixels whose norms the lanes keep.
    std::vector<TNormJob> jobs;
    for (size_t i = 0; i < escapes.size() && jobs.size() < 10; ++i) {
        const TNormJob job =
            NormJobOf(escapes[i].Pixel, escapes[i].End.Count, static_cast<int32_t>(jobs.size()));
        std::vector<float> norms(10, -1.0f);
        int32_t left = -1;
        if (NormLanesAvx512(&job, 1, norms.data(), &left, nullptr) == 0)
            jobs.push_back(job);
    }
    ASSERT_EQ(jobs.size(), 10u);
    jobs[3].E0 = 0.5;
    jobs[6].Steps = 0;
    std::vector<float> norms(jobs.size(), -1.0f);
    std::vector<int32_t> left(jobs.size(), -1);
    const int32_t leftCount = NormLanesAvx512(jobs.data(), static_cast<int32_t>(jobs.size()),
                                              norms.data(), left.data(), nullptr);
    ASSERT_EQ(leftCount, 2);
    EXPECT_EQ(std::vector<int32_t>(left.begin(), left.begin() + 2), (std::vector<int32_t>{6, 3}));
    for (size_t i = 0; i < jobs.size(); ++i)
        EXPECT_EQ(norms[i] == -1.0f, i == 3 || i == 6) << "pixel " << i;

    const std::atomic<bool> stop{true};
    std::vector<float> stopped(jobs.size(), -1.0f);
    EXPECT_EQ(NormLanesAvx512(jobs.data(), static_cast<int32_t>(jobs.size()), stopped.data(),
                              left.data(), &stop),
              0);
    EXPECT_EQ(stopped, std::vector<float>(jobs.size(), -1.0f));
}
