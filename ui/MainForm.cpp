#include "MainForm.h"

#include "Dialogs.h"
#include "Gradient.h"
#include "ImageExport.h"
#include "NumberFormat.h"
#include "OptionForm.h"
#include "StatusText.h"
#include "ui_MainForm.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLayout>
#include <QMouseEvent>
#include <QStyle>

#include <exception>

TF_MainForm* F_MainForm = nullptr;

namespace {

const char* const kNotANumber = "Error: One of the expected numbers is in a non number format!";

// The rest of the window event: errors of applying and rendering are dropped without a message.
template <typename Command> void Discarding(Command&& command) {
    try {
        command();
    } catch (...) {
    }
}

} // namespace

TF_MainForm::TF_MainForm(QWidget* parent) : QMainWindow(parent), FUi(new Ui::TF_MainForm) {
    FUi->setupUi(this);
    FUi->mStatusBar->SetPanelWidths({235, 50});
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
    on(f.Options1, &QAction::triggered, [this] { Options1Click(); });
    f.mRB_Julia->installEventFilter(this);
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

void TF_MainForm::Guarded(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& error) {
        ShowErrorBox(this, error.what());
    } catch (...) {
        ShowErrorBox(this, "Unknown error");
    }
}

bool TF_MainForm::JuliaMode() const { return FUi->mRB_Julia->isChecked(); }

TPlotter* TF_MainForm::DisplayPlotter() {
    return JuliaMode() ? static_cast<TPlotter*>(FJuliaPlotter.get())
                       : static_cast<TPlotter*>(FMandelbrotPlotter.get());
}

void TF_MainForm::ShowDisplayStatus() {
    TStatusBar& bar = *FUi->mStatusBar;
    if (JuliaMode() && FJuliaPlotter) {
        bar.SetPanelText(0, ParameterText(FJuliaPlotter->CReal(), FJuliaPlotter->CImag()));
        bar.SetPanelText(1, ViewText(FJuliaPlotter->Settings()));
    } else if (!JuliaMode() && FMandelbrotPlotter) {
        bar.SetPanelText(0, "");
        bar.SetPanelText(1, ViewText(FMandelbrotPlotter->Settings()));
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
    display.Colors.SetLength(kPaletteSize);
    display.MaxIt = 500;
    display.ItersPerColor = display.MaxIt / (kPaletteSize - 1);
    display.Colored = true;
    display.PaintSP = false;
    display.PaintCircles = false;
    display.ProcessorCount = 1;
    for (int32_t i = 0; i < kPaletteSize; ++i)
        display.Colors.Set(i, ColorToTriple(DefaultPaletteColors()[static_cast<size_t>(i)]));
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
    }
    slot->SetView(FDisplaySettings.XMin, FDisplaySettings.YMin, FDisplaySettings.XRange,
                  FDisplaySettings.YRange);
}

void TF_MainForm::ResetMandelbrotView(std::unique_ptr<TMandelbrotPlotter>& slot,
                                      const TSettingsStruct& settings, TImage* image) {
    Discarding([&] {
        if (!slot)
            EnsureMandelbrotPlotter(slot, image);
        slot->ApplySettings(settings, true);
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
    } catch (const EConvertError&) {
        ShowErrorBox(this, kNotANumber);
    }
}

// ---- buttons ----

void TF_MainForm::NaviRepaintBtnClick() {
    RepaintMandelbrot(FNaviPlotter, FNaviSettings, FUi->mOverviewImage);
    if (FNaviPlotter)
        FNaviPlotter->SetCoordLabel(FUi->mMBKoordLabel);
}

void TF_MainForm::ViewButtonClick(QObject* sender) {
    if (sender == FUi->NaviViewUpdateBtn) {
        ResetMandelbrotView(FNaviPlotter, FNaviSettings, FUi->mOverviewImage);
        if (FNaviPlotter)
            FNaviPlotter->SetCoordLabel(FUi->mMBKoordLabel);
        return;
    }
    ReadDisplayFields();
    if (JuliaMode())
        ResetJuliaView(FDisplaySettings, FUi->mDisplayImage);
    else
        ResetMandelbrotView(FMandelbrotPlotter, FDisplaySettings, FUi->mDisplayImage);
    ShowDisplayStatus();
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
        if (FNaviPlotter)
            FNaviPlotter->MouseDown(FUi->mOverviewImage, button, shift, x, y);
    });
}

void TF_MainForm::mOverviewImageMouseMove(TShiftState shift, int32_t x, int32_t y) {
    Guarded([&] {
        if (FNaviPlotter)
            FNaviPlotter->MouseMove(FUi->mOverviewImage, shift, x, y);
    });
}

void TF_MainForm::mOverviewImageMouseUp(TMouseButton button, TShiftState shift, int32_t x,
                                        int32_t y) {
    Guarded([&] {
        if (!FNaviPlotter)
            return;
        FNaviPlotter->ApplySettings(FNaviSettings, false);
        FNaviPlotter->MouseUp(FUi->mOverviewImage, button, shift, x, y);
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
    });
}

void TF_MainForm::mDisplayImageMouseDown(TMouseButton button, TShiftState shift, int32_t x,
                                         int32_t y) {
    Guarded([&] {
        if (TPlotter* plotter = DisplayPlotter())
            plotter->MouseDown(FUi->mDisplayImage, button, shift, x, y);
    });
}

void TF_MainForm::mDisplayImageMouseMove(TShiftState shift, int32_t x, int32_t y) {
    Guarded([&] {
        if (TPlotter* plotter = DisplayPlotter())
            plotter->MouseMove(FUi->mDisplayImage, shift, x, y);
    });
}

void TF_MainForm::mDisplayImageMouseUp(TMouseButton button, TShiftState shift, int32_t x,
                                       int32_t y) {
    Guarded([&] {
        if (TPlotter* plotter = DisplayPlotter()) {
            plotter->MouseUp(FUi->mDisplayImage, button, shift, x, y);
            ShowDisplayStatus();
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
