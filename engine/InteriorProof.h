#pragma once

#include <cstdint>

// Proofs that an orbit of the plain loop (Kernels.cpp) never escapes, so that its count is the
// limit without running to it. docs/interior-proofs.md holds the argument. Every function here
// expects the x87 unit in 64-bit precision and round to nearest (the default on x86-64 Linux, and
// what fastkernel::TFpuModeGuard sets).

namespace interior {

// A closed disc of the plane.
struct TDisc {
    long double Re, Im, Radius;
};

// The rigorous check: true only if, for every extended point z of `disc`, the plain loop's
// escape test passes at z and at its next period - 1 rounded iterates, and its period-th rounded
// iterate lies in `disc` again. Then no orbit that reaches the disc ever escapes.
bool DiscReturns(const TDisc& disc, int32_t period, long double cRe, long double cIm,
                 long double bailout);

// An axis-parallel box of the plane, lower bounds first.
struct TBox {
    long double XLo, XHi, YLo, YHi;
};

// The rigorous check for a box, in interval arithmetic on its corners: true only if, for every
// extended point z of `box`, the plain loop's escape test passes at z and at its next
// period - 1 rounded iterates, and its period-th rounded iterate lies in `box` again.
bool BoxReturns(const TBox& box, int32_t period, long double cRe, long double cIm,
                long double bailout);

// Whether `box` holds every point within `distance` of (re, im).
bool BoxHolds(const TBox& box, long double re, long double im, long double distance);

// A box for c = 1/4 (the cusp), where the fixed point 1/2 is parabolic and no disc can be proven:
// [-1/2, 1/2] x [-3/4, 3/4], which maps into itself for real c from 1/16 to 1/4
// (docs/interior-proofs.md). The renderer does not try it yet: the test suite renders the Julia
// set of 1/4 as its render that never ends.
constexpr TBox kCuspBox{-0.5L, 0.5L, -0.75L, 0.75L};

// Looks for a disc around a point of an attracting cycle of period at most maxPeriod near the
// orbit through (re, im) that DiscReturns proves and that holds the whole disc of radius
// `distance` around (re, im). True when found: every orbit of the plain loop whose iterate lies
// within `distance` of (re, im), and whose earlier iterates passed their tests, counts the limit.
bool NeverEscapes(long double re, long double im, long double distance, long double cRe,
                  long double cIm, long double bailout, int32_t maxPeriod);

// Callers try the proof at iterates kFirstProof, 2 kFirstProof, 4 kFirstProof, ... of an orbit,
// with a period of at most PeriodLimit(n) at iterate n, so that the proofs cost a share of the
// iterations an orbit has already taken.
constexpr int32_t kFirstProof = 4096;
constexpr int32_t kMaxPeriod = 1024;
inline int32_t PeriodLimit(int64_t n) {
    const int64_t limit = n / 256;
    return static_cast<int32_t>(limit < kMaxPeriod ? limit : kMaxPeriod);
}

// What a row's proofs need to know of its pixels: the extended constant and radius of a column.
struct TInteriorJob {
    bool IsJulia;
    const long double* ColumnX;    // Mandelbrot: a column's real part of c
    long double Y;                 // Mandelbrot: the row's imaginary part of c
    long double CRe, CIm, Bailout; // Julia
};

// NeverEscapes for the pixel in `column` of the job's row, at iterate n.
bool ColumnNeverEscapes(const TInteriorJob& job, int32_t column, long double re, long double im,
                        long double distance, int64_t n);

} // namespace interior
