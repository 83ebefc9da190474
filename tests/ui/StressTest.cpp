/*
 * Fires randomly chosen user commands at the real main window and options dialog, starting the
 * next one without waiting for the renders the last one began. The choices come from a generator
 * with a fixed seed. Each step runs one entry of a table of actions, lets the event loop handle
 * what is pending and checks that the step came back in time. After the loop the three plotters
 * must come to an end, the saved bitmaps must be complete, and a last render is cut off by closing
 * the window.
 */
#include "UiFixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <fstream>
#include <functional>
#include <random>

namespace {

#ifdef VORELLE_SANITIZED_BUILD
// Sanitizers slow the program down a good deal, so such a build takes fewer steps.
constexpr int kSteps = 150;
#else
constexpr int kSteps = 400;
#endif
// Only a guard against a step that never returns (it names the step); speed is not tested here.
constexpr qint64 kStepHangGuardMs = 120000;

// A bitmap file is complete when its size is the one its header gives.
bool CompleteBmp(const QString& path) {
    std::ifstream in(path.toStdString(), std::ios::binary);
    unsigned char header[6] = {};
    if (!in.read(reinterpret_cast<char*>(header), 6) || header[0] != 'B' || header[1] != 'M')
        return false;
    // A BMP header holds the file size as four little-endian bytes from offset 2: 36 10 00 00
    // (hex) gives 0x1036, 4150 bytes. The top byte is widened before its shift, because 128 or
    // more shifted by 24 does not fit an int.
    const qint64 size = header[2] | header[3] << 8 | header[4] << 16 | qint64(header[5]) << 24;
    return QFileInfo(path).size() == size;
}

// Drives the real window through its handlers with a seeded random sequence while renders run.
TEST_F(UiTest, RandomCommandsWhileRendering) {
    QTemporaryDir dir;
    Main->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Main.get()));
    std::mt19937 random(20261215);
    // Gives 0 to n - 1; n must be above 0, as it is the divisor.
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    auto point = [&](TImage* image) {
        // The floor of 1 keeps pick from dividing by zero while an image has no size.
        return QPoint(pick(std::max(image->ImageWidth(), 1)),
                      pick(std::max(image->ImageHeight(), 1)));
    };
    auto drag = [&](TImage* image, bool navigation) {
        const QPoint from = point(image), to = point(image);
        if (navigation) {
            Main->mOverviewImageMouseDown(TMouseButton::mbLeft, {}, from.x(), from.y());
            Main->mOverviewImageMouseMove({}, to.x(), to.y());
            Main->mOverviewImageMouseUp(TMouseButton::mbLeft, {}, to.x(), to.y());
        } else {
            Main->mDisplayImageMouseDown(TMouseButton::mbLeft, {}, from.x(), from.y());
            Main->mDisplayImageMouseMove({}, to.x(), to.y());
            Main->mDisplayImageMouseUp(TMouseButton::mbLeft, {}, to.x(), to.y());
        }
    };
    // Text that is no number ("x1", and "z" among the workers) is mixed in, so the commands also
    // meet input they cannot read.
    const char* limits[] = {"40", "120", "7", "0", "x1", "300"};
    const char* workers[] = {"1", "2", "3", "0", "z"};
    int saves = 0;
    const std::vector<std::function<void()>> actions = {
        [&] { drag(Form().mOverviewImage, true); },
        [&] { drag(Form().mDisplayImage, false); },
        [&] { QTest::mouseClick(Form().NaviRepaintBtn, Qt::LeftButton); },
        [&] { QTest::mouseClick(Form().NaviViewUpdateBtn, Qt::LeftButton); },
        [&] {
            // The argument of pick has to match the length of the array, here 6 limits and below 5
            // worker counts.
            Form().mMaxItJ->setText(limits[pick(6)]);
            QTest::mouseClick(Form().JRepaintBtn, Qt::LeftButton);
        },
        [&] { QTest::mouseClick(Form().JViewUpdateBtn, Qt::LeftButton); },
        [&] {
            QTest::mouseClick(pick(2) ? Form().mRB_Julia : Form().mRB_Mandelbrot, Qt::LeftButton);
        },
        [&] {
            const QPoint p = point(Form().mOverviewImage);
            Main->mOverviewImageMouseDown(TMouseButton::mbLeft, {}, p.x(), p.y());
            Main->mOverviewImageMouseUp(TMouseButton::mbLeft, {}, p.x(), p.y());
            Main->mOverviewImageDblClick();
        },
        [&] {
            Main->Options1Click();
            OptionControls().mMaxItNavi->setText(limits[pick(6)]);
            OptionControls().mProcessorCountEdt->setText(workers[pick(5)]);
            Options->NaviViewAcceptBtnClick();
        },
        [&] {
            QCheckBox* box =
                pick(2) ? OptionControls().mCB_PaintSP : OptionControls().mCB_PaintCircles;
            // A click without a position goes to the middle of the widget, which can lie to the
            // right of the box and its label; this one stays near the left edge.
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, 8));
        },
        [&] {
            // The colour dialog is answered from this field, so it is set before the double click
            // that asks.
            ColorAnswer = static_cast<TColor>(random() & 0xFFFFFF);
            Options->ColorChooseDblClick(pick(2) ? OptionControls().Color2Image
                                                 : OptionControls().Color9Image);
            Options->NaviViewAcceptBtnClick();
        },
        [&] { Main->resize(500 + pick(500), 450 + pick(400)); },
        [&] { Main->FormPaint(); },
        [&] {
            // The counter gives each save its own name, s0.bmp, s1.bmp and so on, so no later save
            // replaces a file that is still to be checked.
            SaveAnswer = dir.filePath(QStringLiteral("s%1.bmp").arg(saves++)).toStdString();
            Main->Speichern1Click();
        },
    };

    for (int step = 0; step < kSteps; ++step) {
        QElapsedTimer timer;
        timer.start();
        actions[static_cast<size_t>(pick(static_cast<int>(actions.size())))]();
        QCoreApplication::processEvents();
        ASSERT_LT(timer.elapsed(), kStepHangGuardMs) << "step " << step;
    }
    // Every render ends.
    for (TPlotter* plotter :
         {static_cast<TPlotter*>(Main->JuliaPlotter()), static_cast<TPlotter*>(Main->NaviPlotter()),
          static_cast<TPlotter*>(Main->MandelbrotPlotter())})
        ASSERT_TRUE(harness::WaitForRender(*plotter, 60000));
    // Every saved file is complete; no error box came from a save.
    for (const QString& name : QDir(dir.path()).entryList({"*.bmp"}, QDir::Files)) {
        EXPECT_TRUE(CompleteBmp(dir.filePath(name))) << name.toStdString();
        EXPECT_TRUE(QFileInfo::exists(dir.filePath(name + ".info.txt")));
    }
    // Searching backwards from position 0 can match at the very start only, so this tests the
    // prefix; other text gives npos, not 0.
    for (const std::string& box : ErrorBoxes)
        EXPECT_EQ(box.rfind("Error: ", 0), 0u) << box;
    // Close during a render: nothing may be presented into or reach the released plotters.
    Form().mMaxItJ->setText("3000");
    QTest::mouseClick(Form().JViewUpdateBtn, Qt::LeftButton);
    QTest::mouseClick(Form().NaviViewUpdateBtn, Qt::LeftButton);
    Main->close();
    // The copy shares its data with the shown picture, and the cache key stays the same until that
    // picture is replaced or written to.
    const QImage shown = Form().mDisplayImage->Picture();
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    QTest::qWait(300);
    EXPECT_EQ(Form().mDisplayImage->Picture().cacheKey(), shown.cacheKey());
}

} // namespace
