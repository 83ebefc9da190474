// The explorer commands beside the described ones: stop, wheel zoom, pan, history, progress.
#include "UiFixture.h"

#include "plotters/StatusText.h"

#include <QAbstractButton>
#include <QAction>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <cmath>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <utility>

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class ExplorerTest : public UiTest {
protected:
    TImage* Display() { return Form().mDisplayImage; }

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
            ASSERT_EQ(std::memcmp(file.data() + at,
                                  expected.data() + static_cast<size_t>(row) * rowBytes, rowBytes),
                      0)
                << "row " << row;
        }
        const std::string info =
            (julia ? ParameterText(cr, ci) + "\r\n" : std::string()) + ViewText(s) + "\r\n";
        EXPECT_EQ(ReadAll(*SaveAnswer + ".info.txt"), info);
        EXPECT_TRUE(ErrorBoxes.empty());
    }

    // A finished Julia picture of c over -2 .. 2 at a small limit.
    void RenderJulia(long double cr, long double ci, const char* maxIt = "40") {
        Main->JuliaPlotter()->SetParameter(cr, ci);
        SetDisplayFields(maxIt, "-2", "2", "-2", "2");
        QTest::mouseClick(Form().JViewUpdateBtn, Qt::LeftButton);
        ASSERT_TRUE(Wait(Main->JuliaPlotter()));
    }

    void SendWheel(TImage* image, int x, int y, int angle) {
        const QPointF at(x, y);
        QWheelEvent event(at, image->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(image, &event);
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
        // A long orbit in the display picture and in the navigation picture: the navigation
        // view's first column lies on the root of the period-2 bulb, -3/4, where orbits crawl
        // (interior proofs settle the rest of the set at once).
        StartEndlessJuliaRender();
        TSettingsStruct& navigation = Main->NaviSettings();
        navigation.Options.MaxIt = std::numeric_limits<int32_t>::max();
        navigation.XMin = -0.75L;
        navigation.XRange = 0.02L;
        navigation.YMin = -0.01L;
        navigation.YRange = 0.02L;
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

// ---- wheel zoom ----

TEST_F(ExplorerTest, WheelZoomKeepsThePointUnderTheCursorAndScalesBothRanges) {
    RenderJulia(-0.75L, 0.1L);
    TJuliaPlotter* julia = Main->JuliaPlotter();
    const struct {
        int X, Y, Angle;
        long double Factor;
    } cases[] = {
        {100, 200, 120, 0.5L}, // one notch forward: in
        {450, 30, -120, 2},    // one notch back: out
        {7, 600, 240, 0.25L},  // two notches at once
        {300, 300, 60, 1},     // half a notch: nothing yet ...
        {300, 300, 60, 0.5L},  // ... the second half completes it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.X << "," << c.Y << " angle " << c.Angle);
        const TSettingsStruct before = julia->Settings();
        const long double x = julia->PixelToX(c.X);
        const long double y = julia->PixelToY(c.Y);
        const int64_t renders = julia->RenderCount();
        SendWheel(Display(), c.X, c.Y, c.Angle);
        const TSettingsStruct& after = julia->Settings();
        EXPECT_EQ(after.XRange, before.XRange * c.Factor);
        EXPECT_EQ(after.YRange, before.YRange * c.Factor);
        EXPECT_LE(std::fabs(julia->PixelToX(c.X) - x), after.XRange / after.Width);
        EXPECT_LE(std::fabs(julia->PixelToY(c.Y) - y), after.YRange / after.Height);
        EXPECT_EQ(julia->RenderCount(), renders + (c.Factor == 1 ? 0 : 1));
        EXPECT_EQ(Form().mStatusBar->PanelText(1), ViewText(after));
        ASSERT_TRUE(Wait(julia));
    }
    ExpectSaveIsPlainRender();

    // The same in Mandelbrot mode, and over the navigation picture.
    Form().mRB_Mandelbrot->setChecked(true);
    QTest::mouseClick(Form().JViewUpdateBtn, Qt::LeftButton);
    ASSERT_TRUE(Wait(Main->MandelbrotPlotter()));
    SendWheel(Display(), 250, 260, 120);
    EXPECT_EQ(Main->MandelbrotPlotter()->Settings().XRange, 2);
    ExpectSaveIsPlainRender();
    QTest::mouseClick(Form().NaviViewUpdateBtn, Qt::LeftButton);
    ASSERT_TRUE(Wait(Main->NaviPlotter()));
    SendWheel(Form().mOverviewImage, 100, 100, -120);
    EXPECT_EQ(Main->NaviPlotter()->Settings().XRange, 8);
    ASSERT_TRUE(Wait(Main->NaviPlotter()));
}

TEST_F(ExplorerTest, WheelZoomStopsTheRunningRenderAndShowsTheScaledPictureAsPreview) {
    RenderJulia(0.25L, 0);
    const QImage old = Display()->Picture().copy();
    TJuliaPlotter* julia = Main->JuliaPlotter();
    // From now on the plotter's renders never finish their middle rows.
    TSettingsStruct slow = julia->Settings();
    slow.Options.MaxIt = std::numeric_limits<int32_t>::max();
    julia->ApplySettings(slow, false);
    QTest::mouseClick(Form().JRepaintBtn, Qt::LeftButton); // refused: reads the 40 again
    julia->ApplySettings(slow, false);
    julia->Render(Display());
    ASSERT_TRUE(julia->IsRendering());
    const int w = Display()->ImageWidth() / 2 * 2;
    const int h = Display()->ImageHeight() / 2 * 2;
    SendWheel(Display(), w / 2, h / 2, 120);
    ASSERT_TRUE(julia->IsRendering()); // the new view renders
    EXPECT_EQ(julia->Settings().XRange, 2);
    // Until its rows arrive, the old picture is shown twice as large about the cursor.
    const QImage& preview = Display()->Picture();
    for (int k : {-100, -36, 0, 20, 88}) {
        for (int j : {-40, 0, 50}) {
            EXPECT_EQ(harness::Rgb(preview, w / 2 + 2 * k, h / 2 + 2 * j),
                      harness::Rgb(old, w / 2 + k, h / 2 + j))
                << k << "," << j;
        }
    }
    Form().Stop1->trigger();
}

// ---- pan ----

TEST_F(ExplorerTest, MiddleDragMovesThePictureAndTheViewByTheDraggedDistance) {
    RenderJulia(-0.75L, 0.1L);
    TJuliaPlotter* julia = Main->JuliaPlotter();
    const struct {
        int X0, Y0, X1, Y1;
    } drags[] = {{100, 100, 160, 130}, {300, 200, 250, 290}, {50, 400, 50, 380}};
    for (const auto& d : drags) {
        SCOPED_TRACE(testing::Message() << d.X0 << "," << d.Y0 << " -> " << d.X1 << "," << d.Y1);
        const TSettingsStruct before = julia->Settings();
        const QImage old = Display()->Picture().copy();
        const long double x = julia->PixelToX(d.X0);
        const long double y = julia->PixelToY(d.Y0);
        Main->mDisplayImageMouseDown(TMouseButton::mbMiddle, {}, d.X0, d.Y0);
        Main->mDisplayImageMouseMove({}, d.X1, d.Y1);
        // While dragging, the picture moves with the mouse; the view waits for the release.
        EXPECT_EQ(harness::Rgb(Display()->Picture(), d.X1, d.Y1), harness::Rgb(old, d.X0, d.Y0));
        EXPECT_EQ(harness::Rgb(Display()->Picture(), 200 + d.X1 - d.X0, 250 + d.Y1 - d.Y0),
                  harness::Rgb(old, 200, 250));
        EXPECT_EQ(julia->Settings().XMin, before.XMin);
        Main->mDisplayImageMouseUp(TMouseButton::mbMiddle, {}, d.X1, d.Y1);
        const TSettingsStruct& after = julia->Settings();
        EXPECT_EQ(after.XRange, before.XRange);
        EXPECT_EQ(after.YRange, before.YRange);
        // The plane point of the press lies under the release.
        EXPECT_LE(std::fabs(julia->PixelToX(d.X1) - x), after.XRange / after.Width / 1000);
        EXPECT_LE(std::fabs(julia->PixelToY(d.Y1) - y), after.YRange / after.Height / 1000);
        ASSERT_TRUE(Wait(julia));
    }
    ExpectSaveIsPlainRender();
    EXPECT_FALSE(julia->Dragging()); // the middle button never started a zoom drag
}

TEST_F(ExplorerTest, ArrowKeysMoveTheViewByAQuarter) {
    ShowActive();
    RenderJulia(-0.75L, 0.1L);
    TJuliaPlotter* julia = Main->JuliaPlotter();
    const struct {
        Qt::Key Key;
        long double XMin, YMin;
    } keys[] = {{Qt::Key_Left, -3, -2},
                {Qt::Key_Up, -3, -1},
                {Qt::Key_Right, -2, -1},
                {Qt::Key_Down, -2, -2}};
    for (const auto& k : keys) {
        QTest::keyClick(Main.get(), k.Key);
        EXPECT_EQ(julia->Settings().XMin, k.XMin) << k.Key;
        EXPECT_EQ(julia->Settings().YMin, k.YMin) << k.Key;
        EXPECT_EQ(julia->Settings().XRange, 4);
        ASSERT_TRUE(Wait(julia));
    }
    QTest::keyClick(Main.get(), Qt::Key_Left);
    ExpectSaveIsPlainRender();
}

// Whatever control has the focus, the arrows pan (a push button or a radio button does not keep
// them), and an edit keeps Left and Right for its cursor.
TEST_F(ExplorerTest, ArrowKeysPanFromAnyControlButAnEditsCursorKeys) {
    ShowActive();
    RenderJulia(-0.75L, 0.1L);
    TJuliaPlotter* julia = Main->JuliaPlotter();
    for (QWidget* control : std::initializer_list<QWidget*>{Form().JRepaintBtn, Form().mRB_Julia}) {
        SCOPED_TRACE(control->objectName().toStdString());
        const long double xMin = julia->Settings().XMin;
        control->setFocus();
        QTest::keyClick(control, Qt::Key_Left);
        EXPECT_EQ(julia->Settings().XMin, xMin - 1);
        ASSERT_TRUE(Wait(julia));
    }
    QLineEdit* edit = Form().mMaxItJ;
    edit->setFocus();
    const int end = static_cast<int>(edit->text().size());
    edit->setCursorPosition(end);
    const long double xMin = julia->Settings().XMin;
    QTest::keyClick(edit, Qt::Key_Left);
    EXPECT_EQ(edit->cursorPosition(), end - 1);
    EXPECT_EQ(julia->Settings().XMin, xMin);
}

// The Keys box lines its keys and what they do up in two columns at any scale.
TEST_F(ExplorerTest, KeysBoxIsATableOfEveryKey) {
    Form().Keys1->trigger();
    auto* box = Main->findChild<QMessageBox*>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->textFormat(), Qt::RichText);
    const QStringList lines = TF_MainForm::KeysText().split(QLatin1Char('\n'));
    qsizetype keyLines = 0;
    for (const QString& line : lines) {
        const qsizetype tab = line.indexOf(QLatin1Char('\t'));
        if (tab < 0)
            continue;
        ++keyLines;
        EXPECT_TRUE(box->text().contains(line.left(tab).toHtmlEscaped() + QStringLiteral("</td>")))
            << line.toStdString();
    }
    EXPECT_EQ(box->text().count(QStringLiteral("<tr>")), keyLines);
    box->close();
}

// The file commands' standard shortcuts reach them from anywhere in the window.
TEST_F(ExplorerTest, FileCommandsHaveTheirStandardShortcuts) {
    ShowActive();
    RenderJulia(-0.75L, 0.1L);
    const struct {
        QAction* Action;
        QKeySequence Keys;
    } cases[] = {{Form().Speichern1, QKeySequence(Qt::CTRL | Qt::Key_S)},
                 {Form().SaveView1, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)},
                 {Form().OpenView1, QKeySequence(Qt::CTRL | Qt::Key_O)},
                 {Form().ExportPicture1, QKeySequence(Qt::CTRL | Qt::Key_E)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Action->objectName().toStdString());
        EXPECT_EQ(c.Action->shortcut(), c.Keys);
        EXPECT_TRUE(TF_MainForm::KeysText().contains(c.Keys.toString()));
    }
    // Ctrl+S from the Repaint button saves the picture.
    QTemporaryDir dir;
    SaveAnswer = dir.filePath("keys.bmp").toStdString();
    Form().JRepaintBtn->setFocus();
    ASSERT_TRUE(Wait(Main->JuliaPlotter()));
    QTest::keyClick(Form().JRepaintBtn, Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(*SaveAnswer)));
}

// ---- history ----

TEST_F(ExplorerTest, BackAndForwardRestoreViewCAndEdits) {
    ShowActive();
    struct TStep {
        TSettingsStruct View;
        long double CReal, CImag;
        std::string MaxIt, XMin;
        bool Julia;
    };
    std::vector<TStep> steps;
    const auto remember = [&] {
        const bool julia = Main->JuliaMode();
        TPlotter* plotter = julia ? static_cast<TPlotter*>(Main->JuliaPlotter())
                                  : static_cast<TPlotter*>(Main->MandelbrotPlotter());
        ASSERT_TRUE(Wait(plotter));
        steps.push_back({plotter->Settings(), Main->JuliaPlotter()->CReal(),
                         Main->JuliaPlotter()->CImag(), Form().mMaxItJ->text().toStdString(),
                         Form().mXminEditJ->text().toStdString(), julia});
    };
    QTest::mouseClick(Form().NaviViewUpdateBtn, Qt::LeftButton);
    ASSERT_TRUE(Wait(Main->NaviPlotter()));
    RenderJulia(0, 0); // Initial View
    remember();
    Main->mDisplayImageMouseDown(TMouseButton::mbLeft, {}, 100, 100); // drag zoom
    Main->mDisplayImageMouseMove({}, 300, 0);
    Main->mDisplayImageMouseUp(TMouseButton::mbLeft, {}, 300, 0);
    remember();
    SendWheel(Display(), 200, 150, 120); // wheel
    remember();
    Main->mOverviewImageMouseDown(TMouseButton::mbLeft, {}, 60, 120); // pick: c with the view
    Main->mOverviewImageMouseUp(TMouseButton::mbLeft, {}, 60, 120);
    Main->mOverviewImageDblClick();
    remember();
    Form().mMaxItJ->setText("55"); // Repaint with a new field
    QTest::mouseClick(Form().JRepaintBtn, Qt::LeftButton);
    remember();
    QTest::mouseClick(Form().JRepaintBtn, Qt::LeftButton);    // the same picture again: no entry
    QTest::mouseClick(Form().mRB_Mandelbrot, Qt::LeftButton); // the mode switch renders a view
    remember();
    Main->mDisplayImageMouseDown(TMouseButton::mbMiddle, {}, 200, 200); // pan
    Main->mDisplayImageMouseUp(TMouseButton::mbMiddle, {}, 230, 180);
    remember();
    ASSERT_EQ(Main->DisplayHistory().Entries.size(), steps.size());

    const auto expectStep = [&](const TStep& step) {
        EXPECT_EQ(Main->JuliaMode(), step.Julia);
        TPlotter* plotter = step.Julia ? static_cast<TPlotter*>(Main->JuliaPlotter())
                                       : static_cast<TPlotter*>(Main->MandelbrotPlotter());
        const TSettingsStruct& s = plotter->Settings();
        EXPECT_EQ(s.XMin, step.View.XMin);
        EXPECT_EQ(s.YMin, step.View.YMin);
        EXPECT_EQ(s.XRange, step.View.XRange);
        EXPECT_EQ(s.YRange, step.View.YRange);
        EXPECT_EQ(s.Options.MaxIt, step.View.Options.MaxIt);
        if (step.Julia) {
            EXPECT_EQ(Main->JuliaPlotter()->CReal(), step.CReal);
            EXPECT_EQ(Main->JuliaPlotter()->CImag(), step.CImag);
        }
        EXPECT_EQ(Form().mMaxItJ->text().toStdString(), step.MaxIt);
        EXPECT_EQ(Form().mXminEditJ->text().toStdString(), step.XMin);
        EXPECT_NE(plotter->DisplayThread(), nullptr); // stepping renders
        ASSERT_TRUE(Wait(plotter));
    };
    // Back with each of its controls, then Forward.
    const std::function<void()> back[] = {
        [&] { QTest::keyClick(Main.get(), Qt::Key_Left, Qt::AltModifier); },
        [&] { Form().Back1->trigger(); },
        [&] { QTest::mouseClick(Display(), Qt::BackButton, {}, QPoint(10, 10)); },
    };
    for (size_t i = steps.size() - 1; i-- > 0;) {
        SCOPED_TRACE(testing::Message() << "back to " << i);
        back[i % 3]();
        expectStep(steps[i]);
    }
    Form().Back1->trigger(); // nothing before the first view
    expectStep(steps[0]);
    ExpectSaveIsPlainRender();
    QTest::keyClick(Main.get(), Qt::Key_Right, Qt::AltModifier);
    expectStep(steps[1]);
    QTest::mouseClick(Display(), Qt::ForwardButton, {}, QPoint(10, 10));
    expectStep(steps[2]);
    Form().Forward1->trigger();
    expectStep(steps[3]); // the pick: c restored with the view
    ExpectSaveIsPlainRender();

    // A new view after stepping back drops the views ahead of it.
    SendWheel(Display(), 100, 100, -120);
    ASSERT_TRUE(Wait(Main->JuliaPlotter()));
    EXPECT_EQ(Main->DisplayHistory().Entries.size(), 5u);
    Form().Forward1->trigger();
    EXPECT_EQ(Main->DisplayHistory().Index, 4u);
}

// The view a picture starts with enters its history at its first change, so that Back returns
// to it.
TEST_F(ExplorerTest, BackAfterTheFirstChangeShowsTheStartView) {
    const struct {
        const char* Name;
        bool Navigation;
        std::function<void()> Change;
    } cases[] = {
        {"wheel on the display", false, [this] { SendWheel(Display(), 200, 150, 120); }},
        {"drag zoom on the display", false,
         [this] {
             Main->mDisplayImageMouseDown(TMouseButton::mbLeft, {}, 100, 100);
             Main->mDisplayImageMouseMove({}, 300, 250);
             Main->mDisplayImageMouseUp(TMouseButton::mbLeft, {}, 300, 250);
         }},
        {"pan of the display", false,
         [this] {
             Main->mDisplayImageMouseDown(TMouseButton::mbMiddle, {}, 200, 200);
             Main->mDisplayImageMouseUp(TMouseButton::mbMiddle, {}, 230, 180);
         }},
        {"wheel on the navigation picture", true,
         [this] { SendWheel(Form().mOverviewImage, 100, 100, 120); }},
    };
    bool first = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        if (!std::exchange(first, false)) { // a fresh window for each case
            TearDown();
            SetUp();
        }
        ShowActive();
        const auto plotter = [&]() -> TPlotter* {
            if (c.Navigation)
                return Main->NaviPlotter();
            return Main->JuliaMode() ? static_cast<TPlotter*>(Main->JuliaPlotter())
                                     : static_cast<TPlotter*>(Main->MandelbrotPlotter());
        };
        const TSettingsStruct start = plotter()->Settings();
        ASSERT_EQ(plotter()->RenderCount(), 0);
        c.Change();
        ASSERT_TRUE(Wait(plotter()));
        ASSERT_EQ(plotter()->RenderCount(), 1);
        ASSERT_FALSE(plotter()->Settings().XMin == start.XMin &&
                     plotter()->Settings().XRange == start.XRange);
        (c.Navigation ? Form().mOverviewImage : Display())->setFocus();
        Form().Back1->trigger();
        ASSERT_TRUE(Wait(plotter()));
        EXPECT_EQ(plotter()->RenderCount(), 2);
        const TSettingsStruct& back = plotter()->Settings();
        EXPECT_EQ(back.XMin, start.XMin);
        EXPECT_EQ(back.YMin, start.YMin);
        EXPECT_EQ(back.XRange, start.XRange);
        EXPECT_EQ(back.YRange, start.YRange);
        Form().Forward1->trigger();
        ASSERT_TRUE(Wait(plotter()));
        EXPECT_FALSE(plotter()->Settings().XMin == start.XMin &&
                     plotter()->Settings().XRange == start.XRange);
    }
}

TEST_F(ExplorerTest, HistoryOfTheNavigationPictureWhileItHasTheFocus) {
    ShowActive();
    QTest::mouseClick(Form().NaviViewUpdateBtn, Qt::LeftButton);
    ASSERT_TRUE(Wait(Main->NaviPlotter()));
    RenderJulia(0, 0);
    SendWheel(Form().mOverviewImage, 100, 100, 120);
    ASSERT_TRUE(Wait(Main->NaviPlotter()));
    EXPECT_EQ(Main->NaviPlotter()->Settings().XRange, 2);
    Form().mOverviewImage->setFocus();
    Form().Back1->trigger();
    ASSERT_TRUE(Wait(Main->NaviPlotter()));
    EXPECT_EQ(Main->NaviPlotter()->Settings().XMin, -3);
    EXPECT_EQ(Main->NaviPlotter()->Settings().XRange, 4);
    EXPECT_EQ(Main->DisplayHistory().Index, 0u); // the display picture's history is untouched
    EXPECT_EQ(Main->JuliaPlotter()->RenderCount(), 1);
}

// ---- progress ----

TEST_F(ExplorerTest, ProgressPanelShowsALongRenderAndClearsAtItsEndOrStop) {
    QLabel* panel = Main->ProgressPanel();
    EXPECT_TRUE(panel->isHidden());
    const auto waitFor = [&](const std::function<bool()>& done) {
        QElapsedTimer guard; // hang guard only
        guard.start();
        while (!done() && guard.elapsed() < 300000)
            QTest::qWait(20);
        return done();
    };
    // A render of a few seconds: the interior of c = 1/4 at a moderate limit (lower in the
    // sanitizer builds, which run it many times slower; it only has to outlast half a second).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    const char* limit = "400";
#else
    const char* limit = "4000";
#endif
    Main->JuliaPlotter()->SetParameter(0.25L, 0);
    SetDisplayFields(limit, "-0.3", "0.3", "-0.3", "0.3");
    QTest::mouseClick(Form().JViewUpdateBtn, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !panel->isHidden(); }));
    EXPECT_TRUE(panel->text().startsWith("Display: ")) << panel->text().toStdString();
    EXPECT_TRUE(Main->JuliaPlotter()->IsRendering());
    EXPECT_EQ(Form().mStatusBar->PanelCount(), 2); // the info file's panels stay two
    ASSERT_TRUE(waitFor([&] { return panel->isHidden(); }));
    EXPECT_FALSE(Main->JuliaPlotter()->IsRendering());
    EXPECT_EQ(panel->text(), "");

    Form().mMaxItJ->setText("2147483647");
    QTest::mouseClick(Form().JRepaintBtn, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !panel->isHidden(); }));
    Form().Stop1->trigger();
    EXPECT_TRUE(panel->isHidden());
}

// A pick while the display's render runs is refused, as described; the progress panel says why
// and what stops the render.
TEST_F(ExplorerTest, ARefusedPickSaysThatARenderRuns) {
    QTest::mouseClick(Form().NaviViewUpdateBtn, Qt::LeftButton);
    ASSERT_TRUE(Wait(Main->NaviPlotter()));
    // The Julia set of c = 1/4 at the largest limit: its interior orbits never repeat.
    Main->JuliaPlotter()->SetParameter(0.25L, 0);
    SetDisplayFields("2147483647", "-0.3", "0.3", "-0.3", "0.3");
    QTest::mouseClick(Form().JViewUpdateBtn, Qt::LeftButton);
    ASSERT_TRUE(Main->JuliaPlotter()->IsRendering());
    const int64_t renders = Main->JuliaPlotter()->RenderCount();
    Main->mOverviewImageMouseDown(TMouseButton::mbLeft, {}, 60, 120);
    Main->mOverviewImageMouseUp(TMouseButton::mbLeft, {}, 60, 120);
    Main->mOverviewImageDblClick();
    EXPECT_EQ(Main->JuliaPlotter()->RenderCount(), renders);
    EXPECT_TRUE(Main->ProgressPanel()->text().contains(QStringLiteral("Esc stops it")))
        << Main->ProgressPanel()->text().toStdString();
    Form().Stop1->trigger();
    EXPECT_FALSE(Main->JuliaPlotter()->IsRendering());
}

// ---- live Julia preview ----

TEST_F(ExplorerTest, PreviewShowsTheJuliaSetUnderTheMouseAndLeavesTheDisplayAlone) {
    QTest::mouseClick(Form().NaviViewUpdateBtn, Qt::LeftButton);
    ASSERT_TRUE(Wait(Main->NaviPlotter()));
    RenderJulia(-0.75L, 0.1L);
    const std::vector<uint8_t> bitmap = fixtures::BytesOf(*Main->JuliaPlotter()->Bitmap());
    const QImage picture = Display()->Picture().copy();
    const std::string cText = Form().mStatusBar->PanelText(0);
    const std::string viewText = Form().mStatusBar->PanelText(1);
    TJuliaPreview* preview = Main->JuliaPreview();
    EXPECT_TRUE(preview->isHidden());

    const TMandelbrotPlotter* navi = Main->NaviPlotter();
    const auto waitForC = [&](long double cr, long double ci) {
        QElapsedTimer guard; // hang guard only
        guard.start();
        while ((preview->ShownCReal() != cr || preview->ShownCImag() != ci) &&
               guard.elapsed() < 20000)
            QTest::qWait(5);
        return preview->ShownCReal() == cr && preview->ShownCImag() == ci;
    };
    // A quick sweep: the preview ends on the c under the mouse at the end.
    for (int x = 60; x <= 160; x += 20)
        Main->mOverviewImageMouseMove({}, x, 130);
    EXPECT_FALSE(preview->isHidden());
    const long double cr = navi->PixelToX(160);
    const long double ci = navi->PixelToY(130);
    ASSERT_TRUE(waitForC(cr, ci));
    const TSettingsStruct s = TJuliaPreview::SettingsFor(Main->DisplaySettings().Options);
    EXPECT_EQ(s.Width, 200);
    const std::vector<uint8_t> expected = fixtures::ExpectedPixels(s, true, cr, ci);
    const QImage& shown = preview->Picture();
    ASSERT_EQ(shown.width(), 200);
    for (int row = 0; row < 200; ++row)
        ASSERT_EQ(std::memcmp(shown.constScanLine(row), expected.data() + row * 800, 800), 0)
            << "row " << row;
    // Inside the display picture's area, beside its pixels.
    EXPECT_EQ(preview->parentWidget(), Display());

    // Nothing of the display changed: bitmap, picture, texts, and so what Save Image writes.
    EXPECT_EQ(fixtures::BytesOf(*Main->JuliaPlotter()->Bitmap()), bitmap);
    EXPECT_EQ(Display()->Picture(), picture);
    EXPECT_EQ(Form().mStatusBar->PanelText(0), cText);
    EXPECT_EQ(Form().mStatusBar->PanelText(1), viewText);
    EXPECT_EQ(Main->JuliaPlotter()->CReal(), -0.75L);

    // Leaving the navigation picture hides it; switched off, it stays hidden.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(Form().mOverviewImage, &leave);
    EXPECT_TRUE(preview->isHidden());
    Form().JuliaPreview1->trigger();
    EXPECT_FALSE(Form().JuliaPreview1->isChecked());
    const int64_t shownBefore = preview->PicturesShown();
    Main->mOverviewImageMouseMove({}, 100, 100);
    QTest::qWait(200);
    EXPECT_TRUE(preview->isHidden());
    EXPECT_EQ(preview->PicturesShown(), shownBefore);
    Form().JuliaPreview1->trigger();
    Main->mOverviewImageMouseMove({}, 100, 100);
    EXPECT_FALSE(preview->isHidden());
    ASSERT_TRUE(waitForC(navi->PixelToX(100), navi->PixelToY(100)));
}

// ---- window ----

TEST_F(ExplorerTest, WindowStartsCentredAndTheSaveDialogRefusesAMissingFolder) {
    const QSize size = Main->size();
    Main->CentreOnScreen();
    EXPECT_EQ(Main->size(), size);
    const QRect area = Main->screen()->availableGeometry();
    EXPECT_LE(std::abs(Main->geometry().center().x() - area.center().x()), 1);
    EXPECT_LE(std::abs(Main->geometry().center().y() - area.center().y()), 1);

    // The real dialog, answered by the test: first a name in a missing folder, then a good one.
    SetSaveDialogHandler({});
    QTemporaryDir dir;
    const QString missing = dir.filePath("no/such/folder/a.bmp");
    const QString good = dir.filePath("a.bmp");
    int answers = 0;
    std::function<void()> answer = [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            if (answers < 2)
                QTimer::singleShot(10, answer); // not open yet
            return;
        }
        if (answers == 2) { // the good name was refused too: give up
            ++answers;
            dialog->reject();
            return;
        }
        // Typed into the name field, as a user does.
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setText(answers++ == 0 ? missing : good);
        static_cast<QDialog*>(dialog)->accept(); // the dialog's own checks run
        QTimer::singleShot(10, answer);
    };
    QTimer::singleShot(10, answer);
    const std::optional<std::string> chosen =
        ExecuteSaveDialog(Main.get(), {"Bitmap|*.bmp", "bmp"});
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(QFileInfo(QString::fromStdString(*chosen)).absoluteFilePath(),
              QFileInfo(good).absoluteFilePath());
    ASSERT_EQ(ErrorBoxes.size(), 1u);
    EXPECT_NE(ErrorBoxes[0].find("does not exist"), std::string::npos) << ErrorBoxes[0];
    EXPECT_EQ(answers, 2);
    QTest::qWait(30); // the last timer finds no dialog and ends
}

// Every text control of the display panel shows its whole text at the start size.
TEST_F(ExplorerTest, DisplayPanelTextsFitTheirControls) {
    Main->resize(847, 722);
    Main->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Main.get()));
    for (QWidget* page : {Form().TabSheet3, Form().TabSheet4}) {
        Form().DisplayPageControl->setCurrentWidget(page);
        QCoreApplication::processEvents();
        for (QWidget* control : Form().GroupBox2->findChildren<QWidget*>()) {
            const bool text = qobject_cast<QLabel*>(control) ||
                              qobject_cast<QAbstractButton*>(control) ||
                              qobject_cast<QLineEdit*>(control);
            if (!text || !control->isVisible())
                continue;
            SCOPED_TRACE(control->objectName().toStdString());
            const QSize hint = control->minimumSizeHint().expandedTo(
                qobject_cast<QLineEdit*>(control) ? QSize() : control->sizeHint());
            EXPECT_GE(control->width(), hint.width());
            EXPECT_GE(control->height(), hint.height());
            // Not clipped by the page or panel it sits in.
            EXPECT_TRUE(control->parentWidget()->rect().contains(control->geometry()));
        }
    }
}

// ---- keys ----

TEST_F(ExplorerTest, KeysListsEveryShortcut) {
    Form().Keys1->trigger();
    auto* box = Main->findChild<QMessageBox*>();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    const QString text = box->text();
    for (QAction* action : Main->findChildren<QAction*>()) {
        if (!action->shortcut().isEmpty()) {
            EXPECT_TRUE(text.contains(action->shortcut().toString()))
                << action->text().toStdString();
        }
    }
    for (const char* other : {"Arrow keys", "Wheel", "Middle drag", "Mouse back / forward"})
        EXPECT_TRUE(text.contains(other)) << other;
    box->close();
}

} // namespace
