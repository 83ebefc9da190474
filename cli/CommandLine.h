#pragma once

#include "DeepView.h"
#include "ViewFile.h"
#include "ZoomPath.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// What one run of vorelle-render is asked to draw and write.
struct TRenderRequest {
    std::string FOutput;     // the bitmap file; its info file is FOutput + ".info.txt"
    std::string FCountsPath; // empty: no counts file
    bool FJulia = false;     // false: the Mandelbrot set
    long double FCReal = 0;
    long double FCImag = 0;
    // The view: each corner's 80-bit value with the decimal text that names it at full
    // precision (read once a render needs it): as typed for --view, as the file holds it for
    // --view-file, every digit of the rectangle for --center/--width and for the frames of a
    // zoom; no text: the 80-bit value names it. Ranges only where a view file holds them apart
    // from the corners. A maximum below its minimum mirrors the picture.
    TPlaneBounds FView = TPlaneBounds::Of(-2, -2, 2, 2);
    int32_t FWidth = 800;
    int32_t FHeight = 800;
    int32_t FMaxIt = 500;
    bool FBlackWhite = false;
    int32_t FWorkers = 1; // at least 1
    bool FQuiet = false;

    // From --view-file (else MaxIt div 8, the default palette, the viewer's navigation view).
    std::optional<int32_t> FItersPerColor;
    std::optional<TViewPalette> FColors;
    std::optional<TPlaneBounds> FNavigation;
    std::string FSaveViewPath; // empty: no view file written

    // A zoom sequence (--zoom-to): FOutput is then the frame name pattern; the target's bounds
    // with the digits of its file.
    std::optional<TPlaneBounds> FZoomTarget;
    int32_t FFrames = 0;
    int32_t FFirstFrame = 0;
    int32_t FLastFrame = -1; // -1: the last frame
    bool FOverwrite = false;
    TEngineChoice FEngine = TEngineChoice::Auto;
    // Pixels checked by plain iteration after the render (--verify N); 0: none.
    int32_t FVerify = 0;
    // Samples a side per pixel (--supersample K): the picture is rendered K times as large and
    // box-filtered in linear light; 1: one sample, the picture as rendered.
    int32_t FSupersample = 1;
    // Bits a sample of a PNG (--png-depth 8|16); none given: 8.
    std::optional<int32_t> FPngDepth;
    TColouring FColouring = TColouring::Bands;
    TShading FShading; // of --colouring distance and slope
    // A view file's deep reference point, offered to the picture.
    std::optional<TDeepPoint> FReference;
};

// The most pixels --verify takes.
inline constexpr int32_t kMaxVerifyPixels = 1000000;

enum class TCommand { Render, Help, Version, Find };

enum class TFindKind { Nucleus, Misiurewicz };

// A --find run: the disc searched; FRequest gives the size, limit and colours of the view
// written with --save-view.
struct TFindRequest {
    TFindKind FKind = TFindKind::Nucleus;
    TMpReal FRe;
    TMpReal FIm;
    TMpReal FRadius;
    bool FMaxItGiven = false; // else the saved view's limit follows the period
};

struct TCommandLine {
    TCommand FCommand = TCommand::Render;
    TRenderRequest FRequest;
    std::optional<TFindRequest> FFind; // with TCommand::Find
    // While the options are read: --center RE IM and --width W as typed (the rectangle needs
    // the final --size), and whether --view or --view-file named the view.
    std::vector<std::string> FCenterDigits;
    bool FViewGiven = false;
    // While the options are read: --near RE IM and --radius R as typed, and whether --maxit came.
    std::vector<std::string> FNearDigits;
    std::string FRadiusDigits;
    bool FMaxItGiven = false;
};

// Bad input on the command line; the message names the option and the value, on one line.
class EUsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The request's view at full precision (ExactViewOf its bounds).
TDeepView DeepViewOf(const TRenderRequest& request);
// The request of a zoom's target view: the sequence's request with the target's bounds and
// digits, and no target.
TRenderRequest TargetRequest(const TRenderRequest& request);

// The worker count when none is given: the number of cores, at least 1.
int32_t DefaultWorkerCount();

// Reads the arguments (without the program name). Option values are taken as they come, so a
// negative number is a value; "--" ends the options. Throws EUsageError.
TCommandLine ParseCommandLine(const std::vector<std::string>& args);

std::string UsageText();
std::string VersionText();
