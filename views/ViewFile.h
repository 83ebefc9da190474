#pragma once

#include "Colouring.h"
#include "DeepView.h"
#include "Settings.h"

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

// A number of the plane as a view file holds it: the extended value, and the decimal text it was
// read from (any length up to kMaxPlaneDigits characters), so that a deeper engine can take more
// digits than the extended format holds. An empty text means "written from the value".
struct TPlaneNumber {
    long double FValue = 0;
    std::string FText;

    static TPlaneNumber Of(long double value) { return {value, {}}; }
};

// A rectangle of the plane; a maximum below its minimum mirrors the picture.
struct TPlaneBounds {
    TPlaneNumber FXMin;
    TPlaneNumber FYMin;
    TPlaneNumber FXMax;
    TPlaneNumber FYMax;
    // The extended ranges, only where they are not what the bounds give (the viewer keeps a
    // minimum and a range: min + range, rounded, minus min need not give the range back).
    std::optional<TPlaneNumber> FXRange;
    std::optional<TPlaneNumber> FYRange;

    long double XRange() const { return FXRange ? FXRange->FValue : FXMax.FValue - FXMin.FValue; }
    long double YRange() const { return FYRange ? FYRange->FValue : FYMax.FValue - FYMin.FValue; }

    static TPlaneBounds Of(long double xMin, long double yMin, long double xMax, long double yMax) {
        return {TPlaneNumber::Of(xMin), TPlaneNumber::Of(yMin), TPlaneNumber::Of(xMax),
                TPlaneNumber::Of(yMax), std::nullopt,           std::nullopt};
    }
    // The bounds min + range (rounded), with each range kept where those do not give it back.
    static TPlaneBounds OfRanges(long double xMin, long double yMin, long double xRange,
                                 long double yRange);
};

enum class TViewMode { Mandelbrot, Julia };

inline constexpr int32_t kViewPaletteSize = 9;
using TViewPalette = std::array<TColorTriple, kViewPaletteSize>;

// Everything that makes the display picture. The defaults are the viewer's at start.
struct TViewDescription {
    TViewMode FMode = TViewMode::Mandelbrot;
    TPlaneBounds FView = TPlaneBounds::Of(-2, -2, 2, 2);
    TPlaneNumber FCReal; // the Julia parameter; kept in Mandelbrot mode too
    TPlaneNumber FCImag;
    int32_t FMaxIt = 500;
    bool FColored = true;
    int32_t FItersPerColor = 62; // the band width of one palette colour, in iterations
    TViewPalette FColors = DefaultViewPalette();
    int32_t FWidth = 800;
    int32_t FHeight = 800;
    TPlaneBounds FNavigation = TPlaneBounds::Of(-3, -2, 1, 2);
    bool FSquarePixels = false; // the viewer fits the view to square pixels
    TColouring FColouring = TColouring::Bands;
    TShading FShading; // of the distance and slope colourings
    // The deep engine's reference point offered to the picture (Mandelbrot mode), at full
    // precision: the picture depends on it where the engine takes it.
    std::optional<TDeepPoint> FReference;

    static TViewPalette DefaultViewPalette();
};

inline constexpr char kViewFormatName[] = "vorelle-view";
inline constexpr int32_t kViewFormatVersion = 1;
inline constexpr size_t kMaxViewFileBytes = size_t{1} << 20;
inline constexpr size_t kMaxPlaneDigits = 100000;

// A view file that cannot be read. FField names the field ("maxIt", "view.xMin", "palette[3]"),
// or is empty when the file as a whole is at fault; what() is the whole one-line message, which
// never holds the file's name (the caller shows it as it shows names).
class EViewFileError : public std::runtime_error {
public:
    EViewFileError(const std::string& field, const std::string& problem);
    const std::string& Field() const { return FField; }

private:
    std::string FField;
};

// The shortest decimal (C locale, never through double) that reads back to the same extended
// value bit for bit.
std::string PlaneNumberText(long double value);
// The text a view file holds for the number: its own text when that reads back to its value,
// otherwise PlaneNumberText of the value.
std::string WrittenText(const TPlaneNumber& number);

// The rectangle the bounds name at full precision: each number from its text where the deep
// reader takes it, else its extended value exactly.
TDeepView ExactViewOf(const TPlaneBounds& bounds);
// That rectangle when all four corners have a text and it lies beyond what 80 bits resolve in
// a picture of width x height; nothing otherwise.
std::optional<TDeepView> DeepViewNamedBy(const TPlaneBounds& bounds, int32_t width, int32_t height);
// The bounds of a full-precision rectangle: each corner rounded, with every digit as its text;
// no separate ranges.
TPlaneBounds ExactBoundsOf(const TDeepView& view);

// The view file's content: UTF-8 JSON, one field a line.
std::string ViewFileText(const TViewDescription& view);

// Reads a view file's content. Throws EViewFileError for text that is not a view file of a
// version this program reads, a missing field, a value of the wrong type, a number that is not
// finite or out of range.
TViewDescription ParseViewFile(std::string_view text);

// Reads the view file at `path`, or the view of a PNG written by this program (its text chunk).
// Throws EViewFileError (also when the file cannot be read, or is larger than kMaxViewFileBytes
// and not a PNG).
TViewDescription ReadViewFile(const std::string& path);

// Writes the view file through a TOutputSet: replaced whole or not at all. Throws EOutputError.
void WriteViewFile(const std::string& path, const TViewDescription& view);
