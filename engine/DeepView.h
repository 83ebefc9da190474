#pragma once

#include "MpReal.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

// Views of the Mandelbrot set held at full precision, for the deep engine.

// A number text the deep reader refuses; the message says why, on one line.
class EDeepNumberError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Longest significand accepted, in decimal digits; decimal exponents beyond this many in either
// direction are refused too.
inline constexpr size_t kMaxDeepDigits = 100000;

// Reads a decimal number ("-0.5", "1.25e-300", any number of digits) with '.' as separator,
// exactly enough for every digit to count. Throws EDeepNumberError for anything else (nan,
// inf, garbage, more than kMaxDeepDigits digits).
TMpReal ReadDeepNumber(std::string_view text);

// Which engine computes a Mandelbrot picture.
enum class TEngineChoice { Auto, Extended, Deep };

// A plane rectangle: column 0 lies at XMin and column Width at XMax, row 0 at YMax and row
// Height at YMin (a maximum below its minimum mirrors the picture).
struct TDeepView {
    TMpReal XMin;
    TMpReal YMin;
    TMpReal XMax;
    TMpReal YMax;
};

// The value of an 80-bit number exactly, and a number rounded to the nearest 80-bit value.
TMpReal ExactValue(long double value);
long double ExtendedValue(const TMpReal& value);
// The rectangle XMin .. XMin + XRange, YMin .. YMin + YRange of 80-bit numbers, the sums exact.
TDeepView ExactRectangle(long double xMin, long double yMin, long double xRange,
                         long double yRange);
// Every digit of the value: ReadDeepNumber gives it back exactly ("-0.15e1", "0").
std::string ExactDecimalText(const TMpReal& value);

// A plane point at full precision.
struct TDeepPoint {
    TMpReal Re;
    TMpReal Im;
};
// Whether the point lies in the closed rectangle (either way round).
bool ViewContains(const TDeepView& view, const TDeepPoint& point);

// The rectangle of plane width `width` around (re, im) whose height follows the picture's aspect.
TDeepView DeepViewAround(const TMpReal& re, const TMpReal& im, const TMpReal& width,
                         int32_t pictureWidth, int32_t pictureHeight);

// The rectangle grown around its centre in one direction, so that a picture of pictureWidth x
// pictureHeight shows it with pixels pixelShape times as wide as high (1: square pixels); a
// mirrored direction stays mirrored. Nothing when it already has that shape (to within 2^-50)
// or has no shape to keep (a zero or non-finite range, an empty picture).
std::optional<TDeepView> WidenToPixelShape(const TDeepView& view, int32_t pictureWidth,
                                           int32_t pictureHeight, const TMpReal& pixelShape);
// Width over height of a pixel of the rectangle in a picture of that size (nothing where it has
// none), the shape WidenToPixelShape keeps.
std::optional<TMpReal> PixelShapeOf(const TDeepView& view, int32_t pictureWidth,
                                    int32_t pictureHeight);

// True when the pixel spacing (the smaller of the two) is below 2^-60 of the largest coordinate
// magnitude of the rectangle. A rectangle of zero extent has no spacing: false.
bool IsBeyondExtended(const TDeepView& view, int32_t pictureWidth, int32_t pictureHeight);
bool ChoosesDeepEngine(TEngineChoice choice, const TDeepView& view, int32_t pictureWidth,
                       int32_t pictureHeight);

// Bits for the reference orbit and the pixel offsets: those that tell the pixels apart plus a
// margin of 64.
mpfr_prec_t DeepPrecision(const TDeepView& view, int32_t pictureWidth, int32_t pictureHeight);

// The point of [lo, hi] that is a multiple of the largest power of two (0 when the interval holds
// it): there is only one, as two neighbouring multiples of 2^k enclose a multiple of 2^(k+1).
// `point` keeps its precision, which must hold the result (that of lo and hi does).
void CoarsestBinaryPoint(const TMpReal& lo, const TMpReal& hi, TMpReal& point);
// Where the deep engine puts its first reference orbit: in each direction the coarsest binary
// point within 2^-24 of the view's extent of its centre. For the pixels that is the centre; it
// depends on the view alone, not on the picture's size or on roundings of the centre, so that
// the same view at another size and zooms about the same centre find the same point (and can
// reuse its orbit). Results hold `bits` bits.
void ReferencePointOf(const TDeepView& view, mpfr_prec_t bits, TMpReal& re, TMpReal& im);

// Fixed notation with `decimals` digits after the point, rounded to nearest ("-0.5", "0.125").
std::string FixedText(const TMpReal& value, int32_t decimals);
// At most 15 significant digits, no trailing zeros, "E" exponent without "+": "1E-25", "2.5".
std::string ShortText(const TMpReal& value);
