/*
 * Checks how a plane view carries a rectangle in two forms: exact MPFR bounds and four 80-bit
 * numbers, the corner and the ranges. Rectangles are read from decimal text, turned into views,
 * and compared by value with what the view gives back. The first test covers the rounding and the
 * way through the settings, which keep only the 80-bit form. The second covers equality, where two
 * views with the same 80-bit numbers still differ if only one has an exact rectangle.
 */
#include "PlaneView.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TDeepView ReadRectangle(const std::string& xMin, const std::string& yMin, const std::string& xMax,
                        const std::string& yMax) {
    return {ReadDeepNumber(xMin), ReadDeepNumber(yMin), ReadDeepNumber(xMax), ReadDeepNumber(yMax)};
}

// mpfr_equal_p compares values, not precisions, so the same bound stored with different numbers of
// bits counts as equal. No tolerance is applied.
bool SameRectangle(const TDeepView& a, const TDeepView& b) {
    return mpfr_equal_p(a.XMin.Get(), b.XMin.Get()) && mpfr_equal_p(a.YMin.Get(), b.YMin.Get()) &&
           mpfr_equal_p(a.XMax.Get(), b.XMax.Get()) && mpfr_equal_p(a.YMax.Get(), b.YMax.Get());
}

} // namespace

// A view made at full precision gives that rectangle back to the last digit; its 80-bit numbers
// are the corners and the exact differences each rounded once.
TEST(PlaneView, AnExactViewKeepsEveryDigitAndRoundsItsExtendedNumbersOnce) {
    struct TCase {
        const char* Name;
        TDeepView Rectangle;
    };
    const TCase cases[] = {
        {"seahorse 1e-25", ReadRectangle("-0.7436438870371587047521911061147740000001",
                                         "0.1318259042053119704931320551385390000001",
                                         "-0.7436438870371587047521911061147739999999",
                                         "0.1318259042053119704931320551385390000002")},
        {"mirrored, 1e-300 wide",
         ReadRectangle("0.25", "1e-300", "0.25000000000000000000000000000000000000000000000000001",
                       "-1e-300")},
        {"an 80-bit rectangle", ExactRectangle(-2, -1.5L, 3, 3)},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TPlaneView view = TPlaneView::Exact(c.Rectangle);
        EXPECT_TRUE(view.IsExact());
        EXPECT_TRUE(SameRectangle(view.Rectangle(), c.Rectangle));

        const TDeepView& r = c.Rectangle;
        // Wide enough to hold these differences before mpfr_get_ld makes the one rounding to 80
        // bits.
        TMpReal xRange(4096), yRange(4096);
        mpfr_sub(xRange.Get(), r.XMax.Get(), r.XMin.Get(), MPFR_RNDN);
        mpfr_sub(yRange.Get(), r.YMax.Get(), r.YMin.Get(), MPFR_RNDN);
        EXPECT_EQ(view.XMin(), mpfr_get_ld(r.XMin.Get(), MPFR_RNDN));
        EXPECT_EQ(view.YMin(), mpfr_get_ld(r.YMin.Get(), MPFR_RNDN));
        // The range must come from the exact difference, not from the rounded corners. In the
        // second case both x bounds round to 0.25, and subtracting those would give 0.
        EXPECT_EQ(view.XRange(), mpfr_get_ld(xRange.Get(), MPFR_RNDN));
        EXPECT_EQ(view.YRange(), mpfr_get_ld(yRange.Get(), MPFR_RNDN));

        TSettingsStruct settings;
        view.ApplyTo(settings);
        EXPECT_EQ(TPlaneView::Of(settings),
                  TPlaneView::Extended(view.XMin(), view.YMin(), view.XRange(), view.YRange()));
    }
}

// Equality is what the history's "same picture" rule needs: the 80-bit numbers, and the exact
// rectangle where either side has one.
TEST(PlaneView, EqualityTellsAnExactViewFromItsRounding) {
    const TPlaneView wide = TPlaneView::Extended(-2, -2, 4, 4);
    // Near 0.75, 80-bit numbers lie about 5e-20 apart, so the left and right edges both round to
    // -0.75 and only the exact rectangle keeps them separate.
    const TPlaneView deep = TPlaneView::Exact(
        ReadRectangle("-0.75000000000000000000000000001", "0.1", "-0.74999999999999999999999999999",
                      "0.10000000000000000000000000002"));
    // Shares all four 80-bit numbers with deep, which leaves the exact rectangle as the only thing
    // to tell them by.
    const TPlaneView deepRounded =
        TPlaneView::Extended(deep.XMin(), deep.YMin(), deep.XRange(), deep.YRange());
    const TPlaneView deepCopy = deep;

    EXPECT_EQ(wide, TPlaneView::Extended(-2, -2, 4, 4));
    EXPECT_FALSE(wide == TPlaneView::Extended(-2, -2, 4, 4.5L));
    EXPECT_EQ(deep, deepCopy);
    // Tested in both orders, because the exact rectangle must count whichever side holds it.
    EXPECT_FALSE(deep == deepRounded);
    EXPECT_FALSE(deepRounded == deep);
    EXPECT_FALSE(wide.IsBeyondExtended(100, 100));
    EXPECT_TRUE(deep.IsBeyondExtended(100, 100));
    EXPECT_FALSE(deepRounded.IsExact());
    // The rounding names a different (80-bit) rectangle.
    EXPECT_FALSE(SameRectangle(deepRounded.Rectangle(), deep.Rectangle()));
    EXPECT_TRUE(SameRectangle(wide.Rectangle(), ExactRectangle(-2, -2, 4, 4)));
}
