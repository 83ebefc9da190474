// Reference orbits kept from one picture for the next: where the reference point is put, which
// kept orbits serve which pictures, and pictures built from a kept orbit equal those built from
// their own.

#include "engine/DeepKernel.h"
#include "engine/DeepReferenceCache.h"
#include "engine/DeepView.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

TMpReal Number(const char* text) { return ReadDeepNumber(text); }

// A case's name with what a test name cannot hold made '_'.
template <class TCase>
std::string CaseName(const testing::TestParamInfo<TCase>& param) {
    std::string name;
    for (const char* p = param.param.Name; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

struct TIntervalCase {
    const char* Lo;
    const char* Hi;
    const char* Point;
};

TEST(CoarsestBinaryPoint, IsTheIntervalsPointOfTheLargestPowerOfTwo) {
    const TIntervalCase cases[] = {
        {"0.3", "0.7", "0.5"},
        {"-0.7", "-0.3", "-0.5"},
        {"-1", "2", "0"},
        {"0", "0.001", "0"},
        {"3", "5", "4"},
        {"4.5", "7.9", "6"},
        {"1.1", "1.2", "1.125"},
        {"0.75", "0.75", "0.75"},
        {"-1.0000001", "-0.9999999", "-1"},
        {"0.001", "0.003", "0.001953125"},
    };
    for (const TIntervalCase& c : cases) {
        TMpReal point(4000);
        CoarsestBinaryPoint(Number(c.Lo), Number(c.Hi), point);
        EXPECT_TRUE(mpfr_equal_p(point.Get(), Number(c.Point).Get()))
            << "[" << c.Lo << ", " << c.Hi << "] gave " << mpfr_get_d(point.Get(), MPFR_RNDN);
    }

    // Random intervals: the point lies in the interval, and no multiple of twice its own power
    // of two does.
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> centre(-3, 3), logWidth(-40, 1);
    for (int i = 0; i < 2000; ++i) {
        const double c = centre(random), w = std::exp2(logWidth(random));
        TMpReal lo(128), hi(128), point(128), scaled(128);
        mpfr_set_d(lo.Get(), c - w, MPFR_RNDN);
        mpfr_set_d(hi.Get(), c + w, MPFR_RNDN);
        CoarsestBinaryPoint(lo, hi, point);
        ASSERT_GE(mpfr_cmp(point.Get(), lo.Get()), 0) << i;
        ASSERT_LE(mpfr_cmp(point.Get(), hi.Get()), 0) << i;
        if (mpfr_zero_p(point.Get())) {
            EXPECT_LE(mpfr_sgn(lo.Get()) * mpfr_sgn(hi.Get()), 0) << i;
            continue;
        }
        // point = odd 2^k: the smallest multiple of 2^(k+1) at or above lo is beyond hi.
        const mpfr_exp_t k =
            mpfr_get_exp(point.Get()) - static_cast<mpfr_exp_t>(mpfr_min_prec(point.Get()));
        mpfr_div_2si(scaled.Get(), lo.Get(), k + 1, MPFR_RNDN);
        mpfr_ceil(scaled.Get(), scaled.Get());
        mpfr_mul_2si(scaled.Get(), scaled.Get(), k + 1, MPFR_RNDN);
        EXPECT_GT(mpfr_cmp(scaled.Get(), hi.Get()), 0) << i;
    }
}

// A kept orbit of `last` + 1 points for the given limit (its values do not matter here).
std::shared_ptr<const TDeepReference> OrbitOfLength(int64_t last) {
    auto orbit = std::make_shared<TDeepReference>();
    orbit->FPoints.resize(static_cast<size_t>(last + 1));
    return orbit;
}

TDeepReferenceCache::TKey KeyOf(const char* re, const char* im, mpfr_prec_t bits, int32_t maxIt,
                                bool floatExp = false) {
    return {Number(re), Number(im), bits, maxIt, floatExp};
}

TEST(DeepReferenceCache, ServesThePicturesWhoseOrbitItHolds) {
    TDeepReferenceCache cache(2);
    const auto escaped = OrbitOfLength(300);  // escaped at 300 of 1000
    const auto lasting = OrbitOfLength(1000); // reached its limit
    cache.Keep(KeyOf("0.25", "0.5", 128, 1000), escaped);
    cache.Keep(KeyOf("-1", "0", 128, 1000), lasting);
    struct TLookup {
        TDeepReferenceCache::TKey Key;
        const TDeepReference* Expected;
    } lookups[] = {
        {KeyOf("0.25", "0.5", 128, 1000), escaped.get()},
        {KeyOf("0.25", "0.5", 128, 5000), escaped.get()}, // escapes there all the same
        {KeyOf("0.25", "0.5", 128, 301), escaped.get()},
        {KeyOf("0.25", "0.5", 128, 300), nullptr}, // would end at its limit, not escaped
        {KeyOf("0.25", "0.5", 192, 1000), nullptr},
        {KeyOf("0.25", "0.5", 128, 1000, true), nullptr},
        {KeyOf("0.25", "0.50000001", 128, 1000), nullptr},
        {KeyOf("-1", "0", 128, 1000), lasting.get()},
        {KeyOf("-1", "0", 128, 2000), nullptr}, // longer than what was computed
        {KeyOf("-1", "0", 128, 999), nullptr},
    };
    int64_t found = 0;
    for (const TLookup& lookup : lookups) {
        EXPECT_EQ(cache.Find(lookup.Key).get(), lookup.Expected)
            << mpfr_get_d(lookup.Key.Re.Get(), MPFR_RNDN) << " limit " << lookup.Key.MaxIt;
        found += lookup.Expected ? 1 : 0;
    }
    EXPECT_EQ(cache.Hits(), found);

    // A third orbit drops the least recently used: the escaped one, as the lasting one was
    // found last.
    cache.Keep(KeyOf("0", "1", 128, 1000), OrbitOfLength(1000));
    EXPECT_EQ(cache.Find(KeyOf("0.25", "0.5", 128, 1000)), nullptr);
    EXPECT_EQ(cache.Find(KeyOf("-1", "0", 128, 1000)), lasting);
}

enum class TMove { WheelInAboutTheReference, Resize };

// A view of kSize x kSize pixels and a move of the viewer from it.
struct TMoveCase {
    const char* Name;
    const char* Re;
    const char* Im;
    const char* Width;
    int32_t MaxIt;
    TMove Move;
};

constexpr int32_t kSize = 96;

struct TMovedView {
    TDeepView View;
    int32_t Size;
};

// A wheel notch in (a factor 2) about the reference point, which keeps the point near the
// centre; or the same view at another size.
TMovedView Moved(const TDeepView& view, TMove move) {
    const mpfr_prec_t bits = DeepPrecision(view, kSize, kSize) + 16;
    TMpReal re(bits), im(bits);
    ReferencePointOf(view, bits, re, im);
    TDeepView moved{TMpReal(bits), TMpReal(bits), TMpReal(bits), TMpReal(bits)};
    const auto scaleAbout = [bits](TMpReal& out, const TMpReal& edge, const TMpReal& about) {
        TMpReal offset(bits);
        mpfr_sub(offset.Get(), edge.Get(), about.Get(), MPFR_RNDN);
        mpfr_div_2ui(offset.Get(), offset.Get(), 1, MPFR_RNDN);
        mpfr_add(out.Get(), about.Get(), offset.Get(), MPFR_RNDN);
    };
    switch (move) {
    case TMove::WheelInAboutTheReference:
        scaleAbout(moved.XMin, view.XMin, re);
        scaleAbout(moved.XMax, view.XMax, re);
        scaleAbout(moved.YMin, view.YMin, im);
        scaleAbout(moved.YMax, view.YMax, im);
        return {moved, kSize};
    case TMove::Resize: break;
    }
    return {view, kSize * 3 / 2};
}

std::vector<int32_t> CountsOf(const TDeepPicture& picture) {
    std::vector<int32_t> counts(static_cast<size_t>(picture.FWidth * picture.FHeight));
    for (int32_t row = 0; row < picture.FHeight; ++row)
        DeepCountsRow(picture, row, counts.data() + static_cast<size_t>(row * picture.FWidth));
    return counts;
}

constexpr const char* kSeahorseRe = "-0.743643887037158704752191506114774";
constexpr const char* kSeahorseIm = "0.131825904205311970493132056385139";
constexpr const char* kNearMinus2 =
    "-1.99999999999999999999999999999999999999999999999999999999999999999999999999999999999999"
    "999999999999999";

// Views whose reference point lasts to the limit (no other pixel is looked for), on both paths.
const TMoveCase kMoves[] = {
    {"wheel in, seahorse 2e-25", kSeahorseRe, kSeahorseIm, "2e-25", 15000,
     TMove::WheelInAboutTheReference},
    {"resize, seahorse 2e-25", kSeahorseRe, kSeahorseIm, "2e-25", 15000, TMove::Resize},
    {"wheel in, around i 1e-300", "0", "1", "1e-300", 3000, TMove::WheelInAboutTheReference},
    {"resize, around i 1e-300", "0", "1", "1e-300", 3000, TMove::Resize},
    {"wheel in, close to -2 1e-100", kNearMinus2, "0", "1e-100", 1000,
     TMove::WheelInAboutTheReference},
};

class DeepReferenceReuse : public testing::TestWithParam<TMoveCase> {};

// The moved view's picture from the first view's orbit is the picture it gets on its own, and
// its orbit is not computed again.
TEST_P(DeepReferenceReuse, AMovedViewTakesTheKeptOrbitAndGetsItsOwnPicture) {
    const TMoveCase& c = GetParam();
    const TDeepView first =
        DeepViewAround(Number(c.Re), Number(c.Im), Number(c.Width), kSize, kSize);
    const auto [moved, size] = Moved(first, c.Move);
    const mpfr_prec_t bits = DeepPrecision(moved, size, size);
    TMpReal re0(bits), im0(bits), re1(bits), im1(bits);
    ReferencePointOf(first, bits, re0, im0);
    ReferencePointOf(moved, bits, re1, im1);
    ASSERT_TRUE(mpfr_equal_p(re0.Get(), re1.Get()) && mpfr_equal_p(im0.Get(), im1.Get()))
        << "the move changes the reference point: no case for this test";

    TDeepReferenceCache cache;
    const auto before =
        BuildDeepPicture(first, kSize, kSize, c.MaxIt, nullptr, {}, {}, true, &cache);
    ASSERT_TRUE(before);
    ASSERT_EQ(before->FReference->Last(), c.MaxIt) << "the reference point does not last";
    ASSERT_EQ(cache.Hits(), 0);
    int64_t reported = 0;
    const auto progress = [&reported](int64_t done) { reported = std::max(reported, done); };
    const auto fromKept =
        BuildDeepPicture(moved, size, size, c.MaxIt, nullptr, progress, {}, true, &cache);
    const auto ownOrbit = BuildDeepPicture(moved, size, size, c.MaxIt);
    ASSERT_TRUE(fromKept && ownOrbit);
    EXPECT_EQ(cache.Hits(), 1);
    EXPECT_EQ(fromKept->FReference, before->FReference) << "the same orbit, not a copy";
    // The same view at another size has the same largest offset, so the same steps too; a
    // zoom by 2 halves it and needs its own.
    const bool sameSteps = c.Move == TMove::Resize;
    EXPECT_EQ(cache.StepHits(), sameSteps ? 1 : 0);
    EXPECT_EQ(fromKept->FSteps == before->FSteps, sameSteps);
    EXPECT_EQ(reported, c.MaxIt) << "reported as done";
    EXPECT_EQ(fromKept->FReference->FPoints.size(), ownOrbit->FReference->FPoints.size());
    EXPECT_EQ(CountsOf(*fromKept), CountsOf(*ownOrbit));
}

// Back to a view seen before, whose reference is a pixel that lasts longer than the point
// ReferencePointOf gives: both of its orbits are kept and taken again.
TEST(DeepReferenceReuseBack, AViewSeenBeforeTakesItsKeptOrbits) {
    const TDeepView first =
        DeepViewAround(Number("3e-301"), Number("1"), Number("1e-300"), kSize, kSize);
    const TDeepView other = DeepViewAround(Number("-0.743643887037158704752191506114774"),
                                           Number("0.131825904205311970493132056385139"),
                                           Number("2e-25"), kSize, kSize);
    TDeepReferenceCache cache;
    const auto before = BuildDeepPicture(first, kSize, kSize, 2000, nullptr, {}, {}, true, &cache);
    ASSERT_TRUE(BuildDeepPicture(other, kSize, kSize, 20000, nullptr, {}, {}, true, &cache));
    ASSERT_EQ(cache.Hits(), 0);
    const auto back = BuildDeepPicture(first, kSize, kSize, 2000, nullptr, {}, {}, true, &cache);
    ASSERT_TRUE(before && back);
    TMpReal re(DeepPrecision(first, kSize, kSize)), im(re);
    ReferencePointOf(first, re.Precision(), re, im);
    TDeepReference centre;
    ComputeReferenceOrbit(re, im, 1024, 2000, centre);
    ASSERT_LT(centre.Last(), before->FReference->Last()) << "no search for a longer reference";
    EXPECT_EQ(cache.Hits(), 2);
    EXPECT_EQ(back->FReference->FPoints.size(), before->FReference->FPoints.size());
    EXPECT_EQ(CountsOf(*back), CountsOf(*before));
}

// The view's plane rectangle of the pixel coordinates left .. right, top .. bottom (fractional,
// possibly beyond the picture): what a wheel notch or a pan of the viewer shows next.
TDeepView PixelRectangle(const TDeepView& view, double left, double top, double right,
                         double bottom) {
    const mpfr_prec_t bits = DeepPrecision(view, kSize, kSize) + 16;
    TDeepView moved{TMpReal(bits), TMpReal(bits), TMpReal(bits), TMpReal(bits)};
    const auto at = [bits](TMpReal& out, const TMpReal& from, const TMpReal& to, double pixels) {
        TMpReal step(bits);
        mpfr_sub(step.Get(), to.Get(), from.Get(), MPFR_RNDN);
        mpfr_mul_d(step.Get(), step.Get(), pixels / kSize, MPFR_RNDN);
        mpfr_add(out.Get(), from.Get(), step.Get(), MPFR_RNDN);
    };
    at(moved.XMin, view.XMin, view.XMax, left);
    at(moved.XMax, view.XMin, view.XMax, right);
    at(moved.YMax, view.YMax, view.YMin, top);
    at(moved.YMin, view.YMax, view.YMin, bottom);
    return moved;
}

struct TKeepCase {
    const char* Name;
    double Left, Top, Right, Bottom; // the next view, in the first one's pixels
    int32_t NextMaxIt;
    bool Kept;
};

// The first view's reference lasts to 15000 iterations, not to 60000.
const TKeepCase kKeepCases[] = {
    {"wheel notch in near a corner", 10, 45, 58, 93, 15000, true},
    {"wheel notch out", -48, -48, 144, 144, 15000, true},
    {"pan by a third", 32, -20, 128, 76, 15000, true},
    {"pan beyond the point", 60, 0, 156, 96, 15000, false},
    {"a limit the point does not last to", 10, 45, 58, 93, 60000, false},
};

class DeepKeptReference : public testing::TestWithParam<TKeepCase> {};

// A point kept from the picture before serves the next one where it lies in its view and lasts:
// its orbit is not computed again, and the picture is the one that point gives, whether its orbit
// is kept or computed. Elsewhere the picture is that of the view alone.
TEST_P(DeepKeptReference, ServesTheNextViewWhereItLiesAndLasts) {
    const TKeepCase& c = GetParam();
    const TDeepView first =
        DeepViewAround(Number(kSeahorseRe), Number(kSeahorseIm), Number("2e-25"), kSize, kSize);
    TDeepReferenceCache cache;
    const auto before = BuildDeepPicture(first, kSize, kSize, 15000, nullptr, {}, {}, true, &cache);
    ASSERT_TRUE(before && before->FReferenceLasts && !before->FKeptReference);
    const TDeepPoint kept = before->FReferencePoint;

    const TDeepView next = PixelRectangle(first, c.Left, c.Top, c.Right, c.Bottom);
    int64_t reported = 0;
    const auto progress = [&reported](int64_t done) { reported = std::max(reported, done); };
    const auto fromCache = BuildDeepPicture(next, kSize, kSize, c.NextMaxIt, nullptr, progress, {},
                                            true, &cache, &kept);
    const auto computed =
        BuildDeepPicture(next, kSize, kSize, c.NextMaxIt, nullptr, {}, {}, true, nullptr, &kept);
    const auto alone = BuildDeepPicture(next, kSize, kSize, c.NextMaxIt);
    ASSERT_TRUE(fromCache && computed && alone);
    EXPECT_EQ(fromCache->FKeptReference, c.Kept);
    EXPECT_EQ(computed->FKeptReference, c.Kept);
    EXPECT_EQ(CountsOf(*fromCache), CountsOf(*computed));
    if (c.Kept) {
        EXPECT_EQ(cache.Hits(), 1);
        EXPECT_EQ(fromCache->FReference, before->FReference) << "the kept orbit itself";
        EXPECT_TRUE(mpfr_equal_p(fromCache->FReferencePoint.Re.Get(), kept.Re.Get()) &&
                    mpfr_equal_p(fromCache->FReferencePoint.Im.Get(), kept.Im.Get()));
    } else {
        EXPECT_FALSE(alone->FKeptReference);
        EXPECT_EQ(CountsOf(*fromCache), CountsOf(*alone));
        EXPECT_EQ(fromCache->FReference->FPoints.size(), alone->FReference->FPoints.size());
    }
}

INSTANTIATE_TEST_SUITE_P(Moves, DeepKeptReference, testing::ValuesIn(kKeepCases),
                         CaseName<TKeepCase>);
INSTANTIATE_TEST_SUITE_P(Moves, DeepReferenceReuse, testing::ValuesIn(kMoves), CaseName<TMoveCase>);

} // namespace
