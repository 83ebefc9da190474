#pragma once

// TAvx2Ops::Expand and CompressStore on four lanes given as arrays, the lanes chosen by `mask`
// (a bit a lane). Only for processors with AVX2.
void ExpandWithAvx2Lanes(const double* v, unsigned mask, const double* src, double* out);
void CompressStoreWithAvx2Lanes(double* dst, unsigned mask, const double* v);
