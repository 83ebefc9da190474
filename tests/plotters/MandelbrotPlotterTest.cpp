/*
 * Checks the marks that a Mandelbrot plotter draws over its picture, the coordinate readout, and
 * the picking of a Julia parameter with the mouse. The bitmap holds only what was rendered; Paint
 * puts it on the image and adds the overlays there, so the tests look for mark colours in the
 * image and compare it with the bitmap. A pick takes the position of an earlier button-down,
 * passes it to the Julia plotter, starts that plotter's render and repaints the image with the
 * moved mark.
 */
#include "PlotterHarness.h"

#include "plotters/MandelbrotPlotter.h"

#include <gtest/gtest.h>

namespace {

using harness::Rgb;

// Colours as red, green and blue from the high byte down, the order in which Rgb is compared with
// them. Olive marks the picked point and red a special point; lime and purple belong to the
// circles.
constexpr uint32_t kOlive = 0x808000;
constexpr uint32_t kLime = 0x00FF00;
constexpr uint32_t kPurple = 0x800080;
constexpr uint32_t kRed = 0xFF0000;

// An 80 x 80 navigation plotter over -2.5 .. 2.5 in both axes (1/16 per pixel, the origin at
// pixel (40, 40)).
struct OverlayFixture {
    TImage Image;
    TMandelbrotPlotter Plotter{80, 80, true};
    // Settings are applied but nothing is rendered, so the bitmap stays black and a mark's colour
    // in the image can come only from an overlay.
    explicit OverlayFixture(bool paintSP, bool paintCircles) {
        Image.resize(80, 80);
        TSettingsStruct s = harness::Options(1, false);
        s.XMin = -2.5L;
        s.YMin = -2.5L;
        s.XRange = 5;
        s.YRange = 5;
        s.Options.PaintSP = paintSP;
        s.Options.PaintCircles = paintCircles;
        Plotter.ApplySettings(s, true);
    }
    int Count(uint32_t rgb) const {
        int n = 0;
        for (int y = 0; y < Image.Picture().height(); ++y)
            for (int x = 0; x < Image.Picture().width(); ++x)
                n += Rgb(Image.Picture(), x, y) == rgb ? 1 : 0;
        return n;
    }
};

// The coordinates are compared exactly, so the literals need their L suffix: where long double is
// wider than double, 0.2 and 0.2L are different numbers.
TEST(MandelbrotPlotterTest, NineSpecialPointsInOrder) {
    TMandelbrotPlotter plotter(10, 10, false);
    const auto& points = plotter.SpecialPoints();
    ASSERT_EQ(points.size(), 9u);
    EXPECT_EQ(points[0].FX, -0.2L);
    EXPECT_EQ(points[0].FY, 0.75L);
    EXPECT_EQ(points[0].FColor, clRed);
    EXPECT_EQ(points[7].FX, -0.52168L);
    EXPECT_EQ(points[7].FColor, clBlue);
    EXPECT_EQ(points[8].FY, 0.802091L);
    EXPECT_EQ(plotter.PickedX(), 0);
    EXPECT_FALSE(plotter.IsNavigation());
}

TEST(MandelbrotPlotterTest, OverlaysFollowTheSwitches) {
    const struct {
        bool PaintSP, PaintCircles;
    } cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    for (const auto& c : cases) {
        // A new fixture for each case, so that no mark from the case before is left in the image.
        OverlayFixture f(c.PaintSP, c.PaintCircles);
        f.Plotter.Paint(&f.Image);
        EXPECT_EQ(f.Count(kOlive) > 0, c.PaintSP);
        EXPECT_EQ(f.Count(kRed) > 0, c.PaintSP);
        EXPECT_EQ(f.Count(kLime) > 0, c.PaintCircles);
        EXPECT_EQ(f.Count(kPurple) > 0, c.PaintCircles);
        // Overlays go on the picture only: the bitmap stays black (all zero).
        const TBitmap& bitmap = *f.Plotter.Bitmap();
        EXPECT_TRUE(std::all_of(bitmap.Bits(), bitmap.Bits() + bitmap.SizeBytes(),
                                [](uint8_t b) { return b == 0; }));
    }
}

TEST(MandelbrotPlotterTest, PickedPointDotSitsAtTheOriginBeforeAnyPick) {
    OverlayFixture f(true, false);
    // The picked point starts as 0 + 0i, which falls on pixel (0 + 2.5) * 16 = 40 in both axes.
    f.Plotter.Paint(&f.Image);
    // The dot spans columns and rows 38 .. 41.
    EXPECT_EQ(Rgb(f.Image.Picture(), 40, 40), kOlive);
    EXPECT_EQ(Rgb(f.Image.Picture(), 39, 39), kOlive);
    EXPECT_NE(Rgb(f.Image.Picture(), 42, 40), kOlive);
    EXPECT_NE(Rgb(f.Image.Picture(), 40, 42), kOlive);
}

TEST(MandelbrotPlotterTest, ShapesWithoutPixelsAreSkipped) {
    OverlayFixture f(true, true);
    TSettingsStruct deep = harness::Options(1);
    deep.XMin = 0.3L;
    deep.YMin = 0.3L;
    // A pixel is now 1e-15 / 80 = 1.25e-17 wide, which puts the origin about 0.3 / 1.25e-17 =
    // 2.4e16 pixels away, while a 32-bit coordinate ends near 2.1e9. Such a shape has to be
    // dropped before its position is converted to an integer.
    deep.XRange = 1e-15L; // the origin and the circles lie far beyond 32-bit pixels
    deep.YRange = 1e-15L;
    deep.Options.PaintSP = true;
    deep.Options.PaintCircles = true;
    f.Plotter.ApplySettings(deep, true);
    f.Plotter.Paint(&f.Image);
    EXPECT_EQ(f.Count(kOlive) + f.Count(kLime) + f.Count(kPurple), 0);
    deep.XRange = 0; // a zero range has no pixels at all
    f.Plotter.ApplySettings(deep, true);
    f.Plotter.Paint(&f.Image);
    EXPECT_EQ(f.Count(kOlive), 0);
}

TEST(MandelbrotPlotterTest, CoordinateReadoutFollowsTheMouseWhenALabelIsAttached) {
    TImage image;
    image.resize(4, 4);
    QLabel label;
    TMandelbrotPlotter plotter(4, 4, true);
    TSettingsStruct s = harness::Options(1);
    plotter.ApplySettings(s, true);
    // Without a label the move must pass without writing anywhere.
    plotter.MouseMove(&image, {}, 1, 1);
    EXPECT_EQ(label.text(), "");
    plotter.SetCoordLabel(&label);
    plotter.MouseMove(&image, {}, 2, 2);
    EXPECT_EQ(label.text().toStdString(), "( - 0 - 0 i  )");
    // Rows count downwards and the imaginary part upwards: over -2 .. 2 in 4 pixels, column 3 is
    // -2 + 3 = 1 and row 1 is 2 - 1 = 1.
    plotter.MouseMove(&image, {}, 3, 1);
    EXPECT_EQ(label.text().toStdString(), "(   1 + 1 i  )");
}

TEST(MandelbrotPlotterTest, NavigationRenderEndsWithOverlaysDisplayRenderWithout) {
    for (bool navigation : {true, false}) {
        TImage image;
        image.resize(101, 101);
        TMandelbrotPlotter plotter(101, 101, navigation);
        TSettingsStruct s = harness::Options(2, false, 50);
        s.XMin = -2.5L;
        s.YMin = -2.5L;
        s.XRange = 5;
        s.YRange = 5;
        s.Options.PaintSP = true;
        s.Options.PaintCircles = true;
        plotter.ApplySettings(s, true);
        plotter.Render(&image);
        ASSERT_TRUE(harness::WaitForRender(plotter));
        const QImage& picture = image.Picture();
        ASSERT_EQ(picture.width(), 101);
        // The origin falls at 2.5 * 101 / 5 = 50.5, so the dot of the picked point covers pixel
        // (50, 50) when overlays are drawn.
        EXPECT_EQ(Rgb(picture, 50, 50) == kOlive, navigation);
        EXPECT_EQ(harness::SamePixels(picture, *plotter.Bitmap()), !navigation);
    }
}

TEST(MandelbrotPlotterTest, PickSetsCRendersJuliaAndMarksThePoint) {
    TImage juliaImage;
    juliaImage.resize(20, 20);
    OverlayFixture f(true, false);
    TJuliaPlotter julia(20, 20);
    julia.ApplySettings(harness::Options(1, true, 40), true);
    // The last accepted button-down is the pick position: pixel (24, 32) is -1 + 0.5i.
    f.Plotter.MouseDown(&f.Image, TMouseButton::mbLeft, {}, 24, 32);
    EXPECT_TRUE(f.Plotter.Dragging());
    // The pressed pixel is turned into -2.5 + 24 / 16 = -1 and 2.5 - 32 / 16 = 0.5. Both are exact
    // in binary, so the checks below can ask for equality.
    f.Plotter.PickParameter(&julia, &juliaImage, &f.Image);
    EXPECT_FALSE(f.Plotter.Dragging());
    EXPECT_EQ(julia.CReal(), -1);
    EXPECT_EQ(julia.CImag(), 0.5L);
    EXPECT_EQ(f.Plotter.PickedX(), -1);
    EXPECT_EQ(f.Plotter.PickedY(), 0.5L);
    ASSERT_NE(julia.DisplayThread(), nullptr);
    EXPECT_EQ(Rgb(f.Image.Picture(), 24, 32), kOlive); // repainted with the new mark
    ASSERT_TRUE(harness::WaitForRender(julia));

    // Without a Julia plotter the pick only ends the drag.
    f.Plotter.MouseDown(&f.Image, TMouseButton::mbLeft, {}, 70, 70);
    f.Plotter.PickParameter(nullptr, &juliaImage, &f.Image);
    EXPECT_FALSE(f.Plotter.Dragging());
    // The press at (70, 70) would have given -2.5 + 70 / 16 = 1.875; the earlier pick stays.
    EXPECT_EQ(f.Plotter.PickedX(), -1);
}

TEST(MandelbrotPlotterTest, APickDuringAJuliaRenderStillMarksThePoint) {
    OverlayFixture f(true, false);
    // Declared before the plotter and so destroyed after it: the slow render may still be running
    // when the test ends, and its image has to outlive it.
    TImage juliaImage;
    juliaImage.resize(48, 48);
    TJuliaPlotter julia(48, 48);
    harness::StartSlowJuliaRender(julia, juliaImage);
    // Kept to tell by its address whether the pick replaced the running thread.
    const TDisplayThread* running = julia.DisplayThread();
    f.Plotter.MouseDown(&f.Image, TMouseButton::mbLeft, {}, 56, 24); // 1 + 1i
    f.Plotter.PickParameter(&julia, &juliaImage, &f.Image);
    EXPECT_EQ(julia.DisplayThread(), running); // the Julia render was refused
    // The parameter is taken over although no new render starts, so the Julia plotter's parameter
    // and the mark still agree.
    EXPECT_EQ(julia.CReal(), 1);
    EXPECT_EQ(f.Plotter.PickedX(), 1);
    EXPECT_EQ(Rgb(f.Image.Picture(), 56, 24), kOlive);
}

} // namespace
