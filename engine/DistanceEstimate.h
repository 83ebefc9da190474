#pragma once

#include "FastKernel.h"
#include "Settings.h"

#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

// The distance estimate of an escaping pixel, as a vector in pixel units: its length is the
// estimated distance from the pixel's point to the set (or the Julia set), 2 |z| ln|z| / |z'|
// with z' the derivative of the orbit by c (by z_0 for a Julia set) and the pixel spacing as
// unit; its direction is that of z / z', the way the potential grows, away from the set, in the
// plane's orientation (x right, y up). Zero for a pixel that does not escape.
//
// The escape count is decided at the usual radius; the estimate continues the orbit (and its
// derivative) past it to kDistanceRadius2, where |z_{n+1}| = |z_n|^2 holds to far better than the
// estimate needs, so that the estimate does not lean on the small radius.
struct TDistanceVector {
    float Re = 0;
    float Im = 0;
};

inline constexpr double kDistanceRadius2 = 0x1p32;

// The vector of an orbit continued to kDistanceRadius2: z its last iterate and zPrime (its
// derivative times the pixel spacing) alike, in any complex kind.
template <class T>
TDistanceVector DistanceVectorOf(std::complex<T> z, std::complex<T> zPrime) {
    const T d2 = std::norm(zPrime);
    if (!(d2 > 0))
        return {};
    // z / z' as z conj(z') / |z'|^2, times 2 ln|z|: no range trouble for an escaped z and
    // the derivative of its orbit. The logarithm of |z|^2 (2^32 to some 2^70) in float is as
    // exact as the float vector.
    const T scale = static_cast<T>(std::log(static_cast<float>(std::norm(z)))) / d2;
    return {static_cast<float>((z.real() * zPrime.real() + z.imag() * zPrime.imag()) * scale),
            static_cast<float>((z.imag() * zPrime.real() - z.real() * zPrime.imag()) * scale)};
}

// The vector in the picture's axes when exactly one of them is mirrored: the derivative, taken
// with the signed column spacing as unit, points the right way along x but the wrong way along y.
inline TDistanceVector InPictureAxes(TDistanceVector v, bool oneAxisMirrored) {
    if (oneAxisMirrored)
        v.Im = -v.Im;
    return v;
}

// The vectors' parts apart, as picture files keep them.
struct TDistanceParts {
    std::vector<float> X;
    std::vector<float> Y;
};
TDistanceParts PartsOf(const std::vector<TDistanceVector>& vectors);

// Length of the vector: the estimated distance in pixels.
inline double DistanceInPixels(TDistanceVector v) {
    const double re = v.Re, im = v.Im; // float squares cannot overflow a double
    return std::sqrt(re * re + im * im);
}

// Fills the distance vectors of one row of an 80-bit picture from its counts (count below MaxIt:
// escaped). The orbit is iterated again with its derivative, up to the known count: in double,
// several pixels at once, where the pixel spacing is at least 2^-30 (the double orbit's
// rounding then stays far below a thousandth of a pixel), else in extended precision. A pixel
// whose double orbit does not escape at the count (near the set it can drift from the extended
// one) is iterated in extended precision too.
// The lanes use the instruction set of `level` where the processor has it (the same vectors at
// every level).
void MandelbrotDistanceRow(const TSettingsStruct& s, int32_t row, const int32_t* counts,
                           TDistanceVector* vectors, TSimdLevel level = DetectedSimdLevel());
void JuliaDistanceRow(const TSettingsStruct& s, long double cReal, long double cImag, int32_t row,
                      const int32_t* counts, TDistanceVector* vectors,
                      TSimdLevel level = DetectedSimdLevel());
