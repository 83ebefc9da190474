#pragma once

#include "CommandLine.h"
#include "RenderJob.h"
#include "RenderPath.h"

#include <ostream>

// After the render: checks request.FVerify sampled pixels of the picture's counts by plain
// iteration (VerifyPicture) on as many threads as the render had workers, and writes "verify: " and
// the summary to `err`, then a line for each of the first differing pixels. Progress is shown on
// `err` when `showProgress`. Returns kExitDone when no stable pixel differs, kExitFailed when one
// does; throws ERenderStopped when stopped.
int VerifyRendered(const TRenderRequest& request, const TRenderedPicture& picture,
                   std::ostream& err, bool showProgress, const TStopCheck& stopRequested);
