// The Colouring menu: the display picture recoloured from its counts, and the choice in Save
// Image, Save View, Open View and Export Picture.
#include "UiFixture.h"

#include "../cli/BmpBytes.h"
#include "tests/views/ExrReadBack.h"

#include "Colouring.h"
#include "CommandLine.h"
#include "ExrWriter.h"
#include "PictureExport.h"
#include "RenderJob.h"
#include "ShadingDialog.h"
#include "ViewFile.h"

#include <QActionGroup>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTimer>

#include <fstream>
#include <functional>
#include <iterator>

namespace {

// Binary mode keeps the "\r\n" of info files and the picture bytes unchanged on every platform. A
// file that cannot be opened reads as an empty string.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Gives the rows from the top down, four bytes a pixel and without gaps, which is the layout the
// bytes of a saved picture are compared in.
std::vector<uint8_t> PixelsOf(const QImage& picture) {
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    std::vector<uint8_t> pixels;
    for (int y = 0; y < rgb.height(); ++y) {
        const uint8_t* row = rgb.constScanLine(y);
        pixels.insert(pixels.end(), row, row + 4 * static_cast<size_t>(rgb.width()));
    }
    return pixels;
}

// Colour bytes only: a PNG has no fourth byte to keep.
std::vector<uint8_t> ColoursOf(std::vector<uint8_t> pixels) {
    // Clears byte 3 of each four-byte pixel. The vector was passed by value, so the caller's bytes
    // stay as they were.
    for (size_t i = 3; i < pixels.size(); i += 4)
        pixels[i] = 0;
    return pixels;
}

// Adds the open and export dialogs to what the base fixture answers in place of a user. The
// expected pictures come from the helpers below, which colour counts or render the shown order
// themselves instead of reading the screen, so a comparison with the display does not compare it
// with itself.
class ColouringMenuTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        // The handlers read the answer when the dialog would open, not now, so a test can change
        // it between two clicks.
        SetOpenDialogHandler([this](const std::string&) { return OpenAnswer; });
        SetExportDialogHandler([this](int32_t, int32_t) { return ExportAnswer; });
    }
    void TearDown() override {
        // The handlers hold a pointer to this fixture, so they are removed before it is destroyed.
        SetOpenDialogHandler({});
        SetExportDialogHandler({});
        UiTest::TearDown();
    }

    // The display picture's counts coloured by their histogram.
    QImage HistogramOfDisplay() {
        // Works on the counts the plotter kept from its finished render, so it starts no render.
        // Without such counts the result is a null picture, which a caller can tell by isNull().
        TPlotter* plotter = DisplayPlotter();
        const std::vector<int32_t>* counts = plotter->FinishedCounts();
        if (!counts)
            return {};
        // The size and limit must belong to the counts, so they are those of the shown picture and
        // not what the fields hold now.
        const TSettingsStruct& s = plotter->ShownSettings();
        TBitmap bitmap(s.Width, s.Height);
        ColourByHistogram(counts->data(), s.Options.MaxIt, s.Options.Colors, bitmap);
        return TImage::CopyOf(bitmap);
    }

    // The display picture's order rendered in process, coloured smoothly.
    QImage SmoothOfDisplay() { return harness::SmoothPicture(DisplayPlotter()->ShownOrder()); }

    // The display picture's order rendered in process, shaded.
    QImage ShadedOfDisplay(TColouring colouring, const TShading& shading) {
        // The order is rendered afresh with distance vectors, so this works even for a picture
        // whose own render kept none.
        return harness::ShadedPicture(DisplayPlotter()->ShownOrder(), colouring, shading);
    }

    // Runs Shading... with `edit` called on its open dialog; `edit` closes it.
    void EditShading(const std::function<void(TShadingDialog&)>& edit) {
        // The timer is set before the dialog opens because Shading1Click returns only when the
        // dialog has closed. The edit then runs from the dialog's own event loop, and its effects
        // are complete when this method returns.
        QTimer::singleShot(0, Main.get(), [this, edit] {
            auto* dialog = Main->findChild<TShadingDialog*>(QStringLiteral("ShadingDialog"));
            if (!dialog) {
                ADD_FAILURE() << "no shading dialog";
                return;
            }
            edit(*dialog);
            // An edit that gave up early, say because a control was not found, leaves the dialog
            // open; without this the test would hang in Shading1Click.
            if (dialog->isVisible())
                dialog->reject();
        });
        Main->Shading1Click();
    }

    // Save Image's picture and info file.
    std::pair<std::string, std::string> SavedImage(const QTemporaryDir& dir, const char* name) {
        // The two texts come back as a pair, so one comparison covers both the picture and its
        // info file, which is named after the picture with ".info.txt" added.
        SaveAnswer = dir.filePath(name).toStdString();
        Main->Speichern1Click();
        return {ReadAll(*SaveAnswer), ReadAll(*SaveAnswer + ".info.txt")};
    }

    // QTest::qWait runs the event loop, without which the window could not learn that its export
    // has ended. The result is false just when the guard time ran out.
    bool WaitForExport() {
        QElapsedTimer clock; // hang guard only
        clock.start();
        while (Main->RunningExport() && clock.elapsed() < 60000)
            QTest::qWait(10);
        return Main->RunningExport() == nullptr;
    }

    // What the replaced dialogs answer. A test sets them before the click that would open the
    // dialog.
    std::optional<std::string> OpenAnswer;
    std::optional<TExportChoice> ExportAnswer;
};

// Finds a control by its object name. A missing one is reported with EXPECT, since ASSERT cannot
// be used in a function that returns a value; the caller must check for null before using the
// result.
template <class T>
T* Child(QWidget& parent, const char* name) {
    T* child = parent.findChild<T*>(QLatin1String(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
}

TEST_F(ColouringMenuTest, TheMenuHoldsThreeExclusiveChoicesBandsFirst) {
    QMenu* menu = nullptr;
    // The menu is looked up by its title in the menu bar, as a user finds it, so a menu that was
    // built but never added to the bar does not pass.
    for (QAction* action : Main->menuBar()->actions())
        if (action->menu() && action->text() == QStringLiteral("&Colouring"))
            menu = action->menu();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().first(3),
              (QList<QAction*>{Form().Bands1, Form().Histogram1, Form().Smooth1}));
    EXPECT_TRUE(Form().Bands1->isChecked());
    EXPECT_FALSE(Form().Histogram1->isChecked());
    ASSERT_NE(Form().Bands1->actionGroup(), nullptr);
    EXPECT_EQ(Form().Bands1->actionGroup(), Form().Histogram1->actionGroup());
    EXPECT_TRUE(Form().Bands1->actionGroup()->isExclusive());
    // trigger() acts like a click and emits the signal for it; setChecked() would move the mark
    // without that signal.
    Form().Histogram1->trigger();
    EXPECT_FALSE(Form().Bands1->isChecked());
    EXPECT_EQ(Main->DisplayColouring(), TColouring::Histogram);
}

// Smooth is the third choice of the same group, its mnemonic its own within the menu.
TEST_F(ColouringMenuTest, SmoothIsAnExclusiveChoiceWithItsOwnMnemonic) {
    EXPECT_EQ(Form().Smooth1->actionGroup(), Form().Bands1->actionGroup());
    EXPECT_TRUE(Form().Smooth1->isCheckable());
    QList<QChar> mnemonics;
    for (QAction* action : Form().Bands1->actionGroup()->actions()) {
        const QString text = action->text();
        const qsizetype amp = text.indexOf(QLatin1Char('&'));
        // A text without "&" gives -1, and the character at -1 + 1 = 0 would then be taken for a
        // mnemonic.
        ASSERT_GE(amp, 0) << text.toStdString();
        mnemonics.push_back(text.at(amp + 1).toLower());
    }
    // Compared in lower case, since the key of a mnemonic does not depend on case.
    for (qsizetype i = 0; i < mnemonics.size(); ++i)
        EXPECT_EQ(mnemonics.count(mnemonics[i]), 1) << QString(mnemonics[i]).toStdString();
    Form().Smooth1->trigger();
    EXPECT_FALSE(Form().Bands1->isChecked());
    EXPECT_FALSE(Form().Histogram1->isChecked());
    EXPECT_EQ(Main->DisplayColouring(), TColouring::Smooth);
    for (TPlotter* plotter : {static_cast<TPlotter*>(Main->JuliaPlotter()),
                              static_cast<TPlotter*>(Main->MandelbrotPlotter())})
        EXPECT_EQ(plotter->Colouring(), TColouring::Smooth);
    // The menu acts on the two display plotters; the navigation picture keeps its bands.
    EXPECT_EQ(Main->NaviPlotter()->Colouring(), TColouring::Bands);
}

// The shown picture and what Save Image writes follow the menu without a new render; Bands
// brings back the very bytes (picture and info file) of before.
TEST_F(ColouringMenuTest, ChoosingRecoloursTheShownPictureAndBandsComesBackByteForByte) {
    // The Mandelbrot and Julia pictures have a plotter each, so both paths from the menu to a
    // plotter are covered.
    for (const bool julia : {false, true}) {
        SCOPED_TRACE(julia ? "Julia" : "Mandelbrot");
        Main->JuliaPlotter()->SetParameter(-0.8L, 0.156L);
        RenderDisplay(julia, "90", "-1.7", "1.3", "-1.2", "1.2");
        QTemporaryDir dir;
        // The reference for the rest of the round: its picture and info file must come back
        // unchanged, and the render count read next must not move.
        const auto bands = SavedImage(dir, "bands.bmp");
        const int64_t renders = DisplayPlotter()->RenderCount();

        Form().Histogram1->trigger();
        const QImage expected = HistogramOfDisplay();
        ASSERT_FALSE(expected.isNull());
        // The screen is checked apart from the saved file, because the two could take their pixels
        // from different places.
        EXPECT_EQ(Form().mDisplayImage->Picture(), expected);
        EXPECT_EQ(DisplayPlotter()->RenderCount(), renders);
        const int32_t w = expected.width(), h = expected.height();
        const auto histogram = SavedImage(dir, "histogram.bmp");
        EXPECT_EQ(TopDownPixels(histogram.first, w, h), PixelsOf(expected));
        // Had the histogram looked just like the bands, the comparisons above would prove nothing
        // about the choice.
        EXPECT_NE(histogram.first, bands.first);
        // The info file gains one last line and is otherwise that of the bands picture, which
        // itself names no colouring.
        EXPECT_EQ(histogram.second, bands.second + " colouring: histogram\r\n");

        Form().Bands1->trigger();
        EXPECT_EQ(SavedImage(dir, "again.bmp"), bands);
        EXPECT_EQ(DisplayPlotter()->RenderCount(), renders);
    }
}

// Smooth chosen on a finished picture: its counts and escape norms coloured smoothly, on screen
// and in Save Image with its info line; Histogram and Bands follow it without a new render.
TEST_F(ColouringMenuTest, SmoothRecoloursTheShownPictureAndSaveImageNamesIt) {
    for (const bool julia : {false, true}) {
        SCOPED_TRACE(julia ? "Julia" : "Mandelbrot");
        Main->JuliaPlotter()->SetParameter(-0.8L, 0.156L);
        RenderDisplay(julia, "90", "-1.7", "1.3", "-1.2", "1.2");
        QTemporaryDir dir;
        const auto bands = SavedImage(dir, "bands.bmp");
        const int64_t renders = DisplayPlotter()->RenderCount();

        Form().Smooth1->trigger();
        const QImage expected = SmoothOfDisplay();
        EXPECT_EQ(Form().mDisplayImage->Picture(), expected);
        const int32_t w = expected.width(), h = expected.height();
        const auto smooth = SavedImage(dir, "smooth.bmp");
        EXPECT_EQ(TopDownPixels(smooth.first, w, h), PixelsOf(expected));
        EXPECT_NE(smooth.first, bands.first);
        EXPECT_EQ(smooth.second, bands.second + " colouring: smooth\r\n");

        // Going through Histogram and back shows that the escape norms outlive another choice;
        // smooth colouring needs them besides the counts.
        Form().Histogram1->trigger();
        EXPECT_EQ(Form().mDisplayImage->Picture(), HistogramOfDisplay());
        Form().Smooth1->trigger();
        EXPECT_EQ(SavedImage(dir, "again.bmp"), smooth);
        Form().Bands1->trigger();
        EXPECT_EQ(SavedImage(dir, "bands-again.bmp"), bands);
        // Five choices were made since the count was read, and none of them may have started a
        // render.
        EXPECT_EQ(DisplayPlotter()->RenderCount(), renders);
    }
}

// A render with Smooth chosen: its rows arrive smooth, and it ends as the picture choosing
// Smooth afterwards gives; the navigation picture stays bands.
TEST_F(ColouringMenuTest, ARenderWithSmoothChosenEndsSmoothTheNavigationPictureStaysBands) {
    // Chosen before either render starts, so it could reach the navigation plotter too if the
    // choice were not kept from it.
    Form().Smooth1->trigger();
    QTest::mouseClick(Form().NaviViewUpdateBtn, Qt::LeftButton);
    ASSERT_TRUE(Wait(Main->NaviPlotter()));
    RenderDisplay(false, "80", "-2", "1", "-1.5", "1.5");
    const QImage smooth = Form().mDisplayImage->Picture();
    EXPECT_EQ(smooth, SmoothOfDisplay());
    // The bitmap itself holds the smooth colours here, not just the picture on screen.
    EXPECT_EQ(TImage::CopyOf(*DisplayPlotter()->Bitmap()), smooth);
    // The order tells how the navigation picture was rendered, the next check what is on screen;
    // both must stay bands.
    EXPECT_EQ(Main->NaviPlotter()->ShownOrder().FColouring, TColouring::Bands);
    EXPECT_EQ(Form().mOverviewImage->Picture(), TImage::CopyOf(*Main->NaviPlotter()->Bitmap()));

    // The same view rendered in bands, then Smooth chosen: the same picture.
    Form().Bands1->trigger();
    QTest::mouseClick(Form().JViewUpdateBtn, Qt::LeftButton);
    ASSERT_TRUE(Wait(DisplayPlotter()));
    // If the bands render had shown the smooth picture already, the last comparison would pass
    // without any recolouring.
    ASSERT_NE(Form().mDisplayImage->Picture(), smooth);
    Form().Smooth1->trigger();
    EXPECT_EQ(Form().mDisplayImage->Picture(), smooth);
}

TEST_F(ColouringMenuTest, ARenderEndsInTheChosenColouringTheNavigationPictureStaysBands) {
    Form().Histogram1->trigger();
    QTest::mouseClick(Form().NaviViewUpdateBtn, Qt::LeftButton);
    ASSERT_TRUE(Wait(Main->NaviPlotter()));
    RenderDisplay(false, "80", "-2", "1", "-1.5", "1.5");
    EXPECT_EQ(Form().mDisplayImage->Picture(), HistogramOfDisplay());
    // A zoom: its render ends in the histogram of its own counts.
    const int64_t renders = DisplayPlotter()->RenderCount();
    // From 20 to 90 is 70 pixels, well above the four a drag needs to count as a zoom.
    Main->mDisplayImageMouseDown(TMouseButton::mbLeft, {}, 20, 20);
    Main->mDisplayImageMouseMove({}, 90, 90);
    Main->mDisplayImageMouseUp(TMouseButton::mbLeft, {}, 90, 90);
    ASSERT_TRUE(Wait(DisplayPlotter()));
    // Exactly one render: the histogram is applied to the counts of the zoomed picture and costs
    // no second pass.
    EXPECT_EQ(DisplayPlotter()->RenderCount(), renders + 1);
    EXPECT_EQ(Form().mDisplayImage->Picture(), HistogramOfDisplay());
    EXPECT_EQ(Form().mOverviewImage->Picture(), TImage::CopyOf(*Main->NaviPlotter()->Bitmap()));
}

TEST_F(ColouringMenuTest, AStoppedPictureKeepsItsBandsAndSaysWhy) {
    // c = -3/4 is parabolic, so interior points settle too slowly to repeat soon. With the largest
    // limit the render is still busy after the 200 ms below, and Stop finds an unfinished picture.
    Main->JuliaPlotter()->SetParameter(-0.75L, 0.0L);
    Form().mRB_Julia->setChecked(true);
    SetDisplayFields("2147483647", "-0.3", "0.3", "-0.3", "0.3");
    QTest::mouseClick(Form().JViewUpdateBtn, Qt::LeftButton);
    QTest::qWait(200);
    Form().Stop1->trigger();
    const QImage stopped = Form().mDisplayImage->Picture();
    Form().Histogram1->trigger();
    // A histogram needs the counts of the whole picture. A stopped render has none to offer, so
    // the bands drawn so far stay and the panel gives the reason.
    EXPECT_EQ(Form().mDisplayImage->Picture(), stopped);
    EXPECT_TRUE(Main->ProgressPanel()->text().contains(
        QStringLiteral("Histogram: the picture was not rendered whole")))
        << Main->ProgressPanel()->text().toStdString();
}

TEST_F(ColouringMenuTest, SaveViewWritesTheColouringAndOpenViewSetsTheMenu) {
    RenderDisplay(true, "70", "-1.6", "1.6", "-1.2", "1.2");
    QTemporaryDir dir;
    // The lambda saves under the given name and returns the text of the view, which the checks
    // below search for its colouring entry.
    const auto saveView = [&](const char* name) {
        SaveAnswer = dir.filePath(name).toStdString();
        Main->SaveView1Click();
        return ReadAll(*SaveAnswer);
    };
    const std::string bands = saveView("bands.vorelle-view");
    // A view in bands has no colouring entry at all, so opening one must set the menu to Bands
    // because the entry is absent.
    EXPECT_EQ(bands.find("colouring"), std::string::npos);
    Form().Histogram1->trigger();
    const std::string histogram = saveView("histogram.vorelle-view");
    EXPECT_NE(histogram.find("\"colouring\": \"histogram\""), std::string::npos) << histogram;
    const std::string shown = SavedImage(dir, "shown.bmp").first;

    // Elsewhere in bands, then back to the histogram view: the menu and the picture follow.
    Form().Bands1->trigger();
    // Another fractal, limit and range, so that the reopened picture can match only if the view
    // brings all of them back.
    RenderDisplay(false, "20", "-2", "2", "-2", "2");
    OpenAnswer = dir.filePath("histogram.vorelle-view").toStdString();
    Main->OpenView1Click();
    ASSERT_TRUE(ErrorBoxes.empty()) << ErrorBoxes.front();
    ASSERT_TRUE(Wait(DisplayPlotter()));
    EXPECT_TRUE(Form().Histogram1->isChecked());
    // Just the picture bytes are compared; they were saved from the first render, before the
    // display moved elsewhere.
    EXPECT_EQ(SavedImage(dir, "reopened.bmp").first, shown);
    OpenAnswer = dir.filePath("bands.vorelle-view").toStdString();
    Main->OpenView1Click();
    ASSERT_TRUE(Wait(DisplayPlotter()));
    EXPECT_TRUE(Form().Bands1->isChecked());
    // In bands the screen shows the plotter's bitmap as it is, so equality means no histogram was
    // left over from the view opened before.
    EXPECT_EQ(Form().mDisplayImage->Picture(), TImage::CopyOf(*DisplayPlotter()->Bitmap()));
}

TEST_F(ColouringMenuTest, SaveViewWritesSmoothAndOpenViewChoosesIt) {
    Main->JuliaPlotter()->SetParameter(-0.12L, 0.745L);
    RenderDisplay(true, "70", "-1.6", "1.6", "-1.2", "1.2");
    QTemporaryDir dir;
    Form().Smooth1->trigger();
    SaveAnswer = dir.filePath("smooth.vorelle-view").toStdString();
    Main->SaveView1Click();
    const std::string view = ReadAll(*SaveAnswer);
    EXPECT_NE(view.find("\"colouring\": \"smooth\""), std::string::npos) << view;
    const auto shown = SavedImage(dir, "shown.bmp");

    // With Histogram chosen in between, the Smooth mark found later must come from the opened
    // view.
    Form().Histogram1->trigger();
    RenderDisplay(false, "20", "-2", "2", "-2", "2");
    OpenAnswer = dir.filePath("smooth.vorelle-view").toStdString();
    Main->OpenView1Click();
    ASSERT_TRUE(ErrorBoxes.empty()) << ErrorBoxes.front();
    ASSERT_TRUE(Wait(DisplayPlotter()));
    EXPECT_TRUE(Form().Smooth1->isChecked());
    // The order says the picture was rendered as smooth, so the choice was in place before the
    // render started and not applied to a bands picture afterwards.
    EXPECT_EQ(DisplayPlotter()->ShownOrder().FColouring, TColouring::Smooth);
    const auto reopened = SavedImage(dir, "reopened.bmp");
    EXPECT_EQ(reopened.first, shown.first);
    // The info text is checked by its last line, where the colouring stands.
    EXPECT_TRUE(reopened.second.ends_with(" colouring: smooth\r\n")) << reopened.second;
}

// An export in the histogram or smooth colouring is the picture vorelle-render makes of the view
// the PNG carries, at the export's size and supersampling; opening the PNG sets the menu.
TEST_F(ColouringMenuTest, ExportIsWhatTheRendererMakesOfItsView) {
    // The sizes are odd, and the cases pair each colouring with both fractals, one of them
    // supersampled.
    const struct {
        const char* Name;
        bool Julia;
        int32_t Width;
        int32_t Height;
        int32_t Supersample;
        TColouring Colouring;
    } cases[] = {
        {"Mandelbrot", false, 57, 41, 1, TColouring::Histogram},
        {"Julia supersampled", true, 31, 23, 2, TColouring::Histogram},
        {"Mandelbrot smooth", false, 57, 41, 1, TColouring::Smooth},
        {"Julia supersampled smooth", true, 31, 23, 2, TColouring::Smooth},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // The colouring is set before the render so that the exported view carries it.
        Main->ColouringAction(c.Colouring)->trigger();
        Main->JuliaPlotter()->SetParameter(-0.12L, 0.745L);
        RenderDisplay(c.Julia, "75", "-1.8", "1.1", "-1.3", "1.3");
        QTemporaryDir dir;
        ExportAnswer = TExportChoice{c.Width, c.Height, TPictureFormat::Png, true, c.Supersample};
        SaveAnswer = dir.filePath("export.png").toStdString();
        Main->ExportPicture1Click();
        ASSERT_TRUE(WaitForExport());
        ASSERT_TRUE(ErrorBoxes.empty()) << ErrorBoxes.front();
        const QImage exported(QString::fromStdString(*SaveAnswer));
        ASSERT_EQ(exported.size(), QSize(c.Width, c.Height));

        // The exported PNG is itself given as the view file, so the request is built from the view
        // stored in it. Size and supersampling are passed beside it. The name x.bmp just completes
        // the command line; the pixels are taken from the result of RenderPicture.
        const TRenderRequest request =
            ParseCommandLine({"--view-file", *SaveAnswer, "--size", std::to_string(c.Width),
                              std::to_string(c.Height), "--supersample",
                              std::to_string(c.Supersample), dir.filePath("x.bmp").toStdString()})
                .FRequest;
        // No colouring is given on the command line, so it can come only from the view in the PNG.
        // Without this check a mismatch would show up merely as different pixels.
        ASSERT_EQ(request.FColouring, c.Colouring);
        const TRenderedPicture rendered = RenderPicture(request, [](int64_t, int64_t, double) {});
        EXPECT_EQ(ColoursOf(PixelsOf(exported)), ColoursOf(fixtures::BytesOf(rendered.FBitmap)));

        // Leaves the exported colouring, so that the mark checked at the end is set by opening the
        // PNG.
        Form().Bands1->trigger();
        OpenAnswer = SaveAnswer;
        Main->OpenView1Click();
        ASSERT_TRUE(ErrorBoxes.empty()) << ErrorBoxes.front();
        ASSERT_TRUE(Wait(DisplayPlotter()));
        EXPECT_TRUE(Main->ColouringAction(c.Colouring)->isChecked());
    }
}

// On a high-density screen the sharp picture takes the colours of the picture it sharpens (its
// histogram, or the smooth colouring at its own pixels): its pixels on the picture's own are the
// picture's.
TEST_F(ColouringMenuTest, TheSharpPictureKeepsThePicturesColours) {
    // Two sharp pixels for each picture pixel along both axes.
    Main->SetSharpRatio(2);
    Main->JuliaPlotter()->SetParameter(-0.8L, 0.156L);
    TImage* display = Form().mDisplayImage;
    for (const TColouring colouring : {TColouring::Histogram, TColouring::Smooth}) {
        SCOPED_TRACE(std::string(ColouringName(colouring)));
        Main->ColouringAction(colouring)->trigger();
        // Read before the render starts. Waiting for the count to pass it keeps the second round
        // from accepting the sharp picture left by the first.
        const int64_t done = Main->SharpRender(display).PicturesDone();
        RenderDisplay(true, "60", "-1.6", "1.6", "-1.4", "1.4");
        QElapsedTimer guard; // hang guard only
        guard.start();
        // Both conditions are needed: a picture must have been completed since the count was read,
        // and the display must be holding one.
        while ((Main->SharpRender(display).PicturesDone() <= done ||
                display->SharpPicture().isNull()) &&
               guard.elapsed() < 60000)
            QTest::qWait(20);
        ASSERT_FALSE(display->SharpPicture().isNull());
        const QImage& picture = display->Picture();
        // Fixes the normal picture first; if it were wrong, agreement of the sharp one with it
        // would mean little.
        ASSERT_EQ(picture,
                  colouring == TColouring::Histogram ? HistogramOfDisplay() : SmoothOfDisplay());
        const QImage& sharp = display->SharpPicture();
        ASSERT_EQ(sharp.size(), picture.size() * 2);
        int64_t between = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                // Sharp pixel (2x, 2y) is the same point of the plane as picture pixel (x, y):
                // picture pixel (10, 7) is sharp pixel (20, 14). Colours drawn from a histogram of
                // the sharp picture's own counts could differ here.
                ASSERT_EQ(sharp.pixel(2 * x, 2 * y), picture.pixel(x, y)) << x << ", " << y;
                between += sharp.pixel(2 * x + 1, 2 * y + 1) != picture.pixel(x, y);
            }
        // A picture merely scaled up by two would repeat each pixel and leave this at 0, so some
        // odd pixels must have a colour of their own.
        EXPECT_GT(between, 0);
    }
}

// Distance and Slope follow Smooth in the same exclusive group; Shading... comes after them and
// is no choice of colouring; every mnemonic of the menu is its own.
TEST_F(ColouringMenuTest, DistanceAndSlopeFollowSmoothAndShadingComesLast) {
    QMenu* menu = Form().Colouring1;
    const QList<QAction*> actions = menu->actions();
    // Five colourings, a separator and Shading... make seven. The size is asserted because entries
    // 5 and 6 are indexed below.
    ASSERT_EQ(actions.size(), 7);
    EXPECT_EQ(actions.mid(0, 5), (QList<QAction*>{Form().Bands1, Form().Histogram1, Form().Smooth1,
                                                  Form().Distance1, Form().Slope1}));
    EXPECT_TRUE(actions[5]->isSeparator());
    EXPECT_EQ(actions[6], Form().Shading1);
    EXPECT_FALSE(Form().Shading1->isCheckable());
    EXPECT_EQ(Form().Shading1->actionGroup(), nullptr);
    QList<QChar> mnemonics;
    // Walks the whole menu and not just the group, because Shading... shares the same keys while
    // the menu is open. The separator has no text to search.
    for (QAction* action : actions) {
        if (action->isSeparator())
            continue;
        const QString text = action->text();
        const qsizetype amp = text.indexOf(QLatin1Char('&'));
        ASSERT_GE(amp, 0) << text.toStdString();
        mnemonics.push_back(text.at(amp + 1).toLower());
    }
    for (const QChar mnemonic : mnemonics)
        EXPECT_EQ(mnemonics.count(mnemonic), 1) << QString(mnemonic).toStdString();
    for (const TColouring colouring : {TColouring::Distance, TColouring::Slope}) {
        QAction* action = Main->ColouringAction(colouring);
        EXPECT_EQ(action->actionGroup(), Form().Bands1->actionGroup());
        EXPECT_TRUE(action->isCheckable());
        action->trigger();
        EXPECT_EQ(Main->DisplayColouring(), colouring);
        // Counts the marks as well as placing them: the triggered action must be checked and the
        // other four must not.
        for (QAction* other : Form().Bands1->actionGroup()->actions())
            EXPECT_EQ(other->isChecked(), other == action) << other->text().toStdString();
        EXPECT_EQ(Main->MandelbrotPlotter()->Colouring(), colouring);
        EXPECT_EQ(Main->JuliaPlotter()->Colouring(), colouring);
        EXPECT_EQ(Main->NaviPlotter()->Colouring(), TColouring::Bands);
    }
}

// Distance on a bands picture renders it again, with its distance vectors; between the shaded
// modes and back to the others no render follows, and Bands gives the first bytes back.
TEST_F(ColouringMenuTest, DistanceRendersABandsPictureAgainTheOtherModesRecolourIt) {
    for (const bool julia : {false, true}) {
        SCOPED_TRACE(julia ? "Julia" : "Mandelbrot");
        // Each round has to begin in bands: with a shaded colouring chosen, the render would keep
        // vectors and the extra render tested below would not be needed.
        Form().Bands1->trigger();
        Main->JuliaPlotter()->SetParameter(-0.8L, 0.156L);
        RenderDisplay(julia, "90", "-1.7", "1.3", "-1.2", "1.2");
        QTemporaryDir dir;
        const auto bands = SavedImage(dir, "bands.bmp");
        const int64_t renders = DisplayPlotter()->RenderCount();
        // Shows why Distance has to render: a bands picture keeps counts and escape norms but no
        // distance vectors.
        EXPECT_EQ(DisplayPlotter()->FinishedVectors(), nullptr);

        Form().Distance1->trigger();
        ASSERT_TRUE(Wait(DisplayPlotter()));
        // One render more, and the count stays there to the end of the round, since the new
        // picture holds the data of all five colourings.
        EXPECT_EQ(DisplayPlotter()->RenderCount(), renders + 1);
        const TShading shading = Main->DisplayShading();
        const QImage distance = ShadedOfDisplay(TColouring::Distance, shading);
        EXPECT_EQ(Form().mDisplayImage->Picture(), distance);
        const int32_t w = distance.width(), h = distance.height();
        const auto saved = SavedImage(dir, "distance.bmp");
        EXPECT_EQ(TopDownPixels(saved.first, w, h), PixelsOf(distance));
        EXPECT_EQ(saved.second, bands.second + " colouring: distance\r\n");

        // The expected pictures are made before the first step. The histogram is thus coloured
        // from the counts of the Distance render, which must agree with those of the bands render.
        const struct {
            QAction* Action;
            QImage Shown;
            const char* Line;
        } steps[] = {
            {Form().Slope1, ShadedOfDisplay(TColouring::Slope, shading), " colouring: slope\r\n"},
            {Form().Smooth1, SmoothOfDisplay(), " colouring: smooth\r\n"},
            {Form().Histogram1, HistogramOfDisplay(), " colouring: histogram\r\n"},
            {Form().Distance1, distance, " colouring: distance\r\n"},
        };
        for (const auto& step : steps) {
            SCOPED_TRACE(step.Action->text().toStdString());
            step.Action->trigger();
            // Checked before the picture, because a render under way would mean the step did not
            // manage with the data it had.
            EXPECT_FALSE(DisplayPlotter()->IsRendering());
            EXPECT_EQ(Form().mDisplayImage->Picture(), step.Shown);
            const auto shown = SavedImage(dir, "shown.bmp");
            EXPECT_EQ(TopDownPixels(shown.first, w, h), PixelsOf(step.Shown));
            EXPECT_EQ(shown.second, bands.second + step.Line);
        }
        Form().Bands1->trigger();
        // The picture has been rendered anew since the first save, so the same bytes also show
        // that rendering with vectors leaves counts and bands unchanged.
        EXPECT_EQ(SavedImage(dir, "bands-again.bmp"), bands);
        EXPECT_EQ(DisplayPlotter()->RenderCount(), renders + 1);
    }
}

// Each edit in the Shading dialog recolours the picture on screen at once, without a render;
// Cancel brings back the settings and the picture of before, OK keeps them.
TEST_F(ColouringMenuTest, TheShadingDialogPreviewsEachChangeCancelRestoresOkKeeps) {
    // With Slope chosen first, the render keeps its distance vectors, and none of the edits below
    // needs another.
    Form().Slope1->trigger();
    RenderDisplay(false, "90", "-1.9", "0.7", "-1.1", "1.1");
    const TShading before = Main->DisplayShading();
    const QImage shown = Form().mDisplayImage->Picture();
    ASSERT_EQ(shown, ShadedOfDisplay(TColouring::Slope, before));
    const int64_t renders = DisplayPlotter()->RenderCount();

    EditShading([&](TShadingDialog& dialog) {
        auto* angle = Child<QDoubleSpinBox>(dialog, "LightAngle");
        auto* strength = Child<QDoubleSpinBox>(dialog, "SlopeStrength");
        auto* overBands = Child<QCheckBox>(dialog, "SlopeOverBands");
        auto* width = Child<QDoubleSpinBox>(dialog, "DistanceWidth");
        // Returning leaves the dialog open; EditShading closes it then.
        if (!angle || !strength || !overBands || !width)
            return;
        // The dialog opens with the settings in force. The limits matter because a value outside
        // them would be clamped by the spin box and never reach the picture.
        EXPECT_EQ(angle->value(), before.LightAngle);
        EXPECT_EQ(width->minimum(), 0.1);
        EXPECT_EQ(width->maximum(), 1000);
        EXPECT_EQ(angle->minimum(), -360);
        EXPECT_EQ(angle->maximum(), 360);
        EXPECT_EQ(strength->minimum(), 0);
        EXPECT_EQ(strength->maximum(), 100);
        // Collects the edits one after another, so each check also shows that an edit left the
        // earlier ones in place.
        TShading expected = before;
        // Follows one edit all the way: the window's settings, the plotter's settings, then the
        // picture. The last check makes sure that the edit changed the picture visibly.
        const auto check = [&](const char* what) {
            SCOPED_TRACE(what);
            EXPECT_EQ(Main->DisplayShading(), expected);
            EXPECT_EQ(DisplayPlotter()->Shading(), expected);
            EXPECT_EQ(Form().mDisplayImage->Picture(),
                      ShadedOfDisplay(TColouring::Slope, expected));
            EXPECT_NE(Form().mDisplayImage->Picture(), shown);
        };
        angle->setValue(200);
        expected.LightAngle = 200;
        check("angle");
        strength->setValue(6.5);
        expected.SlopeStrength = 6.5;
        check("strength");
        overBands->setChecked(!before.SlopeOverBands);
        expected.SlopeOverBands = !before.SlopeOverBands;
        check("bands");
        // Distance's width leaves a slope picture as it is.
        width->setValue(7);
        // Checked by the settings alone: the helper above also demands a picture unlike the first,
        // which the earlier edits already ensure.
        expected.DistanceWidth = 7;
        EXPECT_EQ(Main->DisplayShading(), expected);
        dialog.reject();
    });
    // Four settings were changed and previewed, so Cancel has to undo them all, in the window, in
    // the plotter and on screen.
    EXPECT_EQ(Main->DisplayShading(), before);
    EXPECT_EQ(DisplayPlotter()->Shading(), before);
    EXPECT_EQ(Form().mDisplayImage->Picture(), shown);

    Form().Distance1->trigger();
    // The slope picture already has vectors, so Distance recolours it at once and the dialog can
    // be opened without waiting.
    ASSERT_FALSE(DisplayPlotter()->IsRendering());
    EditShading([&](TShadingDialog& dialog) {
        if (auto* width = Child<QDoubleSpinBox>(dialog, "DistanceWidth"))
            width->setValue(12.5);
        dialog.accept();
    });
    // The second dialog starts from the restored settings, so the kept ones differ from them in
    // the width alone.
    TShading kept = before;
    kept.DistanceWidth = 12.5;
    EXPECT_EQ(Main->DisplayShading(), kept);
    EXPECT_EQ(Form().mDisplayImage->Picture(), ShadedOfDisplay(TColouring::Distance, kept));
    // Confirms that a width of 12.5 is visible in this picture; otherwise the check before could
    // pass with the old width.
    EXPECT_NE(Form().mDisplayImage->Picture(), ShadedOfDisplay(TColouring::Distance, before));
    // Covers the whole test: two dialogs, their edits and the change from Slope to Distance, all
    // without a render.
    EXPECT_EQ(DisplayPlotter()->RenderCount(), renders);
}

// Save View writes the shaded colouring with its settings; Open View chooses it and its
// settings again, and the picture it renders is the one saved.
TEST_F(ColouringMenuTest, SaveViewWritesTheShadingAndOpenViewBringsItBack) {
    // Each shading sets just the fields its own colouring uses and leaves the others at their
    // defaults. The view stores no more than those, and the settings are compared whole after
    // opening.
    TShading slope;
    slope.LightAngle = -120;
    slope.SlopeStrength = 2.5;
    slope.SlopeOverBands = true;
    TShading distance;
    distance.DistanceWidth = 4.25;
    const struct {
        TColouring Colouring;
        TShading Shading;
        std::vector<std::string> Texts;
    } cases[] = {
        {TColouring::Slope,
         slope,
         {"\"colouring\": \"slope\"", "\"lightAngle\": -120", "\"slopeStrength\": 2.5",
          "\"slopeBase\": \"bands\""}},
        {TColouring::Distance,
         distance,
         {"\"colouring\": \"distance\"", "\"distanceWidth\": 4.25"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(ColouringName(c.Colouring)));
        Main->SetDisplayShading(c.Shading);
        // Shading and colouring are both in place before the render, so the display needs no
        // second one for its vectors.
        Main->ColouringAction(c.Colouring)->trigger();
        Main->JuliaPlotter()->SetParameter(-0.12L, 0.745L);
        RenderDisplay(true, "70", "-1.6", "1.6", "-1.2", "1.2");
        QTemporaryDir dir;
        SaveAnswer = dir.filePath("shaded.vorelle-view").toStdString();
        Main->SaveView1Click();
        const std::string view = ReadAll(*SaveAnswer);
        // The text after a colon is searched too, so a setting stored under the right name with a
        // wrong value is found.
        for (const std::string& text : c.Texts)
            EXPECT_NE(view.find(text), std::string::npos) << text << "\n" << view;
        const auto shown = SavedImage(dir, "shown.bmp");

        // Back to the defaults, so that the settings found after opening can come only from the
        // view.
        Main->SetDisplayShading({});
        Form().Bands1->trigger();
        RenderDisplay(false, "20", "-2", "2", "-2", "2");
        OpenAnswer = dir.filePath("shaded.vorelle-view").toStdString();
        Main->OpenView1Click();
        ASSERT_TRUE(ErrorBoxes.empty()) << ErrorBoxes.front();
        ASSERT_TRUE(Wait(DisplayPlotter()));
        EXPECT_TRUE(Main->ColouringAction(c.Colouring)->isChecked());
        EXPECT_EQ(Main->DisplayShading(), c.Shading);
        // The colouring belongs to the order of the new render, which therefore kept its distance
        // vectors from the start.
        EXPECT_EQ(DisplayPlotter()->ShownOrder().FColouring, c.Colouring);
        const auto reopened = SavedImage(dir, "reopened.bmp");
        // The saved picture was shaded with the settings of this case, so equal bytes mean that
        // they reached the reopened render and not just the dialog.
        EXPECT_EQ(reopened.first, shown.first);
        EXPECT_EQ(reopened.second, shown.second);
    }
}

// An export in a shaded colouring is the picture vorelle-render makes of the view the PNG
// carries, shading included.
TEST_F(ColouringMenuTest, AShadedExportIsWhatTheRendererMakesOfItsView) {
    // The width serves Distance, the angle and strength serve Slope; one shading thus covers both
    // cases below.
    TShading shading;
    shading.DistanceWidth = 2.5;
    shading.LightAngle = 100;
    shading.SlopeStrength = 3;
    Main->SetDisplayShading(shading);
    const struct {
        const char* Name;
        bool Julia;
        int32_t Supersample;
        TColouring Colouring;
    } cases[] = {
        {"Mandelbrot distance", false, 1, TColouring::Distance},
        {"Julia supersampled slope", true, 2, TColouring::Slope},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Main->ColouringAction(c.Colouring)->trigger();
        Main->JuliaPlotter()->SetParameter(-0.12L, 0.745L);
        RenderDisplay(c.Julia, "75", "-1.8", "1.1", "-1.3", "1.3");
        QTemporaryDir dir;
        ExportAnswer = TExportChoice{45, 33, TPictureFormat::Png, true, c.Supersample};
        SaveAnswer = dir.filePath("export.png").toStdString();
        Main->ExportPicture1Click();
        ASSERT_TRUE(WaitForExport());
        ASSERT_TRUE(ErrorBoxes.empty()) << ErrorBoxes.front();
        const QImage exported(QString::fromStdString(*SaveAnswer));
        ASSERT_EQ(exported.size(), QSize(45, 33));
        // The shading is not on the command line, so the request can have it only from the view in
        // the exported PNG.
        const TRenderRequest request =
            ParseCommandLine({"--view-file", *SaveAnswer, "--size", "45", "33", "--supersample",
                              std::to_string(c.Supersample), dir.filePath("x.bmp").toStdString()})
                .FRequest;
        ASSERT_EQ(request.FColouring, c.Colouring);
        // The view holds the settings of its own colouring.
        if (c.Colouring == TColouring::Distance) {
            EXPECT_EQ(request.FShading.DistanceWidth, shading.DistanceWidth);
        } else {
            EXPECT_EQ(request.FShading.LightAngle, shading.LightAngle);
            EXPECT_EQ(request.FShading.SlopeStrength, shading.SlopeStrength);
        }
        const TRenderedPicture rendered = RenderPicture(request, [](int64_t, int64_t, double) {});
        // The fourth byte is cleared on both sides, as the export has passed through a PNG.
        EXPECT_EQ(ColoursOf(PixelsOf(exported)), ColoursOf(fixtures::BytesOf(rendered.FBitmap)));
    }
}

// An EXR export of a shaded picture holds the distance vectors vorelle-render finds for the view
// it carries; one of a picture in bands has none.
TEST_F(ColouringMenuTest, AShadedExrExportHoldsTheDistanceVectorsOfItsView) {
    // Slope comes first, so the Bands round also shows that no vectors are carried over from the
    // shaded picture before it.
    for (const TColouring colouring : {TColouring::Slope, TColouring::Bands}) {
        SCOPED_TRACE(std::string(ColouringName(colouring)));
        Main->ColouringAction(colouring)->trigger();
        RenderDisplay(false, "75", "-1.8", "1.1", "-1.3", "1.3");
        QTemporaryDir dir;
        ExportAnswer = TExportChoice{45, 33, TPictureFormat::Exr};
        SaveAnswer = dir.filePath("export.exr").toStdString();
        Main->ExportPicture1Click();
        ASSERT_TRUE(WaitForExport());
        ASSERT_TRUE(ErrorBoxes.empty()) << ErrorBoxes.front();
        const TExrContents exr = ReadExr(*SaveAnswer, kExrViewAttribute);
        // DEX and DEY are the channels for the two parts of the distance vectors. A bands picture
        // must leave them out, not fill them with zeros.
        if (colouring == TColouring::Bands) {
            EXPECT_EQ(exr.Values.count("DEX"), 0u);
            EXPECT_EQ(exr.Values.count("DEY"), 0u);
            continue;
        }
        // Asserted because the text is dereferenced just below.
        ASSERT_TRUE(exr.ViewText);
        const std::string viewPath = dir.filePath("export.json").toStdString();
        // The stream is a temporary and closes at the end of this statement, so the view is
        // completely written before the command line reads it.
        std::ofstream(viewPath) << *exr.ViewText;
        const TRenderRequest request = ParseCommandLine({"--view-file", viewPath, "--size", "45",
                                                         "33", dir.filePath("x.exr").toStdString()})
                                           .FRequest;
        const TRenderedPicture rendered = RenderPicture(request, [](int64_t, int64_t, double) {});
        // Both lengths are asserted before the loop, which indexes the channels by the position in
        // the rendered vectors.
        ASSERT_EQ(rendered.FVectors.size(), exr.Values.at("DEX").size());
        ASSERT_EQ(rendered.FVectors.size(), exr.Values.at("DEY").size());
        int32_t escaping = 0;
        for (size_t i = 0; i < rendered.FVectors.size(); ++i) {
            // Compared exactly: the export and this render must do the same arithmetic, and the
            // file must store the values without loss.
            ASSERT_EQ(exr.Values.at("DEX")[i], rendered.FVectors[i].Re) << "pixel " << i;
            ASSERT_EQ(exr.Values.at("DEY")[i], rendered.FVectors[i].Im) << "pixel " << i;
            escaping += rendered.FVectors[i].Re != 0;
        }
        // 45 * 33 / 2 is 742 in whole numbers, so more than half of the 1485 pixels need a vector
        // with a real part. Two pictures full of zeros would otherwise agree as well.
        EXPECT_GT(escaping, 45 * 33 / 2);
    }
}

// The sharp picture of a shaded picture looks the same: at its picture's own pixels it is that
// picture (its distances, in its own smaller pixels, are shaded over as many of them).
TEST_F(ColouringMenuTest, TheSharpPictureKeepsTheShadedColours) {
    Main->SetSharpRatio(2);
    Main->JuliaPlotter()->SetParameter(-0.8L, 0.156L);
    // Both values are set because each round uses another one: the width for Distance, the
    // strength for Slope.
    TShading shading;
    shading.DistanceWidth = 2;
    shading.SlopeStrength = 3;
    Main->SetDisplayShading(shading);
    TImage* display = Form().mDisplayImage;
    for (const TColouring colouring : {TColouring::Distance, TColouring::Slope}) {
        SCOPED_TRACE(std::string(ColouringName(colouring)));
        Main->ColouringAction(colouring)->trigger();
        // As the display has a sharp picture from the first round when the second begins, the
        // count and not its presence tells when the new one is there.
        const int64_t done = Main->SharpRender(display).PicturesDone();
        RenderDisplay(true, "60", "-1.6", "1.6", "-1.4", "1.4");
        QElapsedTimer guard; // hang guard only
        guard.start();
        while ((Main->SharpRender(display).PicturesDone() <= done ||
                display->SharpPicture().isNull()) &&
               guard.elapsed() < 60000)
            QTest::qWait(20);
        ASSERT_FALSE(display->SharpPicture().isNull());
        const QImage& picture = display->Picture();
        // The picture is first checked against an independent render with the same shading, and
        // then serves as the measure for the sharp one.
        ASSERT_EQ(picture, ShadedOfDisplay(colouring, shading));
        const QImage& sharp = display->SharpPicture();
        ASSERT_EQ(sharp.size(), picture.size() * 2);
        int64_t between = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                // At ratio 2 a distance of 1.5 picture pixels is 3 sharp pixels. Equal colours at
                // shared points therefore need the width of 2 to count as 4 there; unscaled, the
                // lines would come out half as wide.
                ASSERT_EQ(sharp.pixel(2 * x, 2 * y), picture.pixel(x, y)) << x << ", " << y;
                between += sharp.pixel(2 * x + 1, 2 * y + 1) != picture.pixel(x, y);
            }
        // The pixels between must add detail of their own; a doubled copy of the picture would
        // pass the comparison above and give 0 here.
        EXPECT_GT(between, 0);
    }
}

} // namespace
