#pragma once

// The double orbits of a row's escaping pixels with their derivatives, several at once: the
// count-long stretch of each, in lanes. DistanceEstimate.cpp prepares the jobs and makes the
// vectors of what comes out.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

// The escaping pixels of a row, parts apart: the orbit's start and c in double, the count, and
// the job's own position (as a double, to travel in lanes).
struct TDerivativeJobs {
    std::vector<double> Z0Re, Z0Im, CRe, CIm, Count, Position;
    std::vector<int32_t> Column;
    size_t Size = 0;

    // No jobs, room for `capacity` (the parts only grow: a row's scratch serves the next rows).
    void Clear(size_t capacity) {
        for (std::vector<double>* part : {&Z0Re, &Z0Im, &CRe, &CIm, &Count, &Position})
            if (part->size() < capacity)
                part->resize(capacity);
        if (Column.size() < capacity)
            Column.resize(capacity);
        Size = 0;
    }
    void Add(double z0Re, double z0Im, double cRe, double cIm, int32_t count, int32_t column) {
        Z0Re[Size] = z0Re;
        Z0Im[Size] = z0Im;
        CRe[Size] = cRe;
        CIm[Size] = cIm;
        Count[Size] = count;
        Position[Size] = static_cast<double>(Size);
        Column[Size] = column;
        ++Size;
    }
};

// What the lanes leave: the orbits that escape at their counts, at the iterate of the count, with
// their derivatives, c and the job's position; and the positions of the strays, the jobs whose
// double orbit does not escape at the count (not the orbit the count was made with).
struct TLaneOutcome {
    std::vector<double> Re, Im, DRe, DIm, CRe, CIm, Position;
    // The escaped orbits' distance vectors, in double, where ContinueLanes has made them.
    std::vector<double> X, Y;
    size_t Escaped = 0;
    std::vector<double> Strays;
    size_t StrayCount = 0;

    // Nothing yet, room for the outcome of `capacity` jobs (the parts only grow).
    void Clear(size_t capacity) {
        for (std::vector<double>* part :
             {&Re, &Im, &DRe, &DIm, &CRe, &CIm, &Position, &X, &Y, &Strays})
            if (part->size() < capacity)
                part->resize(capacity);
        Escaped = 0;
        StrayCount = 0;
    }
};

// Each job's orbit from its start, and its derivative from `seed` adding `addDc` each step, for
// its count of steps, in the operations of the defining loop (no FMA; the doubling in the
// derivative taken first, the same values). One function per instruction set.
void DerivativeLanesAvx2(const TDerivativeJobs& jobs, double seed, double addDc,
                         TLaneOutcome& outcome);
void DerivativeLanesAvx512(const TDerivativeJobs& jobs, double seed, double addDc,
                           TLaneOutcome& outcome);

// The escaped orbits of `outcome`, continued to |z|^2 >= radius2 (as TOrbitWithDerivative::
// ContinuedVector does), and the parts of their distance vectors (as DistanceVectorOf makes
// them, before the rounding to float) in X and Y.
void ContinueLanesAvx2(TLaneOutcome& outcome, double addDc, double radius2);
void ContinueLanesAvx512(TLaneOutcome& outcome, double addDc, double radius2);
