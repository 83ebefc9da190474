// The main window's views kept and brought back: the histories, view files and the export.

#include "MainForm.h"

#include "Dialogs.h"
#include "NumberFormat.h"
#include "ShadingDialog.h"
#include "ViewSettings.h"
#include "ui_MainForm.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>

#include <algorithm>

namespace {

// Turns the picture on display into something that can be kept, and brings it back. What is kept
// comes from the plotters' shown state, not from the edit fields, so it matches the picture even
// after the fields were edited; FDisplaySettings and FNaviSettings stand in while a plotter does
// not exist yet. Bringing a view back stops the running render, sets the controls with their
// signals blocked, loads the plotter and only then renders. The plotters, the checked menu actions
// and the two histories are the shared state. An export gets a job with its own settings and
// palette, so the window stays usable meanwhile.
const char kViewFilter[] = "Vorelle view|*.vorelle-view";
// A PNG is offered beside the view files because OpenView1Click hands the chosen path to
// ReadViewFile whatever its kind.
const char kOpenViewFilter[] =
    "Vorelle view or picture|*.vorelle-view *.png;;Vorelle view|*.vorelle-view;;"
    "PNG picture|*.png;;All files|*";

// A palette with storage of its own: the export must not see later edits.
TColorTripleArray OwnCopy(const TColorTripleArray& palette) {
    // Plain assignment would share the storage, and ShowView writes new colours into the palette
    // in place. Copying element by element gives the job colours that no later palette.Set can
    // reach.
    TColorTripleArray copy;
    copy.SetLength(palette.Length());
    for (int32_t i = 0; i < palette.Length(); ++i)
        copy.Set(i, palette.Get(i));
    return copy;
}

// "--view XMIN YMIN XMAX YMAX" with every digit of the corners.
std::string ViewOptionText(const TDeepView& view) {
    // The order is corner by corner, unlike the edit fields, which go axis by axis: a view from -2
    // to 1 across and -1.5 to 1.5 up gives -2, -1.5, 1, 1.5.
    return "--view " + ExactDecimalText(view.XMin) + " " + ExactDecimalText(view.YMin) + " " +
           ExactDecimalText(view.XMax) + " " + ExactDecimalText(view.YMax);
}

// Widens the export's view so that its pixels keep the shape they have in the display picture
// (display x display): the order's fields, its full-precision view and the view its file keeps.
void KeepDisplayAspect(TPictureOrder& order, TViewDescription& view, const TDeepView& shown,
                       int32_t displayWidth, int32_t displayHeight) {
    // Example: a 4 by 3 view shown at 800 x 600 has pixels of 0.005 by 0.005. Exported unchanged
    // at 1600 x 900 they would be 0.0025 wide but 0.0033 high, and the picture would look
    // stretched. When no shape or no widened view can be had, order and view stay as the caller
    // filled them.
    const auto shape = PixelShapeOf(shown, displayWidth, displayHeight);
    if (!shape)
        return;
    TSettingsStruct& s = order.FSettings;
    const auto widened = WidenToPixelShape(shown, s.Width, s.Height, *shape);
    if (!widened)
        return;
    SetExtendedView(s, *widened);
    // Two cases keep the three copies of the view in step. If the settings' fields are too coarse
    // for the view at this size, the exact view goes into the order and the file. Otherwise the
    // fields, already rounded by SetExtendedView, are the truth, and the exact rectangle is built
    // back from them so that all copies name the same corners.
    if (IsBeyondExtended(*widened, s.Width, s.Height)) {
        order.FExactView = *widened;
        view.FView = ExactBoundsOf(*widened);
    } else {
        order.FExactView = ExactRectangle(s.XMin, s.YMin, s.XRange, s.YRange);
        view.FView = BoundsOf(s);
    }
    // A Julia order carries no exact view; it is described by its settings and its parameter. This
    // has to come last, as both branches above set the field.
    if (order.FJulia)
        order.FExactView.reset();
}

} // namespace

void TF_MainForm::CopyView1Click() {
    std::string text;
    // The Julia parameter goes before the view, and both are read from the plotter's shown values,
    // so edits not yet rendered are not copied.
    if (JuliaMode() && FJuliaPlotter) {
        text = "--julia " + ExactDecimalText(ExactValue(FJuliaPlotter->ShownCReal())) + " " +
               ExactDecimalText(ExactValue(FJuliaPlotter->ShownCImag())) + " " +
               ViewOptionText(FJuliaPlotter->ShownFullView());
    } else if (FMandelbrotPlotter) {
        text = ViewOptionText(FMandelbrotPlotter->ShownFullView());
    }
    QGuiApplication::clipboard()->setText(QString::fromStdString(text));
}

// Describes the picture as shown, for SaveView1Click and as the base of an export. The bounds
// start from the settings' fields and are replaced by the exact ones when the Mandelbrot plotter
// shows a deep view, since the fields alone would lose digits there.
TViewDescription TF_MainForm::DisplayView() {
    TViewDescription view;
    const bool julia = JuliaMode();
    TPlotter* plotter = DisplayPlotter();
    const TSettingsStruct s = plotter ? plotter->ShownSettings() : FDisplaySettings;
    view.FMode = julia ? TViewMode::Julia : TViewMode::Mandelbrot;
    view.FView = BoundsOf(s);
    if (!julia && FMandelbrotPlotter)
        if (const auto deep = FMandelbrotPlotter->ShownDeepView()) {
            view.FView = ExactBoundsOf(*deep);
            view.FReference = FMandelbrotPlotter->ShownReferenceOffer();
        }
    // Not tied to Julia mode: once a Julia plotter exists, its parameter is kept with a Mandelbrot
    // view as well.
    if (FJuliaPlotter) {
        view.FCReal = TPlaneNumber::Of(FJuliaPlotter->ShownCReal());
        view.FCImag = TPlaneNumber::Of(FJuliaPlotter->ShownCImag());
    }
    view.FMaxIt = s.Options.MaxIt;
    view.FColored = s.Options.Colored;
    view.FItersPerColor = s.Options.ItersPerColor;
    const TColorTripleArray& palette = FDisplaySettings.Options.Colors;
    // Both limits are needed: the view holds kViewPaletteSize colours, while the palette has a
    // length of its own. Entries beyond the shorter one keep their initial value.
    for (int32_t i = 0; i < kViewPaletteSize && i < palette.Length(); ++i)
        view.FColors[static_cast<size_t>(i)] = palette.Get(i);
    view.FWidth = FUi->mDisplayImage->ImageWidth();
    view.FHeight = FUi->mDisplayImage->ImageHeight();
    view.FNavigation = BoundsOf(FNaviPlotter ? FNaviPlotter->ShownSettings() : FNaviSettings);
    view.FSquarePixels = FUi->SquarePixels1->isChecked();
    view.FColouring = DisplayColouring();
    view.FShading = FDisplayShading;
    return view;
}

// The one place that maps a colouring to its menu action; DisplayColouring and SetDisplayColouring
// both go through it. Bands leaves the switch and shares the final return, so a value outside the
// enumeration also ends at a valid action.
QAction* TF_MainForm::ColouringAction(TColouring colouring) const {
    switch (colouring) {
    case TColouring::Histogram: return FUi->Histogram1;
    case TColouring::Smooth: return FUi->Smooth1;
    case TColouring::Distance: return FUi->Distance1;
    case TColouring::Slope: return FUi->Slope1;
    case TColouring::Bands: break;
    }
    return FUi->Bands1;
}

// The checked menu action is the only record of the choice that is read here. Bands is not tested
// but is the answer when none of the other four is checked, so there is always a result.
TColouring TF_MainForm::DisplayColouring() const {
    for (const TColouring colouring :
         {TColouring::Histogram, TColouring::Smooth, TColouring::Distance, TColouring::Slope})
        if (ColouringAction(colouring)->isChecked())
            return colouring;
    return TColouring::Bands;
}

// Both plotters are told, not just the visible one, so that changing between Julia and Mandelbrot
// keeps the colouring. setChecked emits toggled but not triggered, and Colouring1Click is
// connected to triggered, so this call does not start it again.
void TF_MainForm::SetDisplayColouring(TColouring colouring) {
    ColouringAction(colouring)->setChecked(true);
    for (TPlotter* plotter : {static_cast<TPlotter*>(FJuliaPlotter.get()),
                              static_cast<TPlotter*>(FMandelbrotPlotter.get())})
        if (plotter)
            plotter->SetColouring(colouring);
}

void TF_MainForm::Colouring1Click() {
    const TColouring colouring = DisplayColouring();
    SetDisplayColouring(colouring);
    TPlotter* plotter = DisplayPlotter();
    if (!plotter || !plotter->RenderCount())
        return;
    // The plotter must know the new colouring before it is asked whether it needs a render. If it
    // does, the old render is stopped first; otherwise the finished picture is only painted again,
    // which is far cheaper than computing it.
    TImage* display = FUi->mDisplayImage;
    // Only a render that keeps them gives the distance vectors.
    if (plotter->NeedsShadingRender()) {
        StopPicture(display);
        plotter->Render(display);
        ShowDisplayStatus();
        UpdateProgress();
        return;
    }
    plotter->Paint(display);
    // A picture still rendering takes the chosen colours at the end.
    if (plotter->IsRendering() || plotter->ShownColouring() == colouring)
        return;
    // The plotter could not take the chosen colouring for this picture, and the note says why. The
    // ampersand that marks the menu's shortcut letter is removed from the name.
    const QString name = ColouringAction(colouring)->text().remove(QLatin1Char('&'));
    ShowProgressNote(plotter->ShownSettings().Options.Colored
                         ? name + QStringLiteral(": the picture was not rendered whole")
                         : name + QStringLiteral(": a black and white picture stays as it is"));
}

// Serves the shading dialog as a live callback, so it stores, passes on and repaints without
// rendering. Before the first render there is no picture to paint, and the values simply wait in
// the plotters.
void TF_MainForm::SetDisplayShading(const TShading& shading) {
    FDisplayShading = shading;
    for (TPlotter* plotter : {static_cast<TPlotter*>(FJuliaPlotter.get()),
                              static_cast<TPlotter*>(FMandelbrotPlotter.get())})
        if (plotter)
            plotter->SetShading(shading);
    if (TPlotter* plotter = DisplayPlotter(); plotter && plotter->RenderCount())
        plotter->Paint(FUi->mDisplayImage);
}

void TF_MainForm::Shading1Click() {
    // A copy, not a reference: the dialog's callback overwrites FDisplayShading with each trial
    // value, and anything but Accepted puts this copy back.
    const TShading before = FDisplayShading;
    TShadingDialog dialog(this, before,
                          [this](const TShading& shading) { SetDisplayShading(shading); });
    if (dialog.exec() != QDialog::Accepted)
        SetDisplayShading(before);
}

void TF_MainForm::SquarePixels1Toggled(bool on) {
    // The plotters have to hold the flag first, because RefitDisplay returns at once when the
    // plotter's own SquarePixels is false. Switching off leaves the present view as it is.
    ApplySquarePixels();
    if (on)
        RefitDisplay(true);
}

void TF_MainForm::ApplySquarePixels() {
    const bool on = FUi->SquarePixels1->isChecked();
    if (FJuliaPlotter)
        FJuliaPlotter->SetSquarePixels(on);
    if (FMandelbrotPlotter)
        FMandelbrotPlotter->SetSquarePixels(on);
}

void TF_MainForm::RefitDisplay(bool remember) {
    TImage* display = FUi->mDisplayImage;
    TPlotter* plotter = DisplayPlotter();
    if (!plotter || !plotter->SquarePixels() || !plotter->RenderCount())
        return;
    // Taken before FitViewToPixels changes the plotter's view: the old settings tell MapPicture,
    // or RenderChangedView, where the picture on screen lies. The mapped picture is painted first,
    // so something is visible while the new render runs.
    const TSettingsStruct shown = plotter->ShownSettings();
    if (plotter->IsRendering())
        StopPicture(display);
    if (!plotter->FitViewToPixels())
        return;
    if (remember) {
        RenderChangedView(display, plotter, shown);
        return;
    }
    plotter->MapPicture(shown);
    plotter->Paint(display);
    plotter->Render(display);
    ShowDisplayStatus();
    UpdateProgress();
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
    // The file is read into a local view before any control or plotter is touched, so an
    // unreadable file leaves the window as it was. ShowView runs outside this try; what it throws
    // goes to the Guarded wrapper set up in ConnectControls.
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
    // The picture's missing pixels are added to the window's size, on the basis that the controls
    // around it keep theirs: from 800 x 600 to 1000 x 700 the window grows by 200 x 100. A
    // negative difference shrinks it.
    const QSize grow(width - display->ImageWidth(), height - display->ImageHeight());
    if (grow.isNull() || !isVisible())
        return;
    const QSize wanted = size() + grow;
    if (const QScreen* target = screen()) {
        const QSize room = target->availableGeometry().size();
        if (wanted.width() > room.width() || wanted.height() > room.height())
            return; // the view is shown at the window's size
    }
    // The wait ends after at most 50 rounds even if the wanted size never comes, for instance when
    // a window manager refuses it. User input is held back, so no click or key can act on a view
    // that ShowView has only half set up.
    resize(wanted);
    // A window manager answers a resize later; wait for it a little.
    for (int i = 0; i < 50 && (display->ImageWidth() != width || display->ImageHeight() != height);
         ++i)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
}

void TF_MainForm::ShowView(const TViewDescription& view) {
    Ui::TF_MainForm& f = *FUi;
    // Both renders stop before anything changes, since the palette, the settings and the window's
    // size are altered below.
    StopPicture(f.mDisplayImage);
    StopPicture(f.mOverviewImage);
    const bool julia = view.FMode == TViewMode::Julia;
    {
        // Blocked so that no slot reacts to the new mode while the rest of the window still holds
        // the old view. The mode comes first because later steps go by it.
        const QSignalBlocker juliaButton(f.mRB_Julia);
        const QSignalBlocker mandelbrotButton(f.mRB_Mandelbrot);
        (julia ? f.mRB_Julia : f.mRB_Mandelbrot)->setChecked(true);
    }
    const auto text = [](const TPlaneNumber& number) {
        return QString::fromStdString(FloatToStr(number.FValue));
    };
    // The fields show only the text of FValue; the view's full numbers are handed to
    // FDisplayFieldBounds further down.
    f.mMaxItJ->setText(QString::fromStdString(IntToStr(view.FMaxIt)));
    f.mXminEditJ->setText(text(view.FView.FXMin));
    f.mXmaxEditJ->setText(text(view.FView.FXMax));
    f.mYminEditJ->setText(text(view.FView.FYMin));
    f.mYmaxEditJ->setText(text(view.FView.FYMax));
    f.mCB_Colored->setChecked(view.FColored);
    {
        // With its signal the action would run SquarePixels1Toggled, which refits and renders the
        // old view. ApplySquarePixels below passes the flag on without a render.
        const QSignalBlocker square(f.SquarePixels1);
        f.SquarePixels1->setChecked(view.FSquarePixels);
    }
    ApplySquarePixels();
    SetDisplayColouring(view.FColouring);
    // The file holds the settings of its own colouring; the others stay as they are.
    TShading shading = FDisplayShading;
    if (view.FColouring == TColouring::Distance)
        shading.DistanceWidth = view.FShading.DistanceWidth;
    if (view.FColouring == TColouring::Slope) {
        shading.LightAngle = view.FShading.LightAngle;
        shading.SlopeStrength = view.FShading.SlopeStrength;
        shading.SlopeOverBands = view.FShading.SlopeOverBands;
    }
    FDisplayShading = shading;
    for (TPlotter* plotter : {static_cast<TPlotter*>(FJuliaPlotter.get()),
                              static_cast<TPlotter*>(FMandelbrotPlotter.get())})
        if (plotter)
            plotter->SetShading(shading);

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

    // Must come before the views are reset, so that their renders start at the file's size and are
    // not started over by a later resize.
    ResizeDisplayTo(view.FWidth, view.FHeight);
    if (FNaviPlotter) {
        // The view is remembered after the reset because RememberView skips a plotter that has not
        // rendered.
        ResetMandelbrotView(FNaviPlotter, FNaviSettings, f.mOverviewImage, &view.FNavigation);
        RememberView(f.mOverviewImage);
    }
    if (julia) {
        // The plotter has to exist and hold the file's parameter before ResetJuliaView uses it.
        EnsureJuliaPlotter();
        FJuliaPlotter->SetParameter(view.FCReal.FValue, view.FCImag.FValue);
        if (FNaviPlotter)
            FNaviPlotter->SetPickedPoint(view.FCReal.FValue, view.FCImag.FValue);
        ResetJuliaView(FDisplaySettings, f.mDisplayImage);
    } else {
        if (!FMandelbrotPlotter)
            EnsureMandelbrotPlotter(FMandelbrotPlotter, f.mDisplayImage);
        // The file's picture: the reference point it was made with offered again.
        FMandelbrotPlotter->OfferReference(view.FReference);
        ResetMandelbrotView(FMandelbrotPlotter, FDisplaySettings, f.mDisplayImage, &view.FView);
    }
    if (FJuliaPlotter)
        FJuliaPlotter->PaintColorBar(f.mColorImage);
    ShowDisplayStatus();
    RememberView(f.mDisplayImage);
    UpdateProgress();
}

void TF_MainForm::ExportPicture1Click() {
    if (FExportRunner.Running()) {
        ShowErrorBox(this, "An export is still running.");
        return;
    }
    TImage* display = FUi->mDisplayImage;
    // The present picture size is the dialog's suggestion, raised to at least 1 for a picture
    // without any extent.
    const auto choice = ExecuteExportDialog(this, std::max(1, display->ImageWidth()),
                                            std::max(1, display->ImageHeight()));
    if (!choice)
        return;
    // The product is formed in 64 bits, as 32 would overflow. Example: 32768 x 32768 pixels at 4
    // bytes are 4294967296 bytes, already above the limit of 4294967295. The test comes before the
    // file dialog, so nobody picks a name for a picture that cannot be written.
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
    // A reference into the job: each write through it, down to the shading, has to come before the
    // job is moved into Start.
    TPictureOrder& order = job.FOrder;
    // Copying the settings still shares the palette's storage, hence the OwnCopy three lines on.
    // Width and height are the export's, the bounds those of the picture shown.
    order.FSettings = plotter ? plotter->ShownSettings() : FDisplaySettings;
    order.FSettings.Width = choice->FWidth;
    order.FSettings.Height = choice->FHeight;
    order.FSettings.Options.Colors = OwnCopy(FDisplaySettings.Options.Colors);
    order.FSettings.Options.PaintSP = false;
    order.FSettings.Options.PaintCircles = false;
    // At least one worker, and never more than the picture has rows: on 16 threads a picture 10
    // rows high gets at most 10.
    order.FSettings.Options.ProcessorCount =
        std::clamp(QThread::idealThreadCount(), 1, std::min(kMaxWorkers, choice->FHeight));
    order.FJulia = JuliaMode();
    order.FCReal = view.FCReal.FValue;
    order.FCImag = view.FCImag.FValue;
    // The same plane rectangle at the export's size: the render path chooses the engine there.
    if (!order.FJulia && FMandelbrotPlotter)
        order.FExactView = FMandelbrotPlotter->ShownFullView();
    order.FEngine = FEngine;
    if (plotter) {
        order.FReferences = plotter->DeepReferences();
        order.FKeepReference = plotter->ShownReferenceOffer();
    }
    // Needs the export's size and exact view already in the order, and must precede ViewFileText,
    // because it may change the bounds which that text records.
    if (choice->FKeepAspect)
        KeepDisplayAspect(order, view, FullViewOf(order), display->ImageWidth(),
                          display->ImageHeight());
    job.FPath = WithExportExtension(*chosen, choice->FFormat);
    job.FFormat = choice->FFormat;
    job.FViewText = ViewFileText(view);
    job.FSupersample = choice->FSupersample;
    job.FColouring = DisplayColouring();
    order.FShading = FDisplayShading;
    FExportRunner.Start(std::move(job));
}

TImage* TF_MainForm::AddressedPicture() {
    // Mouse or focus is enough for the navigation picture, and it is tested first: with the mouse
    // over it, it wins even if the display picture has the focus.
    TImage* navi = FUi->mOverviewImage;
    if (navi->underMouse() || navi->hasFocus())
        return navi;
    return FUi->mDisplayImage;
}

// Joins the given settings with the texts now in the edit fields. The texts are kept as they
// stand, not as numbers, so stepping back shows exactly what was there. The navigation picture is
// never marked as Julia.
TViewEntry TF_MainForm::ViewEntryOf(TImage* image, const TSettingsStruct& shown) {
    const bool navigation = image == FUi->mOverviewImage;
    TViewEntry entry;
    entry.Settings = shown;
    entry.View = TPlaneView::Of(shown);
    entry.Julia = !navigation && JuliaMode();
    if (entry.Julia && FJuliaPlotter) {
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
    return entry;
}

void TF_MainForm::RememberView(TImage* image) {
    const bool navigation = image == FUi->mOverviewImage;
    TPlotter* plotter = navigation ? FNaviPlotter.get() : DisplayPlotter();
    if (!plotter || plotter->RenderCount() == 0)
        return;
    TViewEntry entry = ViewEntryOf(image, plotter->ShownSettings());
    // Replaces the view that ViewEntryOf derived from the settings by the plotter's own, which
    // StepHistory later gives back through SetPlaneView.
    entry.View = plotter->ShownView();
    entry.Reference = plotter->ShownReferenceOffer();
    (navigation ? FNaviHistory : FDisplayHistory).Remember(std::move(entry));
}

void TF_MainForm::RememberStartView(TImage* image, const TSettingsStruct& shown) {
    TViewHistory& history = image == FUi->mOverviewImage ? FNaviHistory : FDisplayHistory;
    // Only an empty history takes the start view, so that the first change has something to go
    // back to and repeated calls add nothing.
    if (history.Entries.empty())
        history.Remember(ViewEntryOf(image, shown));
}

void TF_MainForm::StepHistory(TImage* image, int direction) {
    const bool navigation = image == FUi->mOverviewImage;
    // Step returns null when there is no entry in that direction, and then a running render is not
    // disturbed. Otherwise the pointer refers to an entry inside the history, so no entry may be
    // added there while it is in use.
    const TViewEntry* step = (navigation ? FNaviHistory : FDisplayHistory).Step(direction);
    if (!step)
        return;
    const TViewEntry& entry = *step;
    StopPicture(image);
    if (navigation) {
        // The navigation picture has no edit fields or mode of its own, so its step ends here and
        // the controls keep the display picture's values.
        if (!FNaviPlotter)
            return;
        FNaviPlotter->ApplySettings(entry.Settings, false);
        FNaviPlotter->SetPlaneView(entry.View);
        FNaviPlotter->OfferReference(entry.Reference);
        FNaviPlotter->Render(image);
        UpdateProgress();
        return;
    }
    Ui::TF_MainForm& f = *FUi;
    {
        // The mode is set before DisplayPlotter is called, since the entry may belong to the other
        // mode than the one now shown.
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
    // The settings go in first and the plane view after them, so that the remembered view has the
    // last word on the bounds.
    plotter->ApplySettings(entry.Settings, false);
    plotter->SetPlaneView(entry.View);
    // The same picture as before: the same reference point offered again.
    plotter->OfferReference(entry.Reference);
    if (entry.Julia) {
        FJuliaPlotter->SetParameter(entry.CReal, entry.CImag);
        if (FNaviPlotter) {
            FNaviPlotter->SetPickedPoint(entry.CReal, entry.CImag);
            // Shows the picked point at its restored place; while a navigation render is running,
            // this extra paint is left out.
            if (!FNaviPlotter->IsRendering())
                FNaviPlotter->Paint(f.mOverviewImage);
        }
    }
    plotter->Render(image);
    ShowDisplayStatus();
    UpdateProgress();
}

// Minus one steps to the older view and plus one to the newer, each in the history of the picture
// that AddressedPicture names at that moment.
void TF_MainForm::Back1Click() { StepHistory(AddressedPicture(), -1); }

void TF_MainForm::Forward1Click() { StepHistory(AddressedPicture(), +1); }
