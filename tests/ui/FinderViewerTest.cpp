// The finder in the viewer: the display picture's searches around a pixel in Mandelbrot mode.

#include "UiFixture.h"

#include "engine/DeepKernel.h"
#include "engine/DeepView.h"
#include "engine/Finder.h"

#include <QTest>

#include <cmath>

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kTimeoutMs = 300000;
#else
constexpr int kTimeoutMs = 60000;
#endif

// The nucleus of the period-3 minibrot on the real axis.
const char kPeriod3Nucleus[] = "-1.754877666246692760049508896358528691894606617772793";

double ToDouble(const TMpReal& value) { return mpfr_get_d(value.Get(), MPFR_RNDN); }

class FinderViewerTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        ShowAtLeastSize();
        Form().mRB_Mandelbrot->setChecked(true);
    }

    TMandelbrotPlotter* Plotter() { return Main->MandelbrotPlotter(); }

    void ShowView(const char* maxIt, const char* xMin, const char* xMax, const char* yMin,
                  const char* yMax) {
        SetDisplayFields(maxIt, xMin, xMax, yMin, yMax);
        QTest::mouseClick(Form().JViewUpdateBtn, Qt::LeftButton);
        ASSERT_TRUE(harness::WaitForRender(*Plotter(), kTimeoutMs));
    }

    // The pixel of a plane point in the shown view (nearest).
    std::pair<int32_t, int32_t> PixelOf(const char* re, const char* im) {
        const TDeepView view = Plotter()->ShownFullView();
        const TSettingsStruct& s = Plotter()->ShownSettings();
        const auto along = [](const char* text, const TMpReal& at0, const TMpReal& atEnd,
                              int32_t size) {
            const mpfr_prec_t bits = at0.Precision() + 128;
            TMpReal point(bits), span(bits), offset(bits);
            mpfr_set_str(point.Get(), text, 10, MPFR_RNDN);
            mpfr_sub(span.Get(), atEnd.Get(), at0.Get(), MPFR_RNDN);
            mpfr_sub(offset.Get(), point.Get(), at0.Get(), MPFR_RNDN);
            mpfr_div(offset.Get(), offset.Get(), span.Get(), MPFR_RNDN);
            return static_cast<int32_t>(std::lround(mpfr_get_d(offset.Get(), MPFR_RNDN) * size));
        };
        return {along(re, view.XMin, view.XMax, s.Width),
                along(im, view.YMax, view.YMin, s.Height)};
    }

    // Waits until the search has ended and what it started has rendered.
    void WaitForSearch() {
        for (int waited = 0; Main->FinderSearch().Searching() && waited < kTimeoutMs; waited += 10)
            QTest::qWait(10);
        ASSERT_FALSE(Main->FinderSearch().Searching());
        ASSERT_TRUE(harness::WaitForRender(*Plotter(), kTimeoutMs));
    }
};

} // namespace

// "Zoom to minibrot here" frames the nucleus the search finds, renders it with a limit its
// period shows at, and enters the view in the history; Back returns to the view before.
TEST_F(FinderViewerTest, ZoomToMinibrotFramesTheNucleusAndBackReturns) {
    ShowView("100", "-1.8", "-1.7", "-0.05", "0.05");
    const TDeepView before = Plotter()->ShownFullView();
    const auto [x, y] = PixelOf(kPeriod3Nucleus, "0");
    Main->FindAt(TF_MainForm::TFinderUse::ZoomToMinibrot, x + 1, y - 1);
    EXPECT_TRUE(Main->FinderSearch().Searching());
    WaitForSearch();

    const TDeepView view = Plotter()->ShownFullView();
    const double width = ToDouble(view.XMax) - ToDouble(view.XMin);
    const double centre = (ToDouble(view.XMax) + ToDouble(view.XMin)) / 2;
    const double middle = (ToDouble(view.YMax) + ToDouble(view.YMin)) / 2;
    EXPECT_NEAR(centre, std::stod(kPeriod3Nucleus), width * 1e-6);
    EXPECT_NEAR(middle, 0, width * 1e-6);
    // The period-3 minibrot is about 0.019 across (its cusp at -1.75, its tip near -1.786).
    EXPECT_GT(width, 0.03);
    EXPECT_LT(width, 0.3);
    EXPECT_EQ(Form().mMaxItJ->text(), "100") << "ten times the period is below the limit";
    // Its middle pixel lies inside.
    const TSettingsStruct& s = Plotter()->ShownSettings();
    const uint8_t* inside = Plotter()->Bitmap()->ScanLine(s.Height / 2) + 4 * (s.Width / 2);
    EXPECT_EQ(inside[0] | inside[1] | inside[2], 0) << "the set's own colour (black)";

    Main->Back1Click();
    ASSERT_TRUE(harness::WaitForRender(*Plotter(), kTimeoutMs));
    const TDeepView back = Plotter()->ShownFullView();
    EXPECT_TRUE(mpfr_equal_p(back.XMin.Get(), before.XMin.Get()) &&
                mpfr_equal_p(back.YMax.Get(), before.YMax.Get()));
}

// At a depth beyond 80 bits the zoom lands on a deep view of the minibrot, whose limit the
// search raises to show it.
TEST_F(FinderViewerTest, ADeepZoomToMinibrotRaisesTheLimitAndRendersDeep) {
    const char* re = "-0.743643887037158704752191506114774";
    const char* im = "0.131825904205311970493132056385139";
    const auto edit = [](const char* centre, double offset) {
        TMpReal value(256);
        mpfr_set_str(value.Get(), centre, 10, MPFR_RNDN);
        TMpReal shift(256);
        mpfr_set_d(shift.Get(), offset, MPFR_RNDN);
        mpfr_add(value.Get(), value.Get(), shift.Get(), MPFR_RNDN);
        return ExactDecimalText(value);
    };
    const std::string xMin = edit(re, -1e-18), xMax = edit(re, 1e-18);
    const std::string yMin = edit(im, -1e-18), yMax = edit(im, 1e-18);
    ShowView("200", xMin.c_str(), xMax.c_str(), yMin.c_str(), yMax.c_str());
    ASSERT_TRUE(Plotter()->ShowsDeepPicture());
    const auto [x, y] = PixelOf(re, im);
    Main->FindAt(TF_MainForm::TFinderUse::ZoomToMinibrot, x, y);
    WaitForSearch();

    EXPECT_TRUE(Plotter()->ShowsDeepPicture());
    const int32_t limit = Form().mMaxItJ->text().toInt();
    EXPECT_GT(limit, 200);
    EXPECT_EQ(Plotter()->ShownSettings().Options.MaxIt, limit);
    const TSettingsStruct& s = Plotter()->ShownSettings();
    const TDeepView view = Plotter()->ShownFullView();
    const int32_t count = [&] {
        auto picture = BuildDeepPicture(view, s.Width, s.Height, limit);
        return DeepCount(*picture, s.Width / 2, s.Height / 2);
    }();
    EXPECT_EQ(count, limit) << "the nucleus's pixel lies in the minibrot";
    EXPECT_EQ(Main->DisplayHistory().Entries.size(), 2u) << "the deep view, the minibrot";
}

// "Show period" writes the period, the nucleus and the size in the progress panel and leaves
// the view as it is.
TEST_F(FinderViewerTest, ShowPeriodReadsOutTheNucleus) {
    ShowView("100", "-2", "2", "-2", "2");
    const TSettingsStruct before = Plotter()->ShownSettings();
    const auto [x, y] = PixelOf("-1", "0");
    Main->FindAt(TF_MainForm::TFinderUse::ShowPeriod, x, y);
    WaitForSearch();
    const QString text = Main->ProgressPanel()->text();
    EXPECT_TRUE(text.startsWith("Period 2: nucleus -1.0000")) << text.toStdString();
    EXPECT_TRUE(text.contains(" + 0.0000") || text.contains(" - 0.0000")) << text.toStdString();
    EXPECT_TRUE(text.contains(", size 0.5")) << text.toStdString();
    EXPECT_EQ(Plotter()->ShownSettings().XMin, before.XMin);
    EXPECT_EQ(Main->DisplayHistory().Entries.size(), 1u);
}

// Esc ends a search: nothing it found afterwards changes the picture.
TEST_F(FinderViewerTest, EscStopsASearch) {
    ShowView("100", "-1.8", "-1.7", "-0.05", "0.05");
    const int64_t renders = Plotter()->RenderCount();
    const auto [x, y] = PixelOf(kPeriod3Nucleus, "0");
    Main->FindAt(TF_MainForm::TFinderUse::ZoomToMinibrot, x, y);
    EXPECT_FALSE(Main->ProgressPanel()->text().isEmpty());
    QTest::keyClick(Main.get(), Qt::Key_Escape);
    EXPECT_FALSE(Main->FinderSearch().Searching());
    QTest::qWait(500);
    EXPECT_EQ(Plotter()->RenderCount(), renders);
    EXPECT_FALSE(Main->ProgressPanel()->text().startsWith("Search"));
}

// "Julia set of this point" shows the Julia set of the pixel's point, as a pick does.
TEST_F(FinderViewerTest, JuliaSetOfThisPointPicksItsParameter) {
    ShowView("100", "-2", "2", "-2", "2");
    const long double re = Plotter()->PixelToX(150);
    const long double im = Plotter()->PixelToY(100);
    Main->PickJuliaAt(150, 100);
    ASSERT_TRUE(Main->JuliaMode());
    EXPECT_EQ(Main->JuliaPlotter()->ShownCReal(), re);
    EXPECT_EQ(Main->JuliaPlotter()->ShownCImag(), im);
    EXPECT_TRUE(harness::WaitForRender(*Main->JuliaPlotter(), kTimeoutMs));
    EXPECT_EQ(Main->NaviPlotter()->PickedX(), re);
    Main->Back1Click();
    EXPECT_FALSE(Main->JuliaMode());
}
