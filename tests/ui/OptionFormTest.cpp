/*
 * Follows the options dialog from opening to Accept. Opening through the main form copies the
 * settings records into the edits and the swatches; Accept reads them back in a fixed order and
 * stops at the first error, so what was stored before it remains. Chosen colours wait in the
 * dialog until Accept, while an overlay box clicked with the mouse takes effect at once.
 */
#include "UiFixture.h"

#include "engine/Gradient.h"

#include <QMouseEvent>
#include <QTest>

namespace {

const std::string kNotANumber = "Error: One of the expected numbers is in a non number format!";

TEST_F(UiTest, ShowLoadsTheRecordsAndAcceptStoresThemBack) {
    Main->Options1Click();
    EXPECT_TRUE(Options->isVisible());
    EXPECT_FALSE(Options->isModal());
    EXPECT_EQ(OptionControls().mXminEditNavi->text().toStdString(), "-3");
    EXPECT_EQ(OptionControls().mXmaxEditNavi->text().toStdString(), "1");
    EXPECT_EQ(OptionControls().mMaxItNavi->text().toStdString(), "500");
    EXPECT_EQ(OptionControls().mProcessorCountEdt->text().toStdString(), "1");
    // Colours here keep red in the lowest byte, so 0x0000FFFF is red plus green, which is yellow.
    EXPECT_EQ(Options->Colors()[0], 0x0000FFFF);
    EXPECT_EQ(OptionControls().mColoringImage->Picture().width(), 171);

    OptionControls().mProcessorCountEdt->setText("4");
    OptionControls().mMaxItNavi->setText("250");
    OptionControls().mYmaxEditNavi->setText("1.5");
    QTest::mouseClick(OptionControls().NaviViewAcceptBtn, Qt::LeftButton);
    EXPECT_TRUE(ErrorBoxes.empty());
    EXPECT_TRUE(Options->isVisible()); // Accept does not close
    const TSettingsStruct& navi = Main->NaviSettings();
    EXPECT_EQ(navi.Options.MaxIt, 250);
    // One edit serves both records: the processor count goes to the navigation and the display
    // settings alike.
    EXPECT_EQ(navi.Options.ProcessorCount, 4);
    EXPECT_EQ(Main->DisplaySettings().Options.ProcessorCount, 4);
    // The dialog edits bounds but the record holds extents: with the lower bound still -2, an
    // upper bound of 1.5 gives 1.5 - (-2) = 3.5.
    EXPECT_EQ(navi.YRange, 3.5L);
    EXPECT_EQ(navi.XMin, -3);
    EXPECT_EQ(navi.Options.ItersPerColor, 0); // never touched
}

TEST_F(UiTest, AcceptStopsAtTheFailingEdit) {
    struct Row {
        const char* Workers;
        const char* MaxIt;
        const char* XMin;
        int32_t DisplayWorkers, NaviWorkers, NaviMaxIt;
        bool PaintSP;
        std::string Error;
    };
    const std::string workerRange = "Error: The number of processors must be from 1 to 256!";
    // The rows trace the order of storing. A bad processor count stores nothing. With "25x" the
    // display's count and PaintSP are already stored, but the navigation count and MaxIt are not.
    // With "nan" those two are stored as well and only the view is left out. Text that is no
    // number and a number out of range give different messages.
    const Row rows[] = {
        {"x", "250", "-1", 1, 1, 500, false, kNotANumber},
        {"0", "250", "-1", 1, 1, 500, false, workerRange},
        {"-1", "250", "-1", 1, 1, 500, false, workerRange},
        {"100000", "250", "-1", 1, 1, 500, false, workerRange},
        {"3", "25x", "-1", 3, 1, 500, true, kNotANumber},
        {"3", "250", "nan", 3, 3, 250, true, kNotANumber},
    };
    for (const Row& row : rows) {
        // Rebuilds the forms for each row, since values stored by one row would hide what the next
        // one leaves unchanged. Ending with SetUp leaves a live fixture for the framework's own
        // TearDown.
        TearDown();
        SetUp();
        Main->Options1Click();
        OptionControls().mCB_PaintSP->setChecked(true);
        OptionControls().mProcessorCountEdt->setText(row.Workers);
        OptionControls().mMaxItNavi->setText(row.MaxIt);
        OptionControls().mXminEditNavi->setText(row.XMin);
        Options->NaviViewAcceptBtnClick();
        const TSettingsStruct& navi = Main->NaviSettings();
        // Exactly one box: reading ends at the first failure, so "x" is reported and later edits
        // add nothing.
        EXPECT_EQ(ErrorBoxes, std::vector<std::string>{row.Error}) << row.Workers << row.MaxIt;
        EXPECT_EQ(Main->DisplaySettings().Options.ProcessorCount, row.DisplayWorkers);
        EXPECT_EQ(navi.Options.ProcessorCount, row.NaviWorkers);
        EXPECT_EQ(navi.Options.MaxIt, row.NaviMaxIt);
        EXPECT_EQ(navi.Options.PaintSP, row.PaintSP);
        EXPECT_EQ(navi.XMin, -3); // the view is never stored on an error
    }
}

TEST_F(UiTest, ChosenSwatchColourReachesThePaletteAndBothBarsOnAccept) {
    Main->Options1Click();
    // The answer has to be in place before the double-click, which asks for a colour and uses it
    // straight away. ColorAsked then holds the colour that was offered as the starting choice.
    ColorAnswer = 0x00123456;
    Options->ColorChooseDblClick(OptionControls().Color3Image);
    EXPECT_EQ(ColorAsked, 0x0000FF00); // swatch 3 is palette entry 2 (lime)
    EXPECT_EQ(Options->Colors()[2], 0x00123456);
    // Not in the palette before Accept.
    EXPECT_EQ(Main->DisplaySettings().Options.Colors.Get(2), ColorToTriple(0x0000FF00));
    Options->NaviViewAcceptBtnClick();
    // The palette entry lists red, green and blue, the reverse of the hex digits: 0x00123456
    // becomes 56, 34, 12.
    EXPECT_EQ(Main->DisplaySettings().Options.Colors.Get(2), (TColorTriple{0x56, 0x34, 0x12}));
    // Shared in place: the plotters see it without being given the record again.
    EXPECT_EQ(Main->MandelbrotPlotter()->Settings().Options.Colors.Get(2),
              (TColorTriple{0x56, 0x34, 0x12}));
    // Column 56 of the 225-pixel bar starts band 2: 27/28 of entry 2.
    EXPECT_EQ(harness::Rgb(Form().mColorImage->Picture(), 56, 3),
              ((0x56 * 27 / 28) << 16) | ((0x34 * 27 / 28) << 8) | (0x12 * 27 / 28));
    // Column 42 of the 171-pixel preview starts band 2 (band width 21).
    EXPECT_EQ(harness::Rgb(OptionControls().mColoringImage->Picture(), 42, 3),
              ((0x56 * 20 / 21) << 16) | ((0x34 * 20 / 21) << 8) | (0x12 * 20 / 21));

    ColorAnswer.reset(); // a cancelled colour dialog changes nothing
    Options->ColorChooseDblClick(OptionControls().Color1Image);
    EXPECT_EQ(Options->Colors()[0], 0x0000FFFF);
}

TEST_F(UiTest, SwatchShowsItsNumberInTheInvertedColour) {
    Main->Options1Click();
    const QImage& swatch = OptionControls().Color1Image->Picture();
    ASSERT_EQ(swatch.width(), 21);
    // The corner pixel lies outside the digit, so it shows the plain background.
    bool yellowBackground = harness::Rgb(swatch, 0, 0) == 0xFFFF00;
    bool blackDigit = false;
    // Where the digit's strokes fall depends on the font, so one black pixel anywhere in the
    // swatch is enough.
    for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 21; ++x)
            blackDigit |= harness::Rgb(swatch, x, y) == 0;
    EXPECT_TRUE(yellowBackground);
    EXPECT_TRUE(blackDigit);
}

TEST_F(UiTest, OverlayBoxesActOnMouseReleaseOnly) {
    // The overlay is looked for in the navigation picture, so that picture has to be rendered
    // first.
    QTest::mouseClick(Form().NaviViewUpdateBtn, Qt::LeftButton);
    ASSERT_TRUE(Wait(Main->NaviPlotter()));
    Main->Options1Click();
    // Clicks near the left edge because a check box reacts only on its indicator and text, and the
    // centre of a wide one can lie beyond both.
    QTest::mouseClick(OptionControls().mCB_PaintCircles, Qt::LeftButton, {}, QPoint(5, 8));
    EXPECT_TRUE(Main->NaviSettings().Options.PaintCircles);
    EXPECT_TRUE(Main->NaviPlotter()->Settings().Options.PaintCircles);
    const QImage& picture = Form().mOverviewImage->Picture();
    // The navigation picture is rendered without palette colours, so pure lime pixels can only
    // come from the overlay. The low threshold keeps the test independent of the picture's size.
    int lime = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            lime += harness::Rgb(picture, x, y) == 0x00FF00 ? 1 : 0;
    EXPECT_GT(lime, 10);
    // A keyboard toggle waits for Accept.
    OptionControls().mCB_PaintSP->setFocus();
    // The space key toggles the box without a mouse release, so box and record differ until Accept
    // reads the box.
    QTest::keyClick(OptionControls().mCB_PaintSP, Qt::Key_Space);
    EXPECT_TRUE(OptionControls().mCB_PaintSP->isChecked());
    EXPECT_FALSE(Main->NaviSettings().Options.PaintSP);
    Options->NaviViewAcceptBtnClick();
    EXPECT_TRUE(Main->NaviSettings().Options.PaintSP);
}

} // namespace
