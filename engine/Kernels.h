#pragma once

#include "Settings.h"

#include <atomic>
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

// Counts of one row of the view (Width entries), by the fast kernel (FastKernel.h) at the best
// level the processor offers.
void MandelbrotCountsRow(const TSettingsStruct& s, int32_t row, int32_t* counts);
void JuliaCountsRow(const TSettingsStruct& s, long double cReal, long double cImag,
                    long double bailout, int32_t row, int32_t* counts);
// The same counts by the straightforward loops above, pixel after pixel.
void PlainMandelbrotCountsRow(const TSettingsStruct& s, int32_t row, int32_t* counts);
void PlainJuliaCountsRow(const TSettingsStruct& s, long double cReal, long double cImag,
                         long double bailout, int32_t row, int32_t* counts);

// A stop request the long loops of the row functions on this thread look at now and then; once
// it is set they return early, leaving the row's counts undefined. Null: nothing to look at.
void SetRowCancellation(const std::atomic<bool>* stop);
bool RowCancelled();

// Pixel bytes (Width x 4: blue, green, red, alpha) of a row of counts. Mandelbrot: the gradient
// when Colored, else white 255,255,255,255 for escaped and black 0,0,0,0 for set points.
// Julia: always the gradient.
void ColorMandelbrotRow(const TSettingsStruct& s, const int32_t* counts, uint8_t* pixels);
void ColorJuliaRow(const TSettingsStruct& s, const int32_t* counts, uint8_t* pixels);
