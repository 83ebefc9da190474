// Every text of the main window and the options dialog is shown whole at their start sizes, with
// whatever fonts and scale the test runs under (offscreen here; a real X server with the
// desktop's fonts at 1x and 2x in the end-to-end run).
#include "UiFixture.h"

#include "platform/FitLabel.h"
#include "platform/StatusBar.h"

#include <QAbstractButton>
#include <QDir>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QLayout>
#include <QLineEdit>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <QToolTip>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <tuple>

namespace {

// The width a control needs to show its whole text.
int NeededWidth(const QWidget* control) {
    if (const auto* fit = dynamic_cast<const TFitLabel*>(control)) {
        const QFontMetricsF metrics(fit->ShownFont());
        return static_cast<int>(std::ceil(metrics.horizontalAdvance(fit->text()))) + fit->width() -
               fit->contentsRect().width();
    }
    if (qobject_cast<const QLineEdit*>(control))
        return control->minimumSizeHint().width();
    return control->minimumSizeHint().expandedTo(control->sizeHint()).width();
}

bool IsTextControl(const QWidget* control) {
    return qobject_cast<const QLabel*>(control) || qobject_cast<const QAbstractButton*>(control) ||
           qobject_cast<const QLineEdit*>(control);
}

// Checks every visible text control under `root`, on every page of its tab widgets.
void ExpectTextsFit(QWidget* root) {
    const QList<QTabWidget*> tabs = root->findChildren<QTabWidget*>();
    int pages = 1;
    for (QTabWidget* tab : tabs)
        pages = std::max(pages, tab->count());
    for (int page = 0; page < pages; ++page) {
        for (QTabWidget* tab : tabs)
            tab->setCurrentIndex(std::min(page, tab->count() - 1));
        QCoreApplication::processEvents();
        for (QWidget* control : root->findChildren<QWidget*>()) {
            if (!IsTextControl(control) || !control->isVisible())
                continue;
            SCOPED_TRACE(control->objectName().toStdString() + " on page " + std::to_string(page));
            EXPECT_GE(control->width(), NeededWidth(control));
            if (!qobject_cast<QLineEdit*>(control)) {
                EXPECT_GE(control->height(), control->minimumSizeHint().height());
            }
            // Not clipped by what it sits in.
            EXPECT_TRUE(control->parentWidget()->rect().contains(control->geometry()));
        }
    }
    for (QTabWidget* tab : tabs)
        tab->setCurrentIndex(0);
}

// No two visible widgets that a layout places side by side overlap: a layout squeezed below its
// minimum lets them cross each other's borders.
void ExpectLayoutsDoNotOverlap(QWidget* root) {
    for (QWidget* owner : root->findChildren<QWidget*>()) {
        QLayout* layout = owner->layout();
        if (!layout || !owner->isVisible())
            continue;
        QList<QWidget*> placed;
        for (int i = 0; i < layout->count(); ++i)
            if (QWidget* widget = layout->itemAt(i)->widget(); widget && widget->isVisible())
                placed.append(widget);
        for (qsizetype a = 0; a < placed.size(); ++a)
            for (qsizetype b = a + 1; b < placed.size(); ++b)
                EXPECT_FALSE(placed[a]->geometry().intersects(placed[b]->geometry()))
                    << placed[a]->objectName().toStdString() << " and "
                    << placed[b]->objectName().toStdString() << " in "
                    << owner->objectName().toStdString();
    }
}

// With VORELLE_SCREENSHOTS set to a folder, the window as shown is kept there for a look.
void KeepScreenshot(QWidget* window, const char* name) {
    const char* folder = std::getenv("VORELLE_SCREENSHOTS");
    if (folder == nullptr || *folder == '\0')
        return;
    const QString scale = qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1"));
    window->grab().save(QDir(QString::fromLocal8Bit(folder))
                            .filePath(QStringLiteral("%1-%2x.png").arg(name, scale)));
}

class LayoutTest : public UiTest {};

TEST_F(LayoutTest, MainWindowTextsFitAtTheStartSize) {
    Main->resize(847, 722);
    Main->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Main.get()));
    const QSize displaySize = Form().mDisplayImage->size();
    // The longest texts the readout and the status panels show: every digit and both signs.
    Form().mMBKoordLabel->setText(QStringLiteral("( - 1.0616740088106 - 0.9077490774908 i  )"));
    Form().mStatusBar->SetPanelText(0, " c = - 1.5903083700441 - 0.1697416974170 i");
    Form().mStatusBar->SetPanelText(
        1, " x: [-1.2345678901 ... -1.2345678902]  y: [-0.1234567891 ... -0.1234567890]");
    QCoreApplication::processEvents();
    // Long texts never take room from the pictures (their size is the size rendered).
    EXPECT_EQ(Form().mDisplayImage->size(), displaySize);
    ExpectTextsFit(Main.get());
    ExpectLayoutsDoNotOverlap(Main.get());
    // The shrunk readout stays legible.
    EXPECT_GE(static_cast<const TFitLabel*>(Form().mMBKoordLabel)->ShownFont().pointSizeF(), 5.0);
    KeepScreenshot(Main.get(), "main-window");
}

// A start size larger than the screen (as a scaled desktop gives) shrinks to the screen, centred;
// one that fits is kept.
TEST_F(LayoutTest, AStartSizeLargerThanTheScreenIsFittedToIt) {
    const QRect area = Main->screen()->availableGeometry();
    const QSize minimum = Main->minimumSize();
    if (minimum.width() > area.width() || minimum.height() > area.height())
        GTEST_SKIP() << "this screen is smaller than the window's minimum size";
    const struct {
        const char* Name;
        QSize Start;
        QSize Expected;
    } cases[] = {
        {"fits", minimum, minimum},
        {"too wide", {area.width() + 300, minimum.height()}, {area.width(), minimum.height()}},
        {"too large", area.size() + QSize(500, 400), area.size()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Main->resize(c.Start);
        Main->FitToScreen();
        Main->CentreOnScreen();
        EXPECT_EQ(Main->size(), c.Expected);
        EXPECT_LE(std::abs(Main->geometry().center().x() - area.center().x()), 1);
        EXPECT_LE(std::abs(Main->geometry().center().y() - area.center().y()), 1);
    }
}

// The progress panel coming and going changes neither the width nor the font of the status
// panels, nor the window's size; in a window wide enough it shows its whole text.
TEST_F(LayoutTest, TheProgressPanelLeavesTheStatusPanelsAsTheyAre) {
    const struct {
        const char* Name;
        int Width;
        const char* View;
    } cases[] = {
        {"wide, short texts", 1100, " x: [-2 ... 2]  y: [-2 ... 2]"},
        {"start size, long texts", 847,
         " x: [-1.2345678901 ... -1.2345678902]  y: [-0.1234567891 ... -0.1234567890]"},
        {"narrow, long texts", 0,
         " x: [-1.2345678901 ... -1.2345678902]  y: [-0.1234567891 ... -0.1234567890]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Main->resize(c.Width > 0 ? c.Width : Main->minimumSize().width(), 722);
        Main->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Main.get()));
        Form().mStatusBar->SetPanelText(0, " c = - 1.5903083700441 - 0.1697416974170 i");
        Form().mStatusBar->SetPanelText(1, c.View);
        QCoreApplication::processEvents();
        // Each panel's font, and the first panel's width (the last one's width beyond its
        // text is free room that the progress panel may take).
        const auto panels = [&] {
            const auto* first = Form().mStatusBar->findChild<TFitLabel*>("Panel0");
            const auto* last = Form().mStatusBar->findChild<TFitLabel*>("Panel1");
            return std::make_tuple(first->width(), first->ShownFont().pointSizeF(),
                                   last->ShownFont().pointSizeF());
        };
        const auto before = panels();
        const QSize window = Main->size();
        Main->ShowProgressNote(QStringLiteral("Display: 37% of rows, 0:12 left"));
        QCoreApplication::processEvents();
        ASSERT_TRUE(Main->ProgressPanel()->isVisible());
        EXPECT_EQ(panels(), before);
        EXPECT_EQ(Main->size(), window);
        const auto* progress = static_cast<const TFitLabel*>(Main->ProgressPanel());
        EXPECT_EQ(progress->ShownFont().pointSizeF(), progress->font().pointSizeF());
        // Squeezed, the last panel leaves out the middle of its text and has it whole in its
        // tooltip.
        const auto* last = Form().mStatusBar->findChild<TFitLabel*>("Panel1");
        if (last->width() < NeededWidth(last)) {
            EXPECT_TRUE(last->ShownText().contains(QChar(0x2026)));
            QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), last->mapToGlobal(QPoint(2, 2)));
            QCoreApplication::sendEvent(const_cast<TFitLabel*>(last), &help);
            EXPECT_EQ(QToolTip::text(), last->text());
            QToolTip::hideText();
        }
        if (c.Width > 1000) {
            EXPECT_EQ(progress->ShownText(), progress->text());
        }
        Main->ShowProgressNote(QString());
        QCoreApplication::processEvents();
        EXPECT_EQ(panels(), before);
        Main->hide();
    }
}

// The side panel scrolls in a window too short for it, and only there: at the start size its
// scroll area is the panel's own width and the display picture keeps its size.
TEST_F(LayoutTest, TheSidePanelScrollsInAShortWindowOnly) {
    Main->resize(847, 722);
    Main->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Main.get()));
    auto* scroll = Main->findChild<QScrollArea*>(QStringLiteral("mSideScroll"));
    ASSERT_NE(scroll, nullptr);
    QWidget* side = Form().mSidePanel;
    EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
    EXPECT_EQ(scroll->width(), side->minimumWidth());
    const QSize display = Form().mDisplayImage->size();

    Main->resize(847, Main->minimumSize().height());
    QCoreApplication::processEvents();
    ASSERT_LT(scroll->viewport()->height(), side->minimumHeight()) << "the window is not short";
    EXPECT_TRUE(scroll->verticalScrollBar()->isVisible());
    EXPECT_GE(scroll->viewport()->width(), side->minimumWidth());
    // The lowest control can be scrolled into sight, whole.
    QWidget* lowest = Form().JViewUpdateBtn;
    scroll->ensureWidgetVisible(lowest, 0, 0);
    QCoreApplication::processEvents();
    const QRect shown(lowest->mapTo(scroll->viewport(), QPoint(0, 0)), lowest->size());
    EXPECT_TRUE(scroll->viewport()->rect().contains(shown));

    Main->resize(847, 722);
    QCoreApplication::processEvents();
    EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
    EXPECT_EQ(Form().mDisplayImage->size(), display);
}

// The side panel's scroll bar takes width from the display picture while the window keeps its
// size: the plotters render at the picture's new size all the same, so none of it is cut off.
TEST_F(LayoutTest, ThePlottersFollowThePictureWhenTheSidePanelScrolls) {
    // Shown short from the start, as a window fitted to a small screen is.
    Main->resize(847, Main->minimumSize().height());
    Main->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Main.get()));
    const auto* scroll = Main->findChild<QScrollArea*>(QStringLiteral("mSideScroll"));
    ASSERT_NE(scroll, nullptr);
    for (const int height : {Main->minimumSize().height(), 722}) {
        Main->resize(847, height);
        QTest::qWait(50);
        const bool scrolls = height != 722;
        ASSERT_EQ(scroll->verticalScrollBar()->isVisible(), scrolls) << height;
        for (const TPlotter* plotter : {static_cast<const TPlotter*>(Main->JuliaPlotter()),
                                        static_cast<const TPlotter*>(Main->MandelbrotPlotter())}) {
            if (!plotter)
                continue;
            EXPECT_EQ(QSize(plotter->Settings().Width, plotter->Settings().Height),
                      Form().mDisplayImage->size())
                << "window height " << height;
        }
    }
}

TEST_F(LayoutTest, OptionsDialogTextsFitAtTheStartSize) {
    Main->show();
    Options->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Options.get()));
    EXPECT_GE(Options->width(), 195);
    EXPECT_GE(Options->height(), 299);
    ExpectTextsFit(Options.get());
    KeepScreenshot(Options.get(), "options");
}

} // namespace
