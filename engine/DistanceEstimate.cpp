#include "DistanceEstimate.h"

#include "PlaneMapping.h"

namespace {

using TComplexL = std::complex<long double>;

// One step of the orbit and its derivative: z in the defining loop's operations and order, so
// that the iterates are those the count was made with; d <- 2 z d + addDc.
struct TOrbitWithDerivative {
    long double Re, Im, DRe, DIm;

    void Step(long double cRe, long double cIm, long double addDc) {
        const long double dRe = 2.0L * (Re * DRe - Im * DIm) + addDc;
        const long double dIm = 2.0L * (Re * DIm + Im * DRe);
        DRe = dRe;
        DIm = dIm;
        const long double re2 = Re * Re;
        const long double im2 = Im * Im;
        Im = (Re * 2.0L) * Im + cIm;
        Re = (re2 - im2) + cRe;
    }
    long double Norm() const { return Re * Re + Im * Im; }
};

// The orbit for `count` steps with its derivative (by z_0 for a Julia set, where addDc = 0; by
// c for the Mandelbrot set, addDc the pixel spacing), then continued to the estimate's radius.
TDistanceVector EscapeVector(TOrbitWithDerivative orbit, long double cRe, long double cIm,
                             long double addDc, int32_t count) {
    for (int32_t k = 0; k < count; ++k)
        orbit.Step(cRe, cIm, addDc);
    // A handful of steps past the escape radius; the bound keeps a NaN orbit finite.
    for (int k = 0; k < 64 && orbit.Norm() < kDistanceRadius2; ++k)
        orbit.Step(cRe, cIm, addDc);
    return DistanceVectorOf(TComplexL(orbit.Re, orbit.Im), TComplexL(orbit.DRe, orbit.DIm));
}

long double Spacing(const TSettingsStruct& s) {
    return s.Width == 0 ? 0.0L : s.XRange / static_cast<long double>(s.Width);
}

} // namespace

void MandelbrotDistanceRow(const TSettingsStruct& s, int32_t row, const int32_t* counts,
                           TDistanceVector* vectors) {
    const long double y = PixelToY(s, row);
    const long double h = Spacing(s);
    for (int32_t column = 0; column < s.Width; ++column) {
        const int32_t count = counts[column];
        vectors[column] = count >= s.Options.MaxIt
                              ? TDistanceVector{}
                              : EscapeVector({0, 0, 0, 0}, PixelToX(s, column), y, h, count);
    }
}

void JuliaDistanceRow(const TSettingsStruct& s, long double cReal, long double cImag, int32_t row,
                      const int32_t* counts, TDistanceVector* vectors) {
    const long double y = PixelToY(s, row);
    const long double h = Spacing(s);
    for (int32_t column = 0; column < s.Width; ++column) {
        const int32_t count = counts[column];
        vectors[column] = count >= s.Options.MaxIt ? TDistanceVector{}
                                                   : EscapeVector({PixelToX(s, column), y, h, 0},
                                                                  cReal, cImag, 0, count);
    }
}
