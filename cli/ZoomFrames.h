#pragma once

#include "CommandLine.h"
#include "FramePattern.h"
#include "RenderJob.h"

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

// The request of one frame: the zoom sequence's request with the frame's view and name. Frame 0
// is the start and the last frame the target; the views between are worked out at full
// precision (ZoomFrameView) from the start's and the target's full-precision views.

TRenderRequest FrameRequest(const TRenderRequest& request, int32_t frame);

using TFrameRender = std::function<TRenderedPicture(const TRenderRequest& frame)>;

// Renders and writes frames FFirstFrame .. FLastFrame (all when FLastFrame is -1), in order,
// each file through its own TOutputSet, so that a stop or a failure leaves no partial frame. A
// frame whose file exists (any kind of file, a link too) is skipped unless FOverwrite. Reports
// each frame on `err` unless FQuiet. Throws what the render and the outputs throw.
void RenderZoomFrames(const TRenderRequest& request, const TFrameRender& render,
                      const std::function<bool()>& stopRequested, std::ostream& err);
