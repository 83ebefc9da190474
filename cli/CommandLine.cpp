#include "CommandLine.h"

#include "NumberFormat.h"
#include "PictureFile.h"
#include "ShownText.h"
#include "ZoomFrames.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <thread>

namespace {

using TValues = std::span<const std::string>;

struct TOptionRule {
    std::string_view Name;
    std::vector<std::string_view> ValueNames;
    std::function<void(TCommandLine&, TValues)> Apply;
};

[[noreturn]] void Fail(std::string_view option, const std::string& what) {
    throw EUsageError(std::string(option) + ": " + what);
}

long double ReadNumber(std::string_view option, const std::string& value) {
    try {
        return StrToFloat(value, '.');
    } catch (const EConvertError&) {
        Fail(option, QuotedValue(value) + " is not a number (or is out of range)");
    }
}

int32_t ReadInteger(std::string_view option, const std::string& value, int32_t minimum) {
    int32_t result = 0;
    try {
        result = StrToInt(value);
    } catch (const EConvertError&) {
        Fail(option, QuotedValue(value) + " is not a whole number (or is out of range)");
    }
    if (result < minimum)
        Fail(option, QuotedValue(value) + " is below " + std::to_string(minimum));
    return result;
}

// The bitmap file stores its total size in 32 bits: 54 header bytes and 4 bytes a pixel.
void CheckPictureSize(int32_t width, int32_t height) {
    const uint64_t fileBytes =
        54 + 4 * static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    if (fileBytes > UINT32_MAX)
        Fail("--size", std::to_string(width) + " x " + std::to_string(height) +
                           " is too large for a bitmap file (at most 4 GiB)");
}

void CheckRange(const std::string& minText, long double min, const std::string& maxText,
                long double max) {
    if (!std::isfinite(max - min))
        Fail("--view", "the range from " + QuotedValue(minText) + " to " + QuotedValue(maxText) +
                           " is too large");
}

TViewDescription ReadViewOption(std::string_view option, const std::string& path) {
    if (path.empty())
        Fail(option, "the file name is empty");
    try {
        return ReadViewFile(path);
    } catch (const EViewFileError& e) {
        Fail(option, QuotedValue(path) + ": " + e.what());
    }
}

// Every setting the view file holds; options after it override them one by one.
void ApplyViewFile(TRenderRequest& r, const TViewDescription& view) {
    r.FJulia = view.FMode == TViewMode::Julia;
    r.FCReal = view.FCReal.FValue;
    r.FCImag = view.FCImag.FValue;
    r.FXMin = view.FView.FXMin.FValue;
    r.FYMin = view.FView.FYMin.FValue;
    r.FXMax = view.FView.FXMax.FValue;
    r.FYMax = view.FView.FYMax.FValue;
    r.FXRange.reset();
    r.FYRange.reset();
    if (view.FView.FXRange)
        r.FXRange = view.FView.FXRange->FValue;
    if (view.FView.FYRange)
        r.FYRange = view.FView.FYRange->FValue;
    r.FMaxIt = view.FMaxIt;
    r.FBlackWhite = !view.FColored;
    r.FItersPerColor = view.FItersPerColor;
    r.FColors = view.FColors;
    r.FWidth = view.FWidth;
    r.FHeight = view.FHeight;
    r.FNavigation = view.FNavigation;
}

// The checks that need the whole command line.
void CheckRequest(const TRenderRequest& r) {
    if (PictureFormatForName(r.FOutput) == TPictureFormat::Bmp)
        CheckPictureSize(r.FWidth, r.FHeight);
    if (!r.FZoomTarget) {
        if (r.FFrames != 0)
            Fail("--frames", "only with --zoom-to");
        if (r.FLastFrame >= 0)
            Fail("--frame-range", "only with --zoom-to");
        if (r.FOverwrite)
            Fail("--overwrite", "only with --zoom-to");
        return;
    }
    if (r.FFrames == 0)
        Fail("--zoom-to", "needs --frames N");
    if (!r.FCountsPath.empty())
        Fail("--counts", "not with --zoom-to");
    if (!r.FSaveViewPath.empty())
        Fail("--save-view", "not with --zoom-to");
    if (r.FLastFrame >= r.FFrames)
        Fail("--frame-range", "LAST " + QuotedValue(std::to_string(r.FLastFrame)) +
                                  " is beyond the last frame " + std::to_string(r.FFrames - 1));
    const TViewBounds start{r.FXMin, r.FYMin, r.FXMax, r.FYMax};
    if (const std::optional<std::string> problem = ZoomPathProblem(start, *r.FZoomTarget))
        Fail("--zoom-to", *problem);
    TFramePattern pattern(r.FOutput); // throws for a pattern without its one number field
}

const std::vector<TOptionRule>& OptionRules() {
    static const std::vector<TOptionRule> rules = {
        {"--julia",
         {"RE", "IM"},
         [](TCommandLine& c, TValues v) {
             c.FRequest.FJulia = true;
             c.FRequest.FCReal = ReadNumber("--julia", v[0]);
             c.FRequest.FCImag = ReadNumber("--julia", v[1]);
         }},
        {"--view",
         {"XMIN", "YMIN", "XMAX", "YMAX"},
         [](TCommandLine& c, TValues v) {
             TRenderRequest& r = c.FRequest;
             r.FXMin = ReadNumber("--view", v[0]);
             r.FYMin = ReadNumber("--view", v[1]);
             r.FXMax = ReadNumber("--view", v[2]);
             r.FYMax = ReadNumber("--view", v[3]);
             r.FXRange.reset();
             r.FYRange.reset();
             CheckRange(v[0], r.FXMin, v[2], r.FXMax);
             CheckRange(v[1], r.FYMin, v[3], r.FYMax);
         }},
        {"--size",
         {"W", "H"},
         [](TCommandLine& c, TValues v) {
             c.FRequest.FWidth = ReadInteger("--size", v[0], 1);
             c.FRequest.FHeight = ReadInteger("--size", v[1], 1);
         }},
        {"--maxit",
         {"N"},
         [](TCommandLine& c, TValues v) { c.FRequest.FMaxIt = ReadInteger("--maxit", v[0], 0); }},
        {"--bw", {}, [](TCommandLine& c, TValues) { c.FRequest.FBlackWhite = true; }},
        {"--workers",
         {"N"},
         [](TCommandLine& c, TValues v) {
             c.FRequest.FWorkers = ReadInteger("--workers", v[0], 1);
         }},
        {"--counts",
         {"FILE"},
         [](TCommandLine& c, TValues v) {
             if (v[0].empty())
                 Fail("--counts", "the file name is empty");
             c.FRequest.FCountsPath = v[0];
         }},
        {"--quiet", {}, [](TCommandLine& c, TValues) { c.FRequest.FQuiet = true; }},
        {"--view-file",
         {"FILE"},
         [](TCommandLine& c, TValues v) {
             ApplyViewFile(c.FRequest, ReadViewOption("--view-file", v[0]));
         }},
        {"--save-view",
         {"FILE"},
         [](TCommandLine& c, TValues v) {
             if (v[0].empty())
                 Fail("--save-view", "the file name is empty");
             c.FRequest.FSaveViewPath = v[0];
         }},
        {"--zoom-to",
         {"VIEW_FILE"},
         [](TCommandLine& c, TValues v) {
             const TPlaneBounds target = ReadViewOption("--zoom-to", v[0]).FView;
             c.FRequest.FZoomTarget = TViewBounds{target.FXMin.FValue, target.FYMin.FValue,
                                                  target.FXMax.FValue, target.FYMax.FValue};
         }},
        {"--frames",
         {"N"},
         [](TCommandLine& c, TValues v) { c.FRequest.FFrames = ReadInteger("--frames", v[0], 2); }},
        {"--frame-range",
         {"FIRST", "LAST"},
         [](TCommandLine& c, TValues v) {
             c.FRequest.FFirstFrame = ReadInteger("--frame-range", v[0], 0);
             c.FRequest.FLastFrame = ReadInteger("--frame-range", v[1], c.FRequest.FFirstFrame);
         }},
        {"--overwrite", {}, [](TCommandLine& c, TValues) { c.FRequest.FOverwrite = true; }},
        {"--help", {}, [](TCommandLine& c, TValues) { c.FCommand = TCommand::Help; }},
        {"--version", {}, [](TCommandLine& c, TValues) { c.FCommand = TCommand::Version; }},
    };
    return rules;
}

const TOptionRule* FindRule(std::string_view name) {
    for (const TOptionRule& rule : OptionRules())
        if (rule.Name == name)
            return &rule;
    return nullptr;
}

bool LooksLikeOption(std::string_view arg) {
    return arg.size() > 1 && arg[0] == '-';
}

// Values may be negative numbers, but never begin with "--": that is the next option.
size_t ValuesAvailable(const std::vector<std::string>& args, size_t first, size_t wanted) {
    size_t n = 0;
    while (n < wanted && first + n < args.size() && !args[first + n].starts_with("--"))
        ++n;
    return n;
}

} // namespace

int32_t DefaultWorkerCount() {
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : static_cast<int32_t>(cores);
}

TCommandLine ParseCommandLine(const std::vector<std::string>& args) {
    TCommandLine line;
    line.FRequest.FWorkers = DefaultWorkerCount();
    std::vector<std::string> positional;
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || !LooksLikeOption(arg)) {
            positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        const TOptionRule* rule = FindRule(arg);
        if (!rule)
            throw EUsageError("unknown option " + QuotedValue(arg));
        const size_t wanted = rule->ValueNames.size();
        const size_t available = ValuesAvailable(args, i + 1, wanted);
        if (available < wanted)
            Fail(arg, "missing value " + std::string(rule->ValueNames[available]));
        rule->Apply(line, TValues(args.data() + i + 1, wanted));
        if (line.FCommand != TCommand::Render)
            return line;
        i += wanted;
    }
    if (positional.empty())
        throw EUsageError("missing OUTPUT file name");
    if (positional.size() > 1)
        throw EUsageError("unexpected argument " + QuotedValue(positional[1]) +
                          " (only one OUTPUT file)");
    if (positional[0].empty())
        throw EUsageError("the OUTPUT file name is empty");
    line.FRequest.FOutput = positional[0];
    CheckRequest(line.FRequest);
    return line;
}

std::string UsageText() {
    return "Usage: vorelle-render [OPTIONS] OUTPUT.bmp\n"
           "       vorelle-render [OPTIONS] --zoom-to VIEW_FILE --frames N OUTPUT-PATTERN\n"
           "Renders the Mandelbrot set or a filled Julia set as the viewer's display does, and\n"
           "writes it as a 32-bit BMP with OUTPUT.bmp.info.txt beside it. OUTPUT - is standard\n"
           "output; a device or a FIFO is written straight into. Neither gets an info file.\n"
           "An OUTPUT ending in .png or .tif/.tiff is written as PNG (with the view file in\n"
           "it) or TIFF.\n"
           "\n"
           "  --julia RE IM                 the filled Julia set of c = RE + IM i\n"
           "                                (default: the Mandelbrot set)\n"
           "  --view XMIN YMIN XMAX YMAX    plane rectangle (default -2 -2 2 2); a maximum below\n"
           "                                its minimum mirrors the picture\n"
           "  --size W H                    picture size in pixels (default 800 800)\n"
           "  --maxit N                     iteration limit (default 500)\n"
           "  --bw                          black and white (Julia: the outline) instead of the\n"
           "                                palette gradient\n"
           "  --workers N                   worker threads (default: the number of cores)\n"
           "  --counts FILE                 also write the iteration counts: W*H little-endian\n"
           "                                int32, row 0 (top) first (FILE - : standard output)\n"
           "  --quiet                       no progress output\n"
           "  --view-file FILE              every setting of a view file, or of a PNG written\n"
           "                                by the program; later options override them\n"
           "  --save-view FILE              also write the view file of the render\n"
           "  --zoom-to VIEW_FILE           render a zoom sequence from the view to the view of\n"
           "                                VIEW_FILE; OUTPUT-PATTERN holds one %d, %Nd or %0Nd\n"
           "                                for the frame number (%% for a %)\n"
           "  --frames N                    frames of the zoom sequence (at least 2)\n"
           "  --frame-range FIRST LAST      render only frames FIRST to LAST (from 0)\n"
           "  --overwrite                   replace frames that exist (default: skip them)\n"
           "  --help                        this text\n"
           "  --version                     the program version\n"
           "\n"
           "Numbers use '.' as decimal separator. The files are replaced all together, and only\n"
           "once all are complete. Exit status: 0 done, 1 a file could not be written or the\n"
           "render failed, 2 bad input (or too little memory for it), 128 + N stopped by signal N\n"
           "(SIGINT, SIGTERM, SIGHUP).\n";
}

std::string VersionText() {
    return std::string("vorelle-render ") + VORELLE_VERSION + "\n";
}
