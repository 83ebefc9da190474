// Every text of the main window and the options dialog is shown whole at their start sizes, with
// whatever fonts and scale the test runs under (offscreen here; a real X server with the
// desktop's fonts at 1x and 2x in the end-to-end run).
#include "UiFixture.h"

#include "platform/FitLabel.h"
#include "platform/StatusBar.h"

#include <QAbstractButton>
#include <QDir>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QScreen>
#include <QTabWidget>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdlib>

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
