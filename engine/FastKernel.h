#pragma once

#include "Settings.h"

#include <atomic>
#include <cstdint>

// The fast escape-time kernels. Every count they give equals the count of the plain kernels in
// Kernels.h bit for bit; FastKernel.md holds the argument.

enum class TSimdLevel { X87, Avx2, Avx512 };

// The best level this processor offers.
TSimdLevel DetectedSimdLevel();
// `wanted` if this processor offers it, else the best level below it.
TSimdLevel SupportedSimdLevel(TSimdLevel wanted);

// One pixel job: the orbit starts at (Z0Re, Z0Im), adds (CRe, CIm), escapes when Bailout < |z|^2.
struct TFastPixel {
    long double Z0Re;
    long double Z0Im;
    long double CRe;
    long double CIm;
    long double Bailout;
};

// Rows of counts, Width entries; `level` is clamped to what the processor offers. Once `stop`
// (when given) is true, a long row returns early, its counts undefined. `escapeNorms`, when
// given, receives for each escaping pixel |z|^2 of its first iterate past the radius (the double
// path's value where it is within 2^-6 of the exact one, else the exact one), and 0 for the
// others.
void FastMandelbrotCountsRow(const TSettingsStruct& s, int32_t row, int32_t* counts,
                             TSimdLevel level, const std::atomic<bool>* stop = nullptr,
                             float* escapeNorms = nullptr);
void FastJuliaCountsRow(const TSettingsStruct& s, long double cReal, long double cImag,
                        long double bailout, int32_t row, int32_t* counts, TSimdLevel level,
                        const std::atomic<bool>* stop = nullptr, float* escapeNorms = nullptr);

// Pixels computed by the fast rows of the calling thread, how many of them the double path left
// to the extended one, and how many an interior proof settled (for benchmarks and tests).
// NormsRedone: pixels the double path counted but whose escape norm it could not give.
struct TFastKernelStats {
    int64_t Pixels = 0;
    int64_t Redone = 0;
    int64_t Proven = 0; // counted the limit by an interior proof (docs/interior-proofs.md)
    int64_t NormsRedone = 0;
};
TFastKernelStats& ThreadFastKernelStats();

namespace fastkernel {

// The long loops look at a stop request every 2^20 iterations of an orbit.
inline bool StopRequested(const std::atomic<bool>* stop) {
    return stop && stop->load(std::memory_order_relaxed);
}

// Exact extended iteration, two pixels interleaved, with exact cycle detection: for each of the
// `count` indices i in `indices`, counts[i] := the plain count of pixels[i], and norms[i] (when
// given) := |z|^2 of the iterate it escaped with, for an escaping pixel. Abandoned (counts
// undefined) once `stop` is true.
void X87Counts(const TFastPixel* pixels, const int32_t* indices, int32_t count, int32_t maxIt,
               int32_t* counts, const std::atomic<bool>* stop = nullptr, float* norms = nullptr);

// For each of the `count` indices i in `indices`, whose pixel is known to escape with the plain
// count counts[i]: norms[i] := |z|^2 of that iterate, as X87Counts gives it, by the plain loop's
// steps without its tests. Abandoned once `stop` is true.
void X87EscapeNorms(const TFastPixel* pixels, const int32_t* indices, int32_t count,
                    const int32_t* counts, float* norms, const std::atomic<bool>* stop = nullptr);

// Sets the x87 control word to 64-bit significand, round to nearest, and the SSE control to
// round to nearest without flush-to-zero or denormals-are-zero, both with every floating-point
// exception masked, for the life of the guard. Restores the caller's controls and exception
// flags.
class TFpuModeGuard {
public:
    TFpuModeGuard();
    ~TFpuModeGuard();
    TFpuModeGuard(const TFpuModeGuard&) = delete;
    TFpuModeGuard& operator=(const TFpuModeGuard&) = delete;

private:
    uint16_t FSavedX87Env[14] = {}; // the 28-byte environment; word 0 is the control word
    uint32_t FSavedSse = 0;
};

} // namespace fastkernel
