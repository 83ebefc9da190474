#pragma once

#include "Settings.h"

#include <cstdint>

// The escape-time kernels, in plain extended arithmetic, one operation at a time in the order
// below; these define every count bit for bit.

// Squared escape radius of a Julia parameter: max(cr * cr + ci * ci, 4).
long double JuliaBailout(long double cReal, long double cImag);

// Iteration count of one Mandelbrot point c = x + iy, 0 .. maxIt (maxIt: did not escape).
int32_t MandelbrotCount(long double x, long double y, int32_t maxIt);
// Iteration count of the Julia orbit of z0 = x + iy under parameter c with squared radius bailout.
int32_t JuliaCount(long double x, long double y, long double cReal, long double cImag,
                   long double bailout, int32_t maxIt);

// Counts of one row of the view (Width entries) by the straightforward loops above, pixel after
// pixel. The fast rows (RowKernels.h) give the same counts.
void PlainMandelbrotCountsRow(const TSettingsStruct& s, int32_t row, int32_t* counts);
void PlainJuliaCountsRow(const TSettingsStruct& s, long double cReal, long double cImag,
                         long double bailout, int32_t row, int32_t* counts);
