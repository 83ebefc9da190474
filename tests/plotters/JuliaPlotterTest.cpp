/*
 * Checks a Julia plotter against the kernels called directly, and the texts that describe its
 * parameter and view. A test applies settings and a parameter, starts a render by a call or by a
 * mouse zoom, and lets WaitForRender return before it compares pixels, because the work goes on in
 * a display thread. The text tests need no render: they call the formatting functions or read the
 * panels of a linked status bar.
 */
#include "PlotterHarness.h"

#include "engine/Kernels.h"
#include "platform/NumberFormat.h"
#include "plotters/JuliaPlotter.h"
#include "plotters/StatusText.h"

#include <gtest/gtest.h>

namespace {

TEST(JuliaPlotterTest, ParameterIsZeroUntilSet) {
    TJuliaPlotter plotter(4, 4);
    EXPECT_EQ(plotter.CReal(), 0);
    EXPECT_EQ(plotter.CImag(), 0);
}

TEST(JuliaPlotterTest, RendersWithRealAndImaginaryPartsInOrder) {
    TImage image;
    image.resize(16, 16);
    TJuliaPlotter plotter(16, 16);
    plotter.ApplySettings(harness::Options(2, true, 300), true);
    plotter.SetParameter(-0.12L, 0.75L); // not symmetric in the exchange of its parts
    plotter.Render(&image);
    ASSERT_TRUE(harness::WaitForRender(plotter));
    const TSettingsStruct& s = plotter.Settings();
    // The bailout depends on the parameter, so it is derived from the same two parts that the
    // plotter was given.
    const long double bailout = JuliaBailout(-0.12L, 0.75L);
    for (int32_t row : {0, 5, 8, 13})
        for (int32_t column : {0, 3, 8, 11}) {
            // The plotter's own pixel mapping supplies the start point, so this compares iteration
            // and colouring; an error in the mapping itself would not show here.
            const int32_t n = JuliaCount(plotter.PixelToX(column), plotter.PixelToY(row), -0.12L,
                                         0.75L, bailout, 300);
            uint8_t expected[4];
            WriteGradientPixel(n, 300, s.Options.ItersPerColor, s.Options.Colors, expected);
            EXPECT_EQ(std::memcmp(plotter.Bitmap()->ScanLine(row) + 4 * column, expected, 4), 0)
                << column << "," << row;
        }
    EXPECT_TRUE(harness::SamePixels(image.Picture(), *plotter.Bitmap()));
}

TEST(JuliaPlotterTest, ZoomRendersAgainWithTheSameParameter) {
    TImage image;
    image.resize(32, 32);
    TJuliaPlotter plotter(32, 32);
    plotter.ApplySettings(harness::Options(1, true, 50), true);
    plotter.SetParameter(-1, 0);
    // The drag covers 16 of the 32 columns, so the range is halved to 2. Letting the button go
    // starts the render without a call to Render.
    plotter.MouseDown(&image, TMouseButton::mbLeft, {}, 8, 8);
    plotter.MouseMove(&image, {}, 24, 0);
    plotter.MouseUp(&image, TMouseButton::mbLeft, {}, 24, 24);
    ASSERT_NE(plotter.DisplayThread(), nullptr);
    EXPECT_EQ(plotter.Settings().XRange, 2);
    EXPECT_EQ(plotter.CReal(), -1);
    ASSERT_TRUE(harness::WaitForRender(plotter));
}

TEST(StatusTextTest, ParameterViewAndCoordinateTexts) {
    // The separator is not an argument of the text functions, so it has to be set before the texts
    // are compared.
    SetDecimalSeparator('.');
    EXPECT_EQ(ParameterText(-0.75L, 0.1L), " c = - 0.75 + 0.1 i");
    // A sign is written apart from its digits. Zero counts as not positive and gets a minus, while
    // a positive real part gets a blank in place of the sign to keep the width.
    EXPECT_EQ(ParameterText(0.25L, 0), " c =   0.25 - 0 i");
    EXPECT_EQ(ParameterText(0, -1.5L), " c = - 0 - 1.5 i");
    TSettingsStruct s;
    s.XMin = -2;
    s.YMin = -2;
    s.XRange = 4;
    s.YRange = 4;
    EXPECT_EQ(ViewText(s), " x: [-2 ... 2]  y: [-2 ... 2]");
    s.XMin = -0.123456789012345L; // rounded to 10^-10
    s.XRange = 1;
    // The right end is the sum -0.123456789012345 + 1 = 0.876543210987655, rounded up in the tenth
    // place to 0.8765432110; trailing zeros are dropped.
    EXPECT_EQ(ViewText(s), " x: [-0.123456789 ... 0.876543211]  y: [-2 ... 2]");
    EXPECT_EQ(CoordinateText(0, 0), "( - 0 - 0 i  )");
    EXPECT_EQ(CoordinateText(-0.75L, 0.1L), "( - 0.75 + 0.1 i  )");
    EXPECT_EQ(CoordinateText(0.25L, -0.5L), "(   0.25 - 0.5 i  )");
    // Beyond the 64-bit rounding range the number is written unrounded.
    EXPECT_EQ(CoordinateText(1e30L, 0.5L), "(   1E30 + 0.5 i  )");
    EXPECT_EQ(CoordinateText(-12345678.25L, 0.5L), "( - 12345678.25 + 0.5 i  )");
}

TEST(JuliaPlotterTest, StatusBarLinkShowsParameterAndView) {
    TStatusBar bar;
    bar.SetPanelWidths({235, 50});
    TJuliaPlotter plotter(4, 4);
    // The bar is linked before the parameter and the view are set, and each setter's text is then
    // found in its own panel. The last two arguments of SetView are ranges, so the text shows -2 +
    // 4 = 2 as the end.
    plotter.SetStatusBar(&bar);
    plotter.SetParameter(-0.75L, 0.1L);
    plotter.SetView(-2, -2, 4, 4);
    EXPECT_EQ(bar.PanelText(0), " c = - 0.75 + 0.1 i");
    EXPECT_EQ(bar.PanelText(1), " x: [-2 ... 2]  y: [-2 ... 2]");
}

} // namespace
