/*
 * Puts c and the view into a render order and keeps an optional status bar in step with them.
 * SetParameter and SetView write the coming values to the panels at once. Render copies c to the
 * shown pair only after BeginRender has accepted the order; on a refusal it writes the shown
 * values back to the panels.
 */
#include "JuliaPlotter.h"

#include "StatusText.h"

TJuliaPlotter::TJuliaPlotter(int32_t width, int32_t height) : TPlotter(width, height) {
    SetParameter(0, 0);
}

void TJuliaPlotter::SetParameter(long double cReal, long double cImag) {
    FCReal = cReal;
    FCImag = cImag;
    if (FStatusBar)
        FStatusBar->SetPanelText(0, ParameterText(FCReal, FCImag));
}

void TJuliaPlotter::SetView(long double xMin, long double yMin, long double xRange,
                            long double yRange) {
    TPlotter::SetView(xMin, yMin, xRange, yRange);
    if (FStatusBar)
        FStatusBar->SetPanelText(1, ViewText(FSettings));
}

void TJuliaPlotter::SetStatusBar(TStatusBar* statusBar) { FStatusBar = statusBar; }

void TJuliaPlotter::Render(TImage* image) {
    // BeginRender refuses while a render runs, so the view is fitted only when a new picture can
    // start.
    if (!IsRendering())
        FitViewToPixels();
    TPictureOrder order;
    order.FSettings = FSettings;
    order.FJulia = true;
    order.FCReal = FCReal;
    order.FCImag = FCImag;
    if (!BeginRender(image, order)) {
        // The picture keeps its c and view, and so do the texts that describe it.
        if (FStatusBar && RenderCount()) {
            FStatusBar->SetPanelText(0, ParameterText(FShownCReal, FShownCImag));
            FStatusBar->SetPanelText(1, ViewText(ShownSettings()));
        }
        return;
    }
    FShownCReal = FCReal;
    FShownCImag = FCImag;
    StartRender();
}
