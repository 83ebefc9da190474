// The viewer past 80 bits: drag zooms, the wheel, Back, the status text and view files of deep
// Mandelbrot views.
#include "UiFixture.h"

#include "DeepKernel.h"
#include "NumberFormat.h"
#include "PictureExport.h"
#include "RowColoring.h"
#include "ViewFile.h"
#include "platform/FitLabel.h"
#include "plotters/StatusText.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <set>

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Under the sanitizers (unoptimised and instrumented) deep renders take many times longer: the
// tests there zoom less deep, at a lower limit, and wait longer.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
constexpr int kRenderTimeoutMs = kSanitized ? 300000 : 60000;

// A point of the seahorse valley with structure at every depth the tests reach.
const char kTargetRe[] = "-0.743643887037158704752191506114774";
const char kTargetIm[] = "0.131825904205311970493132056385139";

bool SameView(const TDeepView& a, const TDeepView& b) {
    return mpfr_equal_p(a.XMin.Get(), b.XMin.Get()) && mpfr_equal_p(a.XMax.Get(), b.XMax.Get()) &&
           mpfr_equal_p(a.YMin.Get(), b.YMin.Get()) && mpfr_equal_p(a.YMax.Get(), b.YMax.Get());
}

double Width(const TDeepView& view) {
    TMpReal width(view.XMax.Precision());
    mpfr_sub(width.Get(), view.XMax.Get(), view.XMin.Get(), MPFR_RNDN);
    return mpfr_get_d(width.Get(), MPFR_RNDN);
}

class DeepViewerTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        SetOpenDialogHandler([this](const std::string&) { return OpenAnswer; });
        // A small display picture keeps every deep render short.
        Main->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Main.get()));
        Main->resize(Main->minimumSizeHint());
        // The window settles at the least size its layout allows: wait until the picture size
        // has stayed put for a while, so that no late resize stops a render or changes the
        // picture's width under a test.
        QSize size;
        int steady = 0;
        for (int i = 0; i < 200 && steady < 8; ++i) {
            QTest::qWait(40);
            steady = size == Form().mDisplayImage->size() ? steady + 1 : 0;
            size = Form().mDisplayImage->size();
        }
        Form().mRB_Mandelbrot->setChecked(true);
        ShowView(kSanitized ? "300" : "1500", "-2", "2", "-2", "2");
        ASSERT_TRUE(Wait(Plotter()));
    }
    void TearDown() override {
        SetOpenDialogHandler({});
        UiTest::TearDown();
    }

    TMandelbrotPlotter* Plotter() { return Main->MandelbrotPlotter(); }
    // Types the limit and the view into the display's edits and presses "Initial View".
    void ShowView(const char* maxIt, const char* xMin, const char* xMax, const char* yMin,
                  const char* yMax) {
        SetDisplayFields(maxIt, xMin, xMax, yMin, yMax);
        QTest::mouseClick(Form().JViewUpdateBtn, Qt::LeftButton);
    }
    bool Wait(TPlotter* plotter) {
        return plotter && harness::WaitForRender(*plotter, kRenderTimeoutMs);
    }
    // One wheel notch in over the display picture at this share of its width and height.
    void WheelNotchIn(double xShare, double yShare) {
        const TSettingsStruct& s = Plotter()->Settings();
        QWheelEvent wheel(QPointF(s.Width * xShare, s.Height * yShare), QPointF(), QPoint(),
                          QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(Form().mDisplayImage, &wheel);
    }

    // The target's pixel position in the current view.
    std::pair<double, double> TargetPixel() {
        const TDeepView view = Plotter()->FullView();
        const TSettingsStruct& s = Plotter()->Settings();
        const auto position = [](const char* text, const TMpReal& at0, const TMpReal& atSize,
                                 int32_t size) {
            const mpfr_prec_t bits = at0.Precision() + 64;
            TMpReal target(bits), span(bits), offset(bits);
            mpfr_set_str(target.Get(), text, 10, MPFR_RNDN);
            mpfr_sub(span.Get(), atSize.Get(), at0.Get(), MPFR_RNDN);
            mpfr_sub(offset.Get(), target.Get(), at0.Get(), MPFR_RNDN);
            mpfr_div(offset.Get(), offset.Get(), span.Get(), MPFR_RNDN);
            return mpfr_get_d(offset.Get(), MPFR_RNDN) * size;
        };
        return {position(kTargetRe, view.XMin, view.XMax, s.Width),
                position(kTargetIm, view.YMax, view.YMin, s.Height)};
    }

    // A drag zoom into the 8 x 8 pixels around the target: a zoom by about Width / 8.
    void DragTowardsTarget() {
        const auto [x, y] = TargetPixel();
        const int32_t left = static_cast<int32_t>(std::lround(x)) - 4;
        const int32_t top = static_cast<int32_t>(std::lround(y)) - 4;
        Main->mDisplayImageMouseDown(TMouseButton::mbLeft, {}, left, top);
        Main->mDisplayImageMouseMove({}, left + 8, top + 8);
        Main->mDisplayImageMouseUp(TMouseButton::mbLeft, {}, left + 8, top + 8);
        ASSERT_TRUE(Wait(Plotter()));
    }

    // The counts the deep engine gives for the shown view, coloured as the workers colour.
    void ExpectPictureIsTheDeepEnginesRender() {
        const TSettingsStruct s = Plotter()->ShownSettings();
        ASSERT_TRUE(Plotter()->ShownDeepView().has_value());
        const auto deep =
            BuildDeepPicture(*Plotter()->ShownDeepView(), s.Width, s.Height, s.Options.MaxIt);
        ASSERT_NE(deep, nullptr);
        TRowColoring coloring(s.Options);
        std::vector<int32_t> counts(static_cast<size_t>(s.Width));
        std::vector<uint8_t> row(static_cast<size_t>(s.Width) * 4);
        const TBitmap& bitmap = *Plotter()->Bitmap();
        int differing = 0;
        for (int32_t y = 0; y < s.Height; ++y) {
            DeepCountsRow(*deep, y, counts.data());
            coloring.MandelbrotRow(counts.data(), s.Width, row.data());
            differing += std::memcmp(row.data(), bitmap.ScanLine(y), row.size()) != 0;
        }
        EXPECT_EQ(differing, 0);
    }

    std::optional<std::string> OpenAnswer;
};

TEST_F(DeepViewerTest, RepeatedDragsZoomOnPast80BitsWithTheDeepEngine) {
    ASSERT_GE(Plotter()->Settings().Width, 64);
    double lastWidth = 4;
    bool sawDeep = false;
    while (lastWidth > (kSanitized ? 1e-22 : 1e-100)) {
        const int32_t width = Plotter()->Settings().Width;
        DragTowardsTarget();
        const TDeepView view = Plotter()->FullView();
        const double now = Width(view);
        // Each drag zooms by the picture width over 8 (the aspect rule may keep a little more).
        ASSERT_LT(now, lastWidth / (width / 8.0) * 1.5) << "at width " << lastWidth;
        lastWidth = now;
        const bool deep = Plotter()->ShownDeepView().has_value();
        const double spacing = now / width;
        // 80 bits while they resolve the pixels, the deep engine beyond.
        if (spacing > std::ldexp(0.75, -60) * 2) {
            EXPECT_FALSE(deep) << "at width " << now;
        } else if (spacing < std::ldexp(1.0, -62)) {
            EXPECT_TRUE(deep) << "at width " << now;
        }
        sawDeep = sawDeep || deep;
        if (deep) {
            const std::string text = Form().mStatusBar->PanelText(1);
            EXPECT_NE(text.find("\u00B1"), std::string::npos) << text;
        }
    }
    ASSERT_TRUE(sawDeep);
    // The target is still inside the picture, and the picture is the deep engine's.
    const auto [x, y] = TargetPixel();
    const int32_t width = Plotter()->Settings().Width;
    EXPECT_NEAR(x, width / 2.0, width / 2.0);
    EXPECT_NEAR(y, Plotter()->Settings().Height / 2.0, Plotter()->Settings().Height / 2.0);
    ExpectPictureIsTheDeepEnginesRender();
}

TEST_F(DeepViewerTest, WheelBackSaveImageAndViewFilesKeepTheDeepView) {
    while (!Plotter()->ShownDeepView())
        DragTowardsTarget();
    DragTowardsTarget();
    const TDeepView before = *Plotter()->ShownDeepView();
    // A wheel notch in, then Back: the same full-precision view again.
    const TSettingsStruct& s = Plotter()->Settings();
    QWheelEvent wheel(QPointF(s.Width / 3.0, s.Height / 3.0), QPointF(), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(Form().mDisplayImage, &wheel);
    ASSERT_TRUE(Wait(Plotter()));
    ASSERT_TRUE(Plotter()->ShownDeepView().has_value());
    EXPECT_NEAR(Width(*Plotter()->ShownDeepView()), Width(before) / 2, Width(before) * 1e-6);
    Main->Back1Click();
    ASSERT_TRUE(Wait(Plotter()));
    ASSERT_TRUE(Plotter()->ShownDeepView().has_value());
    EXPECT_TRUE(SameView(*Plotter()->ShownDeepView(), before));

    // Save Image writes the deep text; a saved view brings back the same picture.
    QTemporaryDir dir;
    SaveAnswer = dir.filePath("deep.bmp").toStdString();
    Main->Speichern1Click();
    const std::string picture = ReadAll(*SaveAnswer);
    EXPECT_EQ(ReadAll(*SaveAnswer + ".info.txt"), DeepViewText(before) + "\r\n");
    SaveAnswer = dir.filePath("deep.vorelle-view").toStdString();
    Main->SaveView1Click();

    QTest::mouseClick(Form().JViewUpdateBtn, Qt::LeftButton); // elsewhere: -2 .. 2
    ASSERT_TRUE(Wait(Plotter()));
    ASSERT_FALSE(Plotter()->ShownDeepView().has_value());
    OpenAnswer = SaveAnswer;
    Main->OpenView1Click();
    ASSERT_TRUE(ErrorBoxes.empty()) << ErrorBoxes.front();
    ASSERT_TRUE(Wait(Plotter()));
    ASSERT_TRUE(Plotter()->ShownDeepView().has_value());
    EXPECT_TRUE(SameView(*Plotter()->ShownDeepView(), before));
    SaveAnswer = dir.filePath("again.bmp").toStdString();
    Main->Speichern1Click();
    EXPECT_EQ(ReadAll(*SaveAnswer), picture);
}

// A wheel notch keeps the reference of the picture before while it lies in the view and lasts:
// no orbit is computed for it. Save View records the point, so the opened view file shows the
// same picture again.
TEST_F(DeepViewerTest, AWheelNotchKeepsTheReferenceAndItsViewFileThePicture) {
    while (!Plotter()->ShownDeepView())
        DragTowardsTarget();
    const auto first = Plotter()->DisplayThread()->DeepPicture();
    ASSERT_TRUE(first && first->FReferenceLasts) << "no lasting reference to keep";
    const int64_t hits = Plotter()->DeepReferences()->Hits();
    WheelNotchIn(0.2, 0.7);
    ASSERT_TRUE(Wait(Plotter()));
    const auto notched = Plotter()->DisplayThread()->DeepPicture();
    ASSERT_TRUE(notched);
    EXPECT_TRUE(notched->FKeptReference);
    EXPECT_EQ(notched->FReference, first->FReference) << "the orbit kept, not computed again";
    EXPECT_EQ(Plotter()->DeepReferences()->Hits(), hits + 1);
    ASSERT_TRUE(Plotter()->FinishedCounts());
    const std::vector<int32_t> shown = *Plotter()->FinishedCounts();
    const TDeepView view = *Plotter()->ShownDeepView();

    QTemporaryDir dir;
    SaveAnswer = dir.filePath("notched.vorelle-view").toStdString();
    Main->SaveView1Click();
    EXPECT_NE(ReadAll(*SaveAnswer).find("\"reference\""), std::string::npos);
    QTest::mouseClick(Form().JViewUpdateBtn, Qt::LeftButton); // elsewhere: -2 .. 2
    ASSERT_TRUE(Wait(Plotter()));
    OpenAnswer = SaveAnswer;
    Main->OpenView1Click();
    ASSERT_TRUE(ErrorBoxes.empty()) << ErrorBoxes.front();
    ASSERT_TRUE(Wait(Plotter()));
    ASSERT_TRUE(Plotter()->ShownDeepView().has_value());
    EXPECT_TRUE(SameView(*Plotter()->ShownDeepView(), view));
    EXPECT_TRUE(Plotter()->DisplayThread()->DeepPicture()->FKeptReference);
    ASSERT_TRUE(Plotter()->FinishedCounts());
    EXPECT_EQ(*Plotter()->FinishedCounts(), shown);
}

// Back to a deep view takes its reference orbits from the plotter's last pictures instead of
// computing them again, and shows the picture it showed before.
TEST_F(DeepViewerTest, BackTakesTheKeptReferenceOrbitsAndShowsTheSamePicture) {
    while (!Plotter()->ShownDeepView())
        DragTowardsTarget();
    ASSERT_TRUE(Plotter()->FinishedCounts());
    const std::vector<int32_t> before = *Plotter()->FinishedCounts();
    WheelNotchIn(0.25, 1.0 / 3);
    ASSERT_TRUE(Wait(Plotter()));
    const int64_t hits = Plotter()->DeepReferences()->Hits();
    Main->Back1Click();
    ASSERT_TRUE(Wait(Plotter()));
    EXPECT_GT(Plotter()->DeepReferences()->Hits(), hits);
    ASSERT_TRUE(Plotter()->FinishedCounts());
    EXPECT_EQ(*Plotter()->FinishedCounts(), before);
}

} // namespace

namespace {

// Export Picture of a deep view renders the same plane rectangle with the deep engine at the
// size asked for.
TEST_F(DeepViewerTest, ExportRendersTheDeepViewAtItsOwnSize) {
    // Deep enough that 80 bits would give another picture, with a limit that leaves structure
    // in it.
    while (Width(Plotter()->FullView()) > (kSanitized ? 1e-19 : 1e-22))
        DragTowardsTarget();
    Form().mMaxItJ->setText("20000");
    QTest::mouseClick(Form().JRepaintBtn, Qt::LeftButton);
    ASSERT_TRUE(Wait(Plotter()));
    const TDeepView shown = *Plotter()->ShownDeepView();
    const TSettingsStruct s = Plotter()->ShownSettings();
    // Another size (smaller under the sanitizers, where the check's own render is slow).
    const int32_t width = kSanitized ? s.Width / 2 : s.Width * 3 / 2;
    const int32_t height = kSanitized ? s.Height / 4 : s.Height / 2;
    SetExportDialogHandler([&](int32_t, int32_t) {
        return std::optional<TExportChoice>(TExportChoice{width, height, TPictureFormat::Png});
    });
    QTemporaryDir dir;
    SaveAnswer = dir.filePath("deep.png").toStdString();
    Main->ExportPicture1Click();
    QElapsedTimer clock;
    clock.start();
    while (Main->RunningExport() && clock.elapsed() < kRenderTimeoutMs)
        QTest::qWait(20);
    SetExportDialogHandler({});
    ASSERT_EQ(Main->RunningExport(), nullptr);
    ASSERT_TRUE(ErrorBoxes.empty()) << ErrorBoxes.front();

    const QImage png(QString::fromStdString(*SaveAnswer));
    ASSERT_EQ(png.size(), QSize(width, height));
    const auto deep = BuildDeepPicture(shown, width, height, s.Options.MaxIt);
    ASSERT_NE(deep, nullptr);
    TRowColoring coloring(s.Options);
    std::vector<int32_t> counts(static_cast<size_t>(width));
    std::vector<uint8_t> row(static_cast<size_t>(width) * 4);
    int differing = 0;
    std::set<int32_t> seen;
    for (int32_t y = 0; y < height; ++y) {
        DeepCountsRow(*deep, y, counts.data());
        seen.insert(counts.begin(), counts.end());
        coloring.MandelbrotRow(counts.data(), width, row.data());
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t* p = row.data() + 4 * static_cast<size_t>(x);
            differing += (png.pixel(x, y) & 0xFFFFFFu) !=
                         ((uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0]);
        }
    }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(seen.size(), 20u); // a picture with structure, not one colour
}

// The display's view edits, with digits beyond 80 bits: "Initial View" renders the view they
// name with the deep engine, unless the 80-bit engine is forced; a comma desktop reads the
// same; a text that is no number is refused as ever and leaves the view alone.
TEST_F(DeepViewerTest, TheViewEditsTakeEveryDigit) {
    // The target, 1e-30 wide.
    const char* xMin = "-0.7436438870371587047521915061152740";
    const char* xMax = "-0.7436438870371587047521915061142740";
    const char* yMin = "0.1318259042053119704931320563846390";
    const char* yMax = "0.1318259042053119704931320563856390";
    const auto enter = [&](char separator, const char* xMinText) {
        SetDecimalSeparator(separator);
        const auto local = [separator](const char* text) {
            return QString(text).replace('.', QChar(separator));
        };
        Form().mXminEditJ->setText(local(xMinText));
        Form().mXmaxEditJ->setText(local(xMax));
        Form().mYminEditJ->setText(local(yMin));
        Form().mYmaxEditJ->setText(local(yMax));
        QTest::mouseClick(Form().JViewUpdateBtn, Qt::LeftButton);
        EXPECT_TRUE(Wait(Plotter()));
    };
    const TDeepView named{ReadDeepNumber(xMin), ReadDeepNumber(yMin), ReadDeepNumber(xMax),
                          ReadDeepNumber(yMax)};

    for (const char separator : {'.', ','}) {
        SCOPED_TRACE(std::string("separator ") + separator);
        enter(separator, xMin);
        ASSERT_TRUE(Plotter()->ShownDeepView().has_value());
        EXPECT_TRUE(SameView(*Plotter()->ShownDeepView(), named));
        ExpectPictureIsTheDeepEnginesRender();
        EXPECT_EQ(Form().mStatusBar->PanelText(1), DeepViewText(named));
        EXPECT_TRUE(ErrorBoxes.empty());
    }
    SetDecimalSeparator('.');

    // A text that is no number: the error box, and the view stays the deep one.
    enter('.', "-0.74364388703715870475219150611x");
    EXPECT_EQ(ErrorBoxes.size(), 1u);
    ASSERT_TRUE(Plotter()->ShownDeepView().has_value());
    EXPECT_TRUE(SameView(*Plotter()->ShownDeepView(), named));

    // The 80-bit engine forced: the view the edits give in 80 bits, as without the deep engine.
    Main->SetEngine(TEngineChoice::Extended);
    enter('.', xMin);
    EXPECT_FALSE(Plotter()->ShownDeepView().has_value());
    const TSettingsStruct& s = Plotter()->Settings();
    EXPECT_EQ(s.XMin, StrToFloat(xMin));
    EXPECT_EQ(s.XRange, StrToFloat(xMax) - StrToFloat(xMin));
    EXPECT_EQ(s.YMin, StrToFloat(yMin));
    EXPECT_EQ(s.YRange, StrToFloat(yMax) - StrToFloat(yMin));
}

// A deep view's texts stay readable: the status panel keeps its font and leaves out the middle
// (the whole text in its tooltip and in the info file), the edits show the start of their
// numbers, and Copy View gives the view with every digit.
TEST_F(DeepViewerTest, DeepTextsAreReadableAndTheViewCanBeCopied) {
    const char* xMin = "-0.7436438870371587047521915061152740";
    const char* xMax = "-0.7436438870371587047521915061142740";
    const char* yMin = "0.1318259042053119704931320563846390";
    const char* yMax = "0.1318259042053119704931320563856390";
    ShowView("1500", xMin, xMax, yMin, yMax);
    ASSERT_TRUE(Wait(Plotter()));
    ASSERT_TRUE(Plotter()->ShownDeepView().has_value());
    const TDeepView named{ReadDeepNumber(xMin), ReadDeepNumber(yMin), ReadDeepNumber(xMax),
                          ReadDeepNumber(yMax)};
    const QString full = QString::fromStdString(DeepViewText(named));
    EXPECT_EQ(Form().mStatusBar->PanelText(1), full.toStdString());
    TFitLabel* panel = nullptr;
    for (TFitLabel* label : Form().mStatusBar->findChildren<TFitLabel*>())
        if (label->text() == full)
            panel = label;
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->ShownFont().pointSizeF(), panel->font().pointSizeF());
    EXPECT_EQ(panel->toolTip(), full);
    const QString shown = panel->ShownText();
    EXPECT_LE(QFontMetricsF(panel->font()).horizontalAdvance(shown), panel->contentsRect().width());
    // Too long for the panel of this small window: its start and end, the middle left out.
    ASSERT_NE(shown, full);
    const qsizetype gap = shown.indexOf(QChar(0x2026));
    ASSERT_GT(gap, 0) << shown.toStdString();
    EXPECT_TRUE(full.startsWith(shown.left(gap)));
    EXPECT_TRUE(full.endsWith(shown.mid(gap + 1)));
    for (QLineEdit* edit :
         {Form().mXminEditJ, Form().mXmaxEditJ, Form().mYminEditJ, Form().mYmaxEditJ}) {
        EXPECT_EQ(edit->cursorPosition(), 0) << edit->objectName().toStdString();
        EXPECT_EQ(edit->toolTip(), edit->text());
    }

    Form().CopyView1->trigger();
    const QString copied = QGuiApplication::clipboard()->text();
    const TDeepView shownView = Plotter()->ShownFullView();
    EXPECT_EQ(copied.toStdString(), "--view " + ExactDecimalText(shownView.XMin) + " " +
                                        ExactDecimalText(shownView.YMin) + " " +
                                        ExactDecimalText(shownView.XMax) + " " +
                                        ExactDecimalText(shownView.YMax));
    // The copied numbers name the shown view exactly.
    const QStringList parts = copied.split(' ');
    ASSERT_EQ(parts.size(), 5);
    EXPECT_TRUE(SameView(TDeepView{ReadDeepNumber(parts[1].toStdString().c_str()),
                                   ReadDeepNumber(parts[2].toStdString().c_str()),
                                   ReadDeepNumber(parts[3].toStdString().c_str()),
                                   ReadDeepNumber(parts[4].toStdString().c_str())},
                         shownView));

    // Back in the 80-bit range the panel shrinks its text again as it always did.
    ShowView("100", "-2", "2", "-2", "2");
    ASSERT_TRUE(Wait(Plotter()));
    EXPECT_FALSE(panel->ElidesMiddle());
    EXPECT_TRUE(panel->toolTip().isEmpty());
}

// The navigation view's edits in the options dialog take every digit as well.
TEST_F(DeepViewerTest, TheNavigationEditsTakeEveryDigit) {
    Options->show();
    OptionControls().mMaxItNavi->setText(kSanitized ? "300" : "1000");
    OptionControls().mXminEditNavi->setText("-0.7436438870371587047521915061152740");
    OptionControls().mXmaxEditNavi->setText("-0.7436438870371587047521915061142740");
    OptionControls().mYminEditNavi->setText("0.1318259042053119704931320563846390");
    OptionControls().mYmaxEditNavi->setText("0.1318259042053119704931320563856390");
    QTest::mouseClick(OptionControls().NaviViewAcceptBtn, Qt::LeftButton);
    QTest::mouseClick(Form().NaviViewUpdateBtn, Qt::LeftButton);
    TMandelbrotPlotter* navi = Main->NaviPlotter();
    ASSERT_TRUE(Wait(navi));
    ASSERT_TRUE(navi->ShownDeepView().has_value());
    EXPECT_TRUE(SameView(*navi->ShownDeepView(),
                         TDeepView{ReadDeepNumber("-0.7436438870371587047521915061152740"),
                                   ReadDeepNumber("0.1318259042053119704931320563846390"),
                                   ReadDeepNumber("-0.7436438870371587047521915061142740"),
                                   ReadDeepNumber("0.1318259042053119704931320563856390")}));
    // Shallow edits again: the 80-bit view, no deep one.
    OptionControls().mXminEditNavi->setText("-3");
    OptionControls().mXmaxEditNavi->setText("1");
    OptionControls().mYminEditNavi->setText("-2");
    OptionControls().mYmaxEditNavi->setText("2");
    QTest::mouseClick(OptionControls().NaviViewAcceptBtn, Qt::LeftButton);
    QTest::mouseClick(Form().NaviViewUpdateBtn, Qt::LeftButton);
    ASSERT_TRUE(Wait(navi));
    EXPECT_FALSE(navi->ShownDeepView().has_value());
    EXPECT_EQ(navi->Settings().XMin, -3);
    EXPECT_EQ(navi->Settings().XRange, 4);
}

TEST_F(DeepViewerTest, TheOptionsDialogForcesEitherEngine) {
    Form().mMaxItJ->setText("200"); // the deep engine at the full view: keep it short
    Options->show();
    const auto choose = [&](int index) {
        OptionControls().mEngineCombo->setCurrentIndex(index);
        QTest::mouseClick(OptionControls().NaviViewAcceptBtn, Qt::LeftButton);
        QTest::mouseClick(Form().JRepaintBtn, Qt::LeftButton);
        EXPECT_TRUE(Wait(Plotter()));
    };
    choose(2); // deep, even for the initial view
    ASSERT_TRUE(Plotter()->ShownDeepView().has_value());
    ExpectPictureIsTheDeepEnginesRender();
    EXPECT_EQ(Main->Engine(), TEngineChoice::Deep);
    while (Width(Plotter()->FullView()) > 1e-22)
        DragTowardsTarget();
    choose(1); // 80 bits, even beyond them
    EXPECT_FALSE(Plotter()->ShownDeepView().has_value());
    choose(0);
    EXPECT_TRUE(Plotter()->ShownDeepView().has_value());
    // The dialog shows the choice in force.
    Options->hide();
    Options->show();
    EXPECT_EQ(OptionControls().mEngineCombo->currentIndex(), 0);
}

} // namespace

namespace {

TEST_F(DeepViewerTest, EscStopsAReferenceOrbitWhileItIsComputed) {
    Main->SetEngine(TEngineChoice::Deep);
    // c = -0.75 is on the boundary: its orbit runs the whole limit, and no interior proof ends
    // it early. The view is 2e-300 wide, so that each iteration takes about a thousand bits and
    // the orbit lasts seconds even on a fast machine.
    Form().mMaxItJ->setText("10000000");
    Form().mXminEditJ->setText("-0.75" + QString(297, '0') + "1");
    Form().mXmaxEditJ->setText("-0.74" + QString(298, '9'));
    Form().mYminEditJ->setText("-0." + QString(299, '0') + "1");
    Form().mYmaxEditJ->setText("0." + QString(299, '0') + "1");
    QTest::mouseClick(Form().JViewUpdateBtn, Qt::LeftButton);
    ASSERT_TRUE(Plotter()->IsRendering());
    QElapsedTimer guard;
    guard.start();
    while (Plotter()->DisplayThread()->DeepBuildShare() <= 0 && guard.elapsed() < 20000)
        QTest::qWait(5);
    const double share = Plotter()->DisplayThread()->DeepBuildShare();
    ASSERT_GT(share, 0);
    ASSERT_LT(share, 1) << "the orbit was done before it could be stopped";
    // Past half a second the progress panel appears: in this narrow window too, without
    // resizing the picture (which would stop the render).
    QTest::qWait(600);
    Main->UpdateProgress();
    ASSERT_TRUE(Plotter()->IsRendering());
    EXPECT_TRUE(Main->ProgressPanel()->text().contains(QStringLiteral("reference orbit")))
        << Main->ProgressPanel()->text().toStdString();
    // A share is done: the time left for the orbit is shown as for rows.
    EXPECT_TRUE(Main->ProgressPanel()->text().contains(QStringLiteral(" left")))
        << Main->ProgressPanel()->text().toStdString();
    QTest::keyClick(Main.get(), Qt::Key_Escape);
    EXPECT_FALSE(Plotter()->IsRendering());
    EXPECT_EQ(Plotter()->DisplayThread(), nullptr);
    // The next render is accepted at once.
    Form().mMaxItJ->setText("100");
    QTest::mouseClick(Form().JRepaintBtn, Qt::LeftButton);
    EXPECT_TRUE(Wait(Plotter()));
}

// After the orbit, the bilinear steps are built: the panel shows their own share, and Esc stops
// them.
TEST_F(DeepViewerTest, TheProgressPanelShowsTheStepsBuildAndEscStopsIt) {
    Main->SetEngine(TEngineChoice::Deep);
    Form().mMaxItJ->setText("1000000");
    Form().mXminEditJ->setText("-0.001");
    Form().mXmaxEditJ->setText("0.001");
    Form().mYminEditJ->setText("-0.001");
    Form().mYmaxEditJ->setText("0.001");
    QTest::mouseClick(Form().JViewUpdateBtn, Qt::LeftButton);
    ASSERT_TRUE(Plotter()->IsRendering());
    const TDisplayThread* monitor = Plotter()->DisplayThread();
    QElapsedTimer guard;
    guard.start();
    const auto building = [&] {
        return monitor->DeepBuildShare() >= 1 && monitor->DeepStepShare() > 0 &&
               monitor->DeepStepShare() < 1;
    };
    while (!building() && Plotter()->IsRendering() && guard.elapsed() < 120000)
        QTest::qWait(2);
    ASSERT_TRUE(building()) << "the steps were built before they could be seen";
    QTest::qWait(static_cast<int>(std::max<qint64>(0, 600 - guard.elapsed())));
    Main->UpdateProgress();
    const QString text = Main->ProgressPanel()->text();
    if (building()) {
        EXPECT_TRUE(text.startsWith(QStringLiteral("Display: orbit steps "))) << text.toStdString();
    }
    QTest::keyClick(Main.get(), Qt::Key_Escape);
    EXPECT_FALSE(Plotter()->IsRendering());
    Form().mMaxItJ->setText("100");
    QTest::mouseClick(Form().JRepaintBtn, Qt::LeftButton);
    EXPECT_TRUE(Wait(Plotter()));
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// The process's virtual size in bytes.
int64_t VirtualSize() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmSize:") {
            int64_t kilobytes = 0;
            status >> kilobytes;
            return kilobytes * 1024;
        }
        std::getline(status, key);
    }
    return 0;
}

// A render the deep engine gives up (its reference orbit would outgrow the address space the
// process may have) shows why in the progress panel; the picture keeps what it had and the next
// command renders.
TEST_F(DeepViewerTest, AFailedRenderSaysWhyAndTheNextOneWorks) {
    const std::vector<uint8_t> before(Plotter()->Bitmap()->Bits(),
                                      Plotter()->Bitmap()->Bits() +
                                          Plotter()->Bitmap()->SizeBytes());
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &saved), 0);
    rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(VirtualSize() + (int64_t{256} << 20));
    ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
    // Inside the main cardioid, 1e-30 wide: the orbit never escapes.
    ShowView("2000000000", "-0.1000000000000000000000000000005",
             "-0.0999999999999999999999999999995", "0.0999999999999999999999999999995",
             "0.1000000000000000000000000000005");
    const bool ended = Wait(Plotter());
    setrlimit(RLIMIT_AS, &saved);
    ASSERT_TRUE(ended);
    ASSERT_TRUE(Plotter()->ShownDeepView().has_value());
    QElapsedTimer guard;
    guard.start();
    while (!Main->ProgressPanel()->text().contains(QStringLiteral("failed")) &&
           guard.elapsed() < 5000)
        QTest::qWait(20);
    const std::string text = Main->ProgressPanel()->text().toStdString();
    EXPECT_NE(text.find("Display: the render failed:"), std::string::npos) << text;
    EXPECT_NE(text.find("more memory"), std::string::npos) << text;
    EXPECT_EQ(Main->ProgressPanel()->toolTip().toStdString(), text);
    EXPECT_TRUE(Main->ProgressPanel()->isVisible());
    const std::vector<uint8_t> after(Plotter()->Bitmap()->Bits(),
                                     Plotter()->Bitmap()->Bits() +
                                         Plotter()->Bitmap()->SizeBytes());
    EXPECT_TRUE(before == after) << "the picture changed";

    // The next command renders, and the message goes.
    ShowView("1500", "-2", "2", "-2", "2");
    ASSERT_TRUE(Wait(Plotter()));
    EXPECT_FALSE(Plotter()->ShownDeepView().has_value());
    EXPECT_EQ(Plotter()->RenderFailure(), nullptr);
    QTest::qWait(300);
    EXPECT_FALSE(Main->ProgressPanel()->text().contains(QStringLiteral("failed")));
}
#endif

} // namespace
