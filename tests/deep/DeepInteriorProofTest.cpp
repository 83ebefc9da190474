// Interior proofs of deep pictures: every disc the check claims is checked by MPFR iteration of
// sampled points, and pictures with the proofs count exactly as the walk and the plain rule do.

#include "engine/DeepInteriorProof.h"
#include "engine/DeepKernel.h"
#include "engine/DeepView.h"
#include "engine/Finder.h"
#include "engine/MpComplex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr const char* kMinibrot250 =
#include "bench/DeepBenchMinibrot.inc"
    ;

TMpReal Number(const char* text) { return ReadDeepNumber(text); }

TFoundPoint Nucleus(const char* re, const char* im, const char* radius) {
    TFinderQuery query;
    query.Re = Number(re);
    query.Im = Number(im);
    query.Radius = Number(radius);
    const TFinderOutcome outcome = FindNucleus(query, {});
    EXPECT_TRUE(outcome.Found) << outcome.Failure;
    return outcome.Found.value();
}

double SizeOf(const TFoundPoint& found) { return mpfr_get_d(found.Size.Get(), MPFR_RNDN); }

struct TMinibrot {
    const char* Name;
    const char* Re;
    const char* Im;
    const char* Radius; // of the search for its nucleus
    int64_t Period;
};

const TMinibrot kMinibrots[] = {
    {"period3", "-0.12", "0.74", "0.01", 3},
    {"period4", "-1.31", "0", "0.005", 4},
    {"period250Near2At1e300", kMinibrot250, "0", "1e-300", 250},
    {"period8007At1e32", "-0.743643887037158704752191506114774",
     "0.131825904205311970493132056385139", "2e-25", 8007},
};

// Bits for the sampled orbits: far beyond the scale of the minibrot.
mpfr_prec_t SampleBits(const TFoundPoint& found) {
    return static_cast<mpfr_prec_t>(-std::log2(SizeOf(found) > 0 ? SizeOf(found) : 1e-300)) * 2 +
           128;
}

// out = base + part 2^e.
void AddScaled(const TMpReal& base, double part, int64_t e, TMpReal& out) {
    TMpReal offset(64);
    mpfr_set_d(offset.Get(), part, MPFR_RNDN);
    mpfr_mul_2si(offset.Get(), offset.Get(), static_cast<long>(e), MPFR_RNDN);
    mpfr_add(out.Get(), base.Get(), offset.Get(), MPFR_RNDN);
}

// The point of the disc at `angle` and `share` of its radius, plus (re, im).
void PointOf(const TFeDisc& disc, double angle, double share, const TMpReal& re, const TMpReal& im,
             TMpComplex& out) {
    TMpReal centreRe(out.Precision()), centreIm(out.Precision());
    AddScaled(re, disc.Centre.Re, disc.Centre.E, centreRe);
    AddScaled(im, disc.Centre.Im, disc.Centre.E, centreIm);
    AddScaled(centreRe, disc.Radius.M * share * std::cos(angle), disc.Radius.E, out.Re);
    AddScaled(centreIm, disc.Radius.M * share * std::sin(angle), disc.Radius.E, out.Im);
}

double MagnitudeOf(const TMpComplex& z) {
    return std::hypot(mpfr_get_d(z.Re.Get(), MPFR_RNDN), mpfr_get_d(z.Im.Get(), MPFR_RNDN));
}

// |z - centre| <= radius, in MPFR.
bool InDisc(const TMpComplex& z, const TFeDisc& disc) {
    const mpfr_prec_t bits = z.Precision();
    TMpComplex centre(bits), away(bits);
    const TMpReal zero(bits);
    PointOf({disc.Centre, {}}, 0, 0, zero, zero, centre);
    SubComplex(away, z, centre);
    TMpReal distance(bits), radius(bits);
    mpfr_hypot(distance.Get(), away.Re.Get(), away.Im.Get(), MPFR_RNDU);
    AddScaled(zero, disc.Radius.M, disc.Radius.E, radius);
    return mpfr_cmp(distance.Get(), radius.Get()) <= 0;
}

class DiscClaims : public testing::TestWithParam<TMinibrot> {};

// The check's claim, for random discs of offsets and starts near its refusal: for sampled c of
// the offsets and z of the start (its rim included), the p exact steps stay within 2 and come
// back into the start; and from 0, which a start near 0 holds, the orbit runs 20 periods
// without escaping.
TEST_P(DiscClaims, NoClaimedDiscEscapesUnderMpfrIteration) {
    const TMinibrot& m = GetParam();
    const TFoundPoint found = Nucleus(m.Re, m.Im, m.Radius);
    ASSERT_EQ(found.Period, m.Period);
    const mpfr_prec_t bits = SampleBits(found);
    // The reference sits off the nucleus, as a view's centre would.
    TMpReal re(bits), im(bits), shift(64);
    mpfr_set_d(shift.Get(), SizeOf(found) * 0.01, MPFR_RNDN);
    mpfr_add(re.Get(), found.Re.Get(), shift.Get(), MPFR_RNDN);
    mpfr_set(im.Get(), found.Im.Get(), MPFR_RNDN);
    const TInteriorReference reference(re, im, bits, m.Period);

    std::mt19937_64 random(42);
    std::uniform_real_distribution<double> unit(0, 1);
    const int discs = m.Period > 1000 ? 6 : 24;
    const int samples = m.Period > 1000 ? 3 : 8;
    int claimed = 0, refused = 0;
    TMpComplex c(bits), z(bits);
    TMpScratch scratch(bits);
    for (int trial = 0; trial < discs; ++trial) {
        // Offsets within a fifth of the minibrot's size of its nucleus, discs of 2^-12 to 2^-2
        // of it.
        const double size = SizeOf(found);
        const double angle = 2 * M_PI * unit(random);
        const double away = 0.2 * size * unit(random);
        const TFeDisc offsets{
            FeComplexMake(away * std::cos(angle) - size * 0.01, away * std::sin(angle), 0),
            FeFromDouble(size * std::exp2(-12 + 10 * unit(random)))};
        const auto candidate = AttractingCycleNearZero(reference, offsets.Centre);
        if (!candidate)
            continue;
        // Starts from a quarter to four times the suggested radius.
        const TFeDisc start{candidate->Point,
                            candidate->Radius * FeFromDouble(std::exp2(-2 + 4 * unit(random)))};
        if (!DiscReturns(reference, offsets, start)) {
            ++refused;
            continue;
        }
        ++claimed;
        const TMpReal zero(bits);
        const bool holdsZero = FeLessNonNegative(FeSqrt(FeNorm(start.Centre)), start.Radius);
        for (int sample = 0; sample < samples; ++sample) {
            // The first sample on both rims.
            const double share = sample == 0 ? 1 : unit(random);
            PointOf(offsets, 2 * M_PI * unit(random), share, re, im, c);
            PointOf(start, 2 * M_PI * unit(random), share, zero, zero, z);
            for (int64_t j = 0; j < m.Period; ++j) {
                ASSERT_LE(MagnitudeOf(z), 2) << "step " << j << " of trial " << trial;
                SquareAdd(z, c, scratch);
            }
            ASSERT_TRUE(InDisc(z, start)) << "trial " << trial << ", sample " << sample;
            if (!holdsZero)
                continue;
            z.SetZero();
            for (int64_t j = 0; j < 20 * m.Period; ++j) {
                ASSERT_LE(MagnitudeOf(z), 2) << "iteration " << j << " of trial " << trial;
                SquareAdd(z, c, scratch);
            }
        }
    }
    // The discs were drawn about the line between claims and refusals.
    EXPECT_GT(claimed, 0);
    EXPECT_GT(refused, 0);
}

INSTANTIATE_TEST_SUITE_P(Minibrots, DiscClaims, testing::ValuesIn(kMinibrots),
                         [](const auto& param) { return std::string(param.param.Name); });

} // namespace

namespace {

// Whether the orbit of c escapes within maxIt iterations, by the rule itself in MPFR:
// z_0 = 0, escape at the first n with max(4, |c|^2) < |z_n|^2 (|c| <= 2 here).
bool EscapesWithin(const TMpReal& re, const TMpReal& im, mpfr_prec_t bits, int64_t maxIt) {
    TMpComplex c(re, im, bits), z(bits);
    TMpScratch scratch(bits);
    TMpReal norm(bits);
    for (int64_t n = 0; n < maxIt; ++n) {
        mpfr_fmma(norm.Get(), z.Re.Get(), z.Re.Get(), z.Im.Get(), z.Im.Get(), MPFR_RNDN);
        if (mpfr_cmp_si(norm.Get(), 4) > 0)
            return true;
        SquareAdd(z, c, scratch);
    }
    return false;
}

struct TInteriorView {
    const char* Name;
    TMinibrot Minibrot;
    double WidthInSizes; // the view's width in minibrot sizes, about its nucleus
    int32_t Size;
    int32_t MaxIt; // long enough for the proofs to be worth their cost
    bool AllProven;
};

const TInteriorView kInteriorViews[] = {
    {"period250Inside", kMinibrots[2], 0.02, 40, 1 << 16, true},
    {"period250Edge", kMinibrots[2], 1, 64, 1 << 16, false},
    {"period8007Inside", kMinibrots[3], 0.02, 64, 1 << 16, true},
    {"period8007Edge", kMinibrots[3], 1, 128, 1 << 20, false},
};

class ProvenPictures : public testing::TestWithParam<TInteriorView> {};

// The same picture with and without the proofs: every count equal (the edge views' exterior
// included), the proofs made where expected, and the proven blocks' corner pixels not escaping
// under the plain MPFR rule (within 2^16 iterations, which the rule takes long enough for).
TEST_P(ProvenPictures, CountAsTheWalkAndThePlainRule) {
    const TInteriorView& v = GetParam();
    const int32_t kSize = v.Size;
    const int32_t kMaxIt = v.MaxIt;
    const TFoundPoint found = Nucleus(v.Minibrot.Re, v.Minibrot.Im, v.Minibrot.Radius);
    TMpReal width(64);
    mpfr_mul_d(width.Get(), found.Size.Get(), v.WidthInSizes, MPFR_RNDN);
    const TDeepView view = DeepViewAround(found.Re, found.Im, width, kSize, kSize);
    const auto proven = BuildDeepPicture(view, kSize, kSize, kMaxIt);
    const auto walked = BuildDeepPicture(view, kSize, kSize, kMaxIt, nullptr, {}, {}, false);
    ASSERT_TRUE(proven && walked);
    ASSERT_FALSE(proven->FProvenInterior.empty());
    EXPECT_TRUE(walked->FProvenInterior.empty());
    EXPECT_EQ(BlocksCoverPicture(proven->FProvenInterior, kSize, kSize), v.AllProven);

    std::vector<int32_t> fromProofs(static_cast<size_t>(kSize)),
        fromWalks(static_cast<size_t>(kSize));
    int32_t escaped = 0;
    for (int32_t row = 0; row < kSize; ++row) {
        DeepCountsRow(*proven, row, fromProofs.data());
        DeepCountsRow(*walked, row, fromWalks.data());
        ASSERT_EQ(fromProofs, fromWalks) << "row " << row;
        for (const int32_t count : fromWalks)
            escaped += count < kMaxIt ? 1 : 0;
    }
    EXPECT_EQ(escaped > 0, !v.AllProven);

    // Corners of the blocks, at the picture's points.
    const mpfr_prec_t bits = DeepPrecision(view, kSize, kSize);
    TMpReal dx(bits), dy(bits), re(bits), im(bits);
    mpfr_sub(dx.Get(), view.XMax.Get(), view.XMin.Get(), MPFR_RNDN);
    mpfr_div_si(dx.Get(), dx.Get(), kSize, MPFR_RNDN);
    mpfr_sub(dy.Get(), view.YMax.Get(), view.YMin.Get(), MPFR_RNDN);
    mpfr_div_si(dy.Get(), dy.Get(), kSize, MPFR_RNDN);
    int corners = 0;
    for (const TPixelBlock& block : proven->FProvenInterior) {
        for (const auto& [column, row] : {std::pair{block.X0, block.Y0}, {block.X1, block.Y1}}) {
            if (++corners > 6)
                break;
            mpfr_mul_si(re.Get(), dx.Get(), column, MPFR_RNDN);
            mpfr_add(re.Get(), re.Get(), view.XMin.Get(), MPFR_RNDN);
            mpfr_mul_si(im.Get(), dy.Get(), row, MPFR_RNDN);
            mpfr_sub(im.Get(), view.YMax.Get(), im.Get(), MPFR_RNDN);
            EXPECT_FALSE(EscapesWithin(re, im, bits + 64, std::min(kMaxIt, 1 << 16)))
                << column << ", " << row;
        }
    }
}

// An orbit computed to its end for a picture without the proofs, and kept: the picture with the
// proofs that takes it tries them at the same checkpoint, ends the orbit where a computed one
// ends, and sets aside the same pixels.
TEST_P(ProvenPictures, AKeptOrbitIsProvenAsAComputedOne) {
    const TInteriorView& v = GetParam();
    const TFoundPoint found = Nucleus(v.Minibrot.Re, v.Minibrot.Im, v.Minibrot.Radius);
    TMpReal width(64);
    mpfr_mul_d(width.Get(), found.Size.Get(), v.WidthInSizes, MPFR_RNDN);
    const TDeepView view = DeepViewAround(found.Re, found.Im, width, v.Size, v.Size);
    TDeepReferenceCache cache;
    const auto walked =
        BuildDeepPicture(view, v.Size, v.Size, v.MaxIt, nullptr, {}, {}, false, &cache);
    const auto fromKept =
        BuildDeepPicture(view, v.Size, v.Size, v.MaxIt, nullptr, {}, {}, true, &cache);
    const auto computed = BuildDeepPicture(view, v.Size, v.Size, v.MaxIt);
    ASSERT_TRUE(walked && fromKept && computed);
    EXPECT_EQ(cache.Hits(), 1);
    EXPECT_EQ(fromKept->FReference->FPoints.size(), computed->FReference->FPoints.size());
    EXPECT_EQ(walked->FReference->FPoints.size() > computed->FReference->FPoints.size(),
              v.AllProven);
    ASSERT_EQ(fromKept->FProvenInterior.size(), computed->FProvenInterior.size());
    for (size_t i = 0; i < computed->FProvenInterior.size(); ++i) {
        const TPixelBlock& a = fromKept->FProvenInterior[i];
        const TPixelBlock& b = computed->FProvenInterior[i];
        EXPECT_TRUE(a.X0 == b.X0 && a.Y0 == b.Y0 && a.X1 == b.X1 && a.Y1 == b.Y1) << i;
    }
    std::vector<int32_t> a(static_cast<size_t>(v.Size)), b(static_cast<size_t>(v.Size));
    for (int32_t row = 0; row < v.Size; ++row) {
        DeepCountsRow(*fromKept, row, a.data());
        DeepCountsRow(*computed, row, b.data());
        ASSERT_EQ(a, b) << "row " << row;
    }
}

INSTANTIATE_TEST_SUITE_P(Views, ProvenPictures, testing::ValuesIn(kInteriorViews),
                         [](const auto& param) { return std::string(param.param.Name); });

} // namespace
