#pragma once

#include "MpReal.h"

#include <mpfr.h>

// A complex number of two MPFR parts, and the few operations the finder needs, each part
// rounded to nearest at the precision of the destination.
struct TMpComplex {
    TMpReal Re;
    TMpReal Im;

    explicit TMpComplex(mpfr_prec_t precision = 64) : Re(precision), Im(precision) {}
    TMpComplex(const TMpReal& re, const TMpReal& im, mpfr_prec_t precision)
        : Re(precision), Im(precision) {
        mpfr_set(Re.Get(), re.Get(), MPFR_RNDN);
        mpfr_set(Im.Get(), im.Get(), MPFR_RNDN);
    }

    mpfr_prec_t Precision() const { return Re.Precision(); }
    // Keeps the value, rounded to the new precision when it is lower.
    void RoundTo(mpfr_prec_t precision) {
        mpfr_prec_round(Re.Get(), precision, MPFR_RNDN);
        mpfr_prec_round(Im.Get(), precision, MPFR_RNDN);
    }
    // Sets precision and value 0.
    void ResetTo(mpfr_prec_t precision) {
        mpfr_set_prec(Re.Get(), precision);
        mpfr_set_prec(Im.Get(), precision);
        SetZero();
    }
    void SetZero() {
        mpfr_set_zero(Re.Get(), 1);
        mpfr_set_zero(Im.Get(), 1);
    }
    void SetOne() {
        mpfr_set_ui(Re.Get(), 1, MPFR_RNDN);
        mpfr_set_zero(Im.Get(), 1);
    }
    void Set(const TMpComplex& other) {
        mpfr_set(Re.Get(), other.Re.Get(), MPFR_RNDN);
        mpfr_set(Im.Get(), other.Im.Get(), MPFR_RNDN);
    }
};

// Scratch numbers for the operations below, so that an orbit loop allocates nothing; at least
// the precision of the results, so that the final rounding is the only one.
struct TMpScratch {
    TMpReal A;
    TMpReal B;
    explicit TMpScratch(mpfr_prec_t precision = 64) : A(precision), B(precision) {}
    void ResetTo(mpfr_prec_t precision) {
        mpfr_set_prec(A.Get(), precision);
        mpfr_set_prec(B.Get(), precision);
    }
};

// out = x * y; out may be x or y.
inline void MulComplex(TMpComplex& out, const TMpComplex& x, const TMpComplex& y, TMpScratch& s) {
    mpfr_fmms(s.A.Get(), x.Re.Get(), y.Re.Get(), x.Im.Get(), y.Im.Get(), MPFR_RNDN);
    mpfr_fmma(s.B.Get(), x.Re.Get(), y.Im.Get(), x.Im.Get(), y.Re.Get(), MPFR_RNDN);
    mpfr_set(out.Re.Get(), s.A.Get(), MPFR_RNDN);
    mpfr_set(out.Im.Get(), s.B.Get(), MPFR_RNDN);
}

// z = z^2 + c.
inline void SquareAdd(TMpComplex& z, const TMpComplex& c, TMpScratch& s) {
    mpfr_fmms(s.A.Get(), z.Re.Get(), z.Re.Get(), z.Im.Get(), z.Im.Get(), MPFR_RNDN);
    mpfr_mul(s.B.Get(), z.Re.Get(), z.Im.Get(), MPFR_RNDN);
    mpfr_mul_2ui(s.B.Get(), s.B.Get(), 1, MPFR_RNDN);
    mpfr_add(z.Re.Get(), s.A.Get(), c.Re.Get(), MPFR_RNDN);
    mpfr_add(z.Im.Get(), s.B.Get(), c.Im.Get(), MPFR_RNDN);
}

// dz = 2 z dz + 1, the c-derivative of the next iterate (before z itself moves on).
inline void DerivativeStep(TMpComplex& dz, const TMpComplex& z, TMpScratch& s) {
    MulComplex(dz, dz, z, s);
    mpfr_mul_2ui(dz.Re.Get(), dz.Re.Get(), 1, MPFR_RNDN);
    mpfr_mul_2ui(dz.Im.Get(), dz.Im.Get(), 1, MPFR_RNDN);
    mpfr_add_ui(dz.Re.Get(), dz.Re.Get(), 1, MPFR_RNDN);
}

// out = x - y; out may be x or y.
inline void SubComplex(TMpComplex& out, const TMpComplex& x, const TMpComplex& y) {
    mpfr_sub(out.Re.Get(), x.Re.Get(), y.Re.Get(), MPFR_RNDN);
    mpfr_sub(out.Im.Get(), x.Im.Get(), y.Im.Get(), MPFR_RNDN);
}

// out = x / y (y not 0); out may be x or y.
inline void DivComplex(TMpComplex& out, const TMpComplex& x, const TMpComplex& y, TMpScratch& s) {
    // (x * conj y) / |y|^2; the finder only divides where y is far from 0.
    TMpReal norm(out.Precision() + 8);
    mpfr_fmma(norm.Get(), y.Re.Get(), y.Re.Get(), y.Im.Get(), y.Im.Get(), MPFR_RNDN);
    mpfr_fmma(s.A.Get(), x.Re.Get(), y.Re.Get(), x.Im.Get(), y.Im.Get(), MPFR_RNDN);
    mpfr_fmms(s.B.Get(), x.Im.Get(), y.Re.Get(), x.Re.Get(), y.Im.Get(), MPFR_RNDN);
    mpfr_div(out.Re.Get(), s.A.Get(), norm.Get(), MPFR_RNDN);
    mpfr_div(out.Im.Get(), s.B.Get(), norm.Get(), MPFR_RNDN);
}

// |x|, rounded as asked, into `out` (of its own precision).
inline void AbsComplex(TMpReal& out, const TMpComplex& x, mpfr_rnd_t rounding) {
    mpfr_hypot(out.Get(), x.Re.Get(), x.Im.Get(), rounding);
}
