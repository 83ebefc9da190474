#pragma once

#include "Plotter.h"
#include "StatusBar.h"

// The plotter of the display picture in Julia mode: renders the filled Julia set of c.
class TJuliaPlotter : public TPlotter {
public:
    TJuliaPlotter(int32_t width, int32_t height);

    // c = cReal + i cImag; used by the next render.
    void SetParameter(long double cReal, long double cImag);
    void SetView(long double xMin, long double yMin, long double xRange,
                 long double yRange) override;
    void Render(TImage* image) override;

    // Optional, not owned: panel 0 then shows c, panel 1 the view ranges.
    void SetStatusBar(TStatusBar* statusBar);

    long double CReal() const { return FCReal; }
    long double CImag() const { return FCImag; }
    // c of the picture on screen or being rendered (the current c before the first render).
    long double ShownCReal() const { return RenderCount() ? FShownCReal : FCReal; }
    long double ShownCImag() const { return RenderCount() ? FShownCImag : FCImag; }

private:
    long double FCReal = 0;
    long double FCImag = 0;
    long double FShownCReal = 0;
    long double FShownCImag = 0;
    TStatusBar* FStatusBar = nullptr;
};
