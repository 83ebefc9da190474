/*
 * Reads, measures, reshapes and prints the corners of a view as MPFR numbers. MPFR rounds each
 * result to the precision of its destination, so the functions work out how many bits they need
 * before they compute. The spacing of the pixels against the size of the coordinates drives both
 * the choice of engine and the precision of the deep one. The sides of a view may run backwards
 * (max below min), which is why lengths are taken as magnitudes. The reference point is sought in
 * a tiny interval around the centre, where the number with the fewest binary digits is taken.
 */
#include "DeepView.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace {

[[noreturn]] void Refuse(const std::string& why) { throw EDeepNumberError(why); }

// Exponents in the text beyond this are refused before they are read in full.
constexpr int64_t kMaxDecimalExponent = static_cast<int64_t>(kMaxDeepDigits);

// Sides whose ends share an exponent subtract exactly at this precision; ends of very different
// size are rounded to nearest.
mpfr_prec_t SumPrecision(const TMpReal& a, const TMpReal& b) {
    return std::max(a.Precision(), b.Precision()) + 2;
}

// |b - a| / n, the spacing of n pixels over [a, b].
TMpReal Spacing(const TMpReal& a, const TMpReal& b, int32_t n) {
    TMpReal result(SumPrecision(a, b));
    mpfr_sub(result.Get(), b.Get(), a.Get(), MPFR_RNDN);
    mpfr_abs(result.Get(), result.Get(), MPFR_RNDN);
    // A picture size of zero or less counts as one pixel, so the division is always defined.
    mpfr_div_si(result.Get(), result.Get(), std::max(n, 1), MPFR_RNDN);
    return result;
}

// The largest magnitude of the four corners' coordinates.
TMpReal LargestMagnitude(const TDeepView& view) {
    TMpReal result(64);
    for (const TMpReal* v : {&view.XMin, &view.YMin, &view.XMax, &view.YMax}) {
        TMpReal a(v->Precision());
        mpfr_abs(a.Get(), v->Get(), MPFR_RNDN);
        if (mpfr_cmp(a.Get(), result.Get()) > 0)
            result = a;
    }
    return result;
}

// The smaller non-zero spacing; zero when both are zero.
TMpReal PixelSpacing(const TDeepView& view, int32_t pictureWidth, int32_t pictureHeight) {
    // A side without length would win as the smaller one, so it is passed over in favour of the
    // other.
    TMpReal x = Spacing(view.XMin, view.XMax, pictureWidth);
    TMpReal y = Spacing(view.YMin, view.YMax, pictureHeight);
    if (mpfr_zero_p(x.Get()))
        return y;
    if (mpfr_zero_p(y.Get()))
        return x;
    return mpfr_cmp(x.Get(), y.Get()) < 0 ? x : y;
}

} // namespace

// Checks the whole text by hand before MPFR sees it, because mpfr_set_str also takes forms such as
// infinities and NaN. What passes is an optional sign, digits with at most one point, and an
// optional exponent. Anything else throws EDeepNumberError.
TMpReal ReadDeepNumber(std::string_view text) {
    size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    size_t digits = 0;
    bool point = false;
    for (; i < text.size(); ++i) {
        const char ch = text[i];
        // The cast matters: isdigit is undefined for negative values, which a plain char may have.
        if (std::isdigit(static_cast<unsigned char>(ch)))
            ++digits;
        else if (ch == '.' && !point)
            point = true;
        else
            break;
    }
    // ".5" and "5." pass, while "." or a lone sign does not. Leading zeros count as digits.
    if (digits == 0)
        Refuse("is not a number");
    if (digits > kMaxDeepDigits)
        Refuse("has more than " + std::to_string(kMaxDeepDigits) + " digits");
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        int64_t exponent = 0;
        size_t exponentDigits = 0;
        for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
            // Held at ten times the limit, so an exponent of any length cannot grow without end,
            // and a clamped one is still beyond the limit and refused below.
            exponent = std::min<int64_t>(exponent * 10 + (text[i] - '0'), 10 * kMaxDecimalExponent);
            ++exponentDigits;
        }
        if (exponentDigits == 0)
            Refuse("is not a number");
        if (exponent > kMaxDecimalExponent)
            Refuse("has an exponent beyond " + std::to_string(kMaxDecimalExponent));
    }
    if (i != text.size())
        Refuse("is not a number");
    // Each decimal digit takes under 3.33 bits; the margin keeps every digit's weight.
    const auto bits = static_cast<mpfr_prec_t>(static_cast<double>(digits) * 3.33) + 64;
    // 30 digits give 99 + 64 = 163 bits. The exponent adds none, since it moves the number without
    // lengthening it; a fraction with no finite binary form is rounded to nearest.
    TMpReal value(bits);
    // mpfr_set_str needs a terminated string, which a string_view does not promise.
    const std::string copy(text);
    if (mpfr_set_str(value.Get(), copy.c_str(), 10, MPFR_RNDN) != 0 || !mpfr_number_p(value.Get()))
        Refuse("is not a number");
    return value;
}

// 64 bits are the whole significand of an x87 extended number, so such a value goes in unrounded.
TMpReal ExactValue(long double value) {
    TMpReal result(64);
    mpfr_set_ld(result.Get(), value, MPFR_RNDN);
    return result;
}

long double ExtendedValue(const TMpReal& value) { return mpfr_get_ld(value.Get(), MPFR_RNDN); }

namespace {

// a + b without rounding: enough bits for both significands and the gap between them.
TMpReal ExactSum(long double a, long double b) {
    int ea = 0;
    int eb = 0;
    std::frexp(a, &ea);
    std::frexp(b, &eb);
    // For 1 and 2^-100 the exponents are 1 and -99, so the sum gets 128 + 100 + 2 = 230 bits. A
    // zero has exponent 0 here, which does no harm, as adding it needs no extra bits.
    TMpReal result(64 * 2 + std::abs(ea - eb) + 2);
    mpfr_add(result.Get(), ExactValue(a).Get(), ExactValue(b).Get(), MPFR_RNDN);
    return result;
}

} // namespace

// The far corners are summed in MPFR because a long double sum would lose a range that is tiny
// beside the corner.
TDeepView ExactRectangle(long double xMin, long double yMin, long double xRange,
                         long double yRange) {
    return {ExactValue(xMin), ExactValue(yMin), ExactSum(xMin, xRange), ExactSum(yMin, yRange)};
}

// Takes finite values only, as the exponent read below is undefined for others. The result has a
// form that ReadDeepNumber can parse.
std::string ExactDecimalText(const TMpReal& value) {
    if (mpfr_zero_p(value.Get()))
        return "0";
    // A p-bit number with binary exponent E has at most p - E decimals after the point
    // (p - E + 2 significant digits cover both signs of E).
    const mpfr_exp_t binaryExponent = mpfr_get_exp(value.Get());
    // 0.375 at 64 bits is 0.75 * 2^-1, so 64 + 1 + 2 = 67 digits are asked for. The trailing zeros
    // stay in the text.
    const size_t wanted = static_cast<size_t>(value.Precision()) +
                          static_cast<size_t>(std::max<mpfr_exp_t>(-binaryExponent, 0)) + 2;
    mpfr_exp_t exponent = 0;
    char* digits = mpfr_get_str(nullptr, &exponent, 10, wanted, value.Get(), MPFR_RNDN);
    std::string text(digits);
    mpfr_free_str(digits);
    const bool negative = text.front() == '-';
    if (negative)
        text.erase(0, 1);
    // mpfr_get_str gives digits with an implied point before the first one, so "0." in front and
    // the exponent as returned make the value.
    return (negative ? "-0." : "0.") + text + "e" + std::to_string(exponent);
}

TDeepView DeepViewAround(const TMpReal& re, const TMpReal& im, const TMpReal& width,
                         int32_t pictureWidth, int32_t pictureHeight) {
    // Enough bits for the corners to keep the width's digits beside the centre's.
    mpfr_exp_t spread = 0;
    // Zeros are skipped because they have no exponent. For a centre of 0.75 and a width of 2^-200
    // the exponents are 0 and -199, so the spread is 199 bits. A width larger than the centre adds
    // nothing, as the spread starts at 0.
    for (const TMpReal* v : {&re, &im})
        if (!mpfr_zero_p(v->Get()) && !mpfr_zero_p(width.Get()))
            spread = std::max(spread, mpfr_get_exp(v->Get()) - mpfr_get_exp(width.Get()));
    const mpfr_prec_t bits = std::max({re.Precision(), im.Precision(), width.Precision()}) +
                             static_cast<mpfr_prec_t>(spread) + 64;
    TMpReal halfWidth(bits);
    mpfr_div_2ui(halfWidth.Get(), width.Get(), 1, MPFR_RNDN);
    TMpReal halfHeight(bits);
    // The height follows from the width so that pixels come out square: width 3 at 1920 x 1080
    // gives 1.5 * 1080 / 1920 = 0.84375. Multiplying first leaves the division as the only step
    // that rounds, since the 64 spare bits hold the product.
    mpfr_mul_si(halfHeight.Get(), halfWidth.Get(), std::max(pictureHeight, 1), MPFR_RNDN);
    mpfr_div_si(halfHeight.Get(), halfHeight.Get(), std::max(pictureWidth, 1), MPFR_RNDN);
    TDeepView view{TMpReal(bits), TMpReal(bits), TMpReal(bits), TMpReal(bits)};
    mpfr_sub(view.XMin.Get(), re.Get(), halfWidth.Get(), MPFR_RNDN);
    mpfr_add(view.XMax.Get(), re.Get(), halfWidth.Get(), MPFR_RNDN);
    mpfr_sub(view.YMin.Get(), im.Get(), halfHeight.Get(), MPFR_RNDN);
    mpfr_add(view.YMax.Get(), im.Get(), halfHeight.Get(), MPFR_RNDN);
    return view;
}

namespace {

mpfr_prec_t WidestPrecision(const TDeepView& view) {
    return std::max({view.XMin.Precision(), view.YMin.Precision(), view.XMax.Precision(),
                     view.YMax.Precision()});
}

// |max - min| at the given precision, rounded to nearest.
TMpReal Extent(const TMpReal& min, const TMpReal& max, mpfr_prec_t bits) {
    TMpReal extent(bits);
    mpfr_sub(extent.Get(), max.Get(), min.Get(), MPFR_RNDN);
    mpfr_abs(extent.Get(), extent.Get(), MPFR_RNDN);
    return extent;
}

// The side min .. max made `extent` long around its centre, its direction kept.
void Resize(TMpReal& min, TMpReal& max, const TMpReal& extent, mpfr_prec_t bits) {
    const bool mirrored = mpfr_cmp(max.Get(), min.Get()) < 0;
    TMpReal centre(bits + 1);
    mpfr_add(centre.Get(), min.Get(), max.Get(), MPFR_RNDN);
    mpfr_div_2ui(centre.Get(), centre.Get(), 1, MPFR_RNDN);
    TMpReal half(bits);
    mpfr_div_2ui(half.Get(), extent.Get(), 1, MPFR_RNDN);
    TMpReal low(bits);
    TMpReal high(bits);
    mpfr_sub(low.Get(), centre.Get(), half.Get(), MPFR_RNDN);
    mpfr_add(high.Get(), centre.Get(), half.Get(), MPFR_RNDN);
    min = mirrored ? high : low;
    max = mirrored ? low : high;
}

} // namespace

// The width of a pixel divided by its height. A 4 by 3 view on a square picture gives 4/3, pixels
// wider than they are high.
std::optional<TMpReal> PixelShapeOf(const TDeepView& view, int32_t pictureWidth,
                                    int32_t pictureHeight) {
    if (pictureWidth <= 0 || pictureHeight <= 0)
        return std::nullopt;
    const mpfr_prec_t bits = WidestPrecision(view) + 64;
    TMpReal shape = Extent(view.XMin, view.XMax, bits);
    const TMpReal height = Extent(view.YMin, view.YMax, bits);
    mpfr_mul_si(shape.Get(), shape.Get(), pictureHeight, MPFR_RNDN);
    mpfr_div(shape.Get(), shape.Get(), height.Get(), MPFR_RNDN);
    mpfr_div_si(shape.Get(), shape.Get(), pictureWidth, MPFR_RNDN);
    // One test for every degenerate view: no width gives zero, no height an infinity, neither a
    // NaN, and none of these is regular.
    if (!mpfr_regular_p(shape.Get()))
        return std::nullopt;
    return shape;
}

// Only ever lengthens one side around its centre, so the whole of the given view stays in the
// picture. Nothing is returned both when a shape is unusable and when the view already fits, so
// the caller goes on with its own view then.
std::optional<TDeepView> WidenToPixelShape(const TDeepView& view, int32_t pictureWidth,
                                           int32_t pictureHeight, const TMpReal& pixelShape) {
    const std::optional<TMpReal> shape = PixelShapeOf(view, pictureWidth, pictureHeight);
    if (!shape || !mpfr_regular_p(pixelShape.Get()) || mpfr_sgn(pixelShape.Get()) < 0)
        return std::nullopt;
    // The corners keep their digits beside a range that may be far smaller than they are.
    const mpfr_prec_t bits = WidestPrecision(view) + 128;
    TMpReal ratio(bits);
    mpfr_div(ratio.Get(), shape->Get(), pixelShape.Get(), MPFR_RNDN);
    TMpReal off(bits);
    mpfr_sub_ui(off.Get(), ratio.Get(), 1, MPFR_RNDN);
    mpfr_abs(off.Get(), off.Get(), MPFR_RNDN);
    // Shapes this close count as equal, so that rounding in the corners does not lead to a new
    // view each time.
    if (mpfr_cmp_d(off.Get(), 0x1p-50) <= 0)
        return std::nullopt;
    TDeepView widened = view;
    if (mpfr_cmp_ui(ratio.Get(), 1) < 0) {
        // Pixels too narrow: the width grows by 1 / ratio.
        TMpReal width = Extent(view.XMin, view.XMax, bits);
        mpfr_div(width.Get(), width.Get(), ratio.Get(), MPFR_RNDN);
        Resize(widened.XMin, widened.XMax, width, bits);
    } else {
        // Pixels too wide: a 4 by 3 view on a square picture with wanted shape 1 has ratio 4/3,
        // and its height grows from 3 to 4.
        TMpReal height = Extent(view.YMin, view.YMax, bits);
        mpfr_mul(height.Get(), height.Get(), ratio.Get(), MPFR_RNDN);
        Resize(widened.YMin, widened.YMax, height, bits);
    }
    return widened;
}

// With a largest coordinate of 1, a spacing of 2^-61 is beyond and 2^-60 is not. At that limit
// neighbouring pixels differ only in the last few of the 64 bits of an extended number.
bool IsBeyondExtended(const TDeepView& view, int32_t pictureWidth, int32_t pictureHeight) {
    // A view with a side of no length is never beyond, whatever the spacing of its other side.
    if (mpfr_equal_p(view.XMin.Get(), view.XMax.Get()) ||
        mpfr_equal_p(view.YMin.Get(), view.YMax.Get()))
        return false;
    TMpReal limit = LargestMagnitude(view);
    mpfr_div_2ui(limit.Get(), limit.Get(), 60, MPFR_RNDN);
    return mpfr_cmp(PixelSpacing(view, pictureWidth, pictureHeight).Get(), limit.Get()) < 0;
}

bool ChoosesDeepEngine(TEngineChoice choice, const TDeepView& view, int32_t pictureWidth,
                       int32_t pictureHeight) {
    switch (choice) {
    case TEngineChoice::Extended: return false;
    case TEngineChoice::Deep: return true;
    case TEngineChoice::Auto: break;
    }
    return IsBeyondExtended(view, pictureWidth, pictureHeight);
}

mpfr_prec_t DeepPrecision(const TDeepView& view, int32_t pictureWidth, int32_t pictureHeight) {
    const TMpReal spacing = PixelSpacing(view, pictureWidth, pictureHeight);
    const TMpReal largest = LargestMagnitude(view);
    // A zero has no exponent to subtract, so the base of 64 bits is all there is to go by.
    if (mpfr_zero_p(spacing.Get()) || mpfr_zero_p(largest.Get()))
        return 64;
    // The bits from the top of the largest coordinate down to one pixel, with 64 more to resolve
    // offsets inside it. A coordinate of 1.5 and a spacing of 2^-100 have exponents 1 and -99,
    // giving 100 + 64 = 164.
    const mpfr_exp_t bits = mpfr_get_exp(largest.Get()) - mpfr_get_exp(spacing.Get());
    return static_cast<mpfr_prec_t>(std::max<mpfr_exp_t>(bits, 0)) + 64;
}

// The edges belong to the view. MPFR compares exactly, whatever the precisions of the two numbers.
bool ViewContains(const TDeepView& view, const TDeepPoint& point) {
    const auto between = [](const TMpReal& value, const TMpReal& a, const TMpReal& b) {
        const bool ordered = mpfr_lessequal_p(a.Get(), b.Get());
        const TMpReal& low = ordered ? a : b;
        const TMpReal& high = ordered ? b : a;
        return mpfr_lessequal_p(low.Get(), value.Get()) &&
               mpfr_lessequal_p(value.Get(), high.Get());
    };
    return between(point.Re, view.XMin, view.XMax) && between(point.Im, view.YMin, view.YMax);
}

// Needs lo <= hi, and a point with enough precision for the steps below to be exact; its precision
// is left as the caller set it.
void CoarsestBinaryPoint(const TMpReal& lo, const TMpReal& hi, TMpReal& point) {
    // Zero is a multiple of every power of two, so no other point can be coarser.
    if (mpfr_sgn(lo.Get()) <= 0 && mpfr_sgn(hi.Get()) >= 0) {
        mpfr_set_zero(point.Get(), 1);
        return;
    }
    // For a negative interval, the mirror of the positive one's point.
    const bool negative = mpfr_sgn(hi.Get()) < 0;
    TMpReal low(lo.Precision()), high(hi.Precision());
    mpfr_set(low.Get(), negative ? hi.Get() : lo.Get(), MPFR_RNDN);
    mpfr_set(high.Get(), negative ? lo.Get() : hi.Get(), MPFR_RNDN);
    if (negative) {
        mpfr_neg(low.Get(), low.Get(), MPFR_RNDN);
        mpfr_neg(high.Get(), high.Get(), MPFR_RNDN);
    }
    // 0 < low <= high < 2^e: from 2^(e-1) down, the first power whose smallest multiple at or
    // above low is at most high. Every step is exact; it ends by 2^k <= high - low at the latest.
    for (mpfr_exp_t k = mpfr_get_exp(high.Get()) - 1;; --k) {
        mpfr_div_2si(point.Get(), low.Get(), k, MPFR_RNDN);
        mpfr_ceil(point.Get(), point.Get());
        mpfr_mul_2si(point.Get(), point.Get(), k, MPFR_RNDN);
        if (mpfr_cmp(point.Get(), high.Get()) <= 0)
            break;
    }
    if (negative)
        mpfr_neg(point.Get(), point.Get(), MPFR_RNDN);
}

void ReferencePointOf(const TDeepView& view, mpfr_prec_t bits, TMpReal& re, TMpReal& im) {
    const auto nearCentre = [bits](const TMpReal& a, const TMpReal& b, TMpReal& point) {
        TMpReal centre(bits), reach(bits), lo(bits), hi(bits);
        mpfr_add(centre.Get(), a.Get(), b.Get(), MPFR_RNDN);
        mpfr_div_2ui(centre.Get(), centre.Get(), 1, MPFR_RNDN);
        mpfr_sub(reach.Get(), b.Get(), a.Get(), MPFR_RNDN);
        mpfr_abs(reach.Get(), reach.Get(), MPFR_RNDN);
        // The point may lie off the centre by 2^-24 of the side: across 4096 pixels that is 1/4096
        // of a pixel. A side of no length leaves lo = hi = centre.
        mpfr_div_2ui(reach.Get(), reach.Get(), 24, MPFR_RNDN);
        mpfr_sub(lo.Get(), centre.Get(), reach.Get(), MPFR_RNDN);
        mpfr_add(hi.Get(), centre.Get(), reach.Get(), MPFR_RNDN);
        // Has to come before the search, as mpfr_set_prec discards the value the number had.
        mpfr_set_prec(point.Get(), bits);
        CoarsestBinaryPoint(lo, hi, point);
    };
    nearCentre(view.XMin, view.XMax, re);
    nearCentre(view.YMin, view.YMax, im);
}

std::string FixedText(const TMpReal& value, int32_t decimals) {
    char* text = nullptr;
    if (mpfr_asprintf(&text, "%.*RNf", static_cast<int>(std::max(decimals, 0)), value.Get()) < 0)
        return "?";
    std::string result(text);
    // The text was allocated by MPFR, so it goes back through MPFR's own function.
    mpfr_free_str(text);
    return result;
}

// At most 15 significant digits, plain for moderate sizes and with an exponent otherwise; meant
// for reading, as further digits are lost.
std::string ShortText(const TMpReal& value) {
    if (mpfr_zero_p(value.Get()))
        return "0";
    mpfr_exp_t exponent = 0;
    char* raw = mpfr_get_str(nullptr, &exponent, 10, 15, value.Get(), MPFR_RNDN);
    std::string digits(raw);
    mpfr_free_str(raw);
    std::string sign;
    if (!digits.empty() && digits[0] == '-') {
        sign = "-";
        digits.erase(0, 1);
    }
    // mpfr_get_str pads to the 15 digits asked for. One digit always stays, since the code below
    // takes the first.
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    // value = 0.DIGITS * 10^exponent: the first digit's weight is 10^(exponent - 1).
    const int64_t first = static_cast<int64_t>(exponent) - 1;
    const auto n = static_cast<int64_t>(digits.size());
    // 0.00012 has first = -4 and gets three zeros after the point; 1200 has first = 3 and gets
    // back the two zeros stripped above; 12.5 is split after two digits. Up to first = 14 the
    // whole part has at most 15 digits, so the zeros added are digits of the rounded value.
    if (first >= -4 && first <= 14) {
        if (first < 0)
            return sign + "0." + std::string(static_cast<size_t>(-first - 1), '0') + digits;
        if (n <= first + 1)
            return sign + digits + std::string(static_cast<size_t>(first + 1 - n), '0');
        return sign + digits.substr(0, static_cast<size_t>(first + 1)) + "." +
               digits.substr(static_cast<size_t>(first + 1));
    }
    // 1.25e-7 has digits 125 and first = -7, giving "1.25E-7"; a single digit gets no point, as in
    // "1E20".
    std::string mantissa = digits.substr(0, 1);
    if (n > 1)
        mantissa += "." + digits.substr(1);
    return sign + mantissa + "E" + std::to_string(first);
}
