// The interior prover against the plain loop: views where the fast rows settle pixels by proof
// must give the plain counts, and every disc or box the checks claim must hold no point whose
// plain orbit escapes.
#include "engine/InteriorProof.h"
#include "engine/FastKernel.h"
#include "engine/Kernels.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

// Where the fast rows of a view settle some pixel by a proof.
enum class TProofs { None, SomeLevel, EveryLevel };

struct TCase {
    const char* Name;
    bool IsJulia;
    long double CRe, CIm;
    long double XMin, YMin, XRange, YRange;
    int32_t Width, Height, MaxIt;
    TProofs Proofs;
};

TSettingsStruct SettingsOf(const TCase& v) {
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

std::vector<int32_t> Counts(const TCase& v, bool fast, TSimdLevel level) {
    const TSettingsStruct s = SettingsOf(v);
    const long double bailout = JuliaBailout(v.CRe, v.CIm);
    std::vector<int32_t> counts(static_cast<size_t>(v.Width * v.Height), -7);
    for (int32_t row = 0; row < v.Height; ++row) {
        int32_t* at = counts.data() + static_cast<size_t>(row * v.Width);
        if (fast && v.IsJulia)
            FastJuliaCountsRow(s, v.CRe, v.CIm, bailout, row, at, level);
        else if (fast)
            FastMandelbrotCountsRow(s, row, at, level);
        else if (v.IsJulia)
            PlainJuliaCountsRow(s, v.CRe, v.CIm, bailout, row, at);
        else
            PlainMandelbrotCountsRow(s, row, at);
    }
    return counts;
}

// Views with near-parabolic and parabolic orbits, at limits far beyond where proofs start.
const TCase kCases[] = {
    // At this size the double path's pixels of the cusp view are caught by traps; the extended
    // path needs proofs.
    {"cusp of the cardioid", false, 0, 0, 0.2499L, -0.0001L, 0.0002L, 0.0002L, 12, 12, 10000000,
     TProofs::SomeLevel},
    // The thin exterior horn right of the cusp and the slowly attracting interior beside it.
    {"horn right of the cusp", false, 0, 0, 0.25L, -0.000004L, 0.0001L, 0.000008L, 12, 12, 1000000,
     TProofs::EveryLevel},
    // Parabolic: no disc is proven (the cusp box is not tried by the renderer).
    {"julia 1/4 (parabolic)", true, 0.25L, 0, -1.5L, -1.5L, 3, 3, 20, 20, 200000, TProofs::None},
    {"julia -3/4 (parabolic, period 2)", true, -0.75L, 0, -1.6L, -1, 3.2L, 2, 20, 12, 200000,
     TProofs::None},
    {"julia just inside the cusp", true, 0.2499999L, 0.0000001L, -1.5L, -1.5L, 3, 3, 16, 16,
     1000000, TProofs::EveryLevel},
    {"julia just outside the cusp", true, 0.2500001L, 0, -1.5L, -1.5L, 3, 3, 20, 20, 1000000,
     TProofs::None},
    {"julia just outside the cusp, off the axis", true, 0.2500001L, 0.00000001L, -1.5L, -1.5L, 3, 3,
     20, 20, 1000000, TProofs::None},
    // Around boundary points of the period-2 disc |c + 1| = 1/4 and the root of the period-3
    // bulb, and the period-3 window's birth at -7/4 on the real axis.
    {"period-2 bulb at angle 1", false, 0, 0, -1 + 0.25L * 0.5403023058681398L - 0.0002L,
     0.25L * 0.8414709848078965L - 0.0002L, 0.0004L, 0.0004L, 12, 12, 1000000, TProofs::EveryLevel},
    {"period-2 bulb near -3/4", false, 0, 0, -0.7502L, 0.0001L, 0.0004L, 0.0004L, 12, 12, 1000000,
     TProofs::EveryLevel},
    {"root of the period-3 bulb", false, 0, 0, -0.1255L, 0.6490L, 0.001L, 0.001L, 12, 12, 1000000,
     TProofs::EveryLevel},
    {"period-3 window at -7/4", false, 0, 0, -1.7502L, -0.0002L, 0.0004L, 0.0004L, 12, 12, 1000000,
     TProofs::EveryLevel},
};

class InteriorViewTest : public testing::TestWithParam<TCase> {};

TEST_P(InteriorViewTest, MatchesThePlainLoopAtEveryLevel) {
    const TCase& v = GetParam();
    const std::vector<int32_t> expected = Counts(v, false, TSimdLevel::X87);
    int32_t provingLevels = 0;
    for (TSimdLevel level : {TSimdLevel::X87, TSimdLevel::Avx2, TSimdLevel::Avx512}) {
        if (SupportedSimdLevel(level) != level)
            continue;
        const int64_t provenBefore = ThreadFastKernelStats().Proven;
        const std::vector<int32_t> counts = Counts(v, true, level);
        int32_t reported = 0;
        for (size_t i = 0; i < counts.size() && reported < 5; ++i)
            if (counts[i] != expected[i]) {
                ADD_FAILURE() << v.Name << ", level " << static_cast<int>(level) << ": pixel "
                              << i % static_cast<size_t>(v.Width) << ", "
                              << i / static_cast<size_t>(v.Width) << " count " << counts[i]
                              << ", expected " << expected[i];
                ++reported;
            }
        // The comparison above is only worth something where proofs were made.
        const bool proved = ThreadFastKernelStats().Proven > provenBefore;
        provingLevels += proved ? 1 : 0;
        if (v.Proofs == TProofs::EveryLevel) {
            EXPECT_TRUE(proved) << v.Name << ", level " << static_cast<int>(level);
        }
    }
    if (v.Proofs == TProofs::SomeLevel) {
        EXPECT_GT(provingLevels, 0) << v.Name;
    }
}

INSTANTIATE_TEST_SUITE_P(Views, InteriorViewTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<TCase>& param) {
                             std::string name;
                             for (const char* c = param.param.Name; *c != 0; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c)))
                                     name += *c;
                             return name;
                         });

// Every sample point of a claimed region must run to the limit in the plain loop.
constexpr int32_t kSampleLimit = 50000;

void ExpectNoSampleEscapes(long double re, long double im, long double cRe, long double cIm,
                           long double bailout, const char* what) {
    const int32_t n = JuliaCount(re, im, cRe, cIm, bailout, kSampleLimit);
    EXPECT_EQ(n, kSampleLimit) << what << " claimed; the point " << re << " + " << im
                               << " i for c = " << cRe << " + " << cIm << " i escapes";
}

// The disc check on random discs near the attracting (or, past the boundary, repelling) cycles
// of period 1 and 2, and of random c: for every claimed disc, its centre, eight points near its
// circle and random inner points never escape.
TEST(InteriorProofTest, ClaimedDiscsHoldNoEscapingPoint) {
    std::mt19937_64 random(20261216);
    std::uniform_real_distribution<double> unit(0, 1);
    const double pi = std::acos(-1.0);
    int32_t claimed = 0;
    for (int32_t trial = 0; trial < 1500; ++trial) {
        const int32_t kind = trial % 3;
        // A multiplier around the unit circle: c on either side of the boundary of the
        // cardioid (kind 0) or of the period-2 disc (kind 1); kind 2: c anywhere near the set.
        const std::complex<double> mu = std::polar(0.5 + 0.6 * unit(random), 2 * pi * unit(random));
        std::complex<double> c, point;
        int32_t period = 1;
        if (kind == 0) {
            c = mu / 2.0 - mu * mu / 4.0;
            point = mu / 2.0;
        } else if (kind == 1) {
            c = -1.0 + mu / 4.0;
            point = (-1.0 + std::sqrt(-3.0 - 4.0 * c)) / 2.0;
            period = 2;
        } else {
            c = {-2 + 2.5 * unit(random), -1.2 + 2.4 * unit(random)};
            point = {-1.5 + 3 * unit(random), -1.5 + 3 * unit(random)};
            period = 1 + static_cast<int32_t>(3 * unit(random));
        }
        const double offset = std::ldexp(1.0, -2 - static_cast<int>(40 * unit(random)));
        const double radius = std::ldexp(1.0, -2 - static_cast<int>(40 * unit(random)));
        const interior::TDisc disc{point.real() + offset * std::cos(7.0 * trial),
                                   point.imag() + offset * std::sin(7.0 * trial), radius};
        const long double cRe = c.real(), cIm = c.imag();
        const long double bailout = JuliaBailout(cRe, cIm);
        if (!interior::DiscReturns(disc, period, cRe, cIm, bailout))
            continue;
        ++claimed;
        ExpectNoSampleEscapes(disc.Re, disc.Im, cRe, cIm, bailout, "disc");
        for (int32_t k = 0; k < 8; ++k) {
            const long double inside = disc.Radius * (1 - 0x1p-20L);
            ExpectNoSampleEscapes(disc.Re + inside * std::cos(k * pi / 4),
                                  disc.Im + inside * std::sin(k * pi / 4), cRe, cIm, bailout,
                                  "disc");
            const double r = std::sqrt(unit(random)) * 0.999, angle = 2 * pi * unit(random);
            ExpectNoSampleEscapes(disc.Re + disc.Radius * r * std::cos(angle),
                                  disc.Im + disc.Radius * r * std::sin(angle), cRe, cIm, bailout,
                                  "disc");
        }
    }
    // Not a vacuous pass: discs of every kind around attracting cycles are claimed.
    EXPECT_GT(claimed, 200);
}

// The box check on random boxes around [-1/2, 1/2] x [-3/4, 3/4], for real and nearly real c
// around 1/4: corners, centre and random points of every claimed box never escape.
TEST(InteriorProofTest, ClaimedBoxesHoldNoEscapingPoint) {
    std::mt19937_64 random(4);
    std::uniform_real_distribution<double> unit(0, 1);
    int32_t claimed = 0;
    for (int32_t trial = 0; trial < 1500; ++trial) {
        const long double cRe = trial % 4 == 0 ? 0.25L : 0.3L * unit(random);
        const long double cIm = trial % 5 == 0 ? std::ldexp(unit(random), -40) : 0;
        const auto near = [&](long double v) { return v + 0.2L * (unit(random) - 0.5); };
        const interior::TBox box =
            trial % 4 == 0 ? interior::kCuspBox
                           : interior::TBox{near(-0.5L), near(0.5L), near(-0.75L), near(0.75L)};
        const long double bailout = JuliaBailout(cRe, cIm);
        if (!interior::BoxReturns(box, 1, cRe, cIm, bailout))
            continue;
        ++claimed;
        for (long double x : {box.XLo, box.XHi, (box.XLo + box.XHi) / 2})
            for (long double y : {box.YLo, box.YHi, (box.YLo + box.YHi) / 2})
                ExpectNoSampleEscapes(x, y, cRe, cIm, bailout, "box");
        for (int32_t k = 0; k < 4; ++k)
            ExpectNoSampleEscapes(box.XLo + (box.XHi - box.XLo) * unit(random),
                                  box.YLo + (box.YHi - box.YLo) * unit(random), cRe, cIm, bailout,
                                  "box");
    }
    EXPECT_GT(claimed, 100);
}

// The cusp box is claimed exactly where the hand argument holds it, and nowhere past the cusp.
TEST(InteriorProofTest, TheCuspBoxIsClaimedForRealCUpToTheCuspOnly) {
    const struct {
        long double CRe, CIm;
        bool Claimed;
    } cases[] = {
        {0.25L, 0, true},         {0.0625L, 0, true},
        {0.1L, 0, true},          {0.25L + 0x1p-60L, 0, false},
        {0.25L, 0x1p-60L, false}, {0.0625L - 0x1p-60L, 0, false},
        {-0.75L, 0, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(interior::BoxReturns(interior::kCuspBox, 1, c.CRe, c.CIm, 4), c.Claimed)
            << c.CRe << " + " << c.CIm << " i";
}

// The entry test of a box: closed for an exact point, and for a disc only when the rounded
// ends of the disc lie strictly inside (an end that rounds onto a bound may lie beyond it).
TEST(InteriorProofTest, BoxHoldsOnlyDiscsProvenInside) {
    const interior::TBox box{-0.5L, 0.5L, -0.75L, 0.75L};
    const struct {
        long double Re, Im, Distance;
        bool Holds;
    } cases[] = {
        {0.5L, 0.75L, 0, true},
        {0.5L + 0x1p-64L, 0, 0, false},
        {0, -0.75L - 0x1p-64L, 0, false},
        {0.25L, 0, 0.25L - 0x1p-60L, true},
        {0.25L, 0, 0.25L, false},
        // Just below 1/2 (one unit of the last place, 2^-65): a distance of a quarter of that
        // stays inside, one that crosses 1/2 does not, nor half of it (the sum ties to 1/2).
        {0.5L - 0x1p-65L, 0, 0x1p-67L, true},
        {0.5L - 0x1p-65L, 0, 0x1p-64L, false},
        {0.5L - 0x1p-65L, 0, 0x1p-66L, false},
        {0, 0, std::numeric_limits<long double>::quiet_NaN(), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(interior::BoxHolds(box, c.Re, c.Im, c.Distance), c.Holds)
            << c.Re << ", " << c.Im << " within " << c.Distance;
}

// No proof for orbits that escape, however long they take, nor for an iterate far from the
// cycle that attracts it: NeverEscapes on points of the plain orbit, checked against the count.
TEST(InteriorProofTest, NeverEscapesAgreesWithThePlainCountAlongOrbits) {
    const struct {
        long double CRe, CIm, Re, Im;
        bool Attracted; // proven within 2^20 iterations; else the orbit escapes
    } cases[] = {
        {0.2500001L, 0, 0, 0, false},         // escapes after about 10^4 iterations
        {0.2499999L, 0.0000001L, 0, 0, true}, // attracted slowly
        {-0.75L, 0.001L, 0, 0, false},        // escapes near the period-2 neck
        {-0.7499L, 0, 0, 0, true},            // attracted, multiplier near -1
        {-0.1225L, 0.7449L, 0, 0, true},      // period 3
        {-1.7548776662L, 0, 0, 0, true},      // period 3, superattracting
        {-0.123L, 0.745L, 0.4L, 0.3L, true},  // Julia rabbit
        {-0.123L, 0.745L, 0.5L, 0.5L, false}, // outside the rabbit
    };
    for (const auto& c : cases) {
        const long double bailout = JuliaBailout(c.CRe, c.CIm);
        constexpr int32_t kLimit = 2000000;
        const int32_t count = JuliaCount(c.Re, c.Im, c.CRe, c.CIm, bailout, kLimit);
        ASSERT_EQ(count < kLimit, !c.Attracted) << c.CRe << " + " << c.CIm << " i";
        long double re = c.Re, im = c.Im;
        int32_t provenAt = -1;
        for (int32_t n = 0; n < 1 << 20 && provenAt < 0; ++n) {
            const long double re2 = re * re, im2 = im * im;
            if (bailout < re2 + im2)
                break;
            if (n >= 64 && (n & (n - 1)) == 0 &&
                interior::NeverEscapes(re, im, 0, c.CRe, c.CIm, bailout, 1024))
                provenAt = n;
            im = (re * 2.0L) * im + c.CIm;
            re = (re2 - im2) + c.CRe;
        }
        EXPECT_EQ(provenAt >= 0, c.Attracted) << c.CRe << " + " << c.CIm << " i: proven at iterate "
                                              << provenAt << ", count " << count;
    }
}

} // namespace
