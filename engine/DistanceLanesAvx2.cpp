// The distance lanes with 4 doubles a register; built with -mavx2 and no FMA.
#include "DistanceLanesSimd.h"
#include "SimdOpsAvx2.h"

void DerivativeLanesAvx2(const TDerivativeJobs& jobs, double seed, double addDc,
                         TLaneOutcome& outcome) {
    distancelanes::Run<TAvx2Ops, 2>(jobs, seed, addDc, outcome);
}

void ContinueLanesAvx2(TLaneOutcome& outcome, double addDc, double radius2) {
    distancelanes::Continue<TAvx2Ops>(outcome, addDc, radius2);
}
