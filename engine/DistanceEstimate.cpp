#include "DistanceEstimate.h"

#include "FastKernel.h"
#include "PlaneMapping.h"

#include <algorithm>
#include <array>
#include <climits>
#include <vector>

namespace {

using TComplexL = std::complex<long double>;

// One step of the orbit and its derivative: z in the defining loop's operations and order;
// d <- 2 z d + addDc.
template <class T>
struct TOrbitWithDerivative {
    T Re, Im, DRe, DIm;

    void Step(T cRe, T cIm, T addDc) {
        const T dRe = T(2) * (Re * DRe - Im * DIm) + addDc;
        const T dIm = T(2) * (Re * DIm + Im * DRe);
        DRe = dRe;
        DIm = dIm;
        const T re2 = Re * Re;
        const T im2 = Im * Im;
        Im = (Re * T(2)) * Im + cIm;
        Re = (re2 - im2) + cRe;
    }
    T Norm() const { return Re * Re + Im * Im; }

    // Continued from an escape to the estimate's radius: a handful of steps (the bound keeps a
    // NaN orbit finite); then its vector.
    TDistanceVector ContinuedVector(T cRe, T cIm, T addDc) {
        for (int k = 0; k < 64 && Norm() < T(kDistanceRadius2); ++k)
            Step(cRe, cIm, addDc);
        return DistanceVectorOf(std::complex<T>(Re, Im), std::complex<T>(DRe, DIm));
    }
};

// One escaping pixel of a row: its orbit's start, the c it adds and its count.
struct TDerivativeJob {
    long double Z0Re, Z0Im, CRe, CIm;
    int32_t Count;
    int32_t Column;
};

// The row's jobs in extended precision, one after the other: the iterates are exactly those
// the count was made with.
void ExtendedVectors(const std::vector<TDerivativeJob>& jobs, long double seed, long double addDc,
                     TDistanceVector* vectors) {
    for (const TDerivativeJob& job : jobs) {
        TOrbitWithDerivative<long double> orbit{job.Z0Re, job.Z0Im, seed, 0};
        for (int32_t k = 0; k < job.Count; ++k)
            orbit.Step(job.CRe, job.CIm, addDc);
        vectors[job.Column] = orbit.ContinuedVector(job.CRe, job.CIm, addDc);
    }
}

constexpr size_t kLanes = 4;
using TLanes = double __attribute__((vector_size(kLanes * sizeof(double))));

// `steps` steps of every lane's orbit and derivative, in the operations of
// TOrbitWithDerivative (no FMA: nothing is fused).
[[gnu::always_inline]] inline void StepLanesBody(TLanes& zr, TLanes& zi, TLanes& dr, TLanes& di,
                                                 const TLanes& cr, const TLanes& ci, double addDc,
                                                 int32_t steps) {
    TLanes a = zr, b = zi, p = dr, q = di;
    const TLanes add = TLanes{} + addDc, re = cr, im = ci;
    for (int32_t k = 0; k < steps; ++k) {
        const TLanes np = 2 * (a * p - b * q) + add;
        q = 2 * (a * q + b * p);
        p = np;
        const TLanes nb = (a * 2) * b + im;
        a = (a * a - b * b) + re;
        b = nb;
    }
    zr = a;
    zi = b;
    dr = p;
    di = q;
}

// The same lanes in AVX2 registers. Chosen by an ordinary test, not an ifunc, which sanitizer
// runtimes cannot start before.
[[gnu::target("avx2")]] void StepLanesAvx2(TLanes& zr, TLanes& zi, TLanes& dr, TLanes& di,
                                           const TLanes& cr, const TLanes& ci, double addDc,
                                           int32_t steps) {
    StepLanesBody(zr, zi, dr, di, cr, ci, addDc, steps);
}

void StepLanesBaseline(TLanes& zr, TLanes& zi, TLanes& dr, TLanes& di, const TLanes& cr,
                       const TLanes& ci, double addDc, int32_t steps) {
    StepLanesBody(zr, zi, dr, di, cr, ci, addDc, steps);
}

void StepLanes(TLanes& zr, TLanes& zi, TLanes& dr, TLanes& di, const TLanes& cr, const TLanes& ci,
               double addDc, int32_t steps) {
    static const bool avx2 = DetectedSimdLevel() != TSimdLevel::X87;
    (avx2 ? StepLanesAvx2 : StepLanesBaseline)(zr, zi, dr, di, cr, ci, addDc, steps);
}

// The same in double, several pixels in lanes stepped together (their chains of arithmetic
// overlap, and the lanes vectorise). The counts are known, so a lane needs no escape test: all
// lanes step as far as the nearest end, and a lane that has ended takes the next pixel.
void DoubleVectors(const std::vector<TDerivativeJob>& jobs, double seed, double addDc,
                   TDistanceVector* vectors) {
    TLanes zr{}, zi{}, dr{}, di{}, cr{}, ci{};
    std::array<int32_t, kLanes> left{}, column{};
    std::array<bool, kLanes> busy{};
    size_t next = 0;
    const auto load = [&](size_t lane) {
        busy[lane] = next < jobs.size();
        if (!busy[lane]) {
            zr[lane] = 0;
            zi[lane] = 0;
            dr[lane] = 0;
            di[lane] = 0;
            cr[lane] = 0;
            ci[lane] = 0;
            return;
        }
        const TDerivativeJob& job = jobs[next++];
        zr[lane] = static_cast<double>(job.Z0Re);
        zi[lane] = static_cast<double>(job.Z0Im);
        cr[lane] = static_cast<double>(job.CRe);
        ci[lane] = static_cast<double>(job.CIm);
        dr[lane] = seed;
        di[lane] = 0;
        left[lane] = job.Count;
        column[lane] = job.Column;
    };
    for (size_t lane = 0; lane < kLanes; ++lane)
        load(lane);
    for (;;) {
        int32_t steps = INT32_MAX;
        for (size_t lane = 0; lane < kLanes; ++lane)
            if (busy[lane])
                steps = std::min(steps, left[lane]);
        if (steps == INT32_MAX)
            return;
        StepLanes(zr, zi, dr, di, cr, ci, addDc, steps);
        for (size_t lane = 0; lane < kLanes; ++lane) {
            if (!busy[lane])
                continue;
            left[lane] -= steps;
            if (left[lane] > 0)
                continue;
            TOrbitWithDerivative<double> orbit{zr[lane], zi[lane], dr[lane], di[lane]};
            vectors[column[lane]] = orbit.ContinuedVector(cr[lane], ci[lane], addDc);
            load(lane);
        }
    }
}

// Below this pixel spacing the double orbit drifts from the extended one by more than the
// estimate may: its rounding, some 2^-53 of |c|, must stay far below a thousandth of a pixel.
constexpr long double kDoubleSpacing = 0x1p-30L;

void RowVectors(const std::vector<TDerivativeJob>& jobs, long double seed, long double addDc,
                long double spacing, TDistanceVector* vectors) {
    if (spacing >= kDoubleSpacing)
        DoubleVectors(jobs, static_cast<double>(seed), static_cast<double>(addDc), vectors);
    else
        ExtendedVectors(jobs, seed, addDc, vectors);
}

long double Spacing(const TSettingsStruct& s) {
    return s.Width == 0 ? 0.0L : s.XRange / static_cast<long double>(s.Width);
}

void TurnIntoPictureAxes(const TSettingsStruct& s, TDistanceVector* vectors) {
    if ((s.XRange < 0) == (s.YRange < 0))
        return;
    for (int32_t column = 0; column < s.Width; ++column)
        vectors[column] = InPictureAxes(vectors[column], true);
}

} // namespace

void MandelbrotDistanceRow(const TSettingsStruct& s, int32_t row, const int32_t* counts,
                           TDistanceVector* vectors) {
    const long double y = PixelToY(s, row);
    const long double h = Spacing(s);
    std::vector<TDerivativeJob> jobs;
    for (int32_t column = 0; column < s.Width; ++column) {
        vectors[column] = {};
        if (counts[column] < s.Options.MaxIt)
            jobs.push_back({0, 0, PixelToX(s, column), y, counts[column], column});
    }
    RowVectors(jobs, 0, h, std::fabs(h), vectors);
    TurnIntoPictureAxes(s, vectors);
}

void JuliaDistanceRow(const TSettingsStruct& s, long double cReal, long double cImag, int32_t row,
                      const int32_t* counts, TDistanceVector* vectors) {
    const long double y = PixelToY(s, row);
    const long double h = Spacing(s);
    std::vector<TDerivativeJob> jobs;
    for (int32_t column = 0; column < s.Width; ++column) {
        vectors[column] = {};
        if (counts[column] < s.Options.MaxIt)
            jobs.push_back({PixelToX(s, column), y, cReal, cImag, counts[column], column});
    }
    RowVectors(jobs, h, 0, std::fabs(h), vectors);
    TurnIntoPictureAxes(s, vectors);
}

TDistanceParts PartsOf(const std::vector<TDistanceVector>& vectors) {
    TDistanceParts parts;
    parts.X.reserve(vectors.size());
    parts.Y.reserve(vectors.size());
    for (const TDistanceVector v : vectors) {
        parts.X.push_back(v.Re);
        parts.Y.push_back(v.Im);
    }
    return parts;
}
