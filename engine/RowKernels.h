#pragma once

#include "DistanceEstimate.h"
#include "Settings.h"

#include <atomic>
#include <cstdint>

// Counts of one row of the view (Width entries) by the fast kernel at the best level the
// processor offers; the same counts as the plain rows of Kernels.h. When `stop` is given and
// becomes true, a long row returns early and its counts are undefined. `escapeNorms`, when given,
// receives each escaping pixel's |z|^2 past the radius, 0 for the others (FastKernel.h), and
// `vectors`, when given, each pixel's distance vector (DistanceEstimate.h).
void MandelbrotCountsRow(const TSettingsStruct& s, int32_t row, int32_t* counts,
                         const std::atomic<bool>* stop = nullptr, float* escapeNorms = nullptr,
                         TDistanceVector* vectors = nullptr);
void JuliaCountsRow(const TSettingsStruct& s, long double cReal, long double cImag,
                    long double bailout, int32_t row, int32_t* counts,
                    const std::atomic<bool>* stop = nullptr, float* escapeNorms = nullptr,
                    TDistanceVector* vectors = nullptr);
