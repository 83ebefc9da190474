#include "DistanceEstimate.h"

#include "DistanceLanes.h"
#include "FastKernel.h"
#include "PlaneMapping.h"

#include <algorithm>
#include <array>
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
template <class T>
struct TDerivativeJob {
    T Z0Re, Z0Im, CRe, CIm;
    int32_t Count;
    int32_t Column;
};

// The row's jobs in extended precision, one after the other: the iterates are exactly those
// the count was made with.
void ExtendedVectors(const std::vector<TDerivativeJob<long double>>& jobs, long double seed,
                     long double addDc, TDistanceVector* vectors) {
    for (const TDerivativeJob<long double>& job : jobs) {
        TOrbitWithDerivative<long double> orbit{job.Z0Re, job.Z0Im, seed, 0};
        for (int32_t k = 0; k < job.Count; ++k)
            orbit.Step(job.CRe, job.CIm, addDc);
        vectors[job.Column] = orbit.ContinuedVector(job.CRe, job.CIm, addDc);
    }
}

// Eight lanes: one AVX-512 register a value, or two AVX2 or four SSE2 registers.
using TLanes8 = double __attribute__((vector_size(8 * sizeof(double))));

// `steps` steps of every lane's orbit and derivative, in the operations of
// TOrbitWithDerivative (no FMA: nothing is fused); `before` gets |z|^2 of the iterate the last
// step started from (0 when there is no step).
template <class TLanes>
[[gnu::always_inline]] inline void StepLanesBody(TLanes& zr, TLanes& zi, TLanes& dr, TLanes& di,
                                                 const TLanes& cr, const TLanes& ci, double addDc,
                                                 int32_t steps, TLanes& before) {
    TLanes a = zr, b = zi, p = dr, q = di, norm{};
    const TLanes add = TLanes{} + addDc, re = cr, im = ci;
    for (int32_t k = 0; k < steps; ++k) {
        // 2 (a p - b q) + add and 2 (a q + b p) with the doubling taken first: doubling is
        // exact (short of overflow and underflow), so the values are the same, and each step waits
        // on one operation less.
        const TLanes a2 = a + a, b2 = b + b;
        const TLanes np = (a2 * p - b2 * q) + add;
        q = a2 * q + b2 * p;
        p = np;
        const TLanes nb = a2 * b + im;
        const TLanes aa = a * a, bb = b * b;
        norm = aa + bb;
        a = (aa - bb) + re;
        b = nb;
    }
    zr = a;
    zi = b;
    dr = p;
    di = q;
    before = norm;
}

// Whether a double orbit escapes at the count of the extended one, as the escape rule says in
// double: past max(|c|^2, 4) at the count (|z|^2 = `norm`), and not at the iterate before
// (`before`, for a count from 1). Where it does not, it is not the orbit the count was made
// with: near the set the dynamics stretch its roundings until it drifts away (and escapes
// sooner, then is infinite or near it at the count, or later).
bool EscapesAtItsCount(double norm, double before, double cRe, double cIm, int32_t count) {
    const double radius2 = std::max(cRe * cRe + cIm * cIm, 4.0);
    return norm > radius2 && (count == 0 || before <= radius2);
}

// The lanes of DistanceLanes.h for processors without AVX2, in generic vectors: lanes step
// together as far as the nearest end of a count, then the lanes that have ended keep their orbit
// (or name their job a stray) and take the next job.
void DerivativeLanesBaseline(const TDerivativeJobs& jobs, double seed, double addDc,
                             TLaneOutcome& outcome) {
    using TLanes = TLanes8;
    constexpr size_t kLanes = sizeof(TLanes) / sizeof(double);
    TLanes zr{}, zi{}, dr{}, di{}, cr{}, ci{};
    TLanes before{};
    std::array<double, kLanes> left{}, position{};
    std::array<bool, kLanes> busy{};
    size_t next = 0;
    const auto load = [&](size_t lane) {
        busy[lane] = next < jobs.Size;
        zr[lane] = busy[lane] ? jobs.Z0Re[next] : 0;
        zi[lane] = busy[lane] ? jobs.Z0Im[next] : 0;
        cr[lane] = busy[lane] ? jobs.CRe[next] : 0;
        ci[lane] = busy[lane] ? jobs.CIm[next] : 0;
        dr[lane] = busy[lane] ? seed : 0;
        di[lane] = 0;
        if (busy[lane]) {
            left[lane] = jobs.Count[next];
            position[lane] = jobs.Position[next];
            ++next;
        }
    };
    const auto arrive = [&](size_t lane) {
        const double norm = zr[lane] * zr[lane] + zi[lane] * zi[lane];
        const size_t job = static_cast<size_t>(position[lane]);
        if (EscapesAtItsCount(norm, before[lane], cr[lane], ci[lane],
                              static_cast<int32_t>(jobs.Count[job]))) {
            const size_t at = outcome.Escaped++;
            outcome.Re[at] = zr[lane];
            outcome.Im[at] = zi[lane];
            outcome.DRe[at] = dr[lane];
            outcome.DIm[at] = di[lane];
            outcome.CRe[at] = cr[lane];
            outcome.CIm[at] = ci[lane];
            outcome.Position[at] = position[lane];
        } else
            outcome.Strays[outcome.StrayCount++] = position[lane];
        load(lane);
    };
    for (size_t lane = 0; lane < kLanes; ++lane)
        load(lane);
    for (;;) {
        double steps = __builtin_inf();
        for (size_t lane = 0; lane < kLanes; ++lane)
            if (busy[lane])
                steps = std::min(steps, left[lane]);
        if (!(steps < __builtin_inf()))
            break;
        StepLanesBody(zr, zi, dr, di, cr, ci, addDc, static_cast<int32_t>(steps), before);
        for (size_t lane = 0; lane < kLanes; ++lane) {
            if (!busy[lane])
                continue;
            left[lane] -= steps;
            while (busy[lane] && left[lane] == 0)
                arrive(lane);
        }
    }
}

// The vectors of the jobs in double lanes at `level`; the positions of the jobs left without one
// (strays).
std::vector<size_t> DoubleVectors(const TDerivativeJobs& jobs, double seed, double addDc,
                                  TSimdLevel level, TDistanceVector* vectors) {
    thread_local TLaneOutcome outcome;
    outcome.Clear(jobs.Size);
    (level == TSimdLevel::Avx512 ? DerivativeLanesAvx512
     : level == TSimdLevel::Avx2 ? DerivativeLanesAvx2
                                 : DerivativeLanesBaseline)(jobs, seed, addDc, outcome);
    if (level == TSimdLevel::X87)
        for (size_t i = 0; i < outcome.Escaped; ++i) {
            TOrbitWithDerivative<double> orbit{outcome.Re[i], outcome.Im[i], outcome.DRe[i],
                                               outcome.DIm[i]};
            vectors[jobs.Column[static_cast<size_t>(outcome.Position[i])]] =
                orbit.ContinuedVector(outcome.CRe[i], outcome.CIm[i], addDc);
        }
    else {
        (level == TSimdLevel::Avx512 ? ContinueLanesAvx512 : ContinueLanesAvx2)(outcome, addDc,
                                                                                kDistanceRadius2);
        for (size_t i = 0; i < outcome.Escaped; ++i)
            vectors[jobs.Column[static_cast<size_t>(outcome.Position[i])]] = {
                static_cast<float>(outcome.X[i]), static_cast<float>(outcome.Y[i])};
    }
    std::vector<size_t> strays(outcome.StrayCount);
    for (size_t i = 0; i < strays.size(); ++i)
        strays[i] = static_cast<size_t>(outcome.Strays[i]);
    return strays;
}

// Below this pixel spacing the double orbit drifts from the extended one by more than the
// estimate may: its rounding, some 2^-53 of |c|, must stay far below a thousandth of a pixel.
constexpr long double kDoubleSpacing = 0x1p-30L;

// The job of the pixel at (x, y), in T: for a Mandelbrot row (not `julia`) z_0 is 0 and c the
// pixel's point.
template <class T>
TDerivativeJob<T> JobAt(long double x, long double y, int32_t column, int32_t count, bool julia,
                        long double cReal, long double cImag) {
    const T xt = static_cast<T>(x), yt = static_cast<T>(y);
    return julia ? TDerivativeJob<T>{xt,    yt,    static_cast<T>(cReal), static_cast<T>(cImag),
                                     count, column}
                 : TDerivativeJob<T>{0, 0, xt, yt, count, column};
}

// The row's escaping pixels, (z_0, c) of each in T.
template <class T>
std::vector<TDerivativeJob<T>> JobsOf(const TSettingsStruct& s, int32_t row, const int32_t* counts,
                                      bool julia, long double cReal, long double cImag,
                                      TDistanceVector* vectors) {
    const long double y = PixelToY(s, row), step = ColumnStep(s), xMin = s.XMin;
    const int32_t width = s.Width, maxIt = s.Options.MaxIt;
    std::vector<TDerivativeJob<T>> jobs(static_cast<size_t>(std::max(width, 0)));
    size_t escaping = 0;
    for (int32_t column = 0; column < width; ++column) {
        vectors[column] = {};
        if (counts[column] < maxIt)
            jobs[escaping++] = JobAt<T>(ColumnX(step, xMin, column), y, column, counts[column],
                                        julia, cReal, cImag);
    }
    jobs.resize(escaping);
    return jobs;
}

// The row's escaping pixels in double, parts apart, into `jobs`.
void DoubleJobsOf(const TSettingsStruct& s, int32_t row, const int32_t* counts, bool julia,
                  long double cReal, long double cImag, TDistanceVector* vectors,
                  TDerivativeJobs& jobs) {
    const long double y = PixelToY(s, row), step = ColumnStep(s), xMin = s.XMin;
    const int32_t width = s.Width, maxIt = s.Options.MaxIt;
    jobs.Clear(static_cast<size_t>(std::max(width, 0)));
    for (int32_t column = 0; column < width; ++column) {
        vectors[column] = {};
        if (counts[column] < maxIt) {
            const TDerivativeJob<double> job = JobAt<double>(ColumnX(step, xMin, column), y, column,
                                                             counts[column], julia, cReal, cImag);
            jobs.Add(job.Z0Re, job.Z0Im, job.CRe, job.CIm, job.Count, job.Column);
        }
    }
}

// The vectors of a row: the derivative starts at 0 and adds the spacing each step for the
// Mandelbrot set, and starts at the spacing for a Julia set.
void RowVectors(const TSettingsStruct& s, int32_t row, const int32_t* counts, bool julia,
                long double cReal, long double cImag, TSimdLevel level, TDistanceVector* vectors) {
    const long double h = ColumnStep(s);
    const long double seed = julia ? h : 0, addDc = julia ? 0 : h;
    if (std::fabs(h) >= kDoubleSpacing) {
        thread_local TDerivativeJobs jobs;
        DoubleJobsOf(s, row, counts, julia, cReal, cImag, vectors, jobs);
        const std::vector<size_t> strays = DoubleVectors(
            jobs, static_cast<double>(seed), static_cast<double>(addDc), level, vectors);
        // Their vectors are those of the extended orbit the count was made with.
        std::vector<TDerivativeJob<long double>> exact;
        for (const size_t i : strays)
            exact.push_back(JobAt<long double>(PixelToX(s, jobs.Column[i]), PixelToY(s, row),
                                               jobs.Column[i], static_cast<int32_t>(jobs.Count[i]),
                                               julia, cReal, cImag));
        ExtendedVectors(exact, seed, addDc, vectors);
    } else
        ExtendedVectors(JobsOf<long double>(s, row, counts, julia, cReal, cImag, vectors), seed,
                        addDc, vectors);
    if ((s.XRange < 0) != (s.YRange < 0))
        for (int32_t column = 0; column < s.Width; ++column)
            vectors[column] = InPictureAxes(vectors[column], true);
}

} // namespace

void MandelbrotDistanceRow(const TSettingsStruct& s, int32_t row, const int32_t* counts,
                           TDistanceVector* vectors, TSimdLevel level) {
    RowVectors(s, row, counts, false, 0, 0, SupportedSimdLevel(level), vectors);
}

void JuliaDistanceRow(const TSettingsStruct& s, long double cReal, long double cImag, int32_t row,
                      const int32_t* counts, TDistanceVector* vectors, TSimdLevel level) {
    RowVectors(s, row, counts, true, cReal, cImag, SupportedSimdLevel(level), vectors);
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
