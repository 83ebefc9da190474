// The explorer commands beside the described ones: stop, wheel zoom, pan, history, progress.
#include "UiFixture.h"

#include "plotters/StatusText.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class ExplorerTest : public UiTest {
protected:
    TImage* Display() { return Form().mDisplayImage; }

    // Puts a display command's inputs into the edits.
    void SetDisplayFields(const char* maxIt, const char* xMin, const char* xMax, const char* yMin,
                          const char* yMax) {
        Form().mMaxItJ->setText(maxIt);
        Form().mXminEditJ->setText(xMin);
        Form().mXmaxEditJ->setText(xMax);
        Form().mYminEditJ->setText(yMin);
        Form().mYmaxEditJ->setText(yMax);
    }

    // A Julia render that practically never ends: at c = 1/4 the interior orbits never repeat,
    // and with the largest limit the first pixel alone would take minutes.
    void StartEndlessJuliaRender() {
        Main->JuliaPlotter()->SetParameter(0.25L, 0);
        SetDisplayFields("2147483647", "-0.3", "0.3", "-0.3", "0.3");
        QTest::mouseClick(Form().JViewUpdateBtn, Qt::LeftButton);
        ASSERT_TRUE(Main->JuliaPlotter()->IsRendering());
    }

    // Saves the display picture and checks the file against the oracle's render of the display
    // plotter's view, and the info file against the texts of that view.
    void ExpectSaveIsPlainRender() {
        const bool julia = Main->JuliaMode();
        TPlotter* plotter = julia ? static_cast<TPlotter*>(Main->JuliaPlotter())
                                  : static_cast<TPlotter*>(Main->MandelbrotPlotter());
        ASSERT_TRUE(Wait(plotter));
        const TSettingsStruct s = plotter->Settings();
        const long double cr = julia ? Main->JuliaPlotter()->CReal() : 0;
        const long double ci = julia ? Main->JuliaPlotter()->CImag() : 0;
        QTemporaryDir dir;
        SaveAnswer = dir.filePath("view.bmp").toStdString();
        Main->Speichern1Click();
        const std::string file = ReadAll(*SaveAnswer);
        const size_t rowBytes = static_cast<size_t>(s.Width) * 4;
        ASSERT_EQ(file.size(), 54 + rowBytes * static_cast<size_t>(s.Height));
        const std::vector<uint8_t> expected = fixtures::ExpectedPixels(s, julia, cr, ci);
        for (int32_t row = 0; row < s.Height; ++row) {
            const size_t at = 54 + static_cast<size_t>(s.Height - 1 - row) * rowBytes;
            ASSERT_EQ(std::memcmp(file.data() + at, expected.data() + row * rowBytes, rowBytes), 0)
                << "row " << row;
        }
        const std::string info = (julia ? ParameterText(cr, ci) + "\r\n" : std::string()) +
                                 ViewText(s) + "\r\n";
        EXPECT_EQ(ReadAll(*SaveAnswer + ".info.txt"), info);
        EXPECT_TRUE(ErrorBoxes.empty());
    }

    void ShowActive() {
        Main->show();
        Main->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Main.get()));
    }
};

// ---- stop ----

TEST_F(ExplorerTest, EveryStopControlEndsEveryRenderAndTheNextCommandWorks) {
    ShowActive();
    const struct {
        const char* Name;
        std::function<void()> Press;
    } controls[] = {
        {"Esc", [&] { QTest::keyClick(Main.get(), Qt::Key_Escape); }},
        {"menu item", [&] { Form().Stop1->trigger(); }},
        {"button", [&] { QTest::mouseClick(Main->StopButton(), Qt::LeftButton); }},
    };
    for (const auto& control : controls) {
        SCOPED_TRACE(control.Name);
        // A long orbit in the display picture and in the navigation picture.
        StartEndlessJuliaRender();
        Main->NaviSettings().Options.MaxIt = std::numeric_limits<int32_t>::max();
        QTest::mouseClick(Form().NaviViewUpdateBtn, Qt::LeftButton);
        ASSERT_TRUE(Main->NaviPlotter()->IsRendering());
        QTest::qWait(50); // well inside the first orbit
        QElapsedTimer handled;
        handled.start();
        control.Press();
        const qint64 ms = handled.elapsed();
        // Stopping is done when the event returns: nothing runs any more.
        EXPECT_FALSE(Main->JuliaPlotter()->IsRendering());
        EXPECT_EQ(Main->JuliaPlotter()->DisplayThread(), nullptr);
        EXPECT_EQ(Main->NaviPlotter()->DisplayThread(), nullptr);
        RecordProperty(std::string("stop_ms_") + control.Name, static_cast<int>(ms));
        EXPECT_LT(ms, 5000) << "hang guard";

        // The next command is accepted at once and renders exactly.
        Main->NaviSettings().Options.MaxIt = 500;
        SetDisplayFields("40", "-2", "2", "-2", "2");
        QTest::mouseClick(Form().JViewUpdateBtn, Qt::LeftButton);
        ASSERT_NE(Main->JuliaPlotter()->DisplayThread(), nullptr);
        ExpectSaveIsPlainRender();
    }
}

TEST_F(ExplorerTest, AStoppedPictureKeepsTheRowsDoneSoFar) {
    // The Mandelbrot set over -2 .. 2: the top rows escape at once, the middle ones never end.
    SetDisplayFields("2147483647", "-2", "2", "-2", "2");
    Form().mRB_Mandelbrot->setChecked(true);
    QTest::mouseClick(Form().JViewUpdateBtn, Qt::LeftButton);
    TMandelbrotPlotter* display = Main->MandelbrotPlotter();
    ASSERT_TRUE(display->IsRendering());
    QElapsedTimer guard;
    guard.start();
    while (display->DisplayThread()->RowsDone() < 5 && guard.elapsed() < 20000)
        QCoreApplication::processEvents();
    ASSERT_GE(display->DisplayThread()->RowsDone(), 5);
    Form().Stop1->trigger();
    ASSERT_FALSE(display->IsRendering());
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(); // nothing late may replace the picture
    EXPECT_TRUE(harness::SamePixels(Display()->Picture(), *display->Bitmap()));
    // Row 0 was done: it is coloured, not the bitmap's untouched zero bytes.
    const QImage& picture = Display()->Picture();
    EXPECT_NE(harness::Rgb(picture, 0, 0), 0u);
    EXPECT_NE(harness::Rgb(picture, picture.width() - 1, 0), 0u);
}

// ---- status texts ----

TEST_F(ExplorerTest, ARefusedPickChangesNeitherTheCTextNorTheInfoFile) {
    QTest::mouseClick(Form().NaviViewUpdateBtn, Qt::LeftButton);
    ASSERT_TRUE(Wait(Main->NaviPlotter()));
    StartEndlessJuliaRender();
    const std::string cText = Form().mStatusBar->PanelText(0);
    const std::string viewText = Form().mStatusBar->PanelText(1);
    EXPECT_EQ(cText, " c =   0.25 - 0 i");
    // A pick while the Julia render runs: the render is refused, c itself changes.
    Main->mOverviewImageMouseDown(TMouseButton::mbLeft, {}, 40, 100);
    Main->mOverviewImageMouseUp(TMouseButton::mbLeft, {}, 40, 100);
    Main->mOverviewImageDblClick();
    EXPECT_EQ(Main->JuliaPlotter()->CReal(), Main->NaviPlotter()->PixelToX(40));
    EXPECT_EQ(Form().mStatusBar->PanelText(0), cText);
    EXPECT_EQ(Form().mStatusBar->PanelText(1), viewText);
    QTemporaryDir dir;
    SaveAnswer = dir.filePath("refused.bmp").toStdString();
    Main->Speichern1Click();
    EXPECT_EQ(ReadAll(*SaveAnswer + ".info.txt"), cText + "\r\n" + viewText + "\r\n");
    // A refused Initial View with other ranges keeps the view text as well.
    SetDisplayFields("2147483647", "-1", "1", "-1", "1");
    QTest::mouseClick(Form().JViewUpdateBtn, Qt::LeftButton);
    EXPECT_EQ(Form().mStatusBar->PanelText(1), viewText);

    // Once stopped, the same pick is accepted and the texts follow it.
    Form().Stop1->trigger();
    SetDisplayFields("40", "-2", "2", "-2", "2");
    QTest::mouseClick(Form().JRepaintBtn, Qt::LeftButton); // reads the fields, renders c
    ASSERT_TRUE(Wait(Main->JuliaPlotter()));
    Main->mOverviewImageMouseDown(TMouseButton::mbLeft, {}, 40, 100);
    Main->mOverviewImageMouseUp(TMouseButton::mbLeft, {}, 40, 100);
    Main->mOverviewImageDblClick();
    const TMandelbrotPlotter* navi = Main->NaviPlotter();
    EXPECT_EQ(Form().mStatusBar->PanelText(0),
              ParameterText(navi->PixelToX(40), navi->PixelToY(100)));
    ExpectSaveIsPlainRender();
}

} // namespace
