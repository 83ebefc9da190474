#include "MainForm.h"

#include "Dialogs.h"
#include "FitLabel.h"
#include "Gradient.h"
#include "Guarded.h"
#include "ImageExport.h"
#include "NumberFormat.h"
#include "OptionForm.h"
#include "PictureExport.h"
#include "StatusText.h"
#include "ViewFile.h"
#include "ViewSettings.h"
#include "ui_MainForm.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <new>

TF_MainForm* F_MainForm = nullptr;

namespace {

// The rest of the window event: errors of applying and rendering are dropped without a message.
template <typename Command>
void Discarding(Command&& command) {
    try {
        command();
    } catch (...) {
    }
}

// The full-precision view that bound texts (of a file or of the view edits) name, when they
// hold more than 80 bits do.
std::optional<TDeepView> DeepViewOf(const TPlaneBounds& bounds, int32_t width, int32_t height) {
    const TPlaneNumber* numbers[] = {&bounds.FXMin, &bounds.FYMin, &bounds.FXMax, &bounds.FYMax};
    for (const TPlaneNumber* number : numbers)
        if (number->FText.empty())
            return std::nullopt;
    TDeepView view = ExactViewOf(bounds);
    if (IsBeyondExtended(view, width, height))
        return view;
    return std::nullopt;
}

} // namespace

TPlaneBounds FieldBounds(const std::array<long double, 4>& values,
                         const std::array<const QLineEdit*, 4>& edits) {
    const auto number = [&](size_t i) {
        return TPlaneNumber{values[i], DecimalText(edits[i]->text().toStdString())};
    };
    return {number(0), number(1), number(2), number(3), std::nullopt, std::nullopt};
}

TF_MainForm::TF_MainForm(QWidget* parent) : QMainWindow(parent), FUi(new Ui::TF_MainForm) {
    FUi->setupUi(this);
    FUi->mStatusBar->SetPanelWidths({235, 50});
    AddStatusControls();
    SetGlyphs();
    ConnectControls();
    ActivateLayouts();
    FormCreate();
}

TF_MainForm::~TF_MainForm() { FormClose(); }

void TF_MainForm::ActivateLayouts() {
    // A hidden window defers its layouts; the pictures must have their sizes before the
    // plotters take them. Parents come before their children in this list.
    if (layout())
        layout()->activate();
    for (QWidget* child : findChildren<QWidget*>())
        if (child->layout())
            child->layout()->activate();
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
    FUi->mStatusBar->addPermanentWidget(FProgressPanel);
    FUi->mStatusBar->addPermanentWidget(FStopBtn);
    // Polls the renders' row counts on the UI thread; changes the panel only when its text does.
    FProgressTimer.setInterval(100);
    connect(&FProgressTimer, &QTimer::timeout, this, [this] { UpdateProgress(); });
    FProgressTimer.start();
    FExportTimer.setInterval(50);
    connect(&FExportTimer, &QTimer::timeout, this, [this] { Guarded([this] { FollowExport(); }); });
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
    on(f.Options1, &QAction::triggered, [this] { Options1Click(); });
    f.Stop1->setShortcutContext(Qt::WindowShortcut);
    on(f.Stop1, &QAction::triggered, [this] { Stop1Click(); });
    on(FStopBtn, &QToolButton::clicked, [this] { Stop1Click(); });
    for (QAction* action : {f.Back1, f.Forward1})
        action->setShortcutContext(Qt::WindowShortcut);
    on(f.Back1, &QAction::triggered, [this] { Back1Click(); });
    on(f.Forward1, &QAction::triggered, [this] { Forward1Click(); });
    on(f.Keys1, &QAction::triggered, [this] { Keys1Click(); });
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
    f.mDisplayImage->OnMouseDown = [this](TMouseButton b, TShiftState s, int32_t x, int32_t y) {
        mDisplayImageMouseDown(b, s, x, y);
    };
    f.mDisplayImage->OnMouseMove = [this](TShiftState s, int32_t x, int32_t y) {
        mDisplayImageMouseMove(s, x, y);
    };
    f.mDisplayImage->OnMouseUp = [this](TMouseButton b, TShiftState s, int32_t x, int32_t y) {
        mDisplayImageMouseUp(b, s, x, y);
    };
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
    return QMainWindow::eventFilter(watched, event);
}

void TF_MainForm::Guarded(const std::function<void()>& handler) { RunGuarded(this, handler); }

void TF_MainForm::SetEngine(TEngineChoice choice) {
    FEngine = choice;
    for (TMandelbrotPlotter* plotter : {FNaviPlotter.get(), FMandelbrotPlotter.get()})
        if (plotter)
            plotter->SetEngine(choice);
}

TImage* TF_MainForm::ColorBarImage() { return FUi->mColorImage; }

TImage* TF_MainForm::NavigationImage() { return FUi->mOverviewImage; }

bool TF_MainForm::JuliaMode() const { return FUi->mRB_Julia->isChecked(); }

TPlotter* TF_MainForm::DisplayPlotter() {
    return JuliaMode() ? static_cast<TPlotter*>(FJuliaPlotter.get())
                       : static_cast<TPlotter*>(FMandelbrotPlotter.get());
}

void TF_MainForm::ShowDisplayStatus() {
    // The texts follow the picture on screen (or being rendered): a refused render changes none.
    TStatusBar& bar = *FUi->mStatusBar;
    if (JuliaMode() && FJuliaPlotter) {
        bar.SetPanelText(0,
                         ParameterText(FJuliaPlotter->ShownCReal(), FJuliaPlotter->ShownCImag()));
        bar.SetPanelText(1, ViewText(FJuliaPlotter->ShownSettings()));
    } else if (!JuliaMode() && FMandelbrotPlotter) {
        bar.SetPanelText(0, "");
        const std::optional<TDeepView>& deep = FMandelbrotPlotter->ShownDeepView();
        bar.SetPanelText(1, deep ? DeepViewText(*deep)
                                 : ViewText(FMandelbrotPlotter->ShownSettings()));
    }
}

// ---- creation ----

void TF_MainForm::FormCreate() {
    setWindowTitle(QStringLiteral("Vorelle 1.4"));

    TOptionsStruct& navi = FNaviSettings.Options;
    navi.Colored = false;
    navi.MaxIt = 500;
    navi.PaintSP = false;
    navi.PaintCircles = false;
    navi.ProcessorCount = 1;
    FNaviSettings.XMin = -3;
    FNaviSettings.XRange = 4;
    FNaviSettings.YMin = -2;
    FNaviSettings.YRange = 4;

    TOptionsStruct& display = FDisplaySettings.Options;
    display.Colors = MakeDefaultPalette();
    display.MaxIt = 500;
    display.ItersPerColor = display.MaxIt / (kPaletteSize - 1);
    display.Colored = true;
    display.PaintSP = false;
    display.PaintCircles = false;
    display.ProcessorCount = 1;
    FDisplaySettings.XMin = -2;
    FDisplaySettings.XRange = 4;
    FDisplaySettings.YMin = -2;
    FDisplaySettings.YRange = 4;

    EnsureJuliaPlotter();
    EnsureMandelbrotPlotter(FNaviPlotter, FUi->mOverviewImage);
    EnsureMandelbrotPlotter(FMandelbrotPlotter, FUi->mDisplayImage);
    FJuliaPlotter->PaintColorBar(FUi->mColorImage);
    ShowDisplayStatus();
}

void TF_MainForm::EnsureJuliaPlotter() {
    if (!FJuliaPlotter) {
        FJuliaPlotter = std::make_unique<TJuliaPlotter>(FUi->mDisplayImage->ImageWidth(),
                                                        FUi->mDisplayImage->ImageHeight());
        FJuliaPlotter->SetStatusBar(FUi->mStatusBar);
        FJuliaPlotter->ApplySettings(FDisplaySettings, false);
    }
    FJuliaPlotter->SetView(FDisplaySettings.XMin, FDisplaySettings.YMin, FDisplaySettings.XRange,
                           FDisplaySettings.YRange);
}

void TF_MainForm::EnsureMandelbrotPlotter(std::unique_ptr<TMandelbrotPlotter>& slot,
                                          TImage* image) {
    if (!slot) {
        const bool navigation = &slot == &FNaviPlotter;
        slot = std::make_unique<TMandelbrotPlotter>(image->ImageWidth(), image->ImageHeight(),
                                                    navigation);
        slot->SetCoordLabel(nullptr);
        slot->ApplySettings(navigation ? FNaviSettings : FDisplaySettings, false);
        slot->SetEngine(FEngine);
    }
    slot->SetView(FDisplaySettings.XMin, FDisplaySettings.YMin, FDisplaySettings.XRange,
                  FDisplaySettings.YRange);
}

void TF_MainForm::ResetMandelbrotView(std::unique_ptr<TMandelbrotPlotter>& slot,
                                      const TSettingsStruct& settings, TImage* image,
                                      const TPlaneBounds* fieldBounds) {
    Discarding([&] {
        if (!slot)
            EnsureMandelbrotPlotter(slot, image);
        slot->ApplySettings(settings, true);
        // Edits whose digits name a view too deep for 80 bits give the deep engine that view;
        // a forced 80-bit engine keeps the view the edits give in 80 bits.
        if (fieldBounds && slot->Engine() != TEngineChoice::Extended)
            if (const auto deep =
                    DeepViewOf(*fieldBounds, slot->Settings().Width, slot->Settings().Height))
                slot->SetDeepView(*deep);
        slot->Render(image);
    });
}

void TF_MainForm::RepaintMandelbrot(std::unique_ptr<TMandelbrotPlotter>& slot,
                                    const TSettingsStruct& settings, TImage* image) {
    Discarding([&] {
        if (!slot)
            EnsureMandelbrotPlotter(slot, image);
        slot->ApplySettings(settings, false);
        slot->Render(image);
    });
}

void TF_MainForm::ResetJuliaView(const TSettingsStruct& settings, TImage* image) {
    Discarding([&] {
        if (!FJuliaPlotter)
            EnsureJuliaPlotter();
        FJuliaPlotter->ApplySettings(settings, true);
        FJuliaPlotter->Render(image);
    });
}

void TF_MainForm::RepaintJulia(const TSettingsStruct& settings, TImage* image) {
    FJuliaPlotter->ApplySettings(settings, false);
    FJuliaPlotter->Render(image);
}

void TF_MainForm::ReadDisplayFields() {
    Ui::TF_MainForm& f = *FUi;
    TOptionsStruct& o = FDisplaySettings.Options;
    try {
        o.PaintSP = false;
        o.PaintCircles = false;
        o.Colored = f.mCB_Colored->isChecked();
        o.MaxIt = StrToInt(f.mMaxItJ->text().toStdString());
        o.ItersPerColor = o.MaxIt / (kPaletteSize - 1);
        const long double xMin = StrToFloat(f.mXminEditJ->text().toStdString());
        const long double yMin = StrToFloat(f.mYminEditJ->text().toStdString());
        const long double xMax = StrToFloat(f.mXmaxEditJ->text().toStdString());
        const long double yMax = StrToFloat(f.mYmaxEditJ->text().toStdString());
        FDisplaySettings.XMin = xMin;
        FDisplaySettings.XRange = xMax - xMin;
        FDisplaySettings.YMin = yMin;
        FDisplaySettings.YRange = yMax - yMin;
        FDisplayFieldBounds = FieldBounds({xMin, yMin, xMax, yMax},
                                          {f.mXminEditJ, f.mYminEditJ, f.mXmaxEditJ, f.mYmaxEditJ});
    } catch (const EConvertError&) {
        ShowErrorBox(this, kNotANumber);
    }
}

// ---- buttons ----

void TF_MainForm::NaviRepaintBtnClick() {
    RepaintMandelbrot(FNaviPlotter, FNaviSettings, FUi->mOverviewImage);
    if (FNaviPlotter)
        FNaviPlotter->SetCoordLabel(FUi->mMBKoordLabel);
    RememberView(FUi->mOverviewImage);
}

void TF_MainForm::ViewButtonClick(QObject* sender) {
    if (sender == FUi->NaviViewUpdateBtn) {
        ResetMandelbrotView(FNaviPlotter, FNaviSettings, FUi->mOverviewImage,
                            FNaviFieldBounds ? &*FNaviFieldBounds : nullptr);
        if (FNaviPlotter)
            FNaviPlotter->SetCoordLabel(FUi->mMBKoordLabel);
        RememberView(FUi->mOverviewImage);
        return;
    }
    ReadDisplayFields();
    if (JuliaMode())
        ResetJuliaView(FDisplaySettings, FUi->mDisplayImage);
    else
        ResetMandelbrotView(FMandelbrotPlotter, FDisplaySettings, FUi->mDisplayImage,
                            FDisplayFieldBounds ? &*FDisplayFieldBounds : nullptr);
    ShowDisplayStatus();
    RememberView(FUi->mDisplayImage);
}

void TF_MainForm::JRepaintBtnClick() {
    ReadDisplayFields();
    Discarding([&] {
        if (JuliaMode())
            RepaintJulia(FDisplaySettings, FUi->mDisplayImage);
        else
            RepaintMandelbrot(FMandelbrotPlotter, FDisplaySettings, FUi->mDisplayImage);
    });
    ShowDisplayStatus();
    RememberView(FUi->mDisplayImage);
}

void TF_MainForm::SetRBMouseUp(QObject* sender) {
    if (sender == FUi->mRB_Mandelbrot) {
        FUi->mXminEditJ->setText(QStringLiteral("-3"));
        FUi->mXmaxEditJ->setText(QStringLiteral("1"));
    } else {
        FUi->mXminEditJ->setText(QStringLiteral("-2"));
        FUi->mXmaxEditJ->setText(QStringLiteral("2"));
    }
    ViewButtonClick(FUi->JViewUpdateBtn);
}

// ---- mouse ----

void TF_MainForm::mOverviewImageMouseDown(TMouseButton button, TShiftState shift, int32_t x,
                                          int32_t y) {
    Guarded([&] {
        if (FPan.Image)
            return; // a pan in progress takes no other button
        if (FNaviPlotter)
            FNaviPlotter->MouseDown(FUi->mOverviewImage, button, shift, x, y);
        PanStart(FUi->mOverviewImage, button, x, y);
    });
}

void TF_MainForm::mOverviewImageMouseMove(TShiftState shift, int32_t x, int32_t y) {
    Guarded([&] {
        if (FNaviPlotter)
            FNaviPlotter->MouseMove(FUi->mOverviewImage, shift, x, y);
        PanMove(FUi->mOverviewImage, x, y);
        ShowJuliaPreview(x, y);
    });
}

void TF_MainForm::mOverviewImageMouseUp(TMouseButton button, TShiftState shift, int32_t x,
                                        int32_t y) {
    Guarded([&] {
        if (!FNaviPlotter)
            return;
        if (FPan.Image) {
            PanEnd(FUi->mOverviewImage, button, x, y);
            return;
        }
        FNaviPlotter->ApplySettings(FNaviSettings, false);
        FNaviPlotter->MouseUp(FUi->mOverviewImage, button, shift, x, y);
        RememberView(FUi->mOverviewImage);
    });
}

void TF_MainForm::mOverviewImageDblClick() {
    Guarded([&] {
        if (!FNaviPlotter)
            return;
        if (!FJuliaPlotter)
            EnsureJuliaPlotter();
        {
            const QSignalBlocker blocker(FUi->mRB_Julia);
            FUi->mRB_Julia->setChecked(true);
        }
        FJuliaPlotter->ApplySettings(FDisplaySettings, false);
        FNaviPlotter->PickParameter(FJuliaPlotter.get(), FUi->mDisplayImage, FUi->mOverviewImage);
        ShowDisplayStatus();
        RememberView(FUi->mDisplayImage);
    });
}

void TF_MainForm::mDisplayImageMouseDown(TMouseButton button, TShiftState shift, int32_t x,
                                         int32_t y) {
    Guarded([&] {
        if (FPan.Image)
            return; // a pan in progress takes no other button
        if (TPlotter* plotter = DisplayPlotter())
            plotter->MouseDown(FUi->mDisplayImage, button, shift, x, y);
        PanStart(FUi->mDisplayImage, button, x, y);
    });
}

void TF_MainForm::mDisplayImageMouseMove(TShiftState shift, int32_t x, int32_t y) {
    Guarded([&] {
        if (TPlotter* plotter = DisplayPlotter())
            plotter->MouseMove(FUi->mDisplayImage, shift, x, y);
        PanMove(FUi->mDisplayImage, x, y);
    });
}

void TF_MainForm::mDisplayImageMouseUp(TMouseButton button, TShiftState shift, int32_t x,
                                       int32_t y) {
    Guarded([&] {
        if (FPan.Image) {
            PanEnd(FUi->mDisplayImage, button, x, y);
            return;
        }
        if (TPlotter* plotter = DisplayPlotter()) {
            plotter->MouseUp(FUi->mDisplayImage, button, shift, x, y);
            ShowDisplayStatus();
            RememberView(FUi->mDisplayImage);
        }
    });
}

// ---- window ----

void TF_MainForm::FormResize() {
    Guarded([&] {
        const int32_t width = FUi->mDisplayImage->ImageWidth();
        const int32_t height = FUi->mDisplayImage->ImageHeight();
        if (FJuliaPlotter)
            FJuliaPlotter->SetSize(width, height);
        if (FMandelbrotPlotter)
            FMandelbrotPlotter->SetSize(width, height);
    });
}

void TF_MainForm::FormPaint() {
    Guarded([&] {
        if (TPlotter* plotter = DisplayPlotter())
            plotter->Paint(FUi->mDisplayImage);
    });
}

void TF_MainForm::FormClose() {
    FExport.reset(); // cancelled: it writes nothing
    // Each plotter stops its render before it goes.
    FJuliaPlotter.reset();
    FMandelbrotPlotter.reset();
    FNaviPlotter.reset();
}

void TF_MainForm::Options1Click() {
    if (!FOptionForm)
        return;
    FOptionForm->show();
    FOptionForm->raise();
    FOptionForm->activateWindow();
}

void TF_MainForm::Speichern1Click() {
    Guarded([&] {
        TSaveDialogOptions options;
        options.Filter = "Bitmap|*.bmp";
        options.DefaultExtension = "bmp";
        const auto chosen = ExecuteSaveDialog(this, options);
        if (!chosen)
            return;
        std::vector<std::string> lines;
        if (JuliaMode())
            lines.push_back(FUi->mStatusBar->PanelText(0));
        lines.push_back(FUi->mStatusBar->PanelText(1));
        ExportImage(WithBmpExtension(*chosen), FUi->mDisplayImage->Picture(),
                    FUi->mDisplayImage->ImageWidth(), FUi->mDisplayImage->ImageHeight(), lines);
    });
}

// ---- view files and export ----

bool TF_MainForm::SameDeepView(const std::optional<TDeepView>& a,
                               const std::optional<TDeepView>& b) {
    if (!a || !b)
        return !a && !b;
    return mpfr_equal_p(a->XMin.Get(), b->XMin.Get()) &&
           mpfr_equal_p(a->XMax.Get(), b->XMax.Get()) &&
           mpfr_equal_p(a->YMin.Get(), b->YMin.Get()) && mpfr_equal_p(a->YMax.Get(), b->YMax.Get());
}

namespace {

const char kViewFilter[] = "Vorelle view|*.vorelle-view";
const char kOpenViewFilter[] =
    "Vorelle view or picture|*.vorelle-view *.png;;Vorelle view|*.vorelle-view;;"
    "PNG picture|*.png;;All files|*";

// Every digit of a full-precision number, as a view file keeps it beside the rounded value.
TPlaneNumber DeepNumber(const TMpReal& value) {
    TPlaneNumber number = TPlaneNumber::Of(ExtendedValue(value));
    number.FText = ExactDecimalText(value);
    return number;
}

TPlaneBounds DeepBoundsOf(const TDeepView& view) {
    return {DeepNumber(view.XMin), DeepNumber(view.YMin), DeepNumber(view.XMax),
            DeepNumber(view.YMax), std::nullopt,          std::nullopt};
}

// A palette with storage of its own: the export must not see later edits.
TColorTripleArray OwnCopy(const TColorTripleArray& palette) {
    TColorTripleArray copy;
    copy.SetLength(palette.Length());
    for (int32_t i = 0; i < palette.Length(); ++i)
        copy.Set(i, palette.Get(i));
    return copy;
}

} // namespace

TViewDescription TF_MainForm::DisplayView() {
    TViewDescription view;
    const bool julia = JuliaMode();
    TPlotter* plotter = DisplayPlotter();
    const TSettingsStruct s = plotter ? plotter->ShownSettings() : FDisplaySettings;
    view.FMode = julia ? TViewMode::Julia : TViewMode::Mandelbrot;
    view.FView = BoundsOf(s);
    if (!julia && FMandelbrotPlotter && FMandelbrotPlotter->ShownDeepView())
        view.FView = DeepBoundsOf(*FMandelbrotPlotter->ShownDeepView());
    if (FJuliaPlotter) {
        view.FCReal = TPlaneNumber::Of(FJuliaPlotter->ShownCReal());
        view.FCImag = TPlaneNumber::Of(FJuliaPlotter->ShownCImag());
    }
    view.FMaxIt = s.Options.MaxIt;
    view.FColored = s.Options.Colored;
    view.FItersPerColor = s.Options.ItersPerColor;
    const TColorTripleArray& palette = FDisplaySettings.Options.Colors;
    for (int32_t i = 0; i < kViewPaletteSize && i < palette.Length(); ++i)
        view.FColors[static_cast<size_t>(i)] = palette.Get(i);
    view.FWidth = FUi->mDisplayImage->ImageWidth();
    view.FHeight = FUi->mDisplayImage->ImageHeight();
    view.FNavigation = BoundsOf(FNaviPlotter ? FNaviPlotter->ShownSettings() : FNaviSettings);
    return view;
}

void TF_MainForm::SaveView1Click() {
    const auto chosen = ExecuteSaveDialog(this, {kViewFilter, "vorelle-view"});
    if (!chosen)
        return;
    try {
        WriteViewFile(*chosen, DisplayView());
    } catch (const std::exception& error) {
        ShowErrorBox(this, std::string("The view could not be saved: ") + error.what());
    }
}

void TF_MainForm::OpenView1Click() {
    const auto chosen = ExecuteOpenDialog(this, kOpenViewFilter);
    if (!chosen)
        return;
    TViewDescription view;
    try {
        view = ReadViewFile(*chosen);
    } catch (const std::exception& error) {
        ShowErrorBox(this, std::string("The view could not be opened: ") + error.what());
        return;
    }
    ShowView(view);
}

void TF_MainForm::ResizeDisplayTo(int32_t width, int32_t height) {
    TImage* display = FUi->mDisplayImage;
    const QSize grow(width - display->ImageWidth(), height - display->ImageHeight());
    if (grow.isNull() || !isVisible())
        return;
    const QSize wanted = size() + grow;
    if (const QScreen* target = screen()) {
        const QSize room = target->availableGeometry().size();
        if (wanted.width() > room.width() || wanted.height() > room.height())
            return; // the view is shown at the window's size
    }
    resize(wanted);
    // A window manager answers a resize later; wait for it a little.
    for (int i = 0; i < 50 && (display->ImageWidth() != width || display->ImageHeight() != height);
         ++i)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
}

void TF_MainForm::ShowView(const TViewDescription& view) {
    Ui::TF_MainForm& f = *FUi;
    StopPicture(f.mDisplayImage);
    StopPicture(f.mOverviewImage);
    const bool julia = view.FMode == TViewMode::Julia;
    {
        const QSignalBlocker juliaButton(f.mRB_Julia);
        const QSignalBlocker mandelbrotButton(f.mRB_Mandelbrot);
        (julia ? f.mRB_Julia : f.mRB_Mandelbrot)->setChecked(true);
    }
    const auto text = [](const TPlaneNumber& number) {
        return QString::fromStdString(FloatToStr(number.FValue));
    };
    f.mMaxItJ->setText(QString::fromStdString(IntToStr(view.FMaxIt)));
    f.mXminEditJ->setText(text(view.FView.FXMin));
    f.mXmaxEditJ->setText(text(view.FView.FXMax));
    f.mYminEditJ->setText(text(view.FView.FYMin));
    f.mYmaxEditJ->setText(text(view.FView.FYMax));
    f.mCB_Colored->setChecked(view.FColored);

    // In place, as the options dialog edits it: every holder of the palette sees it.
    TColorTripleArray& palette = FDisplaySettings.Options.Colors;
    for (int32_t i = 0; i < kViewPaletteSize && i < palette.Length(); ++i)
        palette.Set(i, view.FColors[static_cast<size_t>(i)]);
    TOptionsStruct& o = FDisplaySettings.Options;
    o.MaxIt = view.FMaxIt;
    o.Colored = view.FColored;
    o.ItersPerColor = view.FItersPerColor;
    o.PaintSP = false;
    o.PaintCircles = false;
    SetBounds(FDisplaySettings, view.FView);
    FDisplayFieldBounds = view.FView;
    SetBounds(FNaviSettings, view.FNavigation);
    SetNaviFieldBounds(view.FNavigation);

    ResizeDisplayTo(view.FWidth, view.FHeight);
    if (FNaviPlotter) {
        ResetMandelbrotView(FNaviPlotter, FNaviSettings, f.mOverviewImage, &view.FNavigation);
        RememberView(f.mOverviewImage);
    }
    if (julia) {
        EnsureJuliaPlotter();
        FJuliaPlotter->SetParameter(view.FCReal.FValue, view.FCImag.FValue);
        if (FNaviPlotter)
            FNaviPlotter->SetPickedPoint(view.FCReal.FValue, view.FCImag.FValue);
        ResetJuliaView(FDisplaySettings, f.mDisplayImage);
    } else {
        ResetMandelbrotView(FMandelbrotPlotter, FDisplaySettings, f.mDisplayImage, &view.FView);
    }
    if (FJuliaPlotter)
        FJuliaPlotter->PaintColorBar(f.mColorImage);
    ShowDisplayStatus();
    RememberView(f.mDisplayImage);
    UpdateProgress();
}

void TF_MainForm::ExportPicture1Click() {
    if (FExport) {
        ShowErrorBox(this, "An export is still running.");
        return;
    }
    TImage* display = FUi->mDisplayImage;
    const auto choice = ExecuteExportDialog(this, std::max(1, display->ImageWidth()),
                                            std::max(1, display->ImageHeight()));
    if (!choice)
        return;
    if (choice->FFormat == TPictureFormat::Bmp &&
        54 + 4 * static_cast<uint64_t>(choice->FWidth) * static_cast<uint64_t>(choice->FHeight) >
            UINT32_MAX) {
        ShowErrorBox(this, "A bitmap file holds at most 4 GiB; choose PNG or TIFF for a picture "
                           "of this size.");
        return;
    }
    const auto chosen =
        ExecuteSaveDialog(this, {ExportFilter(choice->FFormat), ExportExtension(choice->FFormat)});
    if (!chosen)
        return;
    TViewDescription view = DisplayView();
    view.FWidth = choice->FWidth;
    view.FHeight = choice->FHeight;
    TPictureExport::TJob job;
    TPlotter* plotter = DisplayPlotter();
    TPictureOrder& order = job.FOrder;
    order.FSettings = plotter ? plotter->ShownSettings() : FDisplaySettings;
    order.FSettings.Width = choice->FWidth;
    order.FSettings.Height = choice->FHeight;
    order.FSettings.Options.Colors = OwnCopy(FDisplaySettings.Options.Colors);
    order.FSettings.Options.PaintSP = false;
    order.FSettings.Options.PaintCircles = false;
    order.FSettings.Options.ProcessorCount =
        std::clamp(QThread::idealThreadCount(), 1, std::min(kMaxWorkers, choice->FHeight));
    order.FJulia = JuliaMode();
    order.FCReal = view.FCReal.FValue;
    order.FCImag = view.FCImag.FValue;
    // The same plane rectangle at the export's size: the render path chooses the engine there.
    if (!order.FJulia && FMandelbrotPlotter)
        order.FExactView = FMandelbrotPlotter->ShownFullView();
    order.FEngine = FEngine;
    job.FPath = *chosen;
    job.FFormat = choice->FFormat;
    job.FViewText = ViewFileText(view);
    FExport = std::make_unique<TPictureExport>(std::move(job));

    FExportProgress = new QProgressDialog(QStringLiteral("Exporting the picture..."),
                                          QStringLiteral("Cancel"), 0, choice->FHeight, this);
    FExportProgress->setObjectName(QStringLiteral("mExportProgress"));
    FExportProgress->setWindowTitle(QStringLiteral("Export Picture"));
    FExportProgress->setAttribute(Qt::WA_DeleteOnClose);
    FExportProgress->setMinimumDuration(0);
    FExportProgress->setAutoClose(false);
    FExportProgress->setAutoReset(false);
    connect(FExportProgress, &QProgressDialog::canceled, this, [this] {
        if (FExport)
            FExport->Cancel();
    });
    FExportProgress->show();
    FExportTimer.start();
}

void TF_MainForm::FollowExport() {
    if (!FExport) {
        FExportTimer.stop();
        return;
    }
    if (FExportProgress)
        FExportProgress->setValue(FExport->RowsDone());
    if (!FExport->Finished())
        return;
    FExportTimer.stop();
    const std::string failure = FExport->Failure();
    FExport.reset();
    if (FExportProgress)
        FExportProgress->close();
    if (!failure.empty())
        ShowErrorBox(this, "The picture could not be exported: " + failure);
}

// ---- explorer commands ----

TPlotter* TF_MainForm::PlotterOf(TImage* image) {
    return image == FUi->mOverviewImage ? FNaviPlotter.get() : DisplayPlotter();
}

void TF_MainForm::StopPicture(TImage* image) {
    if (image == FUi->mOverviewImage) {
        if (FNaviPlotter && FNaviPlotter->IsRendering()) {
            FNaviPlotter->StopRender();
            FNaviPlotter->Paint(image);
        }
        return;
    }
    bool stopped = false;
    for (TPlotter* plotter : {static_cast<TPlotter*>(FJuliaPlotter.get()),
                              static_cast<TPlotter*>(FMandelbrotPlotter.get())}) {
        if (plotter && plotter->IsRendering()) {
            plotter->StopRender();
            stopped = true;
        }
    }
    // A stopped render presents nothing more: show the rows it has done.
    if (stopped)
        if (TPlotter* plotter = DisplayPlotter())
            plotter->Paint(image);
}

void TF_MainForm::Stop1Click() {
    StopPicture(FUi->mDisplayImage);
    StopPicture(FUi->mOverviewImage);
    UpdateProgress();
}

bool TF_MainForm::ChangeDeepView(TImage* image, long double left, long double top,
                                 long double right, long double bottom) {
    TPlotter* plotter = PlotterOf(image);
    if (!plotter)
        return false;
    const TSettingsStruct shown = plotter->ShownSettings();
    const bool wasRendering = plotter->IsRendering();
    if (wasRendering)
        StopPicture(image);
    if (!plotter->ZoomDeep(left, top, right, bottom))
        return false;
    if (image == FUi->mOverviewImage)
        plotter->ApplySettings(FNaviSettings, false);
    RenderChangedView(image, plotter, shown);
    return true;
}

void TF_MainForm::RenderChangedView(TImage* image, TPlotter* plotter,
                                    const TSettingsStruct& shown) {
    plotter->MapPicture(shown);
    plotter->Paint(image);
    plotter->Render(image);
    if (image == FUi->mDisplayImage)
        ShowDisplayStatus();
    RememberView(image);
    UpdateProgress();
}

void TF_MainForm::ChangeView(TImage* image, long double xMin, long double yMin, long double xRange,
                             long double yRange) {
    TPlotter* plotter = PlotterOf(image);
    if (!plotter)
        return;
    StopPicture(image);
    // As the drag zoom does there, the navigation picture renders with the accepted options.
    if (image == FUi->mOverviewImage)
        plotter->ApplySettings(FNaviSettings, false);
    const TSettingsStruct shown = plotter->ShownSettings();
    plotter->SetView(xMin, yMin, xRange, yRange);
    RenderChangedView(image, plotter, shown);
}

void TF_MainForm::WheelZoom(TImage* image, int32_t angle, int32_t x, int32_t y) {
    // Fine-grained wheels send parts of a notch; they add up.
    int32_t& rest = image == FUi->mOverviewImage ? FNaviWheelRest : FDisplayWheelRest;
    rest += angle;
    const int32_t notches = rest / 120;
    rest %= 120;
    TPlotter* plotter = PlotterOf(image);
    if (notches == 0 || !plotter || plotter->Dragging() || FPan.Image)
        return;
    const TSettingsStruct& s = plotter->Settings();
    if (s.Width <= 0 || s.Height <= 0)
        return;
    // Both ranges change by the same factor, as in the drag zoom; the point under the cursor
    // keeps its pixel.
    const long double factor = std::ldexp(1.0L, -std::clamp(notches, -60, 60));
    const long double w = s.Width;
    const long double h = s.Height;
    if (ChangeDeepView(image, x - x * factor, y - y * factor, x + (w - x) * factor,
                       y + (h - y) * factor))
        return;
    const long double px = plotter->PixelToX(x);
    const long double py = plotter->PixelToY(y);
    const long double xRange = s.XRange * factor;
    const long double yRange = s.YRange * factor;
    const long double xMin = px - (xRange / s.Width) * x;
    const long double yMin = py - (yRange - (yRange / s.Height) * y);
    ChangeView(image, xMin, yMin, xRange, yRange);
}

void TF_MainForm::PanView(TImage* image, long double xShare, long double yShare) {
    TPlotter* plotter = PlotterOf(image);
    if (!plotter || plotter->Dragging() || FPan.Image)
        return;
    const TSettingsStruct& s = plotter->Settings();
    const long double w = s.Width;
    const long double h = s.Height;
    if (ChangeDeepView(image, xShare * w, -yShare * h, w + xShare * w, h - yShare * h))
        return;
    ChangeView(image, s.XMin + xShare * s.XRange, s.YMin + yShare * s.YRange, s.XRange, s.YRange);
}

void TF_MainForm::PanByPixels(TImage* image, int32_t dx, int32_t dy) {
    TPlotter* plotter = PlotterOf(image);
    if (!plotter)
        return;
    const TSettingsStruct& s = plotter->Settings();
    if (s.Width <= 0 || s.Height <= 0)
        return;
    // The plane moves with the mouse: what was under the press lies under the release.
    const long double w = s.Width;
    const long double h = s.Height;
    if (ChangeDeepView(image, -dx, -dy, w - dx, h - dy))
        return;
    ChangeView(image, s.XMin - (s.XRange / s.Width) * dx, s.YMin + (s.YRange / s.Height) * dy,
               s.XRange, s.YRange);
}

void TF_MainForm::PanStart(TImage* image, TMouseButton button, int32_t x, int32_t y) {
    TPlotter* plotter = PlotterOf(image);
    if (button != TMouseButton::mbMiddle || !plotter || plotter->Dragging())
        return;
    StopPicture(image);
    FPan = TPan{image, x, y, image->Picture()};
}

void TF_MainForm::PanMove(TImage* image, int32_t x, int32_t y) {
    if (FPan.Image != image || FPan.Picture.isNull())
        return;
    QImage moved(FPan.Picture.size(), QImage::Format_RGB32);
    moved.fill(QColor(0xC0, 0xC0, 0xC0));
    QPainter painter(&moved);
    painter.drawImage(x - FPan.StartX, y - FPan.StartY, FPan.Picture);
    painter.end();
    image->SetPicture(std::move(moved));
}

void TF_MainForm::PanEnd(TImage* image, TMouseButton button, int32_t x, int32_t y) {
    if (FPan.Image != image || button != TMouseButton::mbMiddle)
        return;
    const int32_t dx = x - FPan.StartX;
    const int32_t dy = y - FPan.StartY;
    FPan = TPan{};
    if (dx != 0 || dy != 0)
        PanByPixels(image, dx, dy);
    else if (TPlotter* plotter = PlotterOf(image))
        plotter->Paint(image);
}

void TF_MainForm::ShowJuliaPreview(int32_t x, int32_t y) {
    if (!FUi->JuliaPreview1->isChecked() || !FNaviPlotter || !FJuliaPreview || FPan.Image)
        return;
    FJuliaPreview->Request(FNaviPlotter->PixelToX(x), FNaviPlotter->PixelToY(y),
                           FDisplaySettings.Options);
    const int margin = 8;
    FJuliaPreview->move(std::max(0, FUi->mDisplayImage->width() - TJuliaPreview::kSize - margin),
                        margin);
    if (FJuliaPreview->isHidden()) {
        FJuliaPreview->show();
        FJuliaPreview->raise();
    }
}

TImage* TF_MainForm::AddressedPicture() {
    TImage* navi = FUi->mOverviewImage;
    if (navi->underMouse() || navi->hasFocus())
        return navi;
    return FUi->mDisplayImage;
}

void TF_MainForm::RememberView(TImage* image) {
    const bool navigation = image == FUi->mOverviewImage;
    TPlotter* plotter = navigation ? FNaviPlotter.get() : DisplayPlotter();
    if (!plotter || plotter->RenderCount() == 0)
        return;
    TViewEntry entry;
    entry.Settings = plotter->ShownSettings();
    entry.Deep = plotter->DeepView();
    entry.Julia = !navigation && JuliaMode();
    if (entry.Julia) {
        entry.CReal = FJuliaPlotter->ShownCReal();
        entry.CImag = FJuliaPlotter->ShownCImag();
    }
    const Ui::TF_MainForm& f = *FUi;
    entry.MaxIt = f.mMaxItJ->text();
    entry.XMin = f.mXminEditJ->text();
    entry.XMax = f.mXmaxEditJ->text();
    entry.YMin = f.mYminEditJ->text();
    entry.YMax = f.mYmaxEditJ->text();
    entry.Colored = f.mCB_Colored->isChecked();
    TViewHistory& history = navigation ? FNaviHistory : FDisplayHistory;
    if (!history.Entries.empty()) {
        // A refused render, or one of the same picture again, adds nothing.
        const TViewEntry& current = history.Entries[history.Index];
        const TSettingsStruct& a = current.Settings;
        const TSettingsStruct& b = entry.Settings;
        if (current.Julia == entry.Julia && current.CReal == entry.CReal &&
            current.CImag == entry.CImag && a.XMin == b.XMin && a.YMin == b.YMin &&
            a.XRange == b.XRange && a.YRange == b.YRange && a.Options.MaxIt == b.Options.MaxIt &&
            a.Options.Colored == b.Options.Colored && SameDeepView(current.Deep, entry.Deep))
            return;
        history.Entries.resize(history.Index + 1); // a new view drops the ones ahead
    }
    history.Entries.push_back(std::move(entry));
    history.Index = history.Entries.size() - 1;
}

void TF_MainForm::StepHistory(TImage* image, int direction) {
    const bool navigation = image == FUi->mOverviewImage;
    TViewHistory& history = navigation ? FNaviHistory : FDisplayHistory;
    const int64_t target = static_cast<int64_t>(history.Index) + direction;
    if (history.Entries.empty() || target < 0 ||
        target >= static_cast<int64_t>(history.Entries.size()))
        return;
    history.Index = static_cast<size_t>(target);
    const TViewEntry& entry = history.Entries[history.Index];
    StopPicture(image);
    if (navigation) {
        if (!FNaviPlotter)
            return;
        FNaviPlotter->ApplySettings(entry.Settings, true);
        if (entry.Deep)
            FNaviPlotter->SetDeepView(*entry.Deep);
        FNaviPlotter->Render(image);
        UpdateProgress();
        return;
    }
    Ui::TF_MainForm& f = *FUi;
    {
        const QSignalBlocker julia(f.mRB_Julia);
        const QSignalBlocker mandelbrot(f.mRB_Mandelbrot);
        (entry.Julia ? f.mRB_Julia : f.mRB_Mandelbrot)->setChecked(true);
    }
    f.mMaxItJ->setText(entry.MaxIt);
    f.mXminEditJ->setText(entry.XMin);
    f.mXmaxEditJ->setText(entry.XMax);
    f.mYminEditJ->setText(entry.YMin);
    f.mYmaxEditJ->setText(entry.YMax);
    f.mCB_Colored->setChecked(entry.Colored);
    TPlotter* plotter = DisplayPlotter();
    if (!plotter)
        return;
    plotter->ApplySettings(entry.Settings, true);
    if (entry.Deep)
        plotter->SetDeepView(*entry.Deep);
    if (entry.Julia) {
        FJuliaPlotter->SetParameter(entry.CReal, entry.CImag);
        if (FNaviPlotter) {
            FNaviPlotter->SetPickedPoint(entry.CReal, entry.CImag);
            if (!FNaviPlotter->IsRendering())
                FNaviPlotter->Paint(f.mOverviewImage);
        }
    }
    plotter->Render(image);
    ShowDisplayStatus();
    UpdateProgress();
}

void TF_MainForm::Back1Click() { StepHistory(AddressedPicture(), -1); }

void TF_MainForm::Forward1Click() { StepHistory(AddressedPicture(), +1); }

QString TF_MainForm::KeysText() {
    return QStringLiteral(
        "Esc\tStop every running render\n"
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

void TF_MainForm::Keys1Click() {
    if (!FKeysBox) {
        FKeysBox = new QMessageBox(QMessageBox::Information, QStringLiteral("Keys"), KeysText(),
                                   QMessageBox::Ok, this);
        FKeysBox->setModal(false);
    }
    FKeysBox->show();
    FKeysBox->raise();
}

namespace {

std::string FailureText(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::bad_alloc&) {
        return "not enough memory";
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

} // namespace

void TF_MainForm::UpdateProgress() {
    using namespace std::chrono;
    const auto now = steady_clock::now();
    QStringList parts;
    const auto describe = [&](const char* name, const TPlotter* plotter) {
        if (!plotter)
            return;
        if (std::exception_ptr failure = plotter->RenderFailure()) {
            parts << QStringLiteral("%1: the render failed: %2")
                         .arg(QLatin1String(name), QString::fromStdString(FailureText(failure)));
            return;
        }
        if (!plotter->IsRendering() || !plotter->DisplayThread())
            return;
        const auto elapsed = now - plotter->RenderStart();
        const int32_t rows = plotter->ShownSettings().Height;
        if (elapsed < milliseconds(500) || rows <= 0)
            return;
        const double reference = plotter->DisplayThread()->DeepBuildShare();
        if (reference < 1) {
            parts << QStringLiteral("%1: reference orbit %2%")
                         .arg(QLatin1String(name))
                         .arg(static_cast<int>(reference * 100));
            return;
        }
        const int64_t done = std::min<int64_t>(plotter->DisplayThread()->RowsDone(), rows);
        QString part =
            QStringLiteral("%1: %2% of rows").arg(QLatin1String(name)).arg(done * 100 / rows);
        if (done > 0) {
            const double seconds = duration<double>(elapsed).count() *
                                   static_cast<double>(rows - done) / static_cast<double>(done);
            const int64_t left = static_cast<int64_t>(std::ceil(std::min(seconds, 1e9)));
            part += QStringLiteral(", %1:%2 left")
                        .arg(left / 60)
                        .arg(left % 60, 2, 10, QLatin1Char('0'));
        }
        parts << part;
    };
    describe("Display", JuliaMode() ? static_cast<const TPlotter*>(FJuliaPlotter.get())
                                    : static_cast<const TPlotter*>(FMandelbrotPlotter.get()));
    describe("Navigation", FNaviPlotter.get());
    const QString text = parts.join(QStringLiteral("  "));
    if (text != FProgressPanel->text()) {
        FProgressPanel->setText(text);
        // The panel may be too narrow for a whole message: the tooltip holds it.
        FProgressPanel->setToolTip(text);
    }
    FProgressPanel->setVisible(!text.isEmpty());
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

void TF_MainForm::closeEvent(QCloseEvent* event) {
    Guarded([&] { FormClose(); });
    if (FOptionForm)
        FOptionForm->hide();
    QMainWindow::closeEvent(event);
}

void TF_MainForm::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // The pictures follow the new window size before the plotters read it.
    ActivateLayouts();
    FormResize();
}

void TF_MainForm::paintEvent(QPaintEvent* event) {
    QMainWindow::paintEvent(event);
    FormPaint();
}
