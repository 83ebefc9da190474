#include "StatusText.h"

#include "NumberFormat.h"

#include <cmath>

namespace {

std::string Rounded(long double value, int digit) {
    return FloatToStr(RoundTo(static_cast<double>(value), digit));
}

std::string F(long double value) { return Rounded(value, -13); }
std::string G(long double value) { return Rounded(value, -10); }

// Positive: "  " + F(v) + " "; zero and negative: "- " + F(|v|) + " ".
std::string RealPart(long double re) {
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
