#pragma once

#include "InteriorProof.h"

#include <atomic>
#include <cstdint>

// Covers the one rounding to nearest of a sum of two upper bounds (the double path's set-up).
constexpr double kSumUp = 1 + 0x1p-40;

// What the lane loop proved MaxIt for: pixels caught in a trap, and pixels whose orbit reached
// the limit or that an interior proof settled.
struct TSimdTally {
    int32_t Trapped = 0;
    int32_t AtLimit = 0;
};

// The inputs of the double path for the pixels of one row that it takes, in list order
// (prepared in extended arithmetic in FastKernel.cpp).
struct TSimdRow {
    const int32_t* Column;  // the pixel's column
    const double* Position; // the list position itself, 0, 1, 2, ...
    const double* Z0Re;     // start iterate, rounded to nearest
    const double* Z0Im;
    const double* CRe; // the added constant, rounded to nearest
    const double* CIm;
    const double* E0;  // >= the distance between the extended and the rounded start
    const double* Dc;  // the per-step constant of the bound, from the constant's rounding
                       // error and size (FastKernelSimd.h, dcT)
    const double* RLo; // the squared escape radius, rounded down
    const double* RHi; // and rounded up
    int32_t FirstN;    // the index of the start iterate, below maxIt
    bool SameC;        // CRe, CIm, Dc, RLo, RHi: one entry, [0], for every pixel
    bool Traps;        // whether lanes set traps (speed only)
    TSimdTally* Tally; // added to, when not null
    const std::atomic<bool>* Stop; // the row is abandoned once this is true, when not null
    // Where lanes that run long look for a proof that they never escape, when not null
    // (docs/interior-proofs.md).
    const interior::TInteriorJob* Interior = nullptr;
    // When not null: for each pixel that escapes, |z|^2 of its first iterate past the radius
    // (as the double path has it), by column.
    float* EscapeNorms = nullptr;
    // With EscapeNorms: pixels whose escape the double path proves, but whose |w|^2 it cannot
    // give close enough to the extended one, get their count, and their column is appended to
    // NormsToRedo, *NormsToRedoCount entries long, for the norm lanes or the extended loop.
    int32_t* NormsToRedo = nullptr;
    int32_t* NormsToRedoCount = nullptr;
};

// The list of a row's pixels as the first steps of the double path update it (FastKernel.cpp's
// scratch arrays, which TSimdRow reads).
struct TSimdList {
    int32_t* Column;
    double* Z0Re;
    double* Z0Im;
    double* E0;
};

// Counts of the pixels at list positions begin .. end - 1 that the double path can prove,
// written to counts[Column[position]]; the positions of the others go to `fallback`, and their
// number is returned.
int32_t SimdCountsAvx2(const TSimdRow& row, int32_t begin, int32_t end, int32_t maxIt,
                       int32_t* counts, int32_t* fallback);
int32_t SimdCountsAvx512(const TSimdRow& row, int32_t begin, int32_t end, int32_t maxIt,
                         int32_t* counts, int32_t* fallback);

// The columns of a Julia row for the first steps of the double path (FastKernel.cpp's per-view
// column arrays): x rounded to nearest double, and up(|x - that|), by column; the row's y
// likewise.
struct TJuliaColumns {
    const double* X;
    const double* XError;
    double Y, YError;
    int32_t Width;
};

// The first `steps` (below the limit) steps of a Julia row (constants in entry [0] of row's
// arrays): counts of the pixels that escape in them, the columns of the undecided and of those
// too large for the double path appended to fallbackColumns, the others listed from position 0
// with their state `steps` iterates on. Returns the number listed.
int32_t SimdJuliaStartAvx2(const TSimdRow& row, const TJuliaColumns& columns, int32_t steps,
                           int32_t* counts, const TSimdList& list, int32_t* fallbackColumns,
                           int32_t& fallbacks);
int32_t SimdJuliaStartAvx512(const TSimdRow& row, const TJuliaColumns& columns, int32_t steps,
                             int32_t* counts, const TSimdList& list, int32_t* fallbackColumns,
                             int32_t& fallbacks);

// A pixel whose count the double path proved but whose escape norm it could not give: its start
// and constant split exactly into a double and a double correction where the extended value
// allows (FastKernel.md, "Norm lanes"), prepared in extended arithmetic in FastKernel.cpp.
struct TNormJob {
    double WRe, WIm;   // the start iterate, rounded to nearest
    double XRe, XIm;   // the rest of it, rounded to nearest
    double E0;         // >= the distance between the start and their sum
    double CRe, CIm;   // the added constant, rounded to nearest
    double ClRe, ClIm; // the rest of it, rounded to nearest
    double Dc;         // the per-step constant of the bound
    int32_t Steps;     // the count: the steps to the escaping iterate
    int32_t Index;     // where its norm goes
};

// The job of a pixel whose escape at count `steps` is proven, its norm going to index `index`
// (FastKernel.cpp).
struct TFastPixel;
TNormJob NormJobOf(const TFastPixel& pixel, int32_t steps, int32_t index);

// For each of the `count` jobs, norms[Index] := |z|^2 of its escaping iterate where the norm
// lanes prove it within 2^-6 of the extended one; the indices of the others go to `left`, and
// their number is returned. Abandoned (returning 0) once `stop` is true.
int32_t NormLanesAvx512(const TNormJob* jobs, int32_t count, float* norms, int32_t* left,
                        const std::atomic<bool>* stop);
