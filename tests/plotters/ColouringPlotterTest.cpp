// A plotter's colouring: the histogram is shown once the render has finished whole, from the
// counts it computed, while its bitmap keeps the bands the render wrote. The smooth colouring is
// written by the workers when chosen before the render, and made from the kept counts and escape
// norms when chosen after it. The distance and slope colourings are shaded by the distance
// vectors a render keeps when one of them is chosen.

#include "PlotterHarness.h"

#include "engine/Colouring.h"
#include "plotters/JuliaPlotter.h"
#include "plotters/MandelbrotPlotter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <ostream>
#include <thread>

namespace {

constexpr int32_t kWidth = 48;
constexpr int32_t kHeight = 36;

QImage PictureOf(const TBitmap& bitmap) { return TImage::CopyOf(bitmap); }

// The oracle's counts of the plotter's picture coloured by their histogram.
QImage ExpectedHistogram(const TSettingsStruct& s, bool julia, long double cr, long double ci) {
    const std::vector<int32_t> counts = reference::Counts(s, julia, cr, ci);
    TBitmap bitmap(s.Width, s.Height);
    ColourByHistogram(counts.data(), s.Options.MaxIt, s.Options.Colors, bitmap);
    return PictureOf(bitmap);
}

struct TPlotterCase {
    const char* Name;
    bool Julia;
};

void PrintTo(const TPlotterCase& plotterCase, std::ostream* out) { *out << plotterCase.Name; }

class ColouringPlotterTest : public testing::TestWithParam<TPlotterCase> {
protected:
    void SetUp() override {
        Image.resize(kWidth, kHeight);
        if (GetParam().Julia) {
            auto julia = std::make_unique<TJuliaPlotter>(kWidth, kHeight);
            julia->SetParameter(kCReal, kCImag);
            Plotter = std::move(julia);
        } else {
            Plotter = std::make_unique<TMandelbrotPlotter>(kWidth, kHeight, false);
        }
        TSettingsStruct s = harness::Options(2, true, 120);
        s.XMin = -1.9L;
        s.XRange = 2.6L;
        s.YMin = -1.2L;
        s.YRange = 2.4L;
        Plotter->ApplySettings(s, true);
    }

    void RenderWhole() {
        Plotter->Render(&Image);
        ASSERT_TRUE(harness::WaitForRender(*Plotter));
        ASSERT_NE(Plotter->FinishedCounts(), nullptr);
    }

    QImage Expected() const {
        return ExpectedHistogram(Plotter->ShownSettings(), GetParam().Julia, kCReal, kCImag);
    }

    static constexpr long double kCReal = -0.12L;
    static constexpr long double kCImag = 0.75L;
    TImage Image;
    std::unique_ptr<TPlotter> Plotter;
};

TEST_P(ColouringPlotterTest, TheEndOfTheRenderShowsTheHistogramAndBandsComeBackExactly) {
    Plotter->SetColouring(TColouring::Histogram);
    RenderWhole();
    const QImage histogram = Expected();
    EXPECT_TRUE(Plotter->ShowsHistogram());
    EXPECT_EQ(Image.Picture(), histogram);
    // The bitmap holds the bands as rendered, and they differ from the histogram.
    const std::vector<uint8_t> bands =
        fixtures::ExpectedPixels(Plotter->ShownSettings(), GetParam().Julia, kCReal, kCImag);
    EXPECT_EQ(fixtures::BytesOf(*Plotter->Bitmap()), bands);
    EXPECT_NE(Image.Picture(), PictureOf(*Plotter->Bitmap()));

    Plotter->SetColouring(TColouring::Bands);
    Plotter->Paint(&Image);
    EXPECT_FALSE(Plotter->ShowsHistogram());
    EXPECT_EQ(Image.Picture(), PictureOf(*Plotter->Bitmap()));
    // Chosen again after the render: the same histogram, without a new render.
    const int64_t renders = Plotter->RenderCount();
    Plotter->SetColouring(TColouring::Histogram);
    Plotter->Paint(&Image);
    EXPECT_EQ(Image.Picture(), histogram);
    EXPECT_EQ(Plotter->RenderCount(), renders);
}

// Smooth chosen on a finished bands picture is its counts and norms coloured smoothly; every
// colouring can follow any other without a new render, and Bands gives the very bytes back.
TEST_P(ColouringPlotterTest, SmoothChosenAfterTheRenderIsItsCountsAndNormsColoured) {
    RenderWhole();
    const QImage bands = Image.Picture();
    EXPECT_EQ(fixtures::BytesOf(*Plotter->Bitmap()),
              fixtures::ExpectedPixels(Plotter->ShownSettings(), GetParam().Julia, kCReal, kCImag));
    ASSERT_NE(Plotter->FinishedNorms(), nullptr);
    const QImage smooth = harness::SmoothPicture(Plotter->ShownOrder());
    ASSERT_NE(smooth, bands);
    const int64_t renders = Plotter->RenderCount();
    const struct {
        TColouring Colouring;
        QImage Shown;
    } steps[] = {{TColouring::Smooth, smooth},
                 {TColouring::Histogram, Expected()},
                 {TColouring::Smooth, smooth},
                 {TColouring::Bands, bands}};
    for (const auto& step : steps) {
        SCOPED_TRACE(std::string(ColouringName(step.Colouring)));
        Plotter->SetColouring(step.Colouring);
        Plotter->Paint(&Image);
        EXPECT_EQ(Plotter->ShownColouring(), step.Colouring);
        EXPECT_EQ(Image.Picture(), step.Shown);
    }
    EXPECT_EQ(Plotter->RenderCount(), renders);
    EXPECT_EQ(PictureOf(*Plotter->Bitmap()), bands);
}

// With Smooth chosen the workers write the smooth rows: the bitmap itself ends as the picture
// that choosing Smooth afterwards gives, and Bands is then made from the counts exactly as a
// bands render writes it.
TEST_P(ColouringPlotterTest, ARenderWithSmoothChosenWritesTheSmoothRows) {
    Plotter->SetColouring(TColouring::Smooth);
    RenderWhole();
    const QImage smooth = harness::SmoothPicture(Plotter->ShownOrder());
    EXPECT_EQ(Plotter->ShownOrder().FColouring, TColouring::Smooth);
    EXPECT_EQ(PictureOf(*Plotter->Bitmap()), smooth);
    EXPECT_EQ(Image.Picture(), smooth);
    EXPECT_EQ(Plotter->ShownPicture(), smooth);

    Plotter->SetColouring(TColouring::Bands);
    Plotter->Paint(&Image);
    const std::vector<uint8_t> bands =
        fixtures::ExpectedPixels(Plotter->ShownSettings(), GetParam().Julia, kCReal, kCImag);
    TBitmap expected(kWidth, kHeight);
    ASSERT_EQ(expected.SizeBytes(), bands.size());
    std::memcpy(expected.Bits(), bands.data(), bands.size());
    EXPECT_EQ(Image.Picture(), PictureOf(expected));
}

// A view change maps the picture as shown (the histogram) as its preview; the preview is then
// what Paint shows, not the old picture's histogram.
TEST_P(ColouringPlotterTest, ThePreviewOfANewViewIsThePictureAsShown) {
    Plotter->SetColouring(TColouring::Histogram);
    RenderWhole();
    const QImage histogram = Image.Picture();
    const TSettingsStruct shown = Plotter->ShownSettings();
    constexpr int32_t kShift = 12;
    Plotter->SetView(shown.XMin + shown.XRange * kShift / kWidth, shown.YMin, shown.XRange,
                     shown.YRange);
    Plotter->MapPicture(shown);
    EXPECT_FALSE(Plotter->ShowsHistogram());
    Plotter->Paint(&Image);
    for (int32_t y : {0, kHeight / 2, kHeight - 1})
        for (int32_t x : {0, 7, kWidth - kShift - 1})
            EXPECT_EQ(Image.Picture().pixel(x, y), histogram.pixel(x + kShift, y))
                << x << ", " << y;
}

// A render with Distance chosen keeps its distance vectors and writes the shaded rows; from them
// every colouring and shading is made without a new render, to the bytes of ColourByShading.
TEST_P(ColouringPlotterTest, AShadedRenderKeepsItsVectorsAndRecoloursEveryWay) {
    TShading first;
    first.DistanceWidth = 3;
    Plotter->SetShading(first);
    Plotter->SetColouring(TColouring::Distance);
    RenderWhole();
    ASSERT_NE(Plotter->FinishedVectors(), nullptr);
    EXPECT_FALSE(Plotter->NeedsShadingRender());
    const TPictureOrder order = Plotter->ShownOrder();
    const QImage distance = harness::ShadedPicture(order, TColouring::Distance, first);
    EXPECT_EQ(PictureOf(*Plotter->Bitmap()), distance);
    EXPECT_EQ(Image.Picture(), distance);

    TShading lit;
    lit.LightAngle = 150;
    lit.SlopeStrength = 4;
    TShading overBands = lit;
    overBands.SlopeOverBands = true;
    TShading narrow;
    narrow.DistanceWidth = 0.5;
    const QImage bands = [&] {
        const std::vector<uint8_t> bytes =
            fixtures::ExpectedPixels(Plotter->ShownSettings(), GetParam().Julia, kCReal, kCImag);
        TBitmap bitmap(kWidth, kHeight);
        std::memcpy(bitmap.Bits(), bytes.data(), bytes.size());
        return PictureOf(bitmap);
    }();
    const int64_t renders = Plotter->RenderCount();
    const struct {
        TColouring Colouring;
        TShading Shading;
        QImage Shown;
    } steps[] = {
        {TColouring::Slope, lit, harness::ShadedPicture(order, TColouring::Slope, lit)},
        {TColouring::Slope, overBands, harness::ShadedPicture(order, TColouring::Slope, overBands)},
        {TColouring::Distance, narrow, harness::ShadedPicture(order, TColouring::Distance, narrow)},
        {TColouring::Smooth, narrow, harness::SmoothPicture(order)},
        {TColouring::Histogram, narrow, Expected()},
        {TColouring::Bands, narrow, bands},
        {TColouring::Distance, first, distance},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(std::string(ColouringName(step.Colouring)) + " " +
                     std::to_string(step.Shading.DistanceWidth) + " " +
                     std::to_string(step.Shading.SlopeOverBands));
        Plotter->SetShading(step.Shading);
        Plotter->SetColouring(step.Colouring);
        EXPECT_FALSE(Plotter->NeedsShadingRender());
        Plotter->Paint(&Image);
        EXPECT_EQ(Plotter->ShownColouring(), step.Colouring);
        EXPECT_EQ(Image.Picture(), step.Shown);
    }
    EXPECT_NE(distance, harness::ShadedPicture(order, TColouring::Distance, narrow));
    EXPECT_EQ(Plotter->RenderCount(), renders);
    EXPECT_EQ(PictureOf(*Plotter->Bitmap()), distance);
}

// A bands picture has no distance vectors: Distance chosen keeps its bands and asks for a
// render, which then gives the shaded picture; Slope needs none after it.
TEST_P(ColouringPlotterTest, ShadedChosenOnABandsPictureNeedsARender) {
    RenderWhole();
    EXPECT_EQ(Plotter->FinishedVectors(), nullptr);
    EXPECT_FALSE(Plotter->NeedsShadingRender());
    const QImage bands = Image.Picture();
    Plotter->SetColouring(TColouring::Smooth);
    EXPECT_FALSE(Plotter->NeedsShadingRender());
    Plotter->SetColouring(TColouring::Distance);
    EXPECT_TRUE(Plotter->NeedsShadingRender());
    Plotter->Paint(&Image);
    EXPECT_EQ(Plotter->ShownColouring(), TColouring::Bands);
    EXPECT_EQ(Image.Picture(), bands);

    RenderWhole();
    EXPECT_FALSE(Plotter->NeedsShadingRender());
    ASSERT_NE(Plotter->FinishedVectors(), nullptr);
    const TShading shading = Plotter->Shading();
    EXPECT_EQ(Image.Picture(),
              harness::ShadedPicture(Plotter->ShownOrder(), TColouring::Distance, shading));
    Plotter->SetColouring(TColouring::Slope);
    EXPECT_FALSE(Plotter->NeedsShadingRender());
    Plotter->Paint(&Image);
    EXPECT_EQ(Image.Picture(),
              harness::ShadedPicture(Plotter->ShownOrder(), TColouring::Slope, shading));
}

INSTANTIATE_TEST_SUITE_P(Plotters, ColouringPlotterTest,
                         testing::Values(TPlotterCase{"Mandelbrot", false},
                                         TPlotterCase{"Julia", true}),
                         [](const auto& test) { return std::string(test.param.Name); });

// Where the histogram cannot be made, the picture keeps the bands it has.
TEST(ColouringPlotterStateTest, StoppedAndBlackAndWhitePicturesKeepTheirBands) {
    {
        TImage image;
        image.resize(64, 64);
        TJuliaPlotter plotter(64, 64);
        plotter.SetColouring(TColouring::Histogram);
        harness::StartSlowJuliaRender(plotter, image);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        plotter.StopRender();
        plotter.Paint(&image);
        EXPECT_FALSE(plotter.ShowsHistogram()) << "stopped";
        EXPECT_EQ(image.Picture(), PictureOf(*plotter.Bitmap())) << "stopped";
    }
    for (const bool julia : {false, true}) {
        TImage image;
        image.resize(kWidth, kHeight);
        std::unique_ptr<TPlotter> plotter;
        if (julia)
            plotter = std::make_unique<TJuliaPlotter>(kWidth, kHeight);
        else
            plotter = std::make_unique<TMandelbrotPlotter>(kWidth, kHeight, false);
        plotter->ApplySettings(harness::Options(2, false, 60), true);
        plotter->SetColouring(TColouring::Histogram);
        plotter->Render(&image);
        ASSERT_TRUE(harness::WaitForRender(*plotter));
        ASSERT_NE(plotter->FinishedCounts(), nullptr);
        EXPECT_FALSE(plotter->ShowsHistogram()) << julia;
        EXPECT_EQ(image.Picture(), PictureOf(*plotter->Bitmap())) << julia;
    }
}

// Smooth chosen for a stopped picture or a black and white one: it keeps what the render wrote.
TEST(ColouringPlotterStateTest, SmoothLeavesStoppedAndBlackAndWhitePicturesAsRendered) {
    {
        TImage image;
        image.resize(64, 64);
        TJuliaPlotter plotter(64, 64);
        harness::StartSlowJuliaRender(plotter, image);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        plotter.StopRender();
        plotter.SetColouring(TColouring::Smooth);
        plotter.Paint(&image);
        EXPECT_EQ(plotter.ShownColouring(), TColouring::Bands) << "stopped";
        EXPECT_EQ(plotter.FinishedNorms(), nullptr) << "stopped";
        EXPECT_EQ(image.Picture(), PictureOf(*plotter.Bitmap())) << "stopped";
    }
    for (const bool julia : {false, true}) {
        TImage image;
        image.resize(kWidth, kHeight);
        std::unique_ptr<TPlotter> plotter;
        if (julia)
            plotter = std::make_unique<TJuliaPlotter>(kWidth, kHeight);
        else
            plotter = std::make_unique<TMandelbrotPlotter>(kWidth, kHeight, false);
        plotter->ApplySettings(harness::Options(2, false, 60), true);
        plotter->SetColouring(TColouring::Smooth);
        plotter->Render(&image);
        ASSERT_TRUE(harness::WaitForRender(*plotter));
        ASSERT_NE(plotter->FinishedCounts(), nullptr);
        EXPECT_EQ(plotter->ShownColouring(), TColouring::Bands) << julia;
        long double cr = 0, ci = 0;
        if (const auto* juliaPlotter = dynamic_cast<const TJuliaPlotter*>(plotter.get())) {
            cr = juliaPlotter->ShownCReal();
            ci = juliaPlotter->ShownCImag();
        }
        EXPECT_EQ(fixtures::BytesOf(*plotter->Bitmap()),
                  fixtures::ExpectedPixels(plotter->ShownSettings(), julia, cr, ci))
            << julia;
        EXPECT_EQ(image.Picture(), PictureOf(*plotter->Bitmap())) << julia;
    }
}

// A black and white picture stays as rendered in the shaded colourings: no vectors are kept and
// no render is asked for.
TEST(ColouringPlotterStateTest, ShadedLeavesBlackAndWhitePicturesAsRendered) {
    for (const TColouring colouring : {TColouring::Distance, TColouring::Slope}) {
        SCOPED_TRACE(std::string(ColouringName(colouring)));
        TImage image;
        image.resize(kWidth, kHeight);
        TMandelbrotPlotter plotter(kWidth, kHeight, false);
        plotter.ApplySettings(harness::Options(2, false, 60), true);
        plotter.SetColouring(colouring);
        plotter.Render(&image);
        ASSERT_TRUE(harness::WaitForRender(plotter));
        ASSERT_NE(plotter.FinishedCounts(), nullptr);
        EXPECT_EQ(plotter.FinishedVectors(), nullptr);
        EXPECT_FALSE(plotter.NeedsShadingRender());
        EXPECT_EQ(plotter.ShownColouring(), TColouring::Bands);
        EXPECT_EQ(fixtures::BytesOf(*plotter.Bitmap()),
                  fixtures::ExpectedPixels(plotter.ShownSettings(), false, 0, 0));
        EXPECT_EQ(image.Picture(), PictureOf(*plotter.Bitmap()));
    }
}

// A shading chosen for a picture stopped short leaves it as rendered: only a finished picture's
// counts are recoloured.
TEST(ColouringPlotterStateTest, AStoppedShadedPictureKeepsTheShadingItWasRenderedIn) {
    TImage image;
    image.resize(64, 64);
    TJuliaPlotter plotter(64, 64);
    plotter.SetColouring(TColouring::Distance);
    harness::StartSlowJuliaRender(plotter, image);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    plotter.StopRender();
    const TShading rendered = plotter.ShownOrder().FShading;
    TShading other = rendered;
    other.DistanceWidth = rendered.DistanceWidth * 4;
    plotter.SetShading(other);
    plotter.Paint(&image);
    EXPECT_EQ(plotter.ShownShading(), rendered);
    EXPECT_EQ(plotter.FinishedVectors(), nullptr);
    EXPECT_FALSE(plotter.NeedsShadingRender());
    EXPECT_EQ(image.Picture(), PictureOf(*plotter.Bitmap()));
}

// The preview of a new view is not recoloured when the shading changes: it is not the counts'
// picture.
TEST_P(ColouringPlotterTest, APreviewIsNotRecolouredInANewShading) {
    Plotter->SetColouring(TColouring::Distance);
    RenderWhole();
    const TSettingsStruct shown = Plotter->ShownSettings();
    Plotter->SetView(shown.XMin + shown.XRange / 4, shown.YMin, shown.XRange, shown.YRange);
    Plotter->MapPicture(shown);
    const QImage preview = PictureOf(*Plotter->Bitmap());
    TShading other = Plotter->Shading();
    other.DistanceWidth *= 4;
    Plotter->SetShading(other);
    Plotter->Paint(&Image);
    EXPECT_EQ(Image.Picture(), preview);
    EXPECT_EQ(Plotter->ShownShading(), Plotter->ShownOrder().FShading);
}

} // namespace
