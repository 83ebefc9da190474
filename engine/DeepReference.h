#pragma once

#include "FloatExp.h"
#include "MpReal.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

// The reference orbit of a deep picture: Z_0 = 0, Z_{n+1} = Z_n^2 + C computed at full
// precision, kept rounded to double, with |Z_n|^2 - 4 kept as a floatexp so that escape tests
// near the radius stay exact to double precision relative to the pixel's offset.
struct TDeepReference {
    // Z_n, and |Z_n|^2 - 4 (its floatexp as a double), side by side: the pixel loop reads them
    // together.
    struct TPoint {
        double Re;
        double Im;
        double Excess;
    };
    std::vector<TPoint> FPoints;
    // |Z_n|^2 - 4 as a floatexp, held only when asked for (the floatexp pixel path needs it).
    std::vector<TFloatExp> FExcess;
    // The last index held: the first n with max(4, |C|^2) < |Z_n|^2, or MaxIt.
    int64_t Last() const { return static_cast<int64_t>(FPoints.size()) - 1; }
};

// How often an orbit being computed reports its progress (and is asked whether it is enough).
inline constexpr int64_t kReferenceProgressEvery = 4096;

// Called every kReferenceProgressEvery iterations with the number done so far.
using TReferenceProgress = std::function<void(int64_t iterationsDone)>;

// A reference orbit (with what is built on it) that would take more memory than the machine
// has to spare.
class EDeepMemory : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The longest reference orbit the deep data of one picture may have: half the physical memory
// (or the address-space limit) at the cost per iteration of its pixel path (the orbit, on the
// floatexp path its floatexp excesses, and the tree of steps); the other half leaves room for a
// second reference while a better one is looked for.
int64_t MaxReferenceIterations(bool floatExpPath);
// The bytes the deep data of one picture may take: half the physical memory (or of the
// address-space limit).
int64_t DeepDataBudget();
// Why an orbit of up to maxIt iterations cannot be kept (beyond MaxReferenceIterations()), or
// empty when it can.
std::string ReferenceMemoryProblem(int32_t maxIt, bool floatExpPath);

// Asked with the orbit so far where progress is reported; true ends the orbit there.
using TReferenceEnough = std::function<bool(const TDeepReference& orbitSoFar)>;

// Computes the orbit of C = (re, im) at `precision` bits up to its escape or maxIt, with the
// floatexp excesses when `keepFloatExpExcess` is set. Tests `stop` every iteration: returns
// false (and a partial orbit) once it is true. Throws EDeepMemory at once when maxIt is beyond
// MaxReferenceIterations() of the path (the floatexp path's when `keepFloatExpExcess`). `enough`
// may end the orbit early (returning true).
bool ComputeReferenceOrbit(const TMpReal& re, const TMpReal& im, mpfr_prec_t precision,
                           int32_t maxIt, TDeepReference& orbit,
                           const std::atomic<bool>* stop = nullptr,
                           const TReferenceProgress& progress = {}, bool keepFloatExpExcess = false,
                           const TReferenceEnough& enough = {});

// An MPFR number as a floatexp, rounded to nearest.
TFloatExp FeFromMp(mpfr_srcptr value);
