/*
 * Turns view coordinates into the status line's text. The 80-bit texts share the F and G
 * shorthands, which narrow a value to double, round it and format it. A Mandelbrot view too small
 * for that goes through DeepViewText, which works in MPFR and lets the view's size decide the
 * digits.
 */
#include "StatusText.h"

#include "NumberFormat.h"

#include <algorithm>
#include <cmath>

namespace {

std::string Rounded(long double value, int digit) {
    return FloatToStr(RoundTo(static_cast<double>(value), digit));
}

std::string F(long double value) { return Rounded(value, -13); }
std::string G(long double value) { return Rounded(value, -10); }

// Positive: "  " + F(v) + " "; zero and negative: "- " + F(|v|) + " ".
std::string RealPart(long double re) {
    // The sign is written apart from the digits, so fabs keeps a negative from showing two. Zero
    // takes the minus branch: "- 0 ".
    return re > 0 ? "  " + F(re) + " " : "- " + F(std::fabs(re)) + " ";
}

std::string ImaginaryPart(long double im) {
    return im > 0 ? "+ " + F(im) : "- " + F(std::fabs(im));
}

} // namespace

std::string ParameterText(long double cReal, long double cImag) {
    return " c = " + RealPart(cReal) + ImaginaryPart(cImag) + " i";
}

std::string ViewText(const TSettingsStruct& s) {
    return " x: [" + G(s.XMin) + " ... " + G(s.XMin + s.XRange) + "]" + "  y: [" + G(s.YMin) +
           " ... " + G(s.YMin + s.YRange) + "]";
}

std::string CoordinateText(long double re, long double im) {
    return "( " + RealPart(re) + ImaginaryPart(im) + " i  )";
}

namespace {

// Centre and half extent of [a, b]: the centre is written with 7 decimals beyond the first
// decimal place of the half extent.
std::string DeepAxisText(const TMpReal& a, const TMpReal& b) {
    const mpfr_prec_t bits = std::max(a.Precision(), b.Precision()) + 2;
    TMpReal centre(bits), half(bits);
    mpfr_add(centre.Get(), a.Get(), b.Get(), MPFR_RNDN);
    mpfr_div_2ui(centre.Get(), centre.Get(), 1, MPFR_RNDN);
    mpfr_sub(half.Get(), b.Get(), a.Get(), MPFR_RNDN);
    // Keeps the logarithm below defined even when the ends come in reverse order.
    mpfr_abs(half.Get(), half.Get(), MPFR_RNDN);
    mpfr_div_2ui(half.Get(), half.Get(), 1, MPFR_RNDN);
    // Stays for an empty range, whose logarithm would be minus infinity and could not be cast.
    int32_t decimals = 15;
    if (!mpfr_zero_p(half.Get())) {
        TMpReal lg(64);
        mpfr_log10(lg.Get(), half.Get(), MPFR_RNDN);
        // A half extent of 3E-25 has logarithm about -24.5, floor -25, so 25 + 7 = 32 decimals;
        // one of 20 gives -1, raised to 0, so 7.
        const double firstDecimal = -std::floor(mpfr_get_d(lg.Get(), MPFR_RNDN));
        decimals = std::max<int32_t>(0, static_cast<int32_t>(firstDecimal)) + 7;
    }
    return FixedText(centre, decimals) + " \u00B1 " + ShortText(half);
}

} // namespace

std::string DeepViewText(const TDeepView& view) {
    return " x: " + DeepAxisText(view.XMin, view.XMax) +
           "  y: " + DeepAxisText(view.YMin, view.YMax);
}
