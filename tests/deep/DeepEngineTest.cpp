// The deep engine against a plain per-pixel MPFR iteration of the exact escape rule, at two
// precisions; the automatic engine choice; stopping a reference orbit.

#include "engine/DeepKernel.h"
#include "engine/DeepView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

// Count of c = (re, im) by the rule itself: z_0 = 0, the first n < maxIt with
// max(4, |c|^2) < |z_n|^2, else maxIt; every operation at `bits` bits.
int32_t ReferenceCount(const TMpReal& re, const TMpReal& im, mpfr_prec_t bits, int32_t maxIt) {
    TMpReal cr(bits), ci(bits), zr(bits), zi(bits), zr2(bits), zi2(bits), s(bits), r(bits);
    mpfr_set(cr.Get(), re.Get(), MPFR_RNDN);
    mpfr_set(ci.Get(), im.Get(), MPFR_RNDN);
    mpfr_sqr(zr2.Get(), cr.Get(), MPFR_RNDN);
    mpfr_sqr(zi2.Get(), ci.Get(), MPFR_RNDN);
    mpfr_add(r.Get(), zr2.Get(), zi2.Get(), MPFR_RNDN);
    if (mpfr_cmp_si(r.Get(), 4) < 0)
        mpfr_set_si(r.Get(), 4, MPFR_RNDN);
    mpfr_set_zero(zr2.Get(), 1);
    mpfr_set_zero(zi2.Get(), 1);
    int32_t n = 0;
    for (; n < maxIt; ++n) {
        mpfr_add(s.Get(), zr2.Get(), zi2.Get(), MPFR_RNDN);
        if (mpfr_less_p(r.Get(), s.Get()))
            break;
        mpfr_mul(zi.Get(), zr.Get(), zi.Get(), MPFR_RNDN);
        mpfr_mul_2ui(zi.Get(), zi.Get(), 1, MPFR_RNDN);
        mpfr_add(zi.Get(), zi.Get(), ci.Get(), MPFR_RNDN);
        mpfr_sub(zr.Get(), zr2.Get(), zi2.Get(), MPFR_RNDN);
        mpfr_add(zr.Get(), zr.Get(), cr.Get(), MPFR_RNDN);
        mpfr_sqr(zr2.Get(), zr.Get(), MPFR_RNDN);
        mpfr_sqr(zi2.Get(), zi.Get(), MPFR_RNDN);
    }
    return n;
}

TMpReal Number(const char* text) { return ReadDeepNumber(text); }

struct TDeepCase {
    const char* Name;
    const char* Re;
    const char* Im;
    const char* Width;
    int32_t MaxIt;
};

// kGrid x kGrid pixels are sampled from each view.
constexpr int32_t kGrid = 16;

// The nucleus of a period-110 minibrot on the real axis, 8.8e-66 right of -2 (about 2e-131 wide).
constexpr const char* kMinibrot110 =
    "-1.99999999999999999999999999999999999999999999999999999999999999999121398463615064972258625"
    "28438758357320899930163904901725726679724916580217599759452098494855882418216704097028539";

// 4e-131 to the left of it.
constexpr const char* kBesideMinibrot110 =
    "-1.9999999999999999999999999999999999999999999999999999999999999999912139846361506497225862"
    "528438758357320899930163904901725726679725316580217599759452098494855882418216704097028539";

const TDeepCase kCases[] = {
    {"seahorse valley 1e-20", "-0.743643887037158704752191506114774",
     "0.131825904205311970493132056385139", "1e-20", 12000},
    // Orbits drift apart slowly here for thousands of iterations: steps that drop too much
    // of the square terms show up as counts off by hundreds.
    {"seahorse valley 2e-25", "-0.743643887037158704752191506114774",
     "0.131825904205311970493132056385139", "2e-25", 20000},
    {"around i 1e-50", "0.000000000000000000000000000000000000000000000000013", "1", "1e-50", 1000},
    {"close to -2, 1e-100",
     "-1."
     "999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999"
     "99999999",
     "0", "1e-100", 1000},
    // The centre escapes before many of the pixels: the reference has to be another point.
    {"off the axis at -2, 1e-100", "-2", "3e-103", "1e-100", 1000},
    {"minibrot of period 110, 1e-129", kMinibrot110, "1e-131", "1e-129", 2500},
    {"around i 1e-300", "3e-301", "1", "1e-300", 2000},
    // The reference at the view's centre does not come near 0 when the minibrot's orbits do:
    // those pixels need rebasing.
    {"beside a minibrot of period 110, 1e-130", kBesideMinibrot110, "2e-131", "1e-130", 2500},
    {"around i 1e-1000", "0", "1.0000000000000000000000000000000000000000000000000000000001",
     "1e-1000", 3000},
    {"close to -2, 1e-1000",
     "-1."
     "999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999"
     "999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999"
     "999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999"
     "999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999"
     "999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999"
     "999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999"
     "999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999"
     "999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999"
     "999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999"
     "999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999"
     "999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999"
     "999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999"
     "999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999"
     "8",
     "0", "1e-1000", 4000},
};

class DeepAgainstMpfr : public testing::TestWithParam<TDeepCase> {};

TEST_P(DeepAgainstMpfr, CountsMatchStablePixels) {
    const TDeepCase& c = GetParam();
    constexpr int32_t kSize = 480;
    const TDeepView view =
        DeepViewAround(Number(c.Re), Number(c.Im), Number(c.Width), kSize, kSize);
    const auto picture = BuildDeepPicture(view, kSize, kSize, c.MaxIt);
    ASSERT_TRUE(picture);

    // Two precisions beyond the pixel spacing's bits.
    const mpfr_prec_t zoomBits = DeepPrecision(view, kSize, kSize);
    const mpfr_prec_t low = zoomBits - 32;
    const mpfr_prec_t high = zoomBits + 64;
    TMpReal dx(high + 64), dy(high + 64), re(high + 64), im(high + 64);
    mpfr_sub(dx.Get(), view.XMax.Get(), view.XMin.Get(), MPFR_RNDN);
    mpfr_div_si(dx.Get(), dx.Get(), kSize, MPFR_RNDN);
    mpfr_sub(dy.Get(), view.YMax.Get(), view.YMin.Get(), MPFR_RNDN);
    mpfr_div_si(dy.Get(), dy.Get(), kSize, MPFR_RNDN);

    int32_t stable = 0, mismatched = 0, escaped = 0, worst = 0;
    const int32_t stride = kSize / kGrid;
    for (int32_t gy = 0; gy < kGrid; ++gy) {
        for (int32_t gx = 0; gx < kGrid; ++gx) {
            const int32_t column = gx * stride + stride / 3;
            const int32_t row = gy * stride + stride / 2;
            mpfr_mul_si(re.Get(), dx.Get(), column, MPFR_RNDN);
            mpfr_add(re.Get(), re.Get(), view.XMin.Get(), MPFR_RNDN);
            mpfr_mul_si(im.Get(), dy.Get(), row, MPFR_RNDN);
            mpfr_sub(im.Get(), view.YMax.Get(), im.Get(), MPFR_RNDN);
            const int32_t coarse = ReferenceCount(re, im, low, c.MaxIt);
            const int32_t fine = ReferenceCount(re, im, high, c.MaxIt);
            if (coarse != fine)
                continue;
            ++stable;
            escaped += fine < c.MaxIt ? 1 : 0;
            const int32_t deep = DeepCount(*picture, column, row);
            mismatched += deep != fine ? 1 : 0;
            worst = std::max(worst, std::abs(deep - fine));
            EXPECT_LE(std::abs(deep - fine), 2)
                << "column " << column << " row " << row << ": deep " << deep << ", MPFR " << fine;
        }
    }
    // Enough of the samples are stable and the view is not all one count.
    EXPECT_GE(stable, kGrid * kGrid * 9 / 10);
    EXPECT_GT(escaped, 0);
    EXPECT_LE(mismatched * 1000, stable) << mismatched << " of " << stable << " differ";
}

INSTANTIATE_TEST_SUITE_P(Views, DeepAgainstMpfr, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<TDeepCase>& param) {
                             std::string name;
                             for (const char* p = param.param.Name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

// A row of the worker path gives the same counts as pixel by pixel.
TEST(DeepRows, RowEqualsPixels) {
    const TDeepView view = DeepViewAround(Number("0"), Number("1"), Number("1e-40"), 64, 48);
    const auto picture = BuildDeepPicture(view, 64, 48, 800);
    ASSERT_TRUE(picture);
    std::vector<int32_t> counts(64);
    for (int32_t row : {0, 17, 47}) {
        DeepCountsRow(*picture, row, counts.data());
        for (int32_t column = 0; column < 64; ++column)
            ASSERT_EQ(counts[static_cast<size_t>(column)], DeepCount(*picture, column, row));
    }
}

struct TChoiceCase {
    const char* XMin;
    const char* YMin;
    const char* XMax;
    const char* YMax;
    int32_t Width;
    int32_t Height;
    bool Deep;
};

TEST(EngineChoice, AutomaticKeepsExtendedAboveTheThreshold) {
    const TChoiceCase cases[] = {
        {"-2", "-2", "2", "2", 800, 800, false},
        {"-0.743643887037151", "0.131825904205330", "-0.743643887037150", "0.131825904205331", 500,
         500, false},
        {"0", "0", "1e-300", "1e-300", 1000, 1000, false}, // small but relative to its own size
        {"1", "1", "1", "1", 100, 100, false},             // no extent, no spacing
        // One pixel 2^-60 wide ending at 1: at the threshold, then just below it.
        {"0.999999999999999999132638262011596452794037759304046630859375", "0", "1", "0.5", 1, 1,
         false},
        {"0.999999999999999999132638262011596452794037759304046630859376", "0", "1", "0.5", 1, 1,
         true},
        {"-0.7436438870371587", "0.1318259042053119", "-0.7436438870371586", "0.1318259042053120",
         1000, 1000, true},
    };
    for (const TChoiceCase& c : cases) {
        const TDeepView view{Number(c.XMin), Number(c.YMin), Number(c.XMax), Number(c.YMax)};
        EXPECT_EQ(IsBeyondExtended(view, c.Width, c.Height), c.Deep) << c.XMin << " " << c.XMax;
        EXPECT_EQ(ChoosesDeepEngine(TEngineChoice::Auto, view, c.Width, c.Height), c.Deep);
        EXPECT_FALSE(ChoosesDeepEngine(TEngineChoice::Extended, view, c.Width, c.Height));
        EXPECT_TRUE(ChoosesDeepEngine(TEngineChoice::Deep, view, c.Width, c.Height));
    }
}

TEST(DeepNumbers, ReadsAnyLengthAndRefusesTheRest) {
    const std::string longDigits = "0." + std::string(5000, '3');
    const TMpReal longValue = ReadDeepNumber(longDigits);
    TMpReal third(longValue.Precision());
    mpfr_set_si(third.Get(), 1, MPFR_RNDN);
    mpfr_div_si(third.Get(), third.Get(), 3, MPFR_RNDN);
    mpfr_sub(third.Get(), third.Get(), longValue.Get(), MPFR_RNDN);
    // 1/3 - 0.333...3 (5000 threes) = 1/3 10^-5000
    EXPECT_NEAR(static_cast<double>(mpfr_get_exp(third.Get())), -16610, 2);

    EXPECT_EQ(mpfr_get_d(ReadDeepNumber("-1.5E+2").Get(), MPFR_RNDN), -150.0);
    EXPECT_EQ(mpfr_get_d(ReadDeepNumber(".5").Get(), MPFR_RNDN), 0.5);
    for (const char* bad : {"", "-", ".", "nan", "inf", "-inf", "1e", "1x", "1.2.3", "0x10", "1e5e",
                            " 1", "1e100001"})
        EXPECT_THROW(ReadDeepNumber(bad), EDeepNumberError) << '"' << bad << '"';
    EXPECT_THROW(ReadDeepNumber(std::string(kMaxDeepDigits + 1, '7')), EDeepNumberError);
    EXPECT_NO_THROW(ReadDeepNumber(std::string(kMaxDeepDigits, '7')));
}

TEST(DeepText, FixedAndShortForms) {
    EXPECT_EQ(FixedText(Number("-0.743643887037158704752191506114774"), 32),
              "-0.74364388703715870475219150611477");
    EXPECT_EQ(ShortText(Number("1e-25")), "1E-25");
    EXPECT_EQ(ShortText(Number("2.5e-300")), "2.5E-300");
    EXPECT_EQ(ShortText(Number("0.00125")), "0.00125");
    EXPECT_EQ(ShortText(Number("1234")), "1234");
    EXPECT_EQ(ShortText(Number("-1e-1000")), "-1E-1000");
}

// A reference orbit of MaxIt 10^7 ends when another thread asks it to stop.
TEST(DeepStop, ReferenceOrbitEndsOnStop) {
    std::atomic<bool> stop{false};
    std::atomic<int64_t> reported{0};
    TDeepReference orbit;
    // c = i never escapes: without the stop the orbit would run all 10^7 iterations.
    auto run = std::async(std::launch::async, [&] {
        return ComputeReferenceOrbit(Number("0"), Number("1"), 400, 10'000'000, orbit, &stop,
                                     [&](int64_t done) { reported.store(done); });
    });
    std::thread stopper([&] {
        while (reported.load() == 0)
            std::this_thread::yield();
        stop.store(true);
    });
    // Only a hang guard, far beyond any expected time.
    ASSERT_EQ(run.wait_for(std::chrono::seconds(120)), std::future_status::ready);
    stopper.join();
    EXPECT_FALSE(run.get());
    EXPECT_LT(orbit.Last(), 10'000'000);

    // A build asked to stop before it begins gives nothing.
    const TDeepView view = DeepViewAround(Number("0"), Number("1"), Number("1e-30"), 8, 8);
    EXPECT_EQ(BuildDeepPicture(view, 8, 8, 10'000'000, &stop), nullptr);
}

} // namespace

// A rectangle widened to a pixel shape: one side keeps its extent, the other grows about its
// centre until the shape holds, a mirrored side stays mirrored; nothing for a rectangle that
// already has the shape or has none.
TEST(PixelShape, WidensOneSideAboutItsCentre) {
    struct TShapeCase {
        const char* Name;
        const char* Corners[4]; // xMin yMin xMax yMax
        int32_t Width, Height;
        double Shape;
        bool Changes;
        bool WidensX;
    };
    const TShapeCase cases[] = {
        {"square view, tall picture", {"-2", "-2", "2", "2"}, 608, 669, 1, true, false},
        {"square view, wide picture", {"-2", "-2", "2", "2"}, 1920, 1080, 1, true, true},
        {"mirrored x", {"1", "-1", "-1", "1"}, 200, 100, 1, true, true},
        {"already square", {"-3", "-2", "1", "2"}, 640, 640, 1, false, false},
        {"another pixel shape", {"-2", "-2", "2", "2"}, 100, 100, 2, true, true},
        {"deep, 1e-30 wide",
         {"-0.743643887037158704752191506114774", "0.131825904205311970493132056385139",
          "-0.743643887037158704752191506113774", "0.131825904205311970493132056386139"},
         300,
         200,
         1,
         true,
         true},
        {"no height", {"-1", "0", "1", "0"}, 100, 100, 1, false, false},
        {"no width", {"0", "-1", "0", "1"}, 100, 100, 1, false, false},
        {"empty picture", {"-1", "-1", "1", "1"}, 0, 100, 1, false, false},
    };
    for (const TShapeCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TDeepView view{Number(c.Corners[0]), Number(c.Corners[1]), Number(c.Corners[2]),
                             Number(c.Corners[3])};
        TMpReal shape(64);
        mpfr_set_d(shape.Get(), c.Shape, MPFR_RNDN);
        const auto widened = WidenToPixelShape(view, c.Width, c.Height, shape);
        ASSERT_EQ(widened.has_value(), c.Changes);
        if (!widened)
            continue;
        const auto got = PixelShapeOf(*widened, c.Width, c.Height);
        ASSERT_TRUE(got);
        EXPECT_NEAR(mpfr_get_d(got->Get(), MPFR_RNDN), c.Shape, c.Shape * 1e-15);
        // The kept side is untouched; the grown one is centred where it was and grew.
        const TMpReal& keptMin = c.WidensX ? widened->YMin : widened->XMin;
        const TMpReal& keptMax = c.WidensX ? widened->YMax : widened->XMax;
        EXPECT_TRUE(mpfr_equal_p(keptMin.Get(), (c.WidensX ? view.YMin : view.XMin).Get()));
        EXPECT_TRUE(mpfr_equal_p(keptMax.Get(), (c.WidensX ? view.YMax : view.XMax).Get()));
        const TMpReal& oldMin = c.WidensX ? view.XMin : view.YMin;
        const TMpReal& oldMax = c.WidensX ? view.XMax : view.YMax;
        const TMpReal& newMin = c.WidensX ? widened->XMin : widened->YMin;
        const TMpReal& newMax = c.WidensX ? widened->XMax : widened->YMax;
        const mpfr_prec_t bits = 600;
        TMpReal oldCentre(bits), newCentre(bits), oldExtent(bits), newExtent(bits);
        mpfr_add(oldCentre.Get(), oldMin.Get(), oldMax.Get(), MPFR_RNDN);
        mpfr_add(newCentre.Get(), newMin.Get(), newMax.Get(), MPFR_RNDN);
        mpfr_sub(oldExtent.Get(), oldMax.Get(), oldMin.Get(), MPFR_RNDN);
        mpfr_sub(newExtent.Get(), newMax.Get(), newMin.Get(), MPFR_RNDN);
        // Same direction, larger extent.
        EXPECT_EQ(mpfr_sgn(newExtent.Get()), mpfr_sgn(oldExtent.Get()));
        EXPECT_GT(mpfr_cmpabs(newExtent.Get(), oldExtent.Get()), 0);
        // The centre moved by far less than a pixel.
        TMpReal drift(bits);
        mpfr_sub(drift.Get(), newCentre.Get(), oldCentre.Get(), MPFR_RNDN);
        mpfr_abs(drift.Get(), drift.Get(), MPFR_RNDN);
        mpfr_mul_2si(drift.Get(), drift.Get(), 60, MPFR_RNDN);
        EXPECT_LT(mpfr_cmpabs(drift.Get(), oldExtent.Get()), 0);
        // Widening again changes nothing.
        EXPECT_FALSE(WidenToPixelShape(*widened, c.Width, c.Height, shape));
    }
}

// The steps' build reports its share after the orbit is done: from 0, never going back, to
// nearly all of it.
TEST(DeepProgress, StepsShareFollowsTheOrbit) {
    const TDeepView view = DeepViewAround(Number("0"), Number("1"), Number("1e-20"), 16, 16);
    int64_t orbitDone = 0;
    std::vector<double> shares;
    bool orbitBeforeSteps = true;
    const auto picture = BuildDeepPicture(
        view, 16, 16, 200000, nullptr,
        [&](int64_t done) {
            orbitDone = done;
            orbitBeforeSteps &= shares.empty();
        },
        [&](double share) { shares.push_back(share); });
    ASSERT_NE(picture, nullptr);
    EXPECT_TRUE(orbitBeforeSteps);
    EXPECT_GT(orbitDone, 0);
    ASSERT_GE(shares.size(), 3u);
    EXPECT_EQ(shares.front(), 0.0);
    EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end()));
    EXPECT_EQ(shares.back(), 1.0);
    // More than the start and the end: the share moves while the steps are merged.
    EXPECT_TRUE(std::any_of(shares.begin(), shares.end(), [](double s) { return s > 0 && s < 1; }));
}
