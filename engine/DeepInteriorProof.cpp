#include "DeepInteriorProof.h"

#include "MpComplex.h"

#include <algorithm>
#include <cmath>

// Every bound below is an upper bound computed in round-to-nearest floatexp; kUp covers the few
// roundings of each bound expression with a wide margin (docs/deep-interior-proof.md).

namespace {

const TFloatExp kUp = FeFromDouble(1 + 0x1p-40);

TFloatExp FeOf(double value) { return FeFromDouble(value); }

TFeComplex ComplexOf(TFloatExp re, TFloatExp im) {
    if (re.M == 0 && im.M == 0)
        return {};
    const int64_t e = re.M == 0 ? im.E : im.M == 0 ? re.E : std::max(re.E, im.E);
    return FeComplexMake(FeScale(re.M, re.E - e), FeScale(im.M, im.E - e), e);
}

TFeComplex Negated(TFeComplex a) { return {-a.Re, -a.Im, a.E}; }
TFeComplex Minus(TFeComplex a, TFeComplex b) { return a + Negated(b); }
TFeComplex Twice(TFeComplex a) {
    return a.Re == 0 && a.Im == 0 ? a : TFeComplex{a.Re, a.Im, a.E + 1};
}
TFloatExp Twice(TFloatExp a) { return a.M == 0 ? a : TFloatExp{a.M, a.E + 1}; }

TFeComplex Quotient(TFeComplex a, TFeComplex b) {
    const TFloatExp norm = FeNorm(b);
    const TFeComplex num = a * TFeComplex{b.Re, -b.Im, b.E};
    return FeComplexMake(num.Re / norm.M, num.Im / norm.M, num.E - norm.E);
}

// |a|, rounded up.
TFloatExp MagnitudeUp(TFeComplex a) { return FeSqrt(FeNorm(a)) * kUp; }
// |a| as a double (for the candidate search, which proves nothing).
double Magnitude(TFeComplex a) { return FeToDouble(FeSqrt(FeNorm(a))); }

bool IsFinite(TFloatExp a) { return std::isfinite(a.M); }

// a <= b for non-negative a and b; false when either is not finite.
bool AtMost(TFloatExp a, TFloatExp b) {
    return IsFinite(a) && IsFinite(b) && !FeLessNonNegative(b, a);
}

TFeComplex FeComplexFromMp(const TMpComplex& z) {
    return ComplexOf(FeFromMp(z.Re.Get()), FeFromMp(z.Im.Get()));
}

} // namespace

namespace {

// Every point Ẑ_j + δ, δ in B(m, rho), has |Ẑ_j + δ|^2 <= 4:
// |Ẑ + δ|^2 = |Ẑ|^2 + 2 Re(conj(Ẑ) δ) + |δ|^2
//          <= 4 + Excess_j + 2 Re(conj(Z) m) + 2 |Z| rho + 2 ZError (|m| + rho) + (|m| + rho)^2.
bool WithinRadius(const TInteriorReference& reference, int64_t j, const TFeComplex& m,
                  TFloatExp magnitudeM, TFloatExp rho) {
    const TFeComplex& z = reference.Z(j);
    const TFloatExp excess = reference.Excess(j);
    const TFloatExp cross = Twice(FeMake(z.Re * m.Re + z.Im * m.Im, z.E + m.E));
    const TFloatExp magnitudeZ = MagnitudeUp(z);
    const TFloatExp delta = magnitudeM + rho;
    // The rounding of the cross term and of the sum with the excess.
    const TFloatExp rounding =
        (magnitudeZ * magnitudeM + FeAbs(excess) + FeAbs(cross)) * FeMake(1, -48);
    const TFloatExp slack =
        (Twice(magnitudeZ * rho) + Twice(reference.ZError(j) * delta) + delta * delta + rounding) *
        kUp;
    const TFloatExp total = excess + cross + slack;
    return IsFinite(total) && !FeIsPositive(total);
}

} // namespace

TInteriorReference::TInteriorReference(const TMpReal& re, const TMpReal& im, mpfr_prec_t precision,
                                       int64_t period) {
    const TMpComplex c(re, im, precision);
    TMpComplex z(precision);
    TMpScratch scratch(precision);
    const double absC =
        std::fabs(mpfr_get_d(c.Re.Get(), MPFR_RNDA)) + std::fabs(mpfr_get_d(c.Im.Get(), MPFR_RNDA));
    // One SquareAdd rounds four times, each within 2^-P of a value below |Z|^2 + |C|.
    const TFloatExp stepUnit = FeMake(1, 3 - static_cast<int64_t>(precision));
    const size_t count = static_cast<size_t>(std::max<int64_t>(period, 0)) + 1;
    FZ.reserve(count);
    FZError.reserve(count);
    FStepError.reserve(count);
    FExcess.reserve(count);
    TMpReal excess(precision);
    for (size_t j = 0; j < count; ++j) {
        if (j > 0)
            SquareAdd(z, c, scratch);
        // Two roundings within 2^-P of values below |Z|^2 + 4, one to floatexp.
        mpfr_fmma(excess.Get(), z.Re.Get(), z.Re.Get(), z.Im.Get(), z.Im.Get(), MPFR_RNDN);
        mpfr_sub_si(excess.Get(), excess.Get(), 4, MPFR_RNDN);
        const TFloatExp excessFe = FeFromMp(excess.Get());
        const TFeComplex zFe = FeComplexFromMp(z);
        const TFloatExp magnitude = MagnitudeUp(zFe);
        // Each part rounds within 2^-53 of itself, the shared exponent costs at most 2^-1074 of
        // the larger: within 2^-49 |Z| in all.
        const TFloatExp error = magnitude * FeMake(1, -49);
        const TFloatExp bound = magnitude + error;
        FZ.push_back(zFe);
        FZError.push_back(error);
        FStepError.push_back((bound * bound + FeOf(absC)) * stepUnit * kUp);
        FExcess.push_back(excessFe + (FeAbs(excessFe) * FeMake(1, -52) +
                                      (bound * bound + FeOf(4)) * FeMake(1, 1 - precision)) *
                                         kUp);
    }
}

bool DiscReturns(const TInteriorReference& reference, const TFeDisc& offsets,
                 const TFeDisc& start) {
    const int64_t period = reference.Period();
    if (period < 1 || !IsFinite(offsets.Radius) || !IsFinite(start.Radius) ||
        FeIsNegative(offsets.Radius) || FeIsNegative(start.Radius))
        return false;
    const TFeComplex& k = offsets.Centre;
    const TFloatExp sigma = offsets.Radius;
    const TFloatExp magnitudeK = MagnitudeUp(k);
    const TFeComplex one = ComplexOf(FeOf(1), {});
    const TFloatExp fine = FeMake(1, -50), coarse = FeMake(1, -48);
    // For c = C + k + e (|e| <= sigma) and z_0 in the start, the exact orbit point is
    // Ẑ_j + m + b e + h with |h| <= rho: the offset's part is carried to first order exactly,
    // as the sums of its terms along the orbit cancel in part.
    TFeComplex m = start.Centre, b{};
    TFloatExp rho = start.Radius;
    for (int64_t j = 0; j < period; ++j) {
        const TFeComplex& z = reference.Z(j);
        const TFloatExp magnitudeM = MagnitudeUp(m);
        const TFloatExp magnitudeB = MagnitudeUp(b);
        const TFloatExp spread = magnitudeB * sigma + rho; // |b e + h|
        if (!WithinRadius(reference, j, m, magnitudeM, spread))
            return false;
        const TFeComplex s = Twice(z) + m;
        const TFeComplex t = s + m;
        const TFloatExp magnitudeS = MagnitudeUp(s);
        // |2Z + 2m|, with the roundings of s and t.
        const TFloatExp magnitudeT = MagnitudeUp(t) + (magnitudeS + magnitudeM) * fine;
        // (2Ẑ + δ) δ + k + e = (2Z + m) m + k + ((2Z + 2m) b + 1) e
        //                      + (2Z + 2m) h + (b e + h)^2 + 2 (Ẑ - Z) δ.
        const TFloatExp remainder =
            magnitudeT * rho + spread * spread + Twice(reference.ZError(j)) * (magnitudeM + spread);
        // The roundings of the new m (absolute) and of the new b (times |e|).
        const TFloatExp rounding =
            (magnitudeS * magnitudeM + magnitudeK) * coarse +
            ((magnitudeT + magnitudeS + magnitudeM) * magnitudeB + FeOf(1)) * sigma * coarse;
        rho = (remainder + reference.StepError(j) + rounding) * kUp;
        b = t * b + one;
        m = s * m + k;
    }
    const TFeComplex away = Minus(reference.Z(period) + m, start.Centre);
    return AtMost((MagnitudeUp(away) + MagnitudeUp(b) * sigma + rho + reference.ZError(period)) *
                      kUp,
                  start.Radius);
}

std::optional<TCycleCandidate> AttractingCycleNearZero(const TInteriorReference& reference,
                                                       const TFeComplex& offset,
                                                       const TFeComplex& guess) {
    constexpr int kNewtonSteps = 24;
    const int64_t period = reference.Period();
    if (period < 1)
        return std::nullopt;
    const TFeComplex one = ComplexOf(FeOf(1), {});
    TFeComplex w = guess;
    TFeComplex multiplier{}, curvature{}, byOffset{};
    for (int step = 0; step < kNewtonSteps; ++step) {
        // The orbit of w under c = C + offset for one period, with the first and second
        // derivatives of f^p at w in z and the first in c.
        TFeComplex delta = w, d = one, dd{}, dc{};
        for (int64_t j = 0; j < period; ++j) {
            const TFeComplex point = reference.Z(j) + delta;
            if (!(Magnitude(point) <= 4))
                return std::nullopt;
            dd = Twice(d * d + point * dd);
            d = Twice(point * d);
            dc = Twice(point * dc) + one;
            delta = (Twice(reference.Z(j)) + delta) * delta + offset;
        }
        multiplier = d;
        curvature = dd;
        byOffset = dc;
        const TFeComplex miss = Minus(reference.Z(period) + delta, w);
        const TFeComplex change = Quotient(miss, Minus(multiplier, one));
        if (!std::isfinite(change.Re) || !std::isfinite(change.Im))
            return std::nullopt;
        w = Minus(w, change);
        // A candidate needs only a few digits of the cycle point.
        if (Magnitude(change) <= Magnitude(w) * 0x1p-20)
            break;
    }
    TCycleCandidate candidate;
    candidate.Point = w;
    candidate.Multiplier = Magnitude(multiplier);
    if (!(candidate.Multiplier < 1))
        return std::nullopt;
    // f^p(w + h) ~ w + λ h + (f^p''(w) / 2) h^2 maps B(w, r) into itself while
    // |λ| r + |f^p''| r^2 / 2 <= r.
    const TFloatExp half = FeMake(1, -1);
    const TFloatExp reach =
        FeDivide(FeOf(1 - candidate.Multiplier), FeSqrt(FeNorm(curvature)) * half);
    const TFloatExp toZero = FeSqrt(FeNorm(w));
    if (!IsFinite(reach) || !FeLessNonNegative(toZero, reach))
        return std::nullopt;
    // Half way from 0 to the reach: room for discs of offsets on either side.
    candidate.Radius = toZero + (reach - toZero) * half;
    // With the offset moved by e as well, the model adds (df^p/dc) e.
    const TFloatExp room =
        FeOf(1 - candidate.Multiplier) - FeSqrt(FeNorm(curvature)) * half * candidate.Radius;
    candidate.OffsetReach = FeDivide(room * candidate.Radius, FeSqrt(FeNorm(byOffset)));
    return candidate;
}

TInteriorAttempt TryOffsets(const TInteriorReference& reference, const TFeDisc& offsets,
                            const TFeComplex& guess) {
    const std::optional<TCycleCandidate> candidate =
        AttractingCycleNearZero(reference, offsets.Centre, guess);
    TInteriorAttempt attempt;
    if (!candidate)
        return attempt;
    attempt.CyclePoint = candidate->Point;
    attempt.Multiplier = candidate->Multiplier;
    attempt.OffsetReach = candidate->OffsetReach;
    attempt.Proven = AtMost(MagnitudeUp(candidate->Point) * kUp, candidate->Radius) &&
                     DiscReturns(reference, offsets, {candidate->Point, candidate->Radius});
    return attempt;
}

std::optional<int64_t> SettledPeriod(const TDeepReference& orbit) {
    const auto& points = orbit.FPoints;
    const int64_t last = orbit.Last();
    if (last < 2)
        return std::nullopt;
    const auto norm = [&](int64_t j) {
        const auto& p = points[static_cast<size_t>(j)];
        return p.Re * p.Re + p.Im * p.Im;
    };
    double closest = HUGE_VAL;
    for (int64_t j = 1; j <= last; ++j)
        closest = std::min(closest, norm(j));
    int64_t period = 1;
    while (period <= last && norm(period) > 4 * closest)
        ++period;
    if (2 * period > last)
        return std::nullopt;
    // log |(f^p)'| along the orbit's last period.
    double logMultiplier = 0;
    for (int64_t j = last - period; j < last; ++j)
        logMultiplier += std::log(2 * std::sqrt(norm(j)));
    if (!(logMultiplier < 0))
        return std::nullopt;
    return period;
}
