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
    long double FXMin = -2; // a maximum below its minimum mirrors the picture
    long double FYMin = -2;
    long double FXMax = 2;
    long double FYMax = 2;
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
    std::optional<long double> FXRange; // else FXMax - FXMin
    std::optional<long double> FYRange; // else FYMax - FYMin
    std::string FSaveViewPath;          // empty: no view file written

    // A zoom sequence (--zoom-to): FOutput is then the frame name pattern; the target's bounds
    // with the digits of its file.
    std::optional<TPlaneBounds> FZoomTarget;
    int32_t FFrames = 0;
    int32_t FFirstFrame = 0;
    int32_t FLastFrame = -1; // -1: the last frame
    bool FOverwrite = false;
    // The view's corners XMIN YMIN XMAX YMAX as decimal texts naming them at full precision
    // (read once a render needs them), the 80-bit fields above holding them rounded: as typed
    // for --view, as the file holds them for --view-file, every digit of the rectangle for
    // --center/--width and for the frames of a zoom. Empty: the 80-bit fields name the view.
    std::vector<std::string> FViewDigits;
    TEngineChoice FEngine = TEngineChoice::Auto;
};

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
    // the final --size).
    std::vector<std::string> FCenterDigits;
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

// The request's view at full precision: each corner from its text in FViewDigits, else (or
// where the deep reader does not take that text) its 80-bit field exactly.
TDeepView DeepViewOf(const TRenderRequest& request);
// Makes `view` the request's view: every digit of its corners in FViewDigits, the 80-bit fields
// rounded from them (no separate ranges).
void SetExactView(TRenderRequest& request, const TDeepView& view);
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
