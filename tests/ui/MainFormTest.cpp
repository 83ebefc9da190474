/*
 * Drives the main form by clicks, edit texts and direct calls of its mouse handlers, then compares
 * the settings records, the plotters, the status texts and the pictures with fixed values. A
 * command button reads the edits into a settings record and starts a plotter on it; a mouse zoom
 * goes to the plotter without reading the edits. Rendering goes on after the click returns, so a
 * test waits for the plotter before it reads the result. Input errors are collected in ErrorBoxes,
 * where their number and wording can be checked.
 */
#include "UiFixture.h"

#include "../engine/RenderFixtures.h"

#include <QTest>

namespace {

// Compared with the collected boxes as a whole string, so any change to the message's wording or
// punctuation has to be made here too.
const std::string kNotANumber = "Error: One of the expected numbers is in a non number format!";

// The last two values are extents, not upper bounds: a view from -3 to 1 is passed as -3 and 4.
// The comparison has no tolerance, which holds because the expected values, such as -1.5 and 3.5,
// are exact in binary. A fraction like 0.1 would need the L suffix to match a long double.
void ExpectView(const TSettingsStruct& s, long double xMin, long double yMin, long double xRange,
                long double yRange) {
    EXPECT_EQ(s.XMin, xMin);
    EXPECT_EQ(s.YMin, yMin);
    EXPECT_EQ(s.XRange, xRange);
    EXPECT_EQ(s.YRange, yRange);
}

TEST_F(UiTest, StartState) {
    EXPECT_EQ(Main->windowTitle().toStdString(), "Vorelle 1.4");
    EXPECT_EQ(Form().mMBKoordLabel->text().toStdString(), "(  0 + 0 i )");
    EXPECT_TRUE(Form().mRB_Julia->isChecked());
    EXPECT_TRUE(Main->JuliaMode());
    // No render yet: no monitor anywhere, and the pictures show nothing computed.
    EXPECT_EQ(Main->JuliaPlotter()->DisplayThread(), nullptr);
    EXPECT_EQ(Main->NaviPlotter()->DisplayThread(), nullptr);
    EXPECT_EQ(Main->MandelbrotPlotter()->DisplayThread(), nullptr);
    EXPECT_TRUE(Form().mOverviewImage->Picture().isNull());
    Main->FormPaint(); // presents the display bitmap: blank before any render
    EXPECT_TRUE(Form().mDisplayImage->Picture().isNull());
    // The colour bar shows the display palette: 225 columns, band width 28.
    ASSERT_EQ(Form().mColorImage->Picture().width(), 225);
    // Column 0 starts band 0 at 27/28 of yellow: 255 * 27 / 28 is 245 in whole numbers, or F5.
    // Column 56 = 2 * 28 starts band 2, lime, with the same factor.
    EXPECT_EQ(harness::Rgb(Form().mColorImage->Picture(), 0, 7), 0xF5F500u);
    EXPECT_EQ(harness::Rgb(Form().mColorImage->Picture(), 56, 7), 0x00F500u);

    const TSettingsStruct& navi = Main->NaviSettings();
    // The navigation record starts at x from -3 to 1, but its plotter starts at -2 to 2, as
    // checked further down. The record's view reaches the plotter only with a command.
    ExpectView(navi, -3, -2, 4, 4);
    EXPECT_FALSE(navi.Options.Colored);
    EXPECT_EQ(navi.Options.MaxIt, 500);
    EXPECT_EQ(navi.Options.ItersPerColor, 0);
    EXPECT_EQ(navi.Options.Colors.Length(), 0);
    EXPECT_EQ(navi.Options.ProcessorCount, 1);
    const TSettingsStruct& display = Main->DisplaySettings();
    ExpectView(display, -2, -2, 4, 4);
    EXPECT_TRUE(display.Options.Colored);
    // A band width of 62 is 500 / 8 in whole numbers, the rule that ReadDisplayFields also
    // follows.
    EXPECT_EQ(display.Options.ItersPerColor, 62);
    EXPECT_EQ(display.Options.Colors.Length(), 9);
    EXPECT_FALSE(display.Options.PaintSP);
    EXPECT_EQ(display.Options.ProcessorCount, 1);

    // The plotters take their pictures' sizes; the navigation plotter starts on the display view.
    EXPECT_EQ(Main->NaviPlotter()->Settings().Width, Form().mOverviewImage->ImageWidth());
    EXPECT_EQ(Main->JuliaPlotter()->Settings().Height, Form().mDisplayImage->ImageHeight());
    EXPECT_GT(Form().mDisplayImage->ImageWidth(), 400);
    ExpectView(Main->NaviPlotter()->Settings(), -2, -2, 4, 4);
    // One shared palette lets a colour stored in the display record show up in the plotter without
    // handing the record over again.
    EXPECT_TRUE(
        Main->JuliaPlotter()->Settings().Options.Colors.SharesStorageWith(display.Options.Colors));
}

TEST_F(UiTest, DisplayInitialViewRendersTheJuliaSetOfZero) {
    Form().mMaxItJ->setText("60");
    QTest::mouseClick(Form().JViewUpdateBtn, Qt::LeftButton);
    TJuliaPlotter* julia = Main->JuliaPlotter();
    // The thread must exist as soon as the click returns; before the first render it was null.
    ASSERT_NE(julia->DisplayThread(), nullptr);
    ASSERT_TRUE(Wait(julia));
    ExpectView(julia->Settings(), -2, -2, 4, 4);
    EXPECT_EQ(julia->CReal(), 0);
    EXPECT_EQ(julia->Settings().Options.MaxIt, 60);
    // The expected pixels are worked out from the settings the plotter really used, so the test
    // holds for whatever size the layout gives the picture.
    const TSettingsStruct s = julia->Settings();
    EXPECT_EQ(fixtures::BytesOf(*julia->Bitmap()), fixtures::ExpectedPixels(s, true, 0, 0));
    EXPECT_TRUE(harness::SamePixels(Form().mDisplayImage->Picture(), *julia->Bitmap()));
    // Zero has a minus sign in this panel, unlike in the readout's start text, and the comparison
    // covers the signs and the spaces.
    EXPECT_EQ(Form().mStatusBar->PanelText(0), " c = - 0 - 0 i");
    EXPECT_EQ(Form().mStatusBar->PanelText(1), " x: [-2 ... 2]  y: [-2 ... 2]");
}

TEST_F(UiTest, NavigationInitialViewRendersAndAttachesTheReadout) {
    QTest::mouseClick(Form().NaviViewUpdateBtn, Qt::LeftButton);
    TMandelbrotPlotter* navi = Main->NaviPlotter();
    ASSERT_TRUE(Wait(navi));
    ExpectView(navi->Settings(), -3, -2, 4, 4);
    EXPECT_FALSE(navi->Settings().Options.Colored);
    // Pixel (0, 0) is the top left corner. Rows run downwards while y grows upwards, so it maps to
    // x = -3 and y = -2 + 4 = 2.
    Main->mOverviewImageMouseMove({}, 0, 0);
    EXPECT_EQ(Form().mMBKoordLabel->text().toStdString(), "( - 3 + 2 i  )");
}

// Repaint keeps the view the plotter already has. The x range of -3 to 1 in the navigation record
// arrives only with the initial view button, so here the left edge is still -2.
TEST_F(UiTest, NavigationRepaintBeforeInitialViewUsesTheDisplayView) {
    QTest::mouseClick(Form().NaviRepaintBtn, Qt::LeftButton);
    ASSERT_TRUE(Wait(Main->NaviPlotter()));
    ExpectView(Main->NaviPlotter()->Settings(), -2, -2, 4, 4);
}

TEST_F(UiTest, ModeSwitchSetsTheXEditsAndRenders) {
    Form().mMaxItJ->setText("40");
    // A y edit that differs from the default shows that the mode switch rewrites the x edits
    // alone: -1.5 survives both switches, and the y range becomes 2 - (-1.5) = 3.5.
    Form().mYminEditJ->setText("-1.5");
    QTest::mouseClick(Form().mRB_Mandelbrot, Qt::LeftButton);
    EXPECT_TRUE(Form().mRB_Mandelbrot->isChecked());
    EXPECT_EQ(Form().mXminEditJ->text().toStdString(), "-3");
    EXPECT_EQ(Form().mXmaxEditJ->text().toStdString(), "1");
    TMandelbrotPlotter* display = Main->MandelbrotPlotter();
    ASSERT_NE(display->DisplayThread(), nullptr);
    ASSERT_TRUE(Wait(display));
    ExpectView(display->Settings(), -3, -1.5L, 4, 3.5L);
    EXPECT_EQ(Form().mStatusBar->PanelText(1), " x: [-3 ... 1]  y: [-1.5 ... 2]");

    // Switching back puts the x edits at -2 and 2 again and renders with the other plotter, so the
    // wait has to be on that one.
    QTest::mouseClick(Form().mRB_Julia, Qt::LeftButton);
    EXPECT_EQ(Form().mXminEditJ->text().toStdString(), "-2");
    EXPECT_EQ(Form().mXmaxEditJ->text().toStdString(), "2");
    ASSERT_TRUE(Wait(Main->JuliaPlotter()));
    ExpectView(Main->JuliaPlotter()->Settings(), -2, -1.5L, 4, 3.5L);
}

TEST_F(UiTest, DoubleClickPickInMandelbrotModeSwitchesToJulia) {
    QTest::mouseClick(Form().mRB_Mandelbrot, Qt::LeftButton);
    ASSERT_TRUE(Wait(Main->MandelbrotPlotter()));
    QTest::mouseClick(Form().NaviViewUpdateBtn, Qt::LeftButton);
    ASSERT_TRUE(Wait(Main->NaviPlotter()));
    TMandelbrotPlotter* navi = Main->NaviPlotter();
    // The expected parameter is taken from the pixel mapping before the clicks, since a zoom would
    // change what pixel (40, 100) stands for.
    const long double x = navi->PixelToX(40);
    const long double y = navi->PixelToY(100);
    // The platform's order: down, up, double-click, down (second click), up.
    Main->mOverviewImageMouseDown(TMouseButton::mbLeft, {}, 40, 100);
    Main->mOverviewImageMouseUp(TMouseButton::mbLeft, {}, 40, 100);
    Main->mOverviewImageDblClick();
    // The second click lands one pixel further on. The parameter must still be that of (40, 100),
    // which shows that this click neither picks again nor drags out a zoom.
    Main->mOverviewImageMouseDown(TMouseButton::mbLeft, {}, 41, 101);
    Main->mOverviewImageMouseUp(TMouseButton::mbLeft, {}, 41, 101);
    EXPECT_TRUE(Form().mRB_Julia->isChecked());
    EXPECT_EQ(Form().mXminEditJ->text().toStdString(), "-3"); // the edits stay
    TJuliaPlotter* julia = Main->JuliaPlotter();
    EXPECT_EQ(julia->CReal(), x);
    EXPECT_EQ(julia->CImag(), y);
    EXPECT_EQ(navi->PickedX(), x);
    ASSERT_NE(julia->DisplayThread(), nullptr);
    ASSERT_TRUE(Wait(julia));
    // Only the prefix is compared, as the digits after it depend on the picked pixel and the
    // picture's size.
    EXPECT_EQ(Form().mStatusBar->PanelText(0).substr(0, 5), " c = ");
    EXPECT_EQ(navi->Settings().XRange, 4); // no zoom from the second click
}

TEST_F(UiTest, ReadDisplayFieldsKeepsWhatWasReadBeforeAnError) {
    struct Row {
        const char* MaxIt;
        const char* XMin;
        int32_t ExpectedMaxIt;
        long double ExpectedXMin;
    };
    // MaxIt is read before the range edits, and the view is stored only once its edits have been
    // read. A decimal comma, as in "1,5", counts as an error.
    const Row rows[] = {
        {"abc", "-1", 500, -2}, // MaxIt fails: neither it nor the view is stored
        {"64", "1,5", 64, -2},  // a range edit fails: MaxIt stored, view unchanged
        {"64", "-1", 64, -1},   // all good
    };
    for (const Row& row : rows) {
        // The rows share one form, so the values a failing row must leave alone are set afresh,
        // and the boxes of the row before are dropped.
        Main->DisplaySettings().Options.MaxIt = 500;
        Main->DisplaySettings().Options.ItersPerColor = 62;
        Main->DisplaySettings().XMin = -2;
        ErrorBoxes.clear();
        Form().mCB_Colored->setChecked(false);
        Form().mMaxItJ->setText(row.MaxIt);
        Form().mXminEditJ->setText(row.XMin);
        Main->ReadDisplayFields();
        const TSettingsStruct& s = Main->DisplaySettings();
        EXPECT_FALSE(s.Options.Colored) << row.MaxIt; // read before any number
        EXPECT_EQ(s.Options.MaxIt, row.ExpectedMaxIt) << row.MaxIt;
        // For 64 the band width is 8. For the failing MaxIt the formula gives 500 / 8 = 62, the
        // value set above, so one check serves both outcomes.
        EXPECT_EQ(s.Options.ItersPerColor, row.ExpectedMaxIt / 8) << row.MaxIt;
        EXPECT_EQ(s.XMin, row.ExpectedXMin) << row.XMin;
        // An expected XMin of -2 marks the failing rows, because the good row expects -1. A
        // failure must give exactly one box.
        const bool failed = row.ExpectedXMin == -2;
        EXPECT_EQ(ErrorBoxes,
                  failed ? std::vector<std::string>{kNotANumber} : std::vector<std::string>{});
    }
}

TEST_F(UiTest, ACommandAfterAnInputErrorStillRenders) {
    Form().mMaxItJ->setText("7"); // a band width of 0, coloured: renders black, never hangs
    // This edit fails after MaxIt has been stored, so the render still gets the new 7.
    Form().mXmaxEditJ->setText("two");
    QTest::mouseClick(Form().JRepaintBtn, Qt::LeftButton);
    EXPECT_EQ(ErrorBoxes.size(), 1u);
    ASSERT_TRUE(Wait(Main->JuliaPlotter()));
    EXPECT_EQ(Main->JuliaPlotter()->Settings().Options.MaxIt, 7);
}

TEST_F(UiTest, ZoomInTheDisplayUsesThePlottersOwnOptions) {
    Form().mMaxItJ->setText("30");
    QTest::mouseClick(Form().JViewUpdateBtn, Qt::LeftButton);
    ASSERT_TRUE(Wait(Main->JuliaPlotter()));
    // Typed but not yet read: the zoom below must go on with 30 iterations, and only the later
    // repaint takes up 90.
    Form().mMaxItJ->setText("90");
    Main->mDisplayImageMouseDown(TMouseButton::mbLeft, {}, 10, 10);
    Main->mDisplayImageMouseMove({}, 200, 0);
    Main->mDisplayImageMouseUp(TMouseButton::mbLeft, {}, 200, 0);
    ASSERT_TRUE(Wait(Main->JuliaPlotter()));
    EXPECT_EQ(Main->JuliaPlotter()->Settings().Options.MaxIt, 30);
    EXPECT_LT(Main->JuliaPlotter()->Settings().XRange, 4);
    // Repaint takes the options from the edits but leaves the zoomed view as it is.
    QTest::mouseClick(Form().JRepaintBtn, Qt::LeftButton);
    ASSERT_TRUE(Wait(Main->JuliaPlotter()));
    EXPECT_EQ(Main->JuliaPlotter()->Settings().Options.MaxIt, 90);
    EXPECT_LT(Main->JuliaPlotter()->Settings().XRange, 4); // still zoomed
}

// Counts the paint events a widget receives.
class TPaintCounter : public QObject {
public:
    int Paints = 0;
    // Returning false passes the event on to the widget. Returning true would swallow the paint,
    // and the test would no longer watch real drawing.
    bool eventFilter(QObject*, QEvent* event) override {
        Paints += event->type() == QEvent::Paint ? 1 : 0;
        return false;
    }
};

TEST_F(UiTest, AnIdleWindowDoesNotKeepRepainting) {
    Main->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Main.get()));
    QTest::mouseClick(Form().JViewUpdateBtn, Qt::LeftButton);
    ASSERT_TRUE(Wait(Main->JuliaPlotter()));
    // Lets the paints caused by showing the window and finishing the render pass before counting
    // starts.
    QTest::qWait(300);
    TPaintCounter counter;
    // One counter watches both widgets, so the limit applies to their sum. It is a local object,
    // and Qt drops an event filter when the filter is destroyed.
    Form().mDisplayImage->installEventFilter(&counter);
    Main->installEventFilter(&counter);
    QTest::qWait(500);
    EXPECT_LE(counter.Paints, 1) << counter.Paints; // the window's own paint presents the picture,
                                                    // which must not make the window paint again
}

TEST_F(UiTest, ResizeAndCloseDuringARenderStopIt) {
    Main->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Main.get()));
    // Interior points of the parabolic c = 1/4 converge too slowly to ever repeat: a slow render.
    Main->JuliaPlotter()->SetParameter(0.25L, 0);
    Form().mMaxItJ->setText("100000");
    Form().mXminEditJ->setText("-0.3");
    Form().mXmaxEditJ->setText("0.3");
    Form().mYminEditJ->setText("-0.3");
    Form().mYmaxEditJ->setText("0.3");
    QTest::mouseClick(Form().JViewUpdateBtn, Qt::LeftButton);
    // The render has to be still running here, or the resize would have nothing to stop.
    ASSERT_TRUE(Main->JuliaPlotter()->IsRendering());
    // No events are processed between the resize and the checks, so the render must have stopped
    // and the new size been taken over by the time resize returns.
    Main->resize(700, 600);
    EXPECT_FALSE(Main->JuliaPlotter()->IsRendering());
    EXPECT_EQ(Main->JuliaPlotter()->Settings().Width, Form().mDisplayImage->ImageWidth());
    // Both plotters are started again so that the window is closed with work under way.
    QTest::mouseClick(Form().JRepaintBtn, Qt::LeftButton);
    QTest::mouseClick(Form().NaviRepaintBtn, Qt::LeftButton);
    ASSERT_TRUE(Main->JuliaPlotter()->IsRendering());
    // Closing releases the plotters at once, and the accessors return null from then on.
    Main->close();
    EXPECT_EQ(Main->JuliaPlotter(), nullptr);
    EXPECT_EQ(Main->NaviPlotter(), nullptr);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(); // nothing posted may reach the released plotters
}

} // namespace
