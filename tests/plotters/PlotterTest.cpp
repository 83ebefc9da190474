/*
 * Drives plotters by mouse events, settings and sizes, and checks the view, bitmap and picture
 * that result. The zoom tests mostly go through a fixture that drags over a 256 x 256 image with a
 * recording plotter, so a zoom shows up as changed settings and a counted request, with no thread
 * to wait for. Tests that need real pixels or a render in progress use a Julia plotter instead;
 * its render runs beside the test, so they either wait for its end or rely on it being slow.
 */
#include "PlotterHarness.h"

#include "plotters/JuliaPlotter.h"

#include <gtest/gtest.h>

namespace {

using harness::Options;

// A plotter that records its render requests instead of starting renders.
class TRecordingPlotter : public TPlotter {
public:
    using TPlotter::TPlotter;
    // Counting instead of rendering leaves the plotter idle, and an idle plotter is what a drag
    // needs: one that is rendering refuses it.
    void Render(TImage*) override { ++Renders; }
    int Renders = 0;
};

// The view is 4 units over 256 pixels, so a pixel is 1/64. That is a power of two, and the zoomed
// views can be compared exactly.
struct ZoomFixture {
    TImage Image;
    TRecordingPlotter Plotter{256, 256};
    ZoomFixture() {
        Image.resize(256, 256);
        Plotter.ApplySettings(Options(1), true);
        Plotter.Paint(&Image);
    }
    // The end of the drag comes from x1 alone. The move passes 0 as Y and the release passes 0, 0,
    // so a plotter that used either would zoom to another view.
    void Drag(int32_t x0, int32_t y0, int32_t x1, TMouseButton button = TMouseButton::mbLeft) {
        Plotter.MouseDown(&Image, button, {}, x0, y0);
        Plotter.MouseMove(&Image, {}, x1, 0);
        Plotter.MouseUp(&Image, button, {}, 0, 0);
    }
};

TEST(PlotterZoomTest, WorkedZoom) {
    ZoomFixture f;
    f.Drag(64, 64, 192);
    // The left edge lies 64 pixels in, which is 1 unit, so XMin = -2 + 1 = -1; the width of 192 -
    // 64 = 128 pixels is 2 units.
    const TSettingsStruct& s = f.Plotter.Settings();
    EXPECT_EQ(s.XMin, -1);
    EXPECT_EQ(s.YMin, -1);
    EXPECT_EQ(s.XRange, 2);
    EXPECT_EQ(s.YRange, 2);
    EXPECT_EQ(f.Plotter.Renders, 1);
    EXPECT_FALSE(f.Plotter.Dragging());
}

TEST(PlotterZoomTest, ThresholdOfFourPixels) {
    const struct {
        int32_t Dx;
        bool Zooms;
    } cases[] = {{0, false}, {3, false}, {-3, false}, {4, true}, {-4, true}};
    for (const auto& c : cases) {
        ZoomFixture f;
        f.Drag(100, 100, 100 + c.Dx);
        EXPECT_EQ(f.Plotter.Renders, c.Zooms ? 1 : 0) << c.Dx;
        // A drag of 4 pixels either way leaves 4 * 4 / 256 = 0.0625 units; a shorter one keeps the
        // whole 4.
        EXPECT_EQ(f.Plotter.Settings().XRange, c.Zooms ? 4.0L * 4 / 256 : 4.0L) << c.Dx;
    }
}

TEST(PlotterZoomTest, HeightFollowsTheImageProportions) {
    TImage image;
    image.resize(200, 100);
    TRecordingPlotter plotter(200, 100);
    plotter.ApplySettings(Options(1), true);
    plotter.MouseDown(&image, TMouseButton::mbLeft, {}, 10, 20);
    plotter.MouseMove(&image, {}, 15, 90); // Y is ignored: bottom = 5 * 100 / 200 + 20 = 22.5
    EXPECT_EQ(plotter.DragRect(), (TRect{10, 20, 15, 22})); // halves to even
    plotter.MouseMove(&image, {}, 17, 0);                   // 7 * 100 / 200 + 20 = 23.5
    EXPECT_EQ(plotter.DragRect(), (TRect{10, 20, 17, 24}));
    plotter.MouseMove(&image, {}, 2, 0); // to the left: upward as well
    EXPECT_EQ(plotter.DragRect(), (TRect{10, 20, 2, 16}));
}

TEST(PlotterZoomTest, UpLeftAndDownRightDragsGiveTheSameZoom) {
    ZoomFixture downRight, upLeft;
    downRight.Drag(40, 40, 120);
    // On a square image the drag from 120 to 40 also rises by 80 pixels, to y = 40: the same two
    // corners in reverse order.
    upLeft.Drag(120, 120, 40);
    EXPECT_EQ(downRight.Plotter.Settings().XMin, upLeft.Plotter.Settings().XMin);
    EXPECT_EQ(downRight.Plotter.Settings().YMin, upLeft.Plotter.Settings().YMin);
    EXPECT_EQ(downRight.Plotter.Settings().XRange, upLeft.Plotter.Settings().XRange);
    EXPECT_EQ(downRight.Plotter.Settings().YRange, upLeft.Plotter.Settings().YRange);
}

TEST(PlotterZoomTest, OtherButtonsStartNothing) {
    ZoomFixture f;
    // 90 pixels is far above the threshold, so the button alone decides here.
    f.Drag(10, 10, 100, TMouseButton::mbRight);
    EXPECT_EQ(f.Plotter.Renders, 0);
    EXPECT_EQ(f.Plotter.Settings().XRange, 4);
}

TEST(PlotterZoomTest, TheRubberBandLeavesThePictureAsItWas) {
    ZoomFixture f;
    QImage picture(256, 256, QImage::Format_RGB32);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256 * 4; ++x)
            picture.scanLine(y)[x] = static_cast<uint8_t>(x ^ y);
    f.Image.SetPicture(picture);
    f.Plotter.MouseDown(&f.Image, TMouseButton::mbLeft, {}, 30, 30);
    // The band grows, shrinks and crosses its start at 30. The last move ends one pixel away from
    // it, below the threshold, so the release just removes the band.
    for (int32_t x : {50, 90, 20, 130, 131, 31})
        f.Plotter.MouseMove(&f.Image, {}, x, 0);
    EXPECT_NE(f.Image.Picture(), picture);
    f.Plotter.MouseUp(&f.Image, TMouseButton::mbLeft, {}, 0, 0);
    EXPECT_EQ(f.Image.Picture(), picture);
    // Comparing QImages of this format ignores the fourth byte of a pixel, so the raw bytes are
    // compared as well.
    EXPECT_EQ(std::memcmp(f.Image.Picture().constBits(), picture.constBits(),
                          static_cast<size_t>(picture.sizeInBytes())),
              0);
}

TEST(PlotterSettingsTest, ApplySettingsWithAndWithoutTheView) {
    TRecordingPlotter plotter(10, 20);
    TSettingsStruct s = Options(3, false, 40);
    s.Width = 999;
    s.XMin = 5;
    plotter.ApplySettings(s, false);
    EXPECT_EQ(plotter.Settings().Options.MaxIt, 40);
    EXPECT_EQ(plotter.Settings().Options.ProcessorCount, 3);
    EXPECT_TRUE(plotter.Settings().Options.Colors.SharesStorageWith(s.Options.Colors));
    EXPECT_EQ(plotter.Settings().XMin, 0);
    EXPECT_EQ(plotter.Settings().Width, 10);
    plotter.ApplySettings(s, true);
    EXPECT_EQ(plotter.Settings().XMin, 5);
    EXPECT_EQ(plotter.Settings().XRange, 4);
    EXPECT_EQ(plotter.Settings().Width, 10);
    EXPECT_EQ(plotter.Settings().Height, 20);
}

TEST(PlotterSettingsTest, NewPlotterDefaults) {
    TRecordingPlotter plotter(7, 5);
    const TOptionsStruct& o = plotter.Settings().Options;
    EXPECT_TRUE(o.Colored);
    EXPECT_EQ(o.MaxIt, 500);
    EXPECT_EQ(o.ItersPerColor, 62);
    EXPECT_EQ(o.Colors.Length(), 9);
    EXPECT_EQ(o.ProcessorCount, 0);
    EXPECT_EQ(plotter.Bitmap()->Width(), 7);
    EXPECT_EQ(plotter.Bitmap()->Height(), 5);
}

TEST(PlotterSettingsTest, SetSizeKeepsPixelsOnlyForTheSameSize) {
    TImage image;
    image.resize(6, 4);
    TJuliaPlotter plotter(6, 4);
    plotter.ApplySettings(Options(2), true);
    plotter.Render(&image);
    ASSERT_TRUE(harness::WaitForRender(plotter));
    const TBitmap* before = plotter.Bitmap();
    // A copy is needed: the bitmap is expected to stay the same object, and would otherwise be
    // compared with itself.
    const std::vector<uint8_t> pixels(before->Bits(), before->Bits() + before->SizeBytes());
    plotter.SetSize(6, 4);
    EXPECT_EQ(plotter.Bitmap(), before);
    EXPECT_EQ(std::vector<uint8_t>(plotter.Bitmap()->Bits(),
                                   plotter.Bitmap()->Bits() + plotter.Bitmap()->SizeBytes()),
              pixels);
    const QImage shown = image.Picture();
    // 8 x 3 has 24 pixels just as 6 x 4 has, so a check of the pixel count alone would miss this
    // change.
    plotter.SetSize(8, 3);
    EXPECT_EQ(plotter.Bitmap()->Width(), 8);
    EXPECT_EQ(plotter.Bitmap()->Height(), 3);
    EXPECT_EQ(image.Picture(), shown); // the image keeps its picture until the next one
}

TEST(PlotterColorBarTest, PaintsTheGradientAndRestoresTheBandWidth) {
    TImage bar;
    bar.resize(225, 15);
    TRecordingPlotter plotter(1, 1);
    plotter.PaintColorBar(&bar);
    EXPECT_EQ(plotter.Settings().Options.ItersPerColor, 62);
    const QImage& picture = bar.Picture();
    ASSERT_EQ(picture.width(), 225);
    ASSERT_EQ(picture.height(), 15);
    // The second colour is reached at 28 and the third at 56, so a band is 28 pixels wide; the top
    // and bottom rows must agree.
    for (int y : {0, 14}) {
        EXPECT_EQ(harness::Rgb(picture, 0, y), 0xF5F500u);
        EXPECT_EQ(harness::Rgb(picture, 27, y), 0xF50000u);
        EXPECT_EQ(harness::Rgb(picture, 28, y), 0xF50000u);
        EXPECT_EQ(harness::Rgb(picture, 56, y), 0x00F500u);
        EXPECT_EQ(picture.constScanLine(y)[3], 0); // alpha bytes stay 0
    }
    TImage narrow;
    narrow.resize(5, 2); // band width 0: a black bar, not a failure
    plotter.PaintColorBar(&narrow);
    EXPECT_EQ(harness::Rgb(narrow.Picture(), 2, 1), 0u);
}

TEST(PlotterRenderTest, NoDragAndNoSecondRenderWhileRendering) {
    // Declared before the plotter and so destroyed after it: the last render may still be running
    // when the test ends.
    TImage image;
    image.resize(64, 64);
    TJuliaPlotter plotter(64, 64);
    harness::StartSlowJuliaRender(plotter, image);
    const TDisplayThread* running = plotter.DisplayThread();
    ASSERT_TRUE(plotter.IsRendering());
    plotter.Render(&image);
    EXPECT_EQ(plotter.DisplayThread(), running);
    plotter.MouseDown(&image, TMouseButton::mbLeft, {}, 5, 5);
    EXPECT_FALSE(plotter.Dragging());
    plotter.MouseMove(&image, {}, 50, 0);
    plotter.MouseUp(&image, TMouseButton::mbLeft, {}, 50, 50);
    EXPECT_EQ(plotter.Settings().XRange, 0.6L);
    // A resize stops the render before replacing the bitmap.
    plotter.SetSize(32, 32);
    EXPECT_FALSE(plotter.IsRendering());
    plotter.Render(&image);
    EXPECT_NE(plotter.DisplayThread(), nullptr);
}

} // namespace
