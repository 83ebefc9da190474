// The main window's controls: their set-up and connections, the keys and the mouse buttons
// beyond the pictures, and the window's place.

#include "MainForm.h"

#include "FitLabel.h"
#include "ui_MainForm.h"

#include <QAction>
#include <QBoxLayout>
#include <QCoreApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QStyle>

void TF_MainForm::ActivateLayouts() {
    // A hidden window defers its layouts; the pictures must have their sizes before the
    // plotters take them. Parents come before their children in this list.
    if (layout())
        layout()->activate();
    for (QWidget* child : findChildren<QWidget*>())
        if (child->layout())
            child->layout()->activate();
}

void TF_MainForm::FitDisplayGroup() {
    // Its rows have fixed heights, and with a tall title font they need more than the group's
    // start height: squeezed, the tabs' frame crosses the "painted set" title. There is free
    // room below it in the side panel at the window's start size.
    QGroupBox* group = FUi->GroupBox2;
    const int needed = group->minimumSizeHint().height();
    if (needed <= group->height())
        return;
    group->resize(group->width(), needed);
    group->layout()->activate();
}

void TF_MainForm::ScrollSidePanel() {
    QWidget* side = FUi->mSidePanel;
    // The window's least size stays what the panel alone gave it.
    const int leastHeight = side->minimumSizeHint().height();
    auto* row = qobject_cast<QBoxLayout*>(FUi->centralWidget->layout());
    const int index = row->indexOf(side);
    FSideScroll = new QScrollArea(FUi->centralWidget);
    FSideScroll->setObjectName(QStringLiteral("mSideScroll"));
    FSideScroll->setFrameShape(QFrame::NoFrame);
    FSideScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FSideScroll->setWidgetResizable(true);
    FSideScroll->setSizePolicy(side->sizePolicy());
    row->removeWidget(side);
    row->insertWidget(index, FSideScroll);
    FSideScroll->setWidget(side);
    FSideScroll->setMinimumHeight(leastHeight);
    // The panel's whole height: the fixed top panel and the bottom panel down to its lowest
    // control (its children are placed, not laid out).
    int bottom = 0;
    for (QWidget* child : FUi->mBottomPanel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        bottom = std::max(bottom, child->geometry().bottom() + 1);
    side->setMinimumHeight(FUi->mTopPanel->maximumHeight() + bottom + 4);
    FSideScroll->installEventFilter(this);
    FitSideScrollWidth();
}

void TF_MainForm::FitSideScrollWidth() {
    QWidget* side = FUi->mSidePanel;
    const bool scrolls = FSideScroll->height() < side->minimumHeight();
    const int bar = scrolls ? FSideScroll->verticalScrollBar()->sizeHint().width() : 0;
    FSideScroll->setFixedWidth(side->minimumWidth() + bar);
}

void TF_MainForm::AddStatusControls() {
    // Right of the two text panels, which stay the only ones the info file reads.
    FStopBtn = new QToolButton(FUi->mStatusBar);
    FStopBtn->setObjectName(QStringLiteral("mStopBtn"));
    FStopBtn->setIcon(style()->standardIcon(QStyle::SP_BrowserStop));
    FStopBtn->setToolTip(QStringLiteral("Stop (Esc)"));
    FStopBtn->setAutoRaise(true);
    FStopBtn->setFocusPolicy(Qt::NoFocus);
    FProgressPanel = new TFitLabel(FUi->mStatusBar);
    FProgressPanel->setObjectName(QStringLiteral("mProgressPanel"));
    // It takes the room it finds: appearing must never widen the window, which would resize
    // the display picture and so stop its render.
    FProgressPanel->setMinimumWidth(1);
    FProgressPanel->setFrameShape(QFrame::Panel);
    FProgressPanel->setFrameShadow(QFrame::Sunken);
    FProgressPanel->hide();
    // Its coming and going leaves the other panels' fonts as they are; a text too long for the
    // room it gets loses its middle (the tooltip holds it whole).
    FProgressPanel->SetElideMiddle(true);
    FUi->mStatusBar->AddYieldingWidget(FProgressPanel);
    FUi->mStatusBar->addPermanentWidget(FStopBtn);
    // Polls the renders' row counts on the UI thread; changes the panel only when its text does.
    FProgressTimer.setInterval(100);
    connect(&FProgressTimer, &QTimer::timeout, this, [this] {
        UpdateProgress();
        Guarded([this] { UpdateSharpPictures(); });
    });
    FProgressTimer.start();
}

void TF_MainForm::SetGlyphs() {
    const QIcon retry = style()->standardIcon(QStyle::SP_BrowserReload);
    const QIcon ok = style()->standardIcon(QStyle::SP_DialogOkButton);
    FUi->NaviRepaintBtn->setIcon(retry);
    FUi->JRepaintBtn->setIcon(retry);
    FUi->NaviViewUpdateBtn->setIcon(ok);
    FUi->JViewUpdateBtn->setIcon(ok);
}

void TF_MainForm::ConnectControls() {
    Ui::TF_MainForm& f = *FUi;
    // No error may leave a handler into the event loop: what a handler does not handle itself
    // ends in the error box.
    const auto on = [this](auto* control, auto signal, std::function<void()> handler) {
        connect(control, signal, this, [this, handler] { Guarded(handler); });
    };
    on(f.NaviRepaintBtn, &QPushButton::clicked, [this] { NaviRepaintBtnClick(); });
    on(f.NaviViewUpdateBtn, &QPushButton::clicked,
       [this] { ViewButtonClick(FUi->NaviViewUpdateBtn); });
    on(f.JViewUpdateBtn, &QPushButton::clicked, [this] { ViewButtonClick(FUi->JViewUpdateBtn); });
    on(f.JRepaintBtn, &QPushButton::clicked, [this] { JRepaintBtnClick(); });
    on(f.Speichern1, &QAction::triggered, [this] { Speichern1Click(); });
    on(f.SaveView1, &QAction::triggered, [this] { SaveView1Click(); });
    on(f.OpenView1, &QAction::triggered, [this] { OpenView1Click(); });
    on(f.ExportPicture1, &QAction::triggered, [this] { ExportPicture1Click(); });
    on(f.CopyView1, &QAction::triggered, [this] { CopyView1Click(); });
    on(f.VerifyPicture1, &QAction::triggered, [this] { VerifyPicture1Click(); });
    // A long number shows its start (its sign and leading digits), and the whole of it on hover.
    for (QLineEdit* edit : {f.mXminEditJ, f.mXmaxEditJ, f.mYminEditJ, f.mYmaxEditJ}) {
        connect(edit, &QLineEdit::textChanged, edit, [edit](const QString& text) {
            if (!edit->hasFocus())
                edit->setCursorPosition(0);
            edit->setToolTip(text);
        });
    }
    on(f.Options1, &QAction::triggered, [this] { Options1Click(); });
    f.Stop1->setShortcutContext(Qt::WindowShortcut);
    on(f.Stop1, &QAction::triggered, [this] { Stop1Click(); });
    on(FStopBtn, &QToolButton::clicked, [this] { Stop1Click(); });
    for (QAction* action : {f.Back1, f.Forward1})
        action->setShortcutContext(Qt::WindowShortcut);
    on(f.Back1, &QAction::triggered, [this] { Back1Click(); });
    on(f.Forward1, &QAction::triggered, [this] { Forward1Click(); });
    on(f.Keys1, &QAction::triggered, [this] { Keys1Click(); });
    for (QAction* action : {f.Bands1, f.Histogram1, f.Smooth1, f.Distance1, f.Slope1})
        on(action, &QAction::triggered, [this] { Colouring1Click(); });
    on(f.Shading1, &QAction::triggered, [this] { Shading1Click(); });
    for (QAction* action : {f.Speichern1, f.SaveView1, f.OpenView1, f.ExportPicture1})
        action->setShortcutContext(Qt::WindowShortcut);
    AddArrowKeys();
    // A click into a picture gives it the focus, so that the keys address it.
    f.mOverviewImage->setFocusPolicy(Qt::ClickFocus);
    f.mDisplayImage->setFocusPolicy(Qt::ClickFocus);
    f.mOverviewImage->OnMouseWheel = [this](int32_t angle, TShiftState, int32_t x, int32_t y) {
        Guarded([&] { WheelZoom(FUi->mOverviewImage, angle, x, y); });
    };
    f.mDisplayImage->OnMouseWheel = [this](int32_t angle, TShiftState, int32_t x, int32_t y) {
        Guarded([&] { WheelZoom(FUi->mDisplayImage, angle, x, y); });
    };
    f.mRB_Julia->installEventFilter(this);
    // On top of the display picture, not in it: the picture Save Image writes stays as it is.
    FJuliaPreview = new TJuliaPreview(f.mDisplayImage);
    FJuliaPreview->setObjectName(QStringLiteral("mJuliaPreview"));
    FJuliaPreview->hide();
    f.mOverviewImage->OnMouseLeave = [this] {
        if (FJuliaPreview)
            FJuliaPreview->hide();
    };
    connect(f.JuliaPreview1, &QAction::toggled, this, [this](bool shown) {
        if (!shown)
            FJuliaPreview->hide();
    });
    connect(f.SquarePixels1, &QAction::toggled, this,
            [this](bool checked) { Guarded([&] { SquarePixels1Toggled(checked); }); });
    f.mRB_Mandelbrot->installEventFilter(this);

    f.mOverviewImage->OnMouseDown = [this](TMouseButton b, TShiftState s, int32_t x, int32_t y) {
        mOverviewImageMouseDown(b, s, x, y);
    };
    f.mOverviewImage->OnMouseMove = [this](TShiftState s, int32_t x, int32_t y) {
        mOverviewImageMouseMove(s, x, y);
    };
    f.mOverviewImage->OnMouseUp = [this](TMouseButton b, TShiftState s, int32_t x, int32_t y) {
        mOverviewImageMouseUp(b, s, x, y);
    };
    f.mOverviewImage->OnDblClick = [this] { mOverviewImageDblClick(); };
    f.mDisplayImage->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(f.mDisplayImage, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { DisplayContextMenu(at); });
    f.mDisplayImage->OnMouseDown = [this](TMouseButton b, TShiftState s, int32_t x, int32_t y) {
        mDisplayImageMouseDown(b, s, x, y);
    };
    f.mDisplayImage->OnMouseMove = [this](TShiftState s, int32_t x, int32_t y) {
        mDisplayImageMouseMove(s, x, y);
    };
    f.mDisplayImage->OnMouseUp = [this](TMouseButton b, TShiftState s, int32_t x, int32_t y) {
        mDisplayImageMouseUp(b, s, x, y);
    };
    f.mDisplayImage->OnResize = [this] { FollowDisplayImageSize(); };
}

void TF_MainForm::FollowDisplayImageSize() {
    // The display picture can change its size without the window (the side panel's scroll bar
    // coming or going). Once the layout has settled, the plotters follow it as they follow the
    // window; sizes the window's own resize has already given change nothing.
    if (FDisplaySizeCheckPosted)
        return;
    FDisplaySizeCheckPosted = true;
    QTimer::singleShot(0, this, [this] {
        FDisplaySizeCheckPosted = false;
        const TPlotter* plotter = DisplayPlotter();
        const QSize image = FUi->mDisplayImage->size();
        if (plotter && QSize(plotter->Settings().Width, plotter->Settings().Height) != image)
            FormResize();
    });
}

void TF_MainForm::AddArrowKeys() {
    // Window shortcuts, so that the arrows pan whichever control has the focus; an edit claims
    // them for its cursor first.
    const struct {
        Qt::Key Key;
        long double XShare;
        long double YShare;
    } arrows[] = {{Qt::Key_Left, -0.25L, 0},
                  {Qt::Key_Right, 0.25L, 0},
                  {Qt::Key_Up, 0, 0.25L},
                  {Qt::Key_Down, 0, -0.25L}};
    for (const auto& arrow : arrows) {
        auto* shortcut = new QShortcut(QKeySequence(arrow.Key), this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, arrow] {
            Guarded([&] { PanView(AddressedPicture(), arrow.XShare, arrow.YShare); });
        });
    }
}

bool TF_MainForm::eventFilter(QObject* watched, QEvent* event) {
    const bool radio = watched == FUi->mRB_Julia || watched == FUi->mRB_Mandelbrot;
    if (radio && event->type() == QEvent::MouseButtonRelease && !FForwardingRelease) {
        // The button handles its release first (and checks itself); the handler sees the result.
        FForwardingRelease = true;
        QCoreApplication::sendEvent(watched, event);
        FForwardingRelease = false;
        Guarded([&] { SetRBMouseUp(watched); });
        return true;
    }
    if (watched == FSideScroll && event->type() == QEvent::Resize)
        FitSideScrollWidth();
    return QMainWindow::eventFilter(watched, event);
}

QString TF_MainForm::KeysText() {
    return QStringLiteral(
        "Esc\tStop every running render\n"
        "Ctrl+S\tSave Image\n"
        "Ctrl+Shift+S\tSave View\n"
        "Ctrl+O\tOpen View\n"
        "Ctrl+E\tExport Picture\n"
        "Alt+Left\tBack to the previous view\n"
        "Alt+Right\tForward to the next view\n"
        "Mouse back / forward button\tBack / Forward\n"
        "Arrow keys\tMove the view by a quarter\n"
        "Wheel forward / back\tZoom in / out by 2 about the cursor\n"
        "Left drag\tZoom into the rectangle\n"
        "Middle drag\tMove the view\n"
        "Double-click on the navigation picture\tPick c and render its Julia set\n"
        "\n"
        "Back, Forward and the arrow keys address the navigation picture while the mouse is "
        "over it or it has the focus, the display picture otherwise.");
}

void TF_MainForm::CentreOnScreen() {
    const QScreen* target = screen();
    if (!target)
        return;
    const QRect area = target->availableGeometry();
    // The frame is not known before the window is shown: centre the client area.
    setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), area));
}

void TF_MainForm::FitToScreen() {
    if (const QScreen* target = screen())
        resize(size().boundedTo(target->availableGeometry().size()).expandedTo(minimumSize()));
}

namespace {

// The keys' text as a table of two columns (a tab parts them), lines without a tab below it.
QString KeysTable(const QString& text) {
    QString rows;
    QString notes;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const qsizetype tab = line.indexOf(QLatin1Char('\t'));
        if (tab < 0) {
            if (!line.isEmpty())
                notes += QStringLiteral("<p>%1</p>").arg(line.toHtmlEscaped());
            continue;
        }
        rows += QStringLiteral("<tr><td style=\"padding-right:12px\">%1</td><td>%2</td></tr>")
                    .arg(line.left(tab).toHtmlEscaped(), line.mid(tab + 1).toHtmlEscaped());
    }
    return QStringLiteral("<table>%1</table>%2").arg(rows, notes);
}

} // namespace

void TF_MainForm::Keys1Click() {
    if (!FKeysBox) {
        FKeysBox = new QMessageBox(QMessageBox::Information, QStringLiteral("Keys"),
                                   KeysTable(KeysText()), QMessageBox::Ok, this);
        FKeysBox->setTextFormat(Qt::RichText);
        FKeysBox->setModal(false);
    }
    FKeysBox->show();
    FKeysBox->raise();
}

void TF_MainForm::keyPressEvent(QKeyEvent* event) {
    // Arrow keys without modifiers move the addressed picture's view a quarter of its ranges.
    long double xShare = 0;
    long double yShare = 0;
    switch (event->key()) {
    case Qt::Key_Left: xShare = -0.25L; break;
    case Qt::Key_Right: xShare = 0.25L; break;
    case Qt::Key_Up: yShare = 0.25L; break;
    case Qt::Key_Down: yShare = -0.25L; break;
    default: QMainWindow::keyPressEvent(event); return;
    }
    if (event->modifiers() & ~Qt::KeypadModifier) {
        QMainWindow::keyPressEvent(event);
        return;
    }
    Guarded([&] { PanView(AddressedPicture(), xShare, yShare); });
}

void TF_MainForm::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::BackButton)
        Guarded([&] { Back1Click(); });
    else if (event->button() == Qt::ForwardButton)
        Guarded([&] { Forward1Click(); });
    else
        QMainWindow::mousePressEvent(event);
}
