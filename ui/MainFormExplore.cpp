// The main window's exploring beside the drag zoom: stop, wheel, pan, the Julia preview and the
// progress of the renders.

#include "MainForm.h"

#include "RenderProgress.h"
#include "ui_MainForm.h"

#include <algorithm>
#include <chrono>
#include <cmath>

// ---- explorer commands ----

TPlotter* TF_MainForm::PlotterOf(TImage* image) {
    // Either plotter may be null, so callers test the result before they use it.
    return image == FUi->mOverviewImage ? FNaviPlotter.get() : DisplayPlotter();
}

// The navigation picture has one plotter, the display picture two. Both of those are stopped,
// since the one not shown at the moment may be rendering too. Nothing is painted unless a render
// was really stopped.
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
    FFinder.Cancel();
    FSharpDisplay.Cancel();
    FSharpNavi.Cancel();
    // Kept because the note below is wanted only when there was a check to stop. ShowProgressNote
    // refreshes the panel itself; the last call here covers the other case.
    const bool verifying = FVerifier.Cancel();
    StopPicture(FUi->mDisplayImage);
    StopPicture(FUi->mOverviewImage);
    if (verifying)
        ShowProgressNote(QStringLiteral("Verify: stopped"));
    UpdateProgress();
}

void TF_MainForm::VerifyPicture1Click() {
    TPlotter* plotter = DisplayPlotter();
    // Null without a plotter as well as without finished counts; the note then tells a running
    // render from the other cases.
    const std::vector<int32_t>* counts = plotter ? plotter->FinishedCounts() : nullptr;
    if (!counts) {
        ShowProgressNote(plotter && plotter->IsRendering()
                             ? QStringLiteral("Verify: the picture is still rendering")
                             : QStringLiteral("Verify: the picture has not been rendered whole"));
        return;
    }
    TPictureOrder order = plotter->ShownOrder();
    // The check runs beside the window: its palette must not change under it.
    order.FSettings.Options.Colors.SetLength(order.FSettings.Options.Colors.Length());
    // These two name the picture under check: UpdateProgress cancels the check as soon as the
    // display plotter or its render count differs. They must be set before UpdateProgress is
    // called below.
    FVerifiedPlotter = plotter;
    FVerifiedRender = plotter->RenderCount();
    FVerifier.Start(std::move(order), *counts, kVerifyPixels);
    UpdateProgress();
}

// The corners are in pixels of the present picture, rows counted downwards, and may lie outside
// it. False means that the view was not changed this way; the wheel and the pans then work out
// plane coordinates and use ChangeView.
bool TF_MainForm::ChangeDeepView(TImage* image, long double left, long double top,
                                 long double right, long double bottom) {
    TPlotter* plotter = PlotterOf(image);
    if (!plotter)
        return false;
    // A copy, taken before ZoomDeep changes the view: RenderChangedView needs the old view next to
    // the new one.
    const TSettingsStruct shown = plotter->ShownSettings();
    const bool wasRendering = plotter->IsRendering();
    if (wasRendering)
        StopPicture(image);
    if (!plotter->ZoomDeep(left, top, right, bottom))
        return false;
    // Applied only after ZoomDeep has accepted; otherwise this is left to ChangeView, which
    // applies them itself.
    if (image == FUi->mOverviewImage)
        plotter->ApplySettings(FNaviSettings, false);
    RenderChangedView(image, plotter, shown);
    return true;
}

// The common end of both ways to change a view. The plotter already has the new view, while shown
// is the one before it. The view is fitted before the old picture is mapped to it, and the mapped
// picture is painted before the new render starts.
void TF_MainForm::RenderChangedView(TImage* image, TPlotter* plotter,
                                    const TSettingsStruct& shown) {
    RememberStartView(image, shown);
    plotter->FitViewToPixels();
    plotter->MapPicture(shown);
    plotter->Paint(image);
    plotter->Render(image);
    if (image == FUi->mDisplayImage)
        ShowDisplayStatus();
    RememberView(image);
    UpdateProgress();
}

// The view is given by its lower left corner and its ranges in the plane. The numbers are passed
// by value, so they stay as computed while the plotter's settings change below.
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
    // A notch is 120 units. Parts of 50, 50 and 50 give no notch twice, then one with 30 left
    // over; backwards, -150 gives -1 and leaves -30. Whole notches are taken off before the tests
    // below, so those turned during a drag are dropped and do not zoom later.
    rest += angle;
    const int32_t notches = rest / 120;
    rest %= 120;
    TPlotter* plotter = PlotterOf(image);
    if (notches == 0 || !plotter || plotter->Dragging() || FPan.Image())
        return;
    const TSettingsStruct& s = plotter->Settings();
    if (s.Width <= 0 || s.Height <= 0)
        return;
    // Both ranges change by the same factor, as in the drag zoom; the point under the cursor
    // keeps its pixel.
    const long double factor = std::ldexp(1.0L, -std::clamp(notches, -60, 60));
    const long double w = s.Width;
    const long double h = s.Height;
    // The cursor keeps its share of the picture: with x = 100, w = 400 and one notch forward
    // (factor 0.5) the corners are 50 and 250, and 100 is still a quarter of the way across.
    if (ChangeDeepView(image, x - x * factor, y - y * factor, x + (w - x) * factor,
                       y + (h - y) * factor))
        return;
    const long double px = plotter->PixelToX(x);
    const long double py = plotter->PixelToY(y);
    const long double xRange = s.XRange * factor;
    const long double yRange = s.YRange * factor;
    const long double xMin = px - (xRange / s.Width) * x;
    // Rows count down while the plane's y goes up, so the distance from the lower edge is the
    // range less the part above the cursor. With a new range of 2, a height of 100 and y = 25 the
    // cursor is 1.5 above yMin.
    const long double yMin = py - (yRange - (yRange / s.Height) * y);
    ChangeView(image, xMin, yMin, xRange, yRange);
}

// The shares are parts of the ranges, positive to the right and upwards. In pixels the upward
// share changes its sign: 0.25 at a height of 400 gives the rows -100 to 300.
void TF_MainForm::PanView(TImage* image, long double xShare, long double yShare) {
    TPlotter* plotter = PlotterOf(image);
    if (!plotter || plotter->Dragging() || FPan.Image())
        return;
    const TSettingsStruct& s = plotter->Settings();
    const long double w = s.Width;
    const long double h = s.Height;
    if (ChangeDeepView(image, xShare * w, -yShare * h, w + xShare * w, h - yShare * h))
        return;
    ChangeView(image, s.XMin + xShare * s.XRange, s.YMin + yShare * s.YRange, s.XRange, s.YRange);
}

// A drag of 30 pixels to the right moves the view 30 pixels to the left. A drag downwards raises
// YMin, as rows count down.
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
    // Stopped before the drag begins, so that no new rows are presented over the picture PanMove
    // shows. From Begin on, FPan.Image() also holds off the wheel, the arrow keys and the Julia
    // preview.
    StopPicture(image);
    FPan.Begin(image, x, y);
}

void TF_MainForm::PanMove(TImage* image, int32_t x, int32_t y) {
    if (FPan.Image() != image)
        return;
    if (QImage moved = FPan.MovedPicture(x, y); !moved.isNull())
        image->SetPicture(std::move(moved));
}

void TF_MainForm::PanEnd(TImage* image, TMouseButton button, int32_t x, int32_t y) {
    // Releasing another button does not end the drag.
    if (FPan.Image() != image || button != TMouseButton::mbMiddle)
        return;
    const QPoint way = FPan.End(x, y);
    // Back at the start point the view stays, but PanMove may have left a moved picture on the
    // image, so the plotter's own is painted again.
    if (!way.isNull())
        PanByPixels(image, way.x(), way.y());
    else if (TPlotter* plotter = PlotterOf(image))
        plotter->Paint(image);
}

void TF_MainForm::ShowJuliaPreview(int32_t x, int32_t y) {
    if (!FUi->JuliaPreview1->isChecked() || !FNaviPlotter || !FJuliaPreview || FPan.Image())
        return;
    // The point comes from the navigation picture under the mouse, the options from the display
    // picture's settings.
    FJuliaPreview->Request(FNaviPlotter->PixelToX(x), FNaviPlotter->PixelToY(y),
                           FDisplaySettings.Options);
    const int margin = 8;
    // In the upper right corner, or at the left edge when the picture is too narrow for preview
    // and margin.
    FJuliaPreview->move(std::max(0, FUi->mDisplayImage->width() - TJuliaPreview::kSize - margin),
                        margin);
    if (FJuliaPreview->isHidden()) {
        FJuliaPreview->show();
        FJuliaPreview->raise();
    }
}

// A new note replaces the one before. Nothing clears it: UpdateProgress, called by the progress
// timer, leaves it out once its time is over. The steady clock keeps that independent of changes
// to the system time.
void TF_MainForm::ShowProgressNote(const QString& note, std::chrono::seconds shown) {
    FProgressNote = note;
    FProgressNoteUntil = std::chrono::steady_clock::now() + shown;
    UpdateProgress();
}

void TF_MainForm::UpdateProgress() {
    const auto now = std::chrono::steady_clock::now();
    // A check, or its outcome, is of the picture it was asked for; a new picture ends it.
    const TPlotter* display = DisplayPlotter();
    // The order of the tests matters: display is dereferenced only when it equals the plotter
    // VerifyPicture1Click stored, which was not null.
    if ((FVerifier.IsRunning() || !FVerifier.Text().isEmpty()) &&
        (display != FVerifiedPlotter || display->RenderCount() != FVerifiedRender))
        FVerifier.Cancel();
    // Each later part is put in front, so the panel reads note, check, search, renders from left
    // to right.
    QString text = RenderProgressText(DisplayPlotter(), FNaviPlotter.get(), now);
    if (const QString search = FFinder.ProgressText(); !search.isEmpty())
        text = text.isEmpty() ? search : search + QStringLiteral("  ") + text;
    const QString verify = FVerifier.Text();
    if (!verify.isEmpty())
        text = text.isEmpty() ? verify : verify + QStringLiteral("  ") + text;
    if (!FProgressNote.isEmpty() && now < FProgressNoteUntil)
        text = text.isEmpty() ? FProgressNote : FProgressNote + QStringLiteral("  ") + text;
    if (text != FProgressPanel->text()) {
        FProgressPanel->setText(text);
        // The panel may be too narrow for a whole message: the tooltip holds it.
        FProgressPanel->setToolTip(text);
    }
    FProgressPanel->setVisible(!text.isEmpty());
}

// A positive FSharpRatio takes precedence. Otherwise the display picture's pixel ratio is rounded,
// for both pictures: 1.25 gives 1, which means no sharp render, and 1.5 gives 2.
int32_t TF_MainForm::SharpRatio() const {
    if (FSharpRatio > 0)
        return FSharpRatio;
    return std::max(1, static_cast<int32_t>(std::lround(FUi->mDisplayImage->devicePixelRatioF())));
}

TSharpRender& TF_MainForm::SharpRender(TImage* image) {
    return image == FUi->mOverviewImage ? FSharpNavi : FSharpDisplay;
}

void TF_MainForm::UpdateSharpPictures() {
    UpdateSharpPicture(FUi->mDisplayImage, FSharpDisplay, FSharpDisplayVersion);
    UpdateSharpPicture(FUi->mOverviewImage, FSharpNavi, FSharpNaviVersion);
}

// Runs at each tick of the progress timer, so it has to return quickly when there is nothing to
// do. askedVersion is the caller's field for this picture and limits the requests to one for each
// picture version.
void TF_MainForm::UpdateSharpPicture(TImage* image, TSharpRender& render, uint64_t& askedVersion) {
    TPlotter* plotter = PlotterOf(image);
    const int32_t ratio = SharpRatio();
    if (!plotter || ratio < 2)
        return;
    // A new render makes the sharp one out of date; the next request waits until all its rows are
    // done.
    if (plotter->IsRendering()) {
        render.Cancel();
        return;
    }
    // Only a picture rendered whole and on screen: a stopped one keeps the rows it has.
    const TDisplayThread* monitor = plotter->DisplayThread();
    const TSettingsStruct& shown = plotter->ShownSettings();
    if (!monitor || !plotter->Bitmap() || monitor->RowsDone() < shown.Height ||
        plotter->RenderFailure() || image->HasPendingPicture() ||
        image->PictureVersion() == askedVersion ||
        image->Picture().size() != QSize(shown.Width, shown.Height))
        return;
    // Noted before the request, so that the following ticks do not ask for the same picture again.
    askedVersion = image->PictureVersion();
    const bool navigation = image == FUi->mOverviewImage;
    TPictureOrder order;
    order.FSettings = shown;
    // The render runs beside the window: its palette must not change under it.
    order.FSettings.Options.Colors.SetLength(order.FSettings.Options.Colors.Length());
    order.FSettings.Options.PaintSP = false;
    order.FSettings.Options.PaintCircles = false;
    // The navigation picture is never ordered as a Julia set, whatever the mode.
    order.FJulia = !navigation && JuliaMode();
    if (order.FJulia && FJuliaPlotter) {
        order.FCReal = FJuliaPlotter->ShownCReal();
        order.FCImag = FJuliaPlotter->ShownCImag();
    }
    if (!order.FJulia)
        order.FExactView = plotter->ShownFullView();
    order.FEngine = FEngine;
    // A histogram is passed on; the workers colour smoothly or shaded themselves. The distances
    // are in pixels: at `ratio` times the pixels the shading takes as many times their width
    // and strength to look the same.
    const TColouring colouring = plotter->ShownColouring();
    const bool shaded = ColoursByShading(colouring, order.FSettings.Options);
    if (colouring == TColouring::Smooth || shaded)
        order.FColouring = colouring;
    if (shaded) {
        order.FShading = plotter->ShownShading();
        // With a ratio of 2, a width of 3 pixels becomes 6, which covers the same part of the
        // picture.
        order.FShading.DistanceWidth *= ratio;
        order.FShading.SlopeStrength *= ratio;
    }
    render.Request(std::move(order), ratio, image, askedVersion, plotter->ShownPicture(),
                   plotter->ShownHistogram());
}
