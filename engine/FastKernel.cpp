#include "FastKernel.h"

#include "FastKernelRow.h"
#include "Kernels.h"
#include "PlaneMapping.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace fastkernel {

// Out of line, so the x87 register stack is empty where the environment is saved and loaded.
__attribute__((noinline)) TFpuModeGuard::TFpuModeGuard() {
    // The whole x87 environment (control word and exception flags), so that flags the rows
    // raise are gone again when a caller with unmasked exceptions gets its control word back.
    asm volatile("fnstenv %0" : "=m"(FSavedX87Env) : : "memory");
    // Precision control 11 (64-bit significand), rounding control 00 (nearest), every
    // exception masked: the rows decide each overflow and invalid result themselves.
    const uint16_t x87 = static_cast<uint16_t>((FSavedX87Env[0] & ~0x0F00u) | 0x0300u | 0x003Fu);
    asm volatile("fldcw %0" : : "m"(x87) : "memory");
    FSavedSse = _mm_getcsr();
    // Rounding control 00 (nearest), flush-to-zero and denormals-are-zero off, every exception
    // masked.
    const uint32_t sse = (FSavedSse & ~(0x6000u | 0x8000u | 0x0040u)) | 0x1F80u;
    asm volatile("ldmxcsr %0" : : "m"(sse) : "memory");
}

__attribute__((noinline)) TFpuModeGuard::~TFpuModeGuard() {
    asm volatile("fldenv %0" : : "m"(FSavedX87Env) : "memory");
    asm volatile("ldmxcsr %0" : : "m"(FSavedSse) : "memory");
}

} // namespace fastkernel

namespace {

// Per-thread scratch, grown only when a wider row comes along, so rows allocate nothing.
struct TRowScratch {
    std::vector<TFastPixel> Pixels; // by column, filled for the pixels the extended loop takes
    std::vector<int32_t> Indices;
    std::vector<int32_t> Fallback;
    std::vector<int32_t> NormsToRedo; // columns whose count the double path gave, not the norm
    std::vector<TNormJob> NormJobs;
    // The double path's inputs in list order (Indices holds the columns).
    std::vector<double> Position, Z0Re, Z0Im, CRe, CIm, E0, Dc, RLo, RHi;
    // The columns' real parts, the same for every row of a view: extended, nearest double and
    // rounding error, for the view (XMin, XRange, Width) and block of columns they were made for.
    std::vector<long double> ColumnX;
    std::vector<double> ColumnXd, ColumnXError;
    bool ColumnsValid = false;
    long double ColumnsXMin = 0, ColumnsXRange = 0;
    int32_t ColumnsWidth = 0, ColumnsFirst = 0, ColumnsCount = 0;
    // Consecutive rows whose probe failed (see kProbePixels).
    int32_t FailedProbes = 0;
    bool TrapsOn = true;
    int32_t TrapBackoff = 0;
    static constexpr int32_t kTrapBackoff = 8;

    void Reserve(int32_t width) {
        const size_t size = static_cast<size_t>(width);
        if (Pixels.size() >= size)
            return;
        Pixels.resize(size);
        Indices.resize(size);
        Fallback.resize(size);
        NormsToRedo.resize(size);
        NormJobs.resize(size);
        for (std::vector<double>* v :
             {&Position, &Z0Re, &Z0Im, &CRe, &CIm, &E0, &Dc, &RLo, &RHi, &ColumnXd, &ColumnXError})
            v->resize(size);
        ColumnX.resize(size);
        ColumnsValid = false;
        for (size_t i = 0; i < size; ++i)
            Position[i] = static_cast<double>(i);
    }

    TSimdRow Row(int32_t firstN, bool sameC, const std::atomic<bool>* stop,
                 TSimdTally* tally = nullptr,
                 const interior::TInteriorJob* interior = nullptr) const {
        return {Indices.data(), Position.data(), Z0Re.data(), Z0Im.data(), CRe.data(), CIm.data(),
                E0.data(),      Dc.data(),       RLo.data(),  RHi.data(),  firstN,     sameC,
                TrapsOn,        tally,           stop,        interior};
    }

    // Traps prove MaxIt for interior pixels; in views without an interior they only cost. A row
    // that used traps and caught nothing turns them off: for kTrapBackoff rows if some of its
    // orbits ran to the limit all the same (traps failed where they were tried), else until an
    // orbit runs to the limit; and at once when one in 32 of a row's pixels runs to the limit.
    // (Speed only: without traps such a pixel runs to the limit.)
    void NoteTraps(const TSimdTally& tally, int32_t width) {
        if (TrapsOn) {
            if (tally.Trapped == 0) {
                TrapsOn = false;
                TrapBackoff = tally.AtLimit > 0 ? kTrapBackoff : 0;
            }
        } else if (32 * static_cast<int64_t>(tally.AtLimit) >= width) {
            TrapsOn = true;
        } else if (TrapBackoff > 0) {
            --TrapBackoff;
        } else {
            TrapsOn = tally.AtLimit > 0;
        }
    }

    TSimdList List() { return {Indices.data(), Z0Re.data(), Z0Im.data(), E0.data()}; }

    void PrepareColumns(const TSettingsStruct& s, int32_t first, int32_t count);
};

TRowScratch& Scratch(int32_t width) {
    thread_local TRowScratch scratch;
    scratch.Reserve(width);
    return scratch;
}

// Rounding of extended values to double: down, up (the conversion itself rounds to nearest), and
// the smallest double not below |v - nearest(v)|, the rounding error, which the extended format
// holds exactly. One step to a neighbouring double is a step of the bit pattern as an integer.
double StepDouble(double d, bool up) {
    if (d == 0)
        return up ? 0x1p-1074 : -0x1p-1074;
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    bits = (d > 0) == up ? bits + 1 : bits - 1;
    std::memcpy(&d, &bits, sizeof bits);
    return d;
}

double DownDouble(long double v) {
    const double d = static_cast<double>(v);
    return static_cast<long double>(d) > v ? StepDouble(d, false) : d;
}

double UpDouble(long double v) {
    const double d = static_cast<double>(v);
    return static_cast<long double>(d) < v ? StepDouble(d, true) : d;
}

double RoundingError(long double v) { return UpDouble(std::fabs(v - static_cast<double>(v))); }

// The per-step constant of the double path's bound (dcT in FastKernelSimd.h): the constant's
// rounding error plus the share of its size in the rounding of the new iterate, and the slack.
// It is stored times kScale = (1 + 5.04 u)(1 + 2^-40) there, here rounded up generously.
double StepConstant(double cRe, double cIm, double cError) {
    // 1.02 rounds upward to double; 1.01 (1 + 2^-11) would do.
    static_assert(static_cast<long double>(1.02) >= 1.0105L);
    return (cError + 1.02 * 0x1p-53 * (std::fabs(cRe) + std::fabs(cIm)) + 0x1p-999) * (1 + 0x1p-38);
}

// v = hi + lo, each rounded to nearest; returns up(|v - hi - lo|), almost always 0 (v - hi is
// exact in the extended format, and a double holds it unless it lies below the normal range).
double SplitDouble(long double v, double& hi, double& lo) {
    hi = static_cast<double>(v);
    const long double rest = v - hi;
    lo = static_cast<double>(rest);
    return UpDouble(std::fabs(rest - lo));
}

} // namespace

// The norm lanes' job for a pixel of known count (FastKernel.md, "Norm lanes"). The per-step
// constant: the constant's split error, the extended step's rounding of |c| (1.01 uX), the
// correction's rounding of its parts made of c's rounded value and rest (7.1 u^2 and 7 u of
// them), and the slack, rounded up generously as in StepConstant.
TNormJob NormJobOf(const TFastPixel& pixel, int32_t steps, int32_t index) {
    TNormJob job{};
    const double startError =
        SplitDouble(pixel.Z0Re, job.WRe, job.XRe) + SplitDouble(pixel.Z0Im, job.WIm, job.XIm);
    job.E0 = startError * kSumUp;
    const double cError =
        SplitDouble(pixel.CRe, job.CRe, job.ClRe) + SplitDouble(pixel.CIm, job.CIm, job.ClIm);
    job.Dc = (cError + 1.03 * 0x1p-64 * (std::fabs(job.CRe) + std::fabs(job.CIm)) +
              7 * 0x1p-53 * (std::fabs(job.ClRe) + std::fabs(job.ClIm)) + 0x1p-999) *
             (1 + 0x1p-38);
    job.Steps = steps;
    job.Index = index;
    return job;
}

namespace {

// The double path is used for values of moderate size only, so nothing there overflows before
// the escape test decides; the rest goes to the extended path.
bool Moderate(long double v) { return std::fabs(v) <= 0x1p20L; }

void TRowScratch::PrepareColumns(const TSettingsStruct& s, int32_t first, int32_t count) {
    // Equal inputs give equal columns; a NaN never compares equal and is simply recomputed.
    if (ColumnsValid && ColumnsXMin == s.XMin && ColumnsXRange == s.XRange &&
        ColumnsWidth == s.Width && ColumnsFirst == first && ColumnsCount == count)
        return;
    for (int32_t column = 0; column < count; ++column) {
        const size_t i = static_cast<size_t>(column);
        ColumnX[i] = PixelToX(s, first + column);
        ColumnXd[i] = static_cast<double>(ColumnX[i]);
        ColumnXError[i] = RoundingError(ColumnX[i]);
    }
    ColumnsValid = true;
    FailedProbes = 0;
    TrapsOn = true;
    TrapBackoff = 0;
    ColumnsXMin = s.XMin;
    ColumnsXRange = s.XRange;
    ColumnsWidth = s.Width;
    ColumnsFirst = first;
    ColumnsCount = count;
}

// A row probe: the double path takes this many pixels first; when it leaves more than half of
// them undecided (deep zooms, where double cannot follow the orbits), the rest of the row goes
// straight to the extended path. After two failed probes in a row on a thread, only every
// kProbeEvery-th row is probed until a probe succeeds. (Speed only: counts are the same.)
constexpr int32_t kProbePixels = 16;
constexpr int32_t kProbeEvery = 16;

// Julia rows take this many steps in straight passes over their columns before the lane loop.
constexpr int32_t kJuliaStartSteps = 3;

// Where the pixels of a row go: the extended loop's inputs by column, filled on demand.
struct TRowJob {
    bool IsJulia;
    long double Y, CRe, CIm, Bailout;
    int32_t Width;
    const std::atomic<bool>* Stop;
    float* Norms; // the block's escape norms, when wanted

    void Fill(TRowScratch& scratch, const int32_t* columns, int32_t count) const {
        for (int32_t i = 0; i < count; ++i) {
            const size_t column = static_cast<size_t>(columns[i]);
            const long double x = scratch.ColumnX[column];
            scratch.Pixels[column] = IsJulia ? TFastPixel{x, Y, CRe, CIm, Bailout}
                                             : TFastPixel{0.0L, 0.0L, x, Y, JuliaBailout(x, Y)};
        }
    }
};

void X87Columns(TRowScratch& scratch, const TRowJob& job, int32_t* columns, int32_t count,
                int32_t maxIt, int32_t* counts) {
    job.Fill(scratch, columns, count);
    fastkernel::X87Counts(scratch.Pixels.data(), columns, count, maxIt, counts, job.Stop,
                          job.Norms);
}

void X87All(TRowScratch& scratch, const TRowJob& job, int32_t width, int32_t maxIt,
            int32_t* counts) {
    for (int32_t i = 0; i < width; ++i)
        scratch.Indices[static_cast<size_t>(i)] = i;
    X87Columns(scratch, job, scratch.Indices.data(), width, maxIt, counts);
}

// The double path over the `listed` prepared pixels, then the extended path over those it left
// undecided and the `undecidedColumns` columns already at the front of scratch.Fallback.
void SimdThenX87(TRowScratch& scratch, const TRowJob& job, int32_t rowIndex, int32_t listed,
                 int32_t firstN, int32_t maxIt, int32_t* counts, TSimdLevel level,
                 int32_t undecidedColumns) {
    const auto simd = level == TSimdLevel::Avx512 ? SimdCountsAvx512 : SimdCountsAvx2;
    TSimdTally tally;
    const interior::TInteriorJob interiorJob{
        job.IsJulia, scratch.ColumnX.data(), job.Y, job.CRe, job.CIm, job.Bailout};
    TSimdRow row = scratch.Row(firstN, job.IsJulia, job.Stop, &tally, &interiorJob);
    row.EscapeNorms = job.Norms;
    int32_t normsToRedo = 0;
    row.NormsToRedo = scratch.NormsToRedo.data();
    row.NormsToRedoCount = &normsToRedo;
    int32_t* fallback = scratch.Fallback.data();
    int32_t* positions = fallback + undecidedColumns;
    int32_t undecided = 0;
    if (scratch.FailedProbes >= 2 && rowIndex % kProbeEvery != 0) {
        for (int32_t position = 0; position < listed; ++position)
            positions[undecided++] = position;
    } else {
        const int32_t probe = std::min(listed, kProbePixels);
        undecided = simd(row, 0, probe, maxIt, counts, positions);
        if (2 * undecided > probe) {
            ++scratch.FailedProbes;
            for (int32_t position = probe; position < listed; ++position)
                positions[undecided++] = position;
        } else {
            scratch.FailedProbes = 0;
            undecided += simd(row, probe, listed, maxIt, counts, positions + undecided);
        }
        scratch.NoteTraps(tally, job.Width);
    }
    for (int32_t i = 0; i < undecided; ++i)
        positions[i] = scratch.Indices[static_cast<size_t>(positions[i])];
    undecided += undecidedColumns;
    ThreadFastKernelStats().Redone += undecided;
    X87Columns(scratch, job, fallback, undecided, maxIt, counts);
    ThreadFastKernelStats().NormsRedone += normsToRedo;
    // Longest orbits first, so that the lanes that give the norms finish close together.
    int32_t* toRedo = scratch.NormsToRedo.data();
    std::sort(toRedo, toRedo + normsToRedo,
              [counts](int32_t a, int32_t b) { return counts[a] > counts[b]; });
    job.Fill(scratch, toRedo, normsToRedo);
    int32_t toExtended = normsToRedo;
    if (level == TSimdLevel::Avx512 && normsToRedo > 0) {
        TNormJob* jobs = scratch.NormJobs.data();
        for (int32_t i = 0; i < normsToRedo; ++i)
            jobs[i] = NormJobOf(scratch.Pixels[static_cast<size_t>(toRedo[i])], counts[toRedo[i]],
                                toRedo[i]);
        toExtended = NormLanesAvx512(jobs, normsToRedo, job.Norms, toRedo, job.Stop);
    }
    fastkernel::X87EscapeNorms(scratch.Pixels.data(), toRedo, toExtended, counts, job.Norms,
                               job.Stop);
}

// Rows that need no iteration: an empty one, or one whose limit is at most `neverEscapes`, an
// iterate below which no pixel of the row escapes (every count is then the limit, or 0 for a
// negative one). True when the row is done. Clears the norms, when wanted: the escapes set
// theirs.
bool SettledRow(const TSettingsStruct& s, int32_t neverEscapes, int32_t* counts, float* norms) {
    if (s.Width <= 0)
        return true;
    if (norms != nullptr)
        std::fill(norms, norms + s.Width, 0.0f);
    if (s.Options.MaxIt > neverEscapes)
        return false;
    std::fill(counts, counts + s.Width, std::max(s.Options.MaxIt, 0));
    return true;
}

// Rows wider than this go in blocks of columns, so a thread's scratch stays bounded whatever the
// width. (Each pixel's count is its own: the blocks change nothing but memory.)
constexpr int32_t kBlockColumns = 4096;

// The thread's scratch, with the columns of the view, for `count` columns of a row of s from
// column `first` on.
TRowScratch& BlockScratch(const TSettingsStruct& s, int32_t first, int32_t count) {
    TRowScratch& scratch = Scratch(count);
    ThreadFastKernelStats().Pixels += count;
    scratch.PrepareColumns(s, first, count);
    return scratch;
}

// The columns first .. first + width - 1 of a row; counts[0] is the count of column `first`.
// Out of line, called between the mode guard's out-of-line constructor and destructor: the
// compiler moves no arithmetic of a block across those calls (FastKernel.md, "Arithmetic modes").
__attribute__((noinline)) void MandelbrotBlock(const TSettingsStruct& s, int32_t row, int32_t first,
                                               int32_t width, int32_t* counts, TSimdLevel level,
                                               const std::atomic<bool>* stop, float* norms);
__attribute__((noinline)) void JuliaBlock(const TSettingsStruct& s, long double cReal,
                                          long double cImag, long double bailout, int32_t row,
                                          int32_t first, int32_t width, int32_t* counts,
                                          TSimdLevel level, const std::atomic<bool>* stop,
                                          float* norms);

} // namespace

TFastKernelStats& ThreadFastKernelStats() {
    thread_local TFastKernelStats stats;
    return stats;
}

TSimdLevel DetectedSimdLevel() {
    static const TSimdLevel level = [] {
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
            __builtin_cpu_supports("avx512vl"))
            return TSimdLevel::Avx512;
        if (__builtin_cpu_supports("avx2"))
            return TSimdLevel::Avx2;
        return TSimdLevel::X87;
    }();
    return level;
}

TSimdLevel SupportedSimdLevel(TSimdLevel wanted) { return std::min(wanted, DetectedSimdLevel()); }

namespace {

// The block of a row's escape norms that starts at column `first` (null when not wanted).
float* NormsFrom(float* norms, int32_t first) { return norms ? norms + first : nullptr; }

} // namespace

void FastMandelbrotCountsRow(const TSettingsStruct& s, int32_t row, int32_t* counts,
                             TSimdLevel level, const std::atomic<bool>* stop, float* escapeNorms) {
    // Iterates 0 and 1 (0 and c) never escape, as |c|^2 is at most the radius.
    if (SettledRow(s, 2, counts, escapeNorms))
        return;
    const fastkernel::TFpuModeGuard fpuMode;
    for (int32_t first = 0; first < s.Width && !fastkernel::StopRequested(stop);
         first += kBlockColumns)
        MandelbrotBlock(s, row, first, std::min(kBlockColumns, s.Width - first), counts + first,
                        level, stop, NormsFrom(escapeNorms, first));
}

void FastJuliaCountsRow(const TSettingsStruct& s, long double cReal, long double cImag,
                        long double bailout, int32_t row, int32_t* counts, TSimdLevel level,
                        const std::atomic<bool>* stop, float* escapeNorms) {
    if (SettledRow(s, 0, counts, escapeNorms))
        return;
    const fastkernel::TFpuModeGuard fpuMode;
    for (int32_t first = 0; first < s.Width && !fastkernel::StopRequested(stop);
         first += kBlockColumns)
        JuliaBlock(s, cReal, cImag, bailout, row, first, std::min(kBlockColumns, s.Width - first),
                   counts + first, level, stop, NormsFrom(escapeNorms, first));
}

namespace {

void MandelbrotBlock(const TSettingsStruct& s, int32_t row, int32_t first, int32_t width,
                     int32_t* counts, TSimdLevel level, const std::atomic<bool>* stop,
                     float* norms) {
    const int32_t maxIt = s.Options.MaxIt;
    TRowScratch& scratch = BlockScratch(s, first, width);
    const long double y = PixelToY(s, row);
    const TRowJob job{false, y, 0, 0, 0, width, stop, norms};
    level = SupportedSimdLevel(level);
    if (level == TSimdLevel::X87) {
        X87All(scratch, job, width, maxIt, counts);
        return;
    }
    // The double path starts at iterate 2, computed here with the extended loop's operations,
    // as are the radius and the test of iterate 2 (iterates 0 and 1 never escape).
    const double yd = static_cast<double>(y);
    const double yError = RoundingError(y);
    int32_t listed = 0;
    int32_t direct = 0;
    for (int32_t column = 0; column < width; ++column) {
        const size_t i = static_cast<size_t>(column);
        const long double x = scratch.ColumnX[i];
        if (!(Moderate(x) && Moderate(y))) {
            scratch.Fallback[static_cast<size_t>(direct++)] = column;
            continue;
        }
        const long double z1Re = (0.0L - 0.0L) + x; // the extended loop's first step, to the
        const long double z1Im = 0.0L + y;          // sign of a zero
        const long double z1Re2 = z1Re * z1Re;
        const long double z1Im2 = z1Im * z1Im;
        const long double z2Im = (z1Re * 2.0L) * z1Im + y;
        const long double z2Re = (z1Re2 - z1Im2) + x;
        // The radius from |c|^2 = |z1|^2 (the same operations), and the test of iterate 2.
        const long double s1 = z1Re2 + z1Im2;
        const long double bailout = s1 > 4.0L ? s1 : 4.0L;
        if (bailout < z2Re * z2Re + z2Im * z2Im) {
            counts[column] = 2;
            if (norms != nullptr)
                norms[column] = static_cast<float>(z2Re * z2Re + z2Im * z2Im);
            continue;
        }
        const size_t at = static_cast<size_t>(listed++);
        scratch.Indices[at] = column;
        const double z2ReD = static_cast<double>(z2Re);
        const double z2ImD = static_cast<double>(z2Im);
        scratch.Z0Re[at] = z2ReD;
        scratch.Z0Im[at] = z2ImD;
        // Rounding to nearest: each part within 2^-53 of its double (or 2^-1075 below normal).
        scratch.E0[at] = ((std::fabs(z2ReD) + std::fabs(z2ImD)) * 0x1p-53 + 0x1p-1000) * kSumUp;
        scratch.CRe[at] = scratch.ColumnXd[i];
        scratch.CIm[at] = yd;
        scratch.Dc[at] =
            StepConstant(scratch.ColumnXd[i], yd, (scratch.ColumnXError[i] + yError) * kSumUp);
        scratch.RLo[at] = bailout == 4.0L ? 4.0 : DownDouble(bailout);
        scratch.RHi[at] = bailout == 4.0L ? 4.0 : UpDouble(bailout);
    }
    X87Columns(scratch, job, scratch.Fallback.data(), direct, maxIt, counts);
    SimdThenX87(scratch, job, row, listed, 2, maxIt, counts, level, 0);
}

void JuliaBlock(const TSettingsStruct& s, long double cReal, long double cImag, long double bailout,
                int32_t row, int32_t first, int32_t width, int32_t* counts, TSimdLevel level,
                const std::atomic<bool>* stop, float* norms) {
    const int32_t maxIt = s.Options.MaxIt;
    TRowScratch& scratch = BlockScratch(s, first, width);
    const long double y = PixelToY(s, row);
    const TRowJob job{true, y, cReal, cImag, bailout, width, stop, norms};
    level = SupportedSimdLevel(level);
    if (level == TSimdLevel::X87 ||
        !(Moderate(cReal) && Moderate(cImag) && Moderate(y) && bailout <= 0x1p40L)) {
        X87All(scratch, job, width, maxIt, counts);
        return;
    }
    // The same constant for every pixel (read from the first list entry).
    scratch.CRe[0] = static_cast<double>(cReal);
    scratch.CIm[0] = static_cast<double>(cImag);
    scratch.Dc[0] = StepConstant(scratch.CRe[0], scratch.CIm[0],
                                 (RoundingError(cReal) + RoundingError(cImag)) * kSumUp);
    scratch.RLo[0] = DownDouble(bailout);
    scratch.RHi[0] = UpDouble(bailout);
    // The first steps of every column in straight vector passes; the lane loop takes the rest.
    const int32_t firstN = std::min(kJuliaStartSteps, maxIt - 1);
    const TJuliaColumns columns{scratch.ColumnXd.data(), scratch.ColumnXError.data(),
                                static_cast<double>(y), RoundingError(y), width};
    const auto start = level == TSimdLevel::Avx512 ? SimdJuliaStartAvx512 : SimdJuliaStartAvx2;
    int32_t undecided = 0;
    TSimdRow startRow = scratch.Row(0, true, stop);
    startRow.EscapeNorms = norms;
    const int32_t listed = start(startRow, columns, firstN, counts, scratch.List(),
                                 scratch.Fallback.data(), undecided);
    SimdThenX87(scratch, job, row, listed, firstN, maxIt, counts, level, undecided);
}

} // namespace
