#pragma once

#include "CommandLine.h"
#include "RenderJob.h"

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

// The names of a zoom sequence's frames: the pattern holds one field "%d", "%Nd" or "%0Nd"
// (N from 1 to 9) for the frame number, and "%%" for a "%".
class TFramePattern {
public:
    // Throws EUsageError naming OUTPUT-PATTERN when the pattern has no field, more than one, or
    // another "%" sequence.
    explicit TFramePattern(const std::string& pattern);
    std::string Path(int32_t frame) const;

private:
    std::string FPrefix;
    std::string FSuffix;
    int32_t FFieldWidth = 0;
    bool FZeroPadded = false;
};

// The request of one frame: the zoom sequence's request with the frame's view and name.
TRenderRequest FrameRequest(const TRenderRequest& request, int32_t frame);

using TFrameRender = std::function<TRenderedPicture(const TRenderRequest& frame)>;

// Renders and writes frames FFirstFrame .. FLastFrame (all when FLastFrame is -1), in order,
// each file through its own TOutputSet, so that a stop or a failure leaves no partial frame. A
// frame whose file exists (any kind of file, a link too) is skipped unless FOverwrite. Reports
// each frame on `err` unless FQuiet. Throws what the render and the outputs throw.
void RenderZoomFrames(const TRenderRequest& request, const TFrameRender& render,
                      const std::function<bool()>& stopRequested, std::ostream& err);
