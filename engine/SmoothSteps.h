#pragma once

#include "FastKernel.h"

#include <cstdint>

// The logarithms of the continuous count, in float arithmetic of our own: a polynomial that
// vector lanes evaluate as one pixel does, so a row coloured many pixels at a time has the
// bytes of each pixel coloured alone, on every processor. Within 2e-7 of log2 x (relative where
// |log2 x| > 1) for positive finite x; +inf for +inf.
float SmoothLog2(float x);

// The continuous count of a pixel that escaped at iterate n with |z_n|^2 = norm:
// n + 1 - log2(ln |z_n|), the logarithms SmoothLog2. Neighbours whose counts differ by one meet
// without a step, as |z_{n+1}| is about |z_n|^2 far enough out. The count itself when the norm is
// not past 1.
double SmoothCount(int32_t count, float norm);

// Each pixel's step in the smooth colouring: SmoothCount(count, norm) * stepsPerCount, taken
// down to a whole step and held in [0, lastStep]. Pixels at or beyond the limit get a step too;
// their colour is the caller's.
void SmoothStepsOfRow(const int32_t* counts, const float* norms, int32_t width,
                      double stepsPerCount, int32_t lastStep, int32_t* steps);
// The same with the lanes of `level` (or the widest this processor has below it).
void SmoothStepsOfRow(const int32_t* counts, const float* norms, int32_t width,
                      double stepsPerCount, int32_t lastStep, int32_t* steps, TSimdLevel level);
