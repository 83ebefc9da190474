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

bool Exists(const std::string& path) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

} // namespace

TRenderRequest FrameRequest(const TRenderRequest& request, int32_t frame) {
    TRenderRequest result = request;
    const TViewBounds view =
        ZoomFrameBounds({request.FXMin, request.FYMin, request.FXMax, request.FYMax},
                        *request.FZoomTarget, request.FFrames, frame);
    result.FXMin = view.FXMin;
    result.FYMin = view.FYMin;
    result.FXMax = view.FXMax;
    result.FYMax = view.FYMax;
    if (frame != 0) { // the start keeps the ranges it was given; the others follow their bounds
        result.FXRange.reset();
        result.FYRange.reset();
    }
    result.FOutput = TFramePattern(request.FOutput).Path(frame);
    result.FZoomTarget.reset();
    return result;
}

void RenderZoomFrames(const TRenderRequest& request, const TFrameRender& render,
                      const std::function<bool()>& stopRequested, std::ostream& err) {
    const int32_t last = request.FLastFrame < 0 ? request.FFrames - 1 : request.FLastFrame;
    for (int32_t frame = request.FFirstFrame; frame <= last; ++frame) {
        const TRenderRequest frameRequest = FrameRequest(request, frame);
        const std::string prefix = "vorelle-render: frame " + std::to_string(frame) + " of " +
                                   std::to_string(request.FFrames) + ": ";
        if (!request.FOverwrite && Exists(frameRequest.FOutput)) {
            if (!request.FQuiet)
                err << prefix << QuotedValue(frameRequest.FOutput) << " exists, skipped\n";
            continue;
        }
        TOutputSet outputs;
        outputs.SetStopCheck(stopRequested);
        const TOutputSet::TId file = outputs.Add(frameRequest.FOutput, "OUTPUT");
        const TRenderedPicture picture = render(frameRequest);
        const TPictureFormat format = PictureFormatForName(frameRequest.FOutput);
        outputs.SetFill(file, [&](TOutputStream& out) {
            WritePictureData(out, picture.FBitmap, format,
                             ViewFileText(ViewOfRequest(frameRequest)));
        });
        outputs.Commit();
        if (!request.FQuiet)
            err << prefix
                << SummaryLine(request.FWidth, request.FHeight, picture.FSeconds,
                               picture.FIterations)
                << '\n';
    }
}
