/*
 * Turns button, mouse and window events into settings, renders and history entries for three
 * plotters: one for the navigation picture and two that share the display picture, chosen by the
 * Julia radio button. The display buttons read the edits into FDisplaySettings, hand that record
 * to the plotter and render, then bring the status bar and history up to date. Mouse releases go
 * to the plotter unless a pan is in progress, which takes them over. Closing releases the
 * plotters; their pointers then stay null until an Ensure method makes new ones.
 */
#include "MainForm.h"

#include "Dialogs.h"
#include "FitLabel.h"
#include "Gradient.h"
#include "Guarded.h"
#include "ImageExport.h"
#include "NumberFormat.h"
#include "OptionForm.h"
#include "StatusText.h"
#include "ViewFile.h"
#include "ui_MainForm.h"

#include <QCloseEvent>

// The window's described handlers and its plotters. Its other concerns live beside this file:
// MainFormControls.cpp (controls, keys, status bar), MainFormViews.cpp (history, view files,
// export), MainFormExplore.cpp (stop, wheel, pan, preview, progress).

TF_MainForm* F_MainForm = nullptr;

namespace {

// The rest of the window event: errors of applying and rendering are dropped without a message.
template <typename Command>
void Discarding(Command&& command) {
    // The catch ends just the command: its remaining steps are skipped, but the caller goes on to
    // its status and history updates.
    try {
        command();
    } catch (...) {
    }
}

} // namespace

TPlaneBounds FieldBounds(const std::array<long double, 4>& values,
                         const std::array<const QLineEdit*, 4>& edits) {
    // values[i] and edits[i] must belong to the same bound. The text is kept beside the number
    // because an 80-bit value holds only about 19 significant digits of a longer entry.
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
    FitDisplayGroup();
    ScrollSidePanel();
    // Comes last because it creates the plotters with the sizes of the images, which the layout
    // steps above have to settle first.
    FormCreate();
}

// After a normal close FormClose runs here a second time; resetting an empty pointer does nothing,
// so the repeat is harmless for the plotters.
TF_MainForm::~TF_MainForm() { FormClose(); }

void TF_MainForm::Guarded(const std::function<void()>& handler) { RunGuarded(this, handler); }

void TF_MainForm::SetEngine(TEngineChoice choice) {
    // Kept as well as passed on, so that EnsureMandelbrotPlotter can give the choice to a plotter
    // created later.
    FEngine = choice;
    for (TMandelbrotPlotter* plotter : {FNaviPlotter.get(), FMandelbrotPlotter.get()})
        if (plotter)
            plotter->SetEngine(choice);
}

TImage* TF_MainForm::ColorBarImage() { return FUi->mColorImage; }

TImage* TF_MainForm::NavigationImage() { return FUi->mOverviewImage; }

bool TF_MainForm::JuliaMode() const { return FUi->mRB_Julia->isChecked(); }

TPlotter* TF_MainForm::DisplayPlotter() {
    // The casts give both branches one type, since pointers to the two plotter classes do not
    // convert to each other. The result is null when the plotter of the current mode does not
    // exist, and callers must test for that.
    return JuliaMode() ? static_cast<TPlotter*>(FJuliaPlotter.get())
                       : static_cast<TPlotter*>(FMandelbrotPlotter.get());
}

void TF_MainForm::ShowDisplayStatus() {
    // The texts follow the picture on screen (or being rendered): a refused render changes none.
    TStatusBar& bar = *FUi->mStatusBar;
    // When the plotter of the current mode is missing, neither branch runs and the old texts stay.
    if (JuliaMode() && FJuliaPlotter) {
        bar.SetPanelText(0,
                         ParameterText(FJuliaPlotter->ShownCReal(), FJuliaPlotter->ShownCImag()));
        bar.SetPanelElided(1, false);
        bar.SetPanelText(1, ViewText(FJuliaPlotter->ShownSettings()));
    } else if (!JuliaMode() && FMandelbrotPlotter) {
        // Clears the c that Julia mode may have left in this panel; a Mandelbrot picture has none.
        bar.SetPanelText(0, "");
        const std::optional<TDeepView> deep = FMandelbrotPlotter->ShownDeepView();
        // Eliding is switched on for a deep view and off again for an ordinary one, because the
        // panel keeps the setting between calls.
        bar.SetPanelElided(1, deep.has_value());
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
    // A view is a lower bound and a range, not two bounds: these values span x from -3 to 1 and y
    // from -2 to 2.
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

    // Both settings records must be complete by now, since the Ensure methods apply them to the
    // new plotters. The colour bar and the status text below in turn need those plotters.
    EnsureJuliaPlotter();
    EnsureMandelbrotPlotter(FNaviPlotter, FUi->mOverviewImage);
    EnsureMandelbrotPlotter(FMandelbrotPlotter, FUi->mDisplayImage);
    FJuliaPlotter->PaintColorBar(FUi->mColorImage);
    ShowDisplayStatus();
}

void TF_MainForm::EnsureJuliaPlotter() {
    // Settings, colouring and shading are handed over at creation only. The view below is set on
    // every call, also for a plotter that already exists.
    if (!FJuliaPlotter) {
        FJuliaPlotter = std::make_unique<TJuliaPlotter>(FUi->mDisplayImage->ImageWidth(),
                                                        FUi->mDisplayImage->ImageHeight());
        FJuliaPlotter->SetStatusBar(FUi->mStatusBar);
        FJuliaPlotter->ApplySettings(FDisplaySettings, false);
        FJuliaPlotter->SetSquarePixels(FUi->SquarePixels1->isChecked());
        FJuliaPlotter->SetColouring(DisplayColouring());
        FJuliaPlotter->SetShading(FDisplayShading);
    }
    FJuliaPlotter->SetView(FDisplaySettings.XMin, FDisplaySettings.YMin, FDisplaySettings.XRange,
                           FDisplaySettings.YRange);
}

void TF_MainForm::EnsureMandelbrotPlotter(std::unique_ptr<TMandelbrotPlotter>& slot,
                                          TImage* image) {
    if (!slot) {
        // Compares the address of the slot, not the plotter in it, which is still null here.
        // Callers must therefore pass the member itself; a local pointer would be taken for the
        // display plotter.
        const bool navigation = &slot == &FNaviPlotter;
        slot = std::make_unique<TMandelbrotPlotter>(image->ImageWidth(), image->ImageHeight(),
                                                    navigation);
        slot->SetCoordLabel(nullptr);
        slot->ApplySettings(navigation ? FNaviSettings : FDisplaySettings, false);
        slot->SetEngine(FEngine);
        slot->SetSquarePixels(!navigation && FUi->SquarePixels1->isChecked());
        // The navigation picture stays out of the display's colouring and shading, just as it
        // ignores the square pixels setting above.
        if (!navigation) {
            slot->SetColouring(DisplayColouring());
            slot->SetShading(FDisplayShading);
        }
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
        // Applied before the depth test, which reads width and height from the plotter's own
        // settings. The records of this window get no picture size when they are filled in
        // FormCreate or ReadDisplayFields.
        slot->ApplySettings(settings, true);
        // Edits whose digits name a view too deep for 80 bits give the deep engine that view;
        // a forced 80-bit engine keeps the view the edits give in 80 bits.
        if (fieldBounds && slot->Engine() != TEngineChoice::Extended)
            if (const auto deep =
                    DeepViewNamedBy(*fieldBounds, slot->Settings().Width, slot->Settings().Height))
                slot->SetDeepView(*deep);
        // Reached only if the steps above succeeded, so a failed creation or a refused setting
        // leaves the picture on screen alone.
        slot->Render(image);
    });
}

void TF_MainForm::RepaintMandelbrot(std::unique_ptr<TMandelbrotPlotter>& slot,
                                    const TSettingsStruct& settings, TImage* image) {
    Discarding([&] {
        if (!slot)
            EnsureMandelbrotPlotter(slot, image);
        // Passes false where ResetMandelbrotView passes true, and leaves out the deep view of the
        // edits: a repaint is not a request for a new view.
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
    // FJuliaPlotter must exist here, as no plotter is created on demand. Errors go on to the
    // caller, and JRepaintBtnClick drops them.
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
        // Text that is no number throws here, before the limit or the view has changed; the colour
        // choice above has already been taken.
        o.MaxIt = StrToInt(f.mMaxItJ->text().toStdString());
        // Integer division, so the result is rounded down. It must follow every change of MaxIt to
        // keep the palette spread over the new limit.
        o.ItersPerColor = o.MaxIt / (kPaletteSize - 1);
        // All four edits are parsed before the first one is stored. Bad text in the last edit
        // therefore keeps the whole old view and its bounds together, though the new limit is
        // already in place.
        const long double xMin = StrToFloat(f.mXminEditJ->text().toStdString());
        const long double yMin = StrToFloat(f.mYminEditJ->text().toStdString());
        const long double xMax = StrToFloat(f.mXmaxEditJ->text().toStdString());
        const long double yMax = StrToFloat(f.mYmaxEditJ->text().toStdString());
        FDisplaySettings.XMin = xMin;
        // Edits of -3 and 1 are stored as XMin -3 and XRange 4.
        FDisplaySettings.XRange = xMax - xMin;
        FDisplaySettings.YMin = yMin;
        FDisplaySettings.YRange = yMax - yMin;
        // The digits are saved beside the settings because the subtraction above can lose a deep
        // view: bounds of 0.1 and 0.1 plus 1e-25 round to the same 80-bit number and give a range
        // of 0. ResetMandelbrotView recovers such a view from these texts.
        FDisplayFieldBounds = FieldBounds({xMin, yMin, xMax, yMax},
                                          {f.mXminEditJ, f.mYminEditJ, f.mXmaxEditJ, f.mYmaxEditJ});
    } catch (const EConvertError&) {
        // The error ends here, so the calling button handler still renders, with the settings that
        // were kept.
        ShowErrorBox(this, kNotANumber);
    }
}

// ---- buttons ----

void TF_MainForm::NaviRepaintBtnClick() {
    RepaintMandelbrot(FNaviPlotter, FNaviSettings, FUi->mOverviewImage);
    // A plotter starts without a coordinate label and gets it here. The test is needed because
    // RepaintMandelbrot swallows a failed creation and can leave the slot empty.
    if (FNaviPlotter)
        FNaviPlotter->SetCoordLabel(FUi->mMBKoordLabel);
    RememberView(FUi->mOverviewImage);
}

void TF_MainForm::ViewButtonClick(QObject* sender) {
    // Only this button means the navigation picture; any other sender updates the display picture.
    // SetRBMouseUp relies on that when it passes JViewUpdateBtn.
    if (sender == FUi->NaviViewUpdateBtn) {
        ResetMandelbrotView(FNaviPlotter, FNaviSettings, FUi->mOverviewImage,
                            FNaviFieldBounds ? &*FNaviFieldBounds : nullptr);
        if (FNaviPlotter)
            FNaviPlotter->SetCoordLabel(FUi->mMBKoordLabel);
        RememberView(FUi->mOverviewImage);
        return;
    }
    // Must come before the reset below, which works from the settings and bounds it fills. The
    // navigation branch reads no edits and uses its stored record.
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
    // Needed for RepaintJulia, which lets its errors out; RepaintMandelbrot already drops its own.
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
        // Each mode gets an x range of 4: -3 to 1 for the Mandelbrot set, -2 to 2 for the Julia
        // set. The y edits keep their text, and ViewButtonClick then reads all four back into the
        // settings.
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
        if (FPan.Image())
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
        // The release that belongs to a pan must not reach the plotter as well, or it could count
        // as the end of a selection.
        if (FPan.Image()) {
            PanEnd(FUi->mOverviewImage, button, x, y);
            return;
        }
        // Copied before the release is handled, because the plotter's shown view may be replaced
        // by it and the history needs the view of before.
        const TSettingsStruct before = FNaviPlotter->ShownSettings();
        const int64_t renders = FNaviPlotter->RenderCount();
        // The navigation record can be changed from outside through NaviSettings(), so the plotter
        // gets its present state before the release can start a render.
        FNaviPlotter->ApplySettings(FNaviSettings, false);
        FNaviPlotter->MouseUp(FUi->mOverviewImage, button, shift, x, y);
        // A changed count means that the release started a render: with 4 before and 5 after, the
        // old view is entered first, so that Back can return to it. A release without a render
        // adds no start view.
        if (FNaviPlotter->RenderCount() != renders)
            RememberStartView(FUi->mOverviewImage, before);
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
            // Switches the mode without the radio button's own signals, so that no slot connected
            // to them acts in the middle of the pick. The inner scope lets signals through again
            // before the render.
            const QSignalBlocker blocker(FUi->mRB_Julia);
            FUi->mRB_Julia->setChecked(true);
        }
        FJuliaPlotter->ApplySettings(FDisplaySettings, false);
        // The count and the busy state are both read before the pick, which may start a render
        // itself. Only a plotter that was busy beforehand and whose count stays the same is
        // reported as having refused.
        const int64_t renders = FJuliaPlotter->RenderCount();
        const bool busy = FJuliaPlotter->IsRendering();
        FNaviPlotter->PickParameter(FJuliaPlotter.get(), FUi->mDisplayImage, FUi->mOverviewImage);
        // The render refuses a pick while the last one runs; say so, and how to stop it.
        if (busy && FJuliaPlotter->RenderCount() == renders)
            ShowProgressNote(QStringLiteral("A render is running: Esc stops it"));
        ShowDisplayStatus();
        RememberView(FUi->mDisplayImage);
    });
}

void TF_MainForm::mDisplayImageMouseDown(TMouseButton button, TShiftState shift, int32_t x,
                                         int32_t y) {
    Guarded([&] {
        if (FPan.Image())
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
        // Tested before the plotter is looked up, so a pan is ended even when the current mode has
        // no plotter.
        if (FPan.Image()) {
            PanEnd(FUi->mDisplayImage, button, x, y);
            return;
        }
        if (TPlotter* plotter = DisplayPlotter()) {
            // Same order as for the navigation picture: snapshot, count, release, then history. No
            // settings are applied first, so edits that were typed but not yet confirmed by a
            // button stay out of this render.
            const TSettingsStruct before = plotter->ShownSettings();
            const int64_t renders = plotter->RenderCount();
            plotter->MouseUp(FUi->mDisplayImage, button, shift, x, y);
            if (plotter->RenderCount() != renders)
                RememberStartView(FUi->mDisplayImage, before);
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
        // Both display plotters are resized, including the one not on screen, so that a later
        // change of mode finds it at the right size.
        if (FJuliaPlotter)
            FJuliaPlotter->SetSize(width, height);
        if (FMandelbrotPlotter)
            FMandelbrotPlotter->SetSize(width, height);
        // False keeps the refitted view out of the history; otherwise dragging the window edge
        // could fill it with entries.
        RefitDisplay(false);
    });
}

void TF_MainForm::FormPaint() {
    Guarded([&] {
        if (TPlotter* plotter = DisplayPlotter())
            plotter->Paint(FUi->mDisplayImage);
    });
}

void TF_MainForm::FormClose() {
    FExportRunner.Abandon(); // cancelled: it writes nothing
    // Each plotter stops its render before it goes.
    FJuliaPlotter.reset();
    // A paint event that arrives after this gets null from DisplayPlotter and draws nothing.
    FMandelbrotPlotter.reset();
    FNaviPlotter.reset();
}

void TF_MainForm::Options1Click() {
    if (!FOptionForm)
        return;
    // Showing a window that is already open does not bring it forward, hence the raise and the
    // activation.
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
        // Panel 0 holds c, which only a Julia picture has. A Julia picture in a colouring other
        // than bands gets three lines, a Mandelbrot picture in bands just one.
        if (JuliaMode())
            lines.push_back(FUi->mStatusBar->PanelText(0));
        lines.push_back(FUi->mStatusBar->PanelText(1));
        // The view's texts alone no longer give the picture's colours.
        if (const TPlotter* plotter = DisplayPlotter();
            plotter && plotter->ShownColouring() != TColouring::Bands)
            lines.push_back(" colouring: " + std::string(ColouringName(plotter->ShownColouring())));
        // Saves the pixels on screen without a new render; the width and height matter only when
        // there is no picture yet.
        ExportImage(WithBmpExtension(*chosen), FUi->mDisplayImage->Picture(),
                    FUi->mDisplayImage->ImageWidth(), FUi->mDisplayImage->ImageHeight(), lines);
    });
}

void TF_MainForm::closeEvent(QCloseEvent* event) {
    // Guarded on its own, so that an error while stopping is shown and the window still goes on to
    // close.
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
