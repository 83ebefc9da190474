// The AVX2 lane operations behind plain functions, built with -mavx2 on its own so that the
// tests calling them run (and skip) on any processor.
#include "LaneOpsAvx2Probe.h"

#include "engine/SimdOpsAvx2.h"

#include <cstring>

void ExpandWithAvx2Lanes(const double* v, unsigned mask, const double* src, double* out) {
    TAvx2Ops::V lanes;
    std::memcpy(&lanes, v, sizeof lanes);
    lanes = TAvx2Ops::Expand(lanes, TAvx2Ops::FromBits(mask), src);
    std::memcpy(out, &lanes, sizeof lanes);
}

void CompressStoreWithAvx2Lanes(double* dst, unsigned mask, const double* v) {
    TAvx2Ops::V lanes;
    std::memcpy(&lanes, v, sizeof lanes);
    TAvx2Ops::CompressStore(dst, TAvx2Ops::FromBits(mask), lanes);
}
