#include "FastKernel.h"

#include "Kernels.h"
#include "PlaneMapping.h"

#include <immintrin.h>

#include <algorithm>
#include <limits>
#include <vector>

namespace fastkernel {

TFpuModeGuard::TFpuModeGuard() {
    asm volatile("fnstcw %0" : "=m"(FSavedX87));
    // Precision control 11 (64-bit significand), rounding control 00 (nearest).
    const uint16_t x87 = static_cast<uint16_t>((FSavedX87 & ~0x0F00u) | 0x0300u);
    if (x87 != FSavedX87)
        asm volatile("fldcw %0" : : "m"(x87));
    FSavedSse = _mm_getcsr();
    // Rounding control 00 (nearest), flush-to-zero and denormals-are-zero off.
    const uint32_t sse = FSavedSse & ~(0x6000u | 0x8000u | 0x0040u);
    if (sse != FSavedSse)
        _mm_setcsr(sse);
}

TFpuModeGuard::~TFpuModeGuard() {
    uint16_t x87;
    asm volatile("fnstcw %0" : "=m"(x87));
    if (x87 != FSavedX87)
        asm volatile("fldcw %0" : : "m"(FSavedX87));
    if (_mm_getcsr() != FSavedSse)
        _mm_setcsr(FSavedSse);
}

namespace {

// Cycle detection starts at this iterate; most escaping pixels are gone by then.
constexpr int64_t kFirstSave = 32;
constexpr int32_t kCheckEvery = 8;

// The per-pixel constants and bookkeeping of one orbit of the extended loop; the iterate itself
// lives in locals of the loop. Iterates are saved for cycle detection at kFirstSave times powers
// of two (Brent).
struct TX87Lane {
    long double CRe, CIm, Bailout, SavedRe, SavedIm;
    int32_t N;
    int32_t Index;
    int64_t NextSave;
};

inline void Start(TX87Lane& lane, long double& re, long double& im, const TFastPixel& pixel,
                  int32_t index) {
    re = pixel.Z0Re;
    im = pixel.Z0Im;
    lane.CRe = pixel.CRe;
    lane.CIm = pixel.CIm;
    lane.Bailout = pixel.Bailout;
    lane.SavedRe = std::numeric_limits<long double>::quiet_NaN();
    lane.SavedIm = lane.SavedRe;
    lane.N = 0;
    lane.Index = index;
    lane.NextSave = kFirstSave;
}

// After an iteration: true when the new iterate (re, im) equals the saved one, so the orbit is
// periodic from the save point on and every iterate of the period has passed the escape test.
// Only every kCheckEvery-th iterate is compared (the comparison is costly on the x87 stack); the
// save points are multiples of it, so a cycle of period p is still found, kCheckEvery * p
// iterates after a save point at the latest.
inline bool Repeats(TX87Lane& lane, long double re, long double im) {
    if (lane.N < kFirstSave || (lane.N & (kCheckEvery - 1)) != 0)
        return false;
    if (im == lane.SavedIm && re == lane.SavedRe)
        return true;
    if (lane.N == lane.NextSave) {
        lane.SavedRe = re;
        lane.SavedIm = im;
        lane.NextSave *= 2;
    }
    return false;
}

} // namespace

// The squares re * re and im * im of an iterate are taken at the top of the next pass rather than
// at the end of the previous one: the same operations on the same values, so the same bits.
void X87Counts(const TFastPixel* pixels, const int32_t* indices, int32_t count, int32_t maxIt,
               int32_t* counts) {
    int32_t next = 0;
    TX87Lane a{}, b{};
    long double aRe = 0, aIm = 0, bRe = 0, bIm = 0;
    // Starts the next pixel in a lane; false when there is none.
    const auto refill = [&](TX87Lane& lane, long double& re, long double& im) {
        if (next >= count)
            return false;
        Start(lane, re, im, pixels[indices[next]], indices[next]);
        ++next;
        return true;
    };
    bool aLive = refill(a, aRe, aIm);
    bool bLive = refill(b, bRe, bIm);
    // One pass advances a, then b; each lane's work depends only on itself, so the processor
    // overlaps the two chains while the register stack holds little more than one lane's values.
    while (aLive && bLive) {
        const long double aRe2 = aRe * aRe;
        const long double aIm2 = aIm * aIm;
        if (a.N >= maxIt || a.Bailout < aRe2 + aIm2) {
            counts[a.Index] = a.N;
            aLive = refill(a, aRe, aIm);
            continue;
        }
        const long double aNewIm = (aRe * 2.0L) * aIm + a.CIm;
        aRe = (aRe2 - aIm2) + a.CRe;
        aIm = aNewIm;
        ++a.N;
        if (Repeats(a, aRe, aIm)) {
            counts[a.Index] = maxIt;
            aLive = refill(a, aRe, aIm);
            continue;
        }
        const long double bRe2 = bRe * bRe;
        const long double bIm2 = bIm * bIm;
        if (b.N >= maxIt || b.Bailout < bRe2 + bIm2) {
            counts[b.Index] = b.N;
            bLive = refill(b, bRe, bIm);
            continue;
        }
        const long double bNewIm = (bRe * 2.0L) * bIm + b.CIm;
        bRe = (bRe2 - bIm2) + b.CRe;
        bIm = bNewIm;
        ++b.N;
        if (Repeats(b, bRe, bIm)) {
            counts[b.Index] = maxIt;
            bLive = refill(b, bRe, bIm);
        }
    }
    if (!aLive && bLive) {
        a = b;
        aRe = bRe;
        aIm = bIm;
        aLive = true;
    }
    while (aLive) {
        const long double re2 = aRe * aRe;
        const long double im2 = aIm * aIm;
        if (a.N >= maxIt || a.Bailout < re2 + im2) {
            counts[a.Index] = a.N;
            aLive = refill(a, aRe, aIm);
            continue;
        }
        const long double newIm = (aRe * 2.0L) * aIm + a.CIm;
        aRe = (re2 - im2) + a.CRe;
        aIm = newIm;
        ++a.N;
        if (Repeats(a, aRe, aIm)) {
            counts[a.Index] = maxIt;
            aLive = refill(a, aRe, aIm);
        }
    }
}

} // namespace fastkernel

namespace {

// Per-thread scratch, grown only when a wider row comes along, so rows allocate nothing.
struct TRowScratch {
    std::vector<TFastPixel> Pixels;
    std::vector<int32_t> Indices;

    void Reserve(int32_t width) {
        const size_t size = static_cast<size_t>(width);
        if (Pixels.size() < size) {
            Pixels.resize(size);
            Indices.resize(size);
        }
    }
};

TRowScratch& Scratch(int32_t width) {
    thread_local TRowScratch scratch;
    scratch.Reserve(width);
    return scratch;
}

void CountsOfPixels(TRowScratch& scratch, int32_t width, int32_t maxIt, int32_t* counts,
                    TSimdLevel /*level*/) {
    for (int32_t i = 0; i < width; ++i)
        scratch.Indices[static_cast<size_t>(i)] = i;
    fastkernel::X87Counts(scratch.Pixels.data(), scratch.Indices.data(), width, maxIt, counts);
}

} // namespace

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

TSimdLevel SupportedSimdLevel(TSimdLevel wanted) {
    return std::min(wanted, DetectedSimdLevel());
}

void FastMandelbrotCountsRow(const TSettingsStruct& s, int32_t row, int32_t* counts,
                             TSimdLevel level) {
    const int32_t width = s.Width;
    if (width <= 0)
        return;
    const int32_t maxIt = s.Options.MaxIt;
    if (maxIt <= 0) {
        std::fill(counts, counts + width, 0);
        return;
    }
    const fastkernel::TFpuModeGuard fpuMode;
    TRowScratch& scratch = Scratch(width);
    const long double y = PixelToY(s, row);
    for (int32_t column = 0; column < width; ++column) {
        const long double x = PixelToX(s, column);
        scratch.Pixels[static_cast<size_t>(column)] = {0.0L, 0.0L, x, y, JuliaBailout(x, y)};
    }
    CountsOfPixels(scratch, width, maxIt, counts, SupportedSimdLevel(level));
}

void FastJuliaCountsRow(const TSettingsStruct& s, long double cReal, long double cImag,
                        long double bailout, int32_t row, int32_t* counts, TSimdLevel level) {
    const int32_t width = s.Width;
    if (width <= 0)
        return;
    const int32_t maxIt = s.Options.MaxIt;
    if (maxIt <= 0) {
        std::fill(counts, counts + width, 0);
        return;
    }
    const fastkernel::TFpuModeGuard fpuMode;
    TRowScratch& scratch = Scratch(width);
    const long double y = PixelToY(s, row);
    for (int32_t column = 0; column < width; ++column)
        scratch.Pixels[static_cast<size_t>(column)] = {PixelToX(s, column), y, cReal, cImag,
                                                       bailout};
    CountsOfPixels(scratch, width, maxIt, counts, SupportedSimdLevel(level));
}
