/*
 * Turns the program's arguments into one TCommandLine, or throws EUsageError with a message that
 * names the option. ParseCommandLine walks the arguments once from left to right, looks each
 * option up in the table of OptionRules and lets that rule write its values into the shared
 * TCommandLine, so a later option overrides an earlier one. Checks on a single value happen in the
 * rule. Checks that depend on several options wait until the walk is over and run in a fixed
 * order: FinishFind, then FinishDeepView, then CheckRequest.
 */
#include "CommandLine.h"

#include "Finder.h"
#include "FramePattern.h"
#include "NumberFormat.h"
#include "PictureFile.h"
#include "ShownText.h"
#include "Supersample.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <thread>

namespace {

using TValues = std::span<const std::string>;

// One row of the option table. The length of ValueNames is also the number of arguments the option
// consumes, and ParseCommandLine calls Apply with exactly that many, so the rules index v[0], v[1]
// and so on without checking. A new value therefore needs its name in the list as well.
struct TOptionRule {
    // Names are views into string literals, which live as long as the program, so the table owns
    // no text.
    std::string_view Name;
    std::vector<std::string_view> ValueNames;
    std::function<void(TCommandLine&, TValues)> Apply;
};

// Because this never returns, functions such as ReadEngine and ReadFindKind can end in a call to
// it without a return value, and switch cases that call it need no break.
[[noreturn]] void Fail(std::string_view option, const std::string& what) {
    throw EUsageError(std::string(option) + ": " + what);
}

// Gives the 80-bit value of a number. Digits beyond that precision are lost here, so callers that
// need them keep the text or use ReadDeep.
long double ReadNumber(std::string_view option, const std::string& value) {
    try {
        return StrToFloat(value, '.');
    } catch (const EConvertError&) {
        Fail(option, QuotedValue(value) + " is not a number (or is out of range)");
    }
}

// A number from `minimum` to `maximum`; above the minimum only when `aboveMinimum`.
double ReadBoundedNumber(std::string_view option, const std::string& value, double minimum,
                         double maximum, bool aboveMinimum) {
    // The bounds are tested after rounding to double, so what is tested is what gets stored. A
    // width of 1e-400 is above zero in 80 bits but becomes 0 here, and is refused where the
    // minimum itself is excluded.
    const double number = static_cast<double>(ReadNumber(option, value));
    // A stream writes a bound as 360, where std::to_string would put 360.000000 into the message.
    const auto text = [](double bound) {
        std::ostringstream out;
        out << bound;
        return out.str();
    };
    if (number < minimum || (aboveMinimum && number == minimum) || number > maximum)
        Fail(option, QuotedValue(value) + " is not " + (aboveMinimum ? "above " : "from ") +
                         text(minimum) + (aboveMinimum ? " and at most " : " to ") + text(maximum));
    return number;
}

// Checks the lower bound only. Options with an upper limit, such as --verify and --supersample,
// test it themselves afterwards.
int32_t ReadInteger(std::string_view option, const std::string& value, int32_t minimum) {
    int32_t result = 0;
    try {
        // Text that is no integer and an integer below the minimum give different messages, so the
        // conversion is caught separately from the range test.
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
    // The casts make the product 64 bits wide; in 32 bits it would wrap and let huge pictures
    // through. Example: 32768 x 32768 needs 4294967296 + 54 bytes, above UINT32_MAX, and is
    // refused, while 32767 x 32767 needs 4294705210 and fits. Even two sides of INT32_MAX stay
    // below 2^64.
    const uint64_t fileBytes =
        54 + 4 * static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    if (fileBytes > UINT32_MAX)
        Fail("--size", std::to_string(width) + " x " + std::to_string(height) +
                           " is too large for a bitmap file (at most 4 GiB)");
}

void CheckRange(const std::string& minText, long double min, const std::string& maxText,
                long double max) {
    // Both ends can be finite while their difference overflows: from -1e4932 to 1e4932 the range
    // is infinite in 80 bits. A maximum below its minimum passes, since that is how a mirrored
    // picture is asked for.
    if (!std::isfinite(max - min))
        Fail("--view", "the range from " + QuotedValue(minText) + " to " + QuotedValue(maxText) +
                           " is too large");
}

// Shared by --view-file and --zoom-to; the option is passed in so that a failure names the one the
// user typed.
TViewDescription ReadViewOption(std::string_view option, const std::string& path) {
    if (path.empty())
        Fail(option, "the file name is empty");
    try {
        return ReadViewFile(path);
    } catch (const EViewFileError& e) {
        Fail(option, QuotedValue(path) + ": " + e.what());
    }
}

// A view file's bounds as the request holds them: the corners with the texts the file would
// write (their own digits, which may be more than 80 bits hold), the ranges as values only.
TPlaneBounds ViewBoundsOf(const TPlaneBounds& file) {
    // Works on a copy and changes it through pointers to its members, so the caller's bounds keep
    // their own texts.
    TPlaneBounds bounds = file;
    for (TPlaneNumber* number : {&bounds.FXMin, &bounds.FYMin, &bounds.FXMax, &bounds.FYMax})
        number->FText = WrittenText(*number);
    // Ranges are optional. One that is absent stays absent, and one that is present is rebuilt
    // from its value, which drops the text it had.
    for (std::optional<TPlaneNumber>* range : {&bounds.FXRange, &bounds.FYRange})
        if (*range)
            **range = TPlaneNumber::Of((*range)->FValue);
    return bounds;
}

// Every setting the view file holds; options after it override them one by one.
void ApplyViewFile(TRenderRequest& r, const TViewDescription& view) {
    // Overwrites what earlier options set: "--maxit 900 --view-file F" ends with the limit of F,
    // "--view-file F --maxit 900" with 900.
    r.FJulia = view.FMode == TViewMode::Julia;
    r.FCReal = view.FCReal.FValue;
    r.FCImag = view.FCImag.FValue;
    r.FView = ViewBoundsOf(view.FView);
    // Only the request is changed here. FMaxItGiven belongs to the TCommandLine and stays as it
    // was, so a limit from a file does not count as one given with --maxit.
    r.FMaxIt = view.FMaxIt;
    // The view file stores the opposite flag, hence the negation.
    r.FBlackWhite = !view.FColored;
    r.FItersPerColor = view.FItersPerColor;
    r.FColors = view.FColors;
    r.FWidth = view.FWidth;
    r.FHeight = view.FHeight;
    r.FNavigation = view.FNavigation;
    r.FColouring = view.FColouring;
    r.FShading = view.FShading;
    r.FReference = view.FReference;
}

// The checks that need the whole command line.
void CheckRequest(const TRenderRequest& r) {
    // The format follows from the output's name, which is why this can only run once OUTPUT is
    // stored in the request.
    const TPictureFormat format = PictureFormatForName(r.FOutput);
    if (format == TPictureFormat::Bmp)
        CheckPictureSize(r.FWidth, r.FHeight);
    if (r.FPngDepth && format != TPictureFormat::Png)
        Fail("--png-depth", "only with a PNG OUTPUT (a name ending in .png)");
    if (r.FSupersample > 1) {
        // The counts and the checked pixels are those of a picture's own grid.
        if (!r.FCountsPath.empty())
            Fail("--counts", "not with --supersample");
        if (format == TPictureFormat::Exr)
            Fail("--supersample", "not with an EXR OUTPUT (its counts are those of its pixels)");
        if (r.FVerify > 0)
            Fail("--verify", "not with --supersample");
        // Each side of the sample grid must fit in an int32_t. The product is formed in 64 bits
        // because it could overflow before the comparison: 300000000 times 8 is 2400000000, above
        // 2147483647.
        for (const int32_t side : {r.FWidth, r.FHeight})
            if (static_cast<int64_t>(side) * r.FSupersample > INT32_MAX)
                Fail("--supersample", std::to_string(r.FSupersample) + " times --size " +
                                          std::to_string(side) + " is too large");
    }
    // Without a target, the options of a zoom sequence are refused rather than ignored. FFrames of
    // 0 and a negative FLastFrame stand for "not given", which works because the rules accept no
    // --frames below 2 and no frame number below 0.
    if (!r.FZoomTarget) {
        if (r.FFrames != 0)
            Fail("--frames", "only with --zoom-to");
        if (r.FLastFrame >= 0)
            Fail("--frame-range", "only with --zoom-to");
        if (r.FOverwrite)
            Fail("--overwrite", "only with --zoom-to");
        // Everything below concerns zoom sequences only.
        return;
    }
    if (r.FVerify > 0)
        Fail("--verify", "not with --zoom-to");
    if (r.FFrames == 0)
        Fail("--zoom-to", "needs --frames N");
    if (!r.FCountsPath.empty())
        Fail("--counts", "not with --zoom-to");
    if (!r.FSaveViewPath.empty())
        Fail("--save-view", "not with --zoom-to");
    // Frames count from 0, so --frames 10 allows LAST up to 9. FIRST needs no test of its own,
    // because its rule already made LAST at least FIRST. Without --frame-range the negative
    // FLastFrame passes.
    if (r.FLastFrame >= r.FFrames)
        Fail("--frame-range", "LAST " + QuotedValue(std::to_string(r.FLastFrame)) +
                                  " is beyond the last frame " + std::to_string(r.FFrames - 1));
    // Start and target are both taken through DeepViewOf, so the path is judged on views of the
    // same kind. This needs the final FView, which FinishDeepView may have just replaced.
    if (const std::optional<std::string> problem =
            ZoomPathProblem(DeepViewOf(r), DeepViewOf(TargetRequest(r))))
        Fail("--zoom-to", *problem);
    TFramePattern pattern(r.FOutput); // throws for a pattern without its one number field
}

// Reads a number for the deep engine; refuses what it cannot hold.
TMpReal ReadDeep(std::string_view option, const std::string& value) {
    // The reader's message is appended straight after the quoted value, so it has to read as the
    // rest of that sentence.
    try {
        return ReadDeepNumber(value);
    } catch (const EDeepNumberError& e) {
        Fail(option, QuotedValue(value) + " " + e.what());
    }
}

// Numbers the 80-bit reader took but with more digits than the deep reader takes.
void CheckLength(std::string_view option, const std::string& value) {
    // Called for its exception; the number itself is dropped. The size counts every character,
    // sign and point included, so it merely decides whether the deep reader is asked, and shorter
    // texts skip that second conversion.
    if (value.size() > kMaxDeepDigits)
        ReadDeep(option, value);
}

// Matches the exact lower-case words, so "Deep" is refused.
TEngineChoice ReadEngine(const std::string& value) {
    if (value == "auto")
        return TEngineChoice::Auto;
    if (value == "extended")
        return TEngineChoice::Extended;
    if (value == "deep")
        return TEngineChoice::Deep;
    Fail("--engine", QuotedValue(value) + " is not auto, extended or deep");
}

// Once every option is read: --center and --width give the rectangle (its height from the
// aspect of --size), rounded into the 80-bit fields.
void FinishDeepView(TCommandLine& line, bool centerGiven, bool widthGiven) {
    // Has to wait for the end of the command line: --size may follow --width, and --julia, --view
    // or --engine may come on either side of --center.
    TRenderRequest& r = line.FRequest;
    // Exactly one of the two was given. The message is filed under the option that is present and
    // names the one that is lacking.
    if (centerGiven != widthGiven)
        Fail(centerGiven ? "--center" : "--width",
             centerGiven ? "needs --width W as well" : "needs --center RE IM as well");
    // Holds three texts once --center or --width was seen: real part, imaginary part, width.
    // Otherwise it is empty, so it must not be indexed before the return for !centerGiven.
    const std::vector<std::string>& digits = line.FCenterDigits;
    if (centerGiven && line.FViewGiven)
        Fail("--center", "cannot be combined with --view or --view-file");
    // Stands before that return because it concerns Julia sets with any kind of view, not just
    // those given by --center.
    if (r.FJulia && r.FEngine == TEngineChoice::Deep)
        Fail("--engine", "deep renders the Mandelbrot set only (Julia sets use extended)");
    if (r.FJulia && centerGiven)
        Fail("--center", "names Mandelbrot views only (Julia sets use --view)");
    if (!centerGiven)
        return;
    // The rule for --width already read this text once, to report a bad number early. It is read
    // again here because the TCommandLine keeps the digits, not the number.
    const TMpReal width = ReadDeep("--width", digits[2]);
    // A rectangle too large for 80 bits is the width's fault, whatever the centre.
    const long double width80 = ExtendedValue(width);
    // The height is tested as well as the width. With --width 1e4932 and --size 100 800 the width
    // is finite, but the height would be 8e4932, which 80 bits cannot hold. The std::max keeps the
    // divisor above zero.
    if (!std::isfinite(width80) ||
        !std::isfinite(width80 / std::max(r.FWidth, 1) * std::max(r.FHeight, 1)))
        Fail("--width", QuotedValue(digits[2]) + " is out of range");
    // The rectangle is computed from the deep numbers and rounded into the request's fields
    // afterwards. Rounding the centre first would lose the digits that tell neighbouring pixels of
    // a deep zoom apart.
    const TDeepView view =
        DeepViewAround(ReadDeep("--center", digits[0]), ReadDeep("--center", digits[1]), width,
                       r.FWidth, r.FHeight);
    r.FView = ExactBoundsOf(view);
    const TPlaneBounds& b = r.FView;
    // The width has passed by now, so a corner that is not finite comes from the centre and is
    // reported as such.
    for (long double v : {b.FXMin.FValue, b.FYMin.FValue, b.FXMax.FValue, b.FYMax.FValue})
        if (!std::isfinite(v))
            Fail("--center",
                 QuotedValue(digits[0]) + " " + QuotedValue(digits[1]) + " is out of range");
    CheckRange(digits[0], b.FXMin.FValue, digits[0], b.FXMax.FValue);
    CheckRange(digits[1], b.FYMin.FValue, digits[1], b.FYMax.FValue);
}

TFindKind ReadFindKind(const std::string& value) {
    if (value == "nucleus")
        return TFindKind::Nucleus;
    if (value == "misiurewicz")
        return TFindKind::Misiurewicz;
    Fail("--find", QuotedValue(value) + " is not nucleus or misiurewicz");
}

// Once every option is read: the disc of a --find run, and the options it cannot go with.
void FinishFind(TCommandLine& line, const std::vector<std::string>& positional, bool findGiven) {
    // A disc without a search is an error, so a forgotten --find does not end in an ordinary
    // render that ignores --near and --radius.
    if (!findGiven) {
        if (!line.FNearDigits.empty())
            Fail("--near", "only with --find");
        if (!line.FRadiusDigits.empty())
            Fail("--radius", "only with --find");
        return;
    }
    TRenderRequest& r = line.FRequest;
    if (line.FNearDigits.empty())
        Fail("--find", "needs --near RE IM");
    if (line.FRadiusDigits.empty())
        Fail("--find", "needs --radius R");
    // Runs after the whole walk, so an OUTPUT name is noticed whether it stands before or after
    // --find.
    if (!positional.empty())
        Fail("--find", "takes no OUTPUT file (unexpected " + QuotedValue(positional[0]) + ")");
    if (r.FJulia)
        Fail("--find", "searches the Mandelbrot set only (not with --julia)");
    if (r.FZoomTarget)
        Fail("--zoom-to", "not with --find");
    if (!r.FCountsPath.empty())
        Fail("--counts", "not with --find");
    // Can be dereferenced because findGiven is FFind.has_value() at the call in ParseCommandLine.
    TFindRequest& find = *line.FFind;
    find.FRe = ReadDeep("--near", line.FNearDigits[0]);
    find.FIm = ReadDeep("--near", line.FNearDigits[1]);
    find.FRadius = ReadDeep("--radius", line.FRadiusDigits);
    // Passed on because the request always holds some limit, and the value alone does not tell a
    // typed one from the default.
    find.FMaxItGiven = line.FMaxItGiven;
    // Filled with just the disc and used for nothing but the input check; it is dropped when this
    // function returns.
    TFinderQuery query;
    query.Re = find.FRe;
    query.Im = find.FIm;
    query.Radius = find.FRadius;
    // The finder's own test decides what it accepts, and this switch turns its answer into a
    // message under the option at fault.
    switch (FinderInputProblem(query)) {
    case TFinderInputProblem::Radius:
        Fail("--radius", QuotedValue(line.FRadiusDigits) + " is not above zero");
    case TFinderInputProblem::Point:
        Fail("--near", QuotedValue(line.FNearDigits[0]) + " " + QuotedValue(line.FNearDigits[1]) +
                           " lies outside |c| <= 2");
    case TFinderInputProblem::None: break;
    }
    // Set here and not in the rule of --find. The parsing loop returns as soon as the command is
    // no longer Render, so setting it there would leave a --near or --radius that follows --find
    // unread.
    line.FCommand = TCommand::Find;
}

// Built on the first call and kept until the program ends, so the pointers FindRule hands out stay
// valid. The order of the rows has no effect on parsing, as names are matched whole.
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
             // The values are rounded to 80 bits first; the typed texts are attached at the end,
             // once every check has passed.
             TPlaneBounds bounds =
                 TPlaneBounds::Of(ReadNumber("--view", v[0]), ReadNumber("--view", v[1]),
                                  ReadNumber("--view", v[2]), ReadNumber("--view", v[3]));
             // The four values come as XMIN YMIN XMAX YMAX, so the x range pairs v[0] with v[2]
             // and the y range v[1] with v[3].
             CheckRange(v[0], bounds.FXMin.FValue, v[2], bounds.FXMax.FValue);
             CheckRange(v[1], bounds.FYMin.FValue, v[3], bounds.FYMax.FValue);
             for (const std::string& value : v)
                 CheckLength("--view", value);
             // Must list the corners in the order of the values, since the loop below pairs them
             // by index.
             TPlaneNumber* corners[] = {&bounds.FXMin, &bounds.FYMin, &bounds.FXMax, &bounds.FYMax};
             for (size_t i = 0; i < 4; ++i)
                 corners[i]->FText = v[i];
             c.FRequest.FView = bounds;
             c.FViewGiven = true;
         }},
        {"--center",
         {"RE", "IM"},
         [](TCommandLine& c, TValues v) {
             // Both results are dropped: the calls report a bad number at the option itself.
             // FinishDeepView reads the kept texts again.
             ReadDeep("--center", v[0]);
             ReadDeep("--center", v[1]);
             // --center and --width may come in either order. Whichever is first makes the three
             // slots, and resizing again to 3 keeps what the other one stored: after "--width 4
             // --center 0 0" slot 2 still holds "4".
             c.FCenterDigits.resize(3);
             c.FCenterDigits[0] = v[0];
             c.FCenterDigits[1] = v[1];
         }},
        {"--width",
         {"W"},
         [](TCommandLine& c, TValues v) {
             // The temporary number lives until the end of the whole condition, so the pointer
             // from Get() is valid during the call. The sign is taken from the deep number because
             // a tiny width could round to zero in a narrower type.
             if (mpfr_sgn(ReadDeep("--width", v[0]).Get()) <= 0)
                 Fail("--width", QuotedValue(v[0]) + " is not above zero");
             c.FCenterDigits.resize(3);
             c.FCenterDigits[2] = v[0];
         }},
        {"--engine",
         {"auto|extended|deep"},
         [](TCommandLine& c, TValues v) { c.FRequest.FEngine = ReadEngine(v[0]); }},
        {"--size",
         {"W", "H"},
         [](TCommandLine& c, TValues v) {
             c.FRequest.FWidth = ReadInteger("--size", v[0], 1);
             c.FRequest.FHeight = ReadInteger("--size", v[1], 1);
         }},
        {"--maxit",
         {"N"},
         [](TCommandLine& c, TValues v) {
             // Zero is accepted as a limit.
             c.FRequest.FMaxIt = ReadInteger("--maxit", v[0], 0);
             // Read by FinishFind, which hands it on to the search.
             c.FMaxItGiven = true;
         }},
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
        {"--verify",
         {"N"},
         [](TCommandLine& c, TValues v) {
             // The minimum of 1 lets CheckRequest take FVerify > 0 to mean that the option was
             // given.
             const int32_t pixels = ReadInteger("--verify", v[0], 1);
             if (pixels > kMaxVerifyPixels)
                 Fail("--verify",
                      QuotedValue(v[0]) + " is above " + std::to_string(kMaxVerifyPixels));
             c.FRequest.FVerify = pixels;
         }},
        {"--colouring",
         {"bands|histogram|smooth|distance|slope"},
         [](TCommandLine& c, TValues v) {
             const std::optional<TColouring> colouring = ColouringNamed(v[0]);
             if (!colouring)
                 Fail("--colouring",
                      QuotedValue(v[0]) + " is not bands, histogram, smooth, distance or slope");
             c.FRequest.FColouring = *colouring;
         }},
        {"--distance-width",
         {"W"},
         [](TCommandLine& c, TValues v) {
             // The last argument excludes the minimum, so a width of 0 is refused here, while
             // --slope-strength below accepts 0.
             c.FRequest.FShading.DistanceWidth =
                 ReadBoundedNumber("--distance-width", v[0], 0, kMaxDistanceWidth, true);
         }},
        {"--light-angle",
         {"DEGREES"},
         [](TCommandLine& c, TValues v) {
             c.FRequest.FShading.LightAngle =
                 ReadBoundedNumber("--light-angle", v[0], -360, 360, false);
         }},
        {"--slope-strength",
         {"S"},
         [](TCommandLine& c, TValues v) {
             c.FRequest.FShading.SlopeStrength =
                 ReadBoundedNumber("--slope-strength", v[0], 0, kMaxSlopeStrength, false);
         }},
        {"--slope-base",
         {"smooth|bands"},
         [](TCommandLine& c, TValues v) {
             if (v[0] != "smooth" && v[0] != "bands")
                 Fail("--slope-base", QuotedValue(v[0]) + " is not smooth or bands");
             c.FRequest.FShading.SlopeOverBands = v[0] == "bands";
         }},
        {"--supersample",
         {"K"},
         [](TCommandLine& c, TValues v) {
             const int32_t factor = ReadInteger("--supersample", v[0], kMinSupersample);
             if (factor > kMaxSupersample)
                 Fail("--supersample",
                      QuotedValue(v[0]) + " is above " + std::to_string(kMaxSupersample));
             c.FRequest.FSupersample = factor;
         }},
        {"--png-depth",
         {"8|16"},
         [](TCommandLine& c, TValues v) {
             // Compares the text, not a number, so "08" is refused.
             if (v[0] != "8" && v[0] != "16")
                 Fail("--png-depth", QuotedValue(v[0]) + " is not 8 or 16");
             c.FRequest.FPngDepth = v[0] == "8" ? 8 : 16;
         }},
        {"--view-file",
         {"FILE"},
         [](TCommandLine& c, TValues v) {
             // Also sets FViewGiven below, since the file brings a rectangle of its own and
             // --center with --width would contradict it.
             ApplyViewFile(c.FRequest, ReadViewOption("--view-file", v[0]));
             c.FViewGiven = true;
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
             // Takes the rectangle alone. Mode, colours, size and limit of the target file are
             // left aside, so the sequence keeps the request's own settings.
             c.FRequest.FZoomTarget = ReadViewOption("--zoom-to", v[0]).FView;
         }},
        {"--frames",
         {"N"},
         [](TCommandLine& c, TValues v) { c.FRequest.FFrames = ReadInteger("--frames", v[0], 2); }},
        {"--frame-range",
         {"FIRST", "LAST"},
         [](TCommandLine& c, TValues v) {
             // FIRST has to be stored before LAST is read, because it serves as the minimum for
             // LAST: "--frame-range 5 3" fails with 3 being below 5.
             c.FRequest.FFirstFrame = ReadInteger("--frame-range", v[0], 0);
             c.FRequest.FLastFrame = ReadInteger("--frame-range", v[1], c.FRequest.FFirstFrame);
         }},
        {"--overwrite", {}, [](TCommandLine& c, TValues) { c.FRequest.FOverwrite = true; }},
        {"--find",
         {"nucleus|misiurewicz"},
         [](TCommandLine& c, TValues v) {
             // Starts a fresh request each time, so when --find is repeated the last kind counts.
             // The disc is filled in later by FinishFind.
             c.FFind.emplace();
             c.FFind->FKind = ReadFindKind(v[0]);
         }},
        {"--near",
         {"RE", "IM"},
         [](TCommandLine& c, TValues v) { c.FNearDigits.assign(v.begin(), v.end()); }},
        {"--radius", {"R"}, [](TCommandLine& c, TValues v) { c.FRadiusDigits = v[0]; }},
        {"--help", {}, [](TCommandLine& c, TValues) { c.FCommand = TCommand::Help; }},
        {"--version", {}, [](TCommandLine& c, TValues) { c.FCommand = TCommand::Version; }},
    };
    return rules;
}

// Returns null for an unknown name; ParseCommandLine turns that into the error. Abbreviations do
// not match.
const TOptionRule* FindRule(std::string_view name) {
    for (const TOptionRule& rule : OptionRules())
        if (rule.Name == name)
            return &rule;
    return nullptr;
}

// A lone "-" is not an option, which leaves it free to name standard output. A file called
// "-x.bmp" does look like one and has to follow "--".
bool LooksLikeOption(std::string_view arg) { return arg.size() > 1 && arg[0] == '-'; }

// Values may be negative numbers, but never begin with "--": that is the next option.
size_t ValuesAvailable(const std::vector<std::string>& args, size_t first, size_t wanted) {
    // The result doubles as the index of the first missing value. In "--size 800 --bw" it is 1, so
    // the message names H. A single dash passes, which admits both "-0.5" and the "-" of --counts.
    size_t n = 0;
    while (n < wanted && first + n < args.size() && !args[first + n].starts_with("--"))
        ++n;
    return n;
}

} // namespace

TDeepView DeepViewOf(const TRenderRequest& request) { return ExactViewOf(request.FView); }

// Needs FZoomTarget to be set, as it is dereferenced without a test; CheckRequest calls it after
// its return for requests without a target.
TRenderRequest TargetRequest(const TRenderRequest& request) {
    TRenderRequest target = request;
    target.FView = ViewBoundsOf(*request.FZoomTarget);
    // A zoom's target gives its corners only.
    target.FView.FXRange.reset();
    target.FView.FYRange.reset();
    // The result describes a single picture at the end of the zoom, so it must not look like a
    // zoom sequence itself.
    target.FZoomTarget.reset();
    return target;
}

int32_t DefaultWorkerCount() {
    // The library may return 0 when it cannot tell the number of cores; one worker is used then.
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : static_cast<int32_t>(cores);
}

TCommandLine ParseCommandLine(const std::vector<std::string>& args) {
    TCommandLine line;
    // Set before the walk, so that --workers can replace it.
    line.FRequest.FWorkers = DefaultWorkerCount();
    std::vector<std::string> positional;
    bool optionsEnded = false;
    bool centerGiven = false;
    bool widthGiven = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // After "--" every argument is a file name, even one that begins with a dash.
        if (optionsEnded || !LooksLikeOption(arg)) {
            positional.push_back(arg);
            continue;
        }
        // Has to come before the lookup: "--" counts as an option by its shape, but the table has
        // no row for it.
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
        // The span points into args and copies nothing, so a rule must copy whatever it wants to
        // keep.
        rule->Apply(line, TValues(args.data() + i + 1, wanted));
        centerGiven = centerGiven || arg == "--center";
        widthGiven = widthGiven || arg == "--width";
        // --help and --version end the parsing on the spot. Later arguments are not looked at and
        // no OUTPUT is needed, but an error in an earlier argument has already been thrown.
        if (line.FCommand != TCommand::Render)
            return line;
        // Skips the values; the loop's own ++i then steps past the option. For "--size 800 600" at
        // index 0, i becomes 2 and then 3.
        i += wanted;
    }
    // Comes before the tests on OUTPUT because a search takes none and would fail them.
    FinishFind(line, positional, line.FFind.has_value());
    if (line.FCommand == TCommand::Find)
        return line;
    if (positional.empty())
        throw EUsageError("missing OUTPUT file name");
    if (positional.size() > 1)
        throw EUsageError("unexpected argument " + QuotedValue(positional[1]) +
                          " (only one OUTPUT file)");
    if (positional[0].empty())
        throw EUsageError("the OUTPUT file name is empty");
    line.FRequest.FOutput = positional[0];
    // May replace FView, and CheckRequest judges the zoom path by it, so these two calls cannot
    // change places.
    FinishDeepView(line, centerGiven, widthGiven);
    CheckRequest(line.FRequest);
    return line;
}

// Defaults and limits are written out as plain text here, for example 1 to 1000000 for --verify
// and 1 to 8 for --supersample. A change to the constants or to the table has to be repeated in
// this text by hand.
std::string UsageText() {
    return "Usage: vorelle-render [OPTIONS] OUTPUT.bmp\n"
           "       vorelle-render [OPTIONS] --zoom-to VIEW_FILE --frames N OUTPUT-PATTERN\n"
           "       vorelle-render --find KIND --near RE IM --radius R [OPTIONS]\n"
           "Renders the Mandelbrot set or a filled Julia set as the viewer's display does, and\n"
           "writes it as a 32-bit BMP with OUTPUT.bmp.info.txt beside it. OUTPUT - is standard\n"
           "output; a device or a FIFO is written straight into. Neither gets an info file.\n"
           "An OUTPUT ending in .png or .tif/.tiff is written as PNG (with the view file in\n"
           "it) or TIFF; one ending in .exr as OpenEXR: the counts (N, UINT), the colours in\n"
           "linear light (R, G, B, HALF) and the view file (header attribute vorelle.view).\n"
           "\n"
           "  --julia RE IM                 the filled Julia set of c = RE + IM i\n"
           "                                (default: the Mandelbrot set)\n"
           "  --view XMIN YMIN XMAX YMAX    plane rectangle (default -2 -2 2 2); a maximum below\n"
           "                                its minimum mirrors the picture\n"
           "  --center RE IM --width W      the view of plane width W around RE + IM i; its\n"
           "                                height follows the aspect of --size (Mandelbrot\n"
           "                                only)\n"
           "  --engine auto|extended|deep   Mandelbrot arithmetic: auto (default) uses 80 bits\n"
           "                                while the pixel spacing is at least 2^-60 of the\n"
           "                                largest coordinate, the deep engine below that\n"
           "  --size W H                    picture size in pixels (default 800 800)\n"
           "  --maxit N                     iteration limit (default 500)\n"
           "  --bw                          black and white (Julia: the outline) instead of the\n"
           "                                palette gradient\n"
           "  --workers N                   worker threads (default: the number of cores)\n"
           "  --counts FILE                 also write the iteration counts: W*H little-endian\n"
           "                                int32, row 0 (top) first (FILE - : standard output)\n"
           "  --quiet                       no progress output\n"
           "  --verify N                    after the render, check N sampled pixels (1 to\n"
           "                                1000000) by plain iteration: MPFR at two precisions\n"
           "                                for a deep-engine picture, the plain 80-bit loop\n"
           "                                otherwise; prints how many agree, are unstable\n"
           "                                (the precisions disagree) or differ\n"
           "  --colouring MODE              bands (default): the palette over the count;\n"
           "                                histogram: over the share of escaping pixels that\n"
           "                                escape sooner; smooth: over the continuous count\n"
           "                                n + 1 - log2(ln |z_n|); distance: smooth, darkened\n"
           "                                near the set by the distance estimate; slope:\n"
           "                                smooth (or bands) lit by the potential's slope\n"
           "  --distance-width W            distance: pixels nearer to the set than W pixels\n"
           "                                are darkened in proportion (above 0, at most 1000;\n"
           "                                default 1)\n"
           "  --light-angle DEGREES         slope: where the light comes from, counterclockwise\n"
           "                                from the right (-360 to 360, default 45)\n"
           "  --slope-strength S            slope: how steep the surface looks (0 to 100,\n"
           "                                default 1)\n"
           "  --slope-base smooth|bands     slope: the colours it shades (default smooth)\n"
           "  --supersample K               K x K samples a pixel (1 to 8, default 1), averaged\n"
           "                                in linear light\n"
           "  --png-depth 8|16              bits a sample of a PNG OUTPUT (default 8); 16 keeps\n"
           "                                a supersampled mean at 16 bits\n"
           "  --view-file FILE              every setting of a view file, or of a PNG written\n"
           "                                by the program; later options override them\n"
           "  --save-view FILE              also write the view file of the render\n"
           "  --zoom-to VIEW_FILE           render a zoom sequence from the view to the view of\n"
           "                                VIEW_FILE; OUTPUT-PATTERN holds one %d, %Nd or %0Nd\n"
           "                                for the frame number (%% for a %)\n"
           "  --frames N                    frames of the zoom sequence (at least 2)\n"
           "  --frame-range FIRST LAST      render only frames FIRST to LAST (from 0)\n"
           "  --overwrite                   replace frames that exist (default: skip them)\n"
           "  --find nucleus|misiurewicz    instead of rendering, find the minibrot nucleus or\n"
           "                                the Misiurewicz point of the disc --near RE IM\n"
           "                                --radius R, check it by iteration and print its\n"
           "                                period (and preperiod), its digits and its size;\n"
           "                                with --save-view FILE also write a view framing it\n"
           "                                (--size; --maxit, else 32 times the orbit's length)\n"
           "  --near RE IM                  the centre of the disc --find searches\n"
           "  --radius R                    the radius of that disc (above zero)\n"
           "  --help                        this text\n"
           "  --version                     the program version\n"
           "\n"
           "Numbers use '.' as decimal separator; view numbers may have up to 100000 digits.\n"
           "The files are replaced all together, and only once all are complete. Exit status:\n"
           "0 done, 1 a file could not be written, the render failed or --verify found a stable\n"
           "pixel that differs, 2 bad input (or too little memory for it, or nothing found by\n"
           "--find), 128 + N stopped by signal N (SIGINT, SIGTERM, SIGHUP).\n";
}

// Starting with a std::string makes each + join text; two character pointers cannot be added.
std::string VersionText() { return std::string("vorelle-render ") + VORELLE_VERSION + "\n"; }
