// The distance lanes with 8 doubles a register; built with -mavx512f -mavx512dq -mavx512vl and
// no FMA.
#include "DistanceLanesSimd.h"
#include "SimdOpsAvx512.h"

void DerivativeLanesAvx512(const TDerivativeJobs& jobs, double seed, double addDc,
                           TLaneOutcome& outcome) {
    distancelanes::Run<TAvx512Ops, 2>(jobs, seed, addDc, outcome);
}

void ContinueLanesAvx512(TLaneOutcome& outcome, double addDc, double radius2) {
    distancelanes::Continue<TAvx512Ops>(outcome, addDc, radius2);
}
