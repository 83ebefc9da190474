#include "ZoomFrames.h"

#include "OutputFiles.h"
#include "OutputSet.h"
#include "PictureFile.h"
#include "Progress.h"
#include "ShownText.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace {

// A frame is done when its file is there as a regular file (or a link to one). Nothing there:
// to be rendered. Anything else in its place (a folder, a device, a dangling link) is refused.
bool FrameDone(const std::string& path, int32_t frame) {
    namespace fs = std::filesystem;
    std::error_code error;
    if (!fs::exists(fs::symlink_status(path, error)))
        return false;
    if (fs::is_regular_file(fs::status(path, error)))
        return true;
    throw EUsageError("OUTPUT: frame " + std::to_string(frame) + " " + QuotedValue(path) +
                      " is in the way: it exists and is not a regular file");
}

// The frame's view, named by every digit of its corners; the 80-bit fields hold it rounded.
void SetFrameView(TRenderRequest& frame, const TDeepView& view) {
    frame.FView = ExactBoundsOf(view);
    // A view that 80 bits resolve is the rounded one, so that the picture and the view its file
    // carries are the same whatever the engine.
    if (!UsesDeepEngine(frame))
        frame.FView = TPlaneBounds::Of(frame.FView.FXMin.FValue, frame.FView.FYMin.FValue,
                                       frame.FView.FXMax.FValue, frame.FView.FYMax.FValue);
}

bool BeyondExtended(const TRenderRequest& request) {
    return IsBeyondExtended(DeepViewOf(request), request.FWidth, request.FHeight);
}

// A frame between two views that 80 bits resolve: worked in 80 bits, as always.
void SetExtendedFrameView(TRenderRequest& frame, const TRenderRequest& start,
                          const TRenderRequest& target, int32_t frameNumber) {
    const auto corners = [](const TPlaneBounds& b) {
        return TViewBounds{b.FXMin.FValue, b.FYMin.FValue, b.FXMax.FValue, b.FYMax.FValue};
    };
    const TViewBounds view =
        ZoomFrameBounds(corners(start.FView), corners(target.FView), start.FFrames, frameNumber);
    frame.FView = TPlaneBounds::Of(view.FXMin, view.FYMin, view.FXMax, view.FYMax);
}

} // namespace

TRenderRequest FrameRequest(const TRenderRequest& request, int32_t frame) {
    const TRenderRequest target = TargetRequest(request);
    TRenderRequest result = frame == request.FFrames - 1 ? target : request;
    if (frame != 0 && frame != request.FFrames - 1) {
        if (BeyondExtended(request) || BeyondExtended(target))
            SetFrameView(result, ZoomFrameView(DeepViewOf(request), DeepViewOf(target),
                                               request.FFrames, frame));
        else
            SetExtendedFrameView(result, request, target, frame);
    }
    result.FOutput = TFramePattern(request.FOutput).Path(frame);
    result.FZoomTarget.reset();
    return result;
}

void RenderZoomFrames(const TRenderRequest& request, const TFrameRender& render,
                      const std::function<bool()>& stopRequested, std::ostream& err) {
    const int32_t last = request.FLastFrame < 0 ? request.FFrames - 1 : request.FLastFrame;
    // Refused before the first frame: what is in a frame's place (looked at for the first
    // kFramesLookedAtFirst frames, the others when their turn comes), and a render that cannot
    // fit (the ends of the range are its widest and its narrowest views).
    constexpr int64_t kFramesLookedAtFirst = 100000;
    const TFramePattern pattern(request.FOutput);
    for (int64_t frame = request.FFirstFrame;
         frame <= last && frame < request.FFirstFrame + kFramesLookedAtFirst; ++frame)
        FrameDone(pattern.Path(static_cast<int32_t>(frame)), static_cast<int32_t>(frame));
    CheckRenderFits(FrameRequest(request, request.FFirstFrame));
    CheckRenderFits(FrameRequest(request, last));
    for (int32_t frame = request.FFirstFrame; frame <= last; ++frame) {
        const TRenderRequest frameRequest = FrameRequest(request, frame);
        const std::string prefix = "vorelle-render: frame " + std::to_string(frame) + " of " +
                                   std::to_string(request.FFrames) + ": ";
        if (!request.FOverwrite && FrameDone(frameRequest.FOutput, frame)) {
            if (!request.FQuiet)
                err << prefix << QuotedValue(frameRequest.FOutput) << " exists, skipped\n";
            continue;
        }
        TOutputSet outputs;
        outputs.SetStopCheck(stopRequested);
        const TOutputSet::TId file = outputs.Add(frameRequest.FOutput, "OUTPUT");
        const TRenderedPicture picture = render(frameRequest);
        outputs.SetFill(
            file, [&](TOutputStream& out) { WriteRenderedPicture(out, frameRequest, picture); });
        outputs.Commit();
        if (!request.FQuiet)
            err << prefix
                << SummaryLine(request.FWidth, request.FHeight, picture.FSeconds,
                               picture.FIterations)
                << '\n';
    }
}
