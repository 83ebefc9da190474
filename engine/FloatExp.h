#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

// Numbers beyond the exponent range of double, for the deltas of deep views: a double
// significand with a separate binary exponent. Normalized values keep the larger significand
// magnitude in [1, 2); zero has a zero significand and exponent kFeZeroExp. Every operation
// rounds like the double operations it is made of (no fusing).

inline constexpr int64_t kFeZeroExp = INT64_MIN / 4;

// 2^e for e in [-1022, 1023].
inline double FePow2(int64_t e) {
    return std::bit_cast<double>(static_cast<uint64_t>(e + 1023) << 52);
}

// value * 2^e as a double: 0 below the subnormal range, infinite above the double range.
inline double FeScale(double value, int64_t e) {
    if (value == 0 || e < -1200)
        return 0;
    if (e > 1100)
        return value > 0 ? HUGE_VAL : -HUGE_VAL;
    if (e >= -1022 && e <= 1023)
        return value * FePow2(e);
    return std::ldexp(value, static_cast<int>(e));
}

// The biased exponent field of a double: 1 to 2046 for normal numbers, 0 for zero and
// subnormals, 2047 for infinities and NaNs.
inline int64_t FeBiasedExponentOf(double value) {
    return static_cast<int64_t>((std::bit_cast<uint64_t>(value) >> 52) & 0x7FF);
}

// Whether a biased exponent takes the quick scaling: 2^-k for its exponent k is a normal double.
inline bool FeScalesQuickly(int64_t biased) { return biased >= 1 && biased <= 2045; }

// The binary exponent of a finite non-zero double (subnormals included).
inline int64_t FeExponentOf(double value) {
    const uint64_t bits = std::bit_cast<uint64_t>(value);
    const int64_t biased = static_cast<int64_t>((bits >> 52) & 0x7FF);
    if (biased != 0)
        return biased - 1023;
    return std::ilogb(value);
}

struct TFloatExp {
    double M = 0;
    int64_t E = kFeZeroExp;
};

[[gnu::always_inline]] inline TFloatExp FeMake(double m, int64_t e) {
    const int64_t biased = FeBiasedExponentOf(m);
    if (FeScalesQuickly(biased)) [[likely]]
        return {m * FePow2(1023 - biased), e + biased - 1023};
    if (m == 0 || !std::isfinite(m))
        return {m, m == 0 ? kFeZeroExp : e};
    const int64_t k = FeExponentOf(m);
    return {std::ldexp(m, static_cast<int>(-k)), e + k};
}

inline TFloatExp FeFromDouble(double value) { return FeMake(value, 0); }
inline double FeToDouble(TFloatExp a) { return FeScale(a.M, a.E); }

[[gnu::always_inline]] inline TFloatExp operator*(TFloatExp a, TFloatExp b) {
    return FeMake(a.M * b.M, a.E + b.E);
}

[[gnu::always_inline]] inline TFloatExp operator+(TFloatExp a, TFloatExp b) {
    if (a.M == 0)
        return b;
    if (b.M == 0)
        return a;
    if (a.E < b.E) {
        const TFloatExp t = a;
        a = b;
        b = t;
    }
    const int64_t d = b.E - a.E;
    if (d < -64)
        return a;
    return FeMake(a.M + b.M * FePow2(d), a.E);
}

inline TFloatExp operator-(TFloatExp a) { return {-a.M, a.E}; }
inline TFloatExp operator-(TFloatExp a, TFloatExp b) { return a + -b; }

inline bool FeIsNegative(TFloatExp a) { return a.M < 0; }
inline bool FeIsPositive(TFloatExp a) { return a.M > 0; }

// a < b for a, b >= 0.
[[gnu::always_inline]] inline bool FeLessNonNegative(TFloatExp a, TFloatExp b) {
    if (b.M == 0)
        return false;
    if (a.M == 0)
        return true;
    return a.E != b.E ? a.E < b.E : a.M < b.M;
}

inline TFloatExp FeAbs(TFloatExp a) { return {std::fabs(a.M), a.E}; }
inline TFloatExp FeMax(TFloatExp a, TFloatExp b) { return FeIsNegative(a - b) ? b : a; }
inline TFloatExp FeSqrt(TFloatExp a) {
    if (a.M <= 0)
        return {};
    // An even exponent keeps the root's exponent whole.
    const int64_t odd = a.E & 1;
    return FeMake(std::sqrt(a.M * (odd ? 2.0 : 1.0)), (a.E - odd) / 2);
}
inline TFloatExp FeDivide(TFloatExp a, TFloatExp b) { return FeMake(a.M / b.M, a.E - b.E); }

// Complex numbers sharing one exponent: (Re + i Im) * 2^E, the larger of |Re|, |Im| in [1, 2).
struct TFeComplex {
    double Re = 0;
    double Im = 0;
    int64_t E = kFeZeroExp;
};

// The rare cases of FeComplexMake: zero, subnormal, huge or non-finite parts.
inline TFeComplex FeComplexMakeSlowly(double re, double im, int64_t e) {
    const double larger = std::fmax(std::fabs(re), std::fabs(im));
    if (larger == 0)
        return {};
    const int64_t k = FeExponentOf(larger);
    return {std::ldexp(re, static_cast<int>(-k)), std::ldexp(im, static_cast<int>(-k)), e + k};
}

[[gnu::always_inline]] inline TFeComplex FeComplexMake(double re, double im, int64_t e) {
    // The larger magnitude has the larger exponent field.
    const int64_t biased = std::max(FeBiasedExponentOf(re), FeBiasedExponentOf(im));
    if (FeScalesQuickly(biased)) [[likely]] {
        const double s = FePow2(1023 - biased);
        return {re * s, im * s, e + biased - 1023};
    }
    return FeComplexMakeSlowly(re, im, e);
}

[[gnu::always_inline]] inline TFeComplex operator+(TFeComplex a, TFeComplex b) {
    if (a.Re == 0 && a.Im == 0)
        return b;
    if (b.Re == 0 && b.Im == 0)
        return a;
    if (a.E < b.E) {
        const TFeComplex t = a;
        a = b;
        b = t;
    }
    // Each part keeps its own precision under the shared exponent, so b is dropped only where
    // it is below every double (a part of a far below a's exponent may still be far below b).
    const int64_t d = b.E - a.E;
    if (d < -1200)
        return a;
    const double s = d >= -1022 ? FePow2(d) : FeScale(1.0, d);
    return FeComplexMake(a.Re + b.Re * s, a.Im + b.Im * s, a.E);
}

[[gnu::always_inline]] inline TFeComplex operator*(TFeComplex a, TFeComplex b) {
    return FeComplexMake(a.Re * b.Re - a.Im * b.Im, a.Re * b.Im + a.Im * b.Re, a.E + b.E);
}

[[gnu::always_inline]] inline TFeComplex FeSquare(TFeComplex a) {
    return FeComplexMake(a.Re * a.Re - a.Im * a.Im, (a.Re + a.Re) * a.Im, a.E + a.E);
}

// |a|^2.
[[gnu::always_inline]] inline TFloatExp FeNorm(TFeComplex a) {
    return FeMake(a.Re * a.Re + a.Im * a.Im, a.E + a.E);
}
