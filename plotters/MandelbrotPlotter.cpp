/*
 * Renders the Mandelbrot picture and lays marked points and circles over it. Render gives
 * BeginRender the exact view and a callback that posts DrawOverlays to the context's thread, while
 * Paint draws the overlays straight after putting up the picture. The options choose the layers,
 * and a shape is dropped when its position has no pixel or its extent is out of range.
 * PickParameter turns the start of a drag into the c of a Julia plotter.
 */
#include "MandelbrotPlotter.h"

#include "StatusText.h"

#include <QPointer>

#include <cstdlib>

namespace {

// Shapes whose extent leaves this range are not drawn: there is no pixel to put them on, and
// the rasteriser's fixed-point coordinates would not hold them.
constexpr int64_t kDrawableLimit = int64_t{1} << 22;

// The limits themselves are allowed: an edge at 4194304 passes, one at 4194305 does not.
bool Drawable(int64_t left, int64_t top, int64_t right, int64_t bottom) {
    for (int64_t v : {left, top, right, bottom})
        if (v < -kDrawableLimit || v > kDrawableLimit)
            return false;
    return true;
}

} // namespace

TMandelbrotPlotter::TMandelbrotPlotter(int32_t width, int32_t height, bool isNavigation)
    : TPlotter(width, height), FIsNavigation(isNavigation) {
    // Lets ZoomDeep keep a view at full precision; without it every zoom goes through long double.
    FKeepsDeepViews = true;
    AddSpecialPoint(clRed, -0.2L, 0.75L);
    AddSpecialPoint(clRed, -0.5L, 0.5L);
    AddSpecialPoint(clRed, -1.0L, 0.05L);
    AddSpecialPoint(clRed, 0.25L, 0.52L);
    AddSpecialPoint(clRed, -0.5L, 0.55L);
    AddSpecialPoint(clRed, 0.0L, 0.66L);
    AddSpecialPoint(clRed, 0.0L, -1.0L);
    AddSpecialPoint(clBlue, -0.52168L, 0.5189L);
    AddSpecialPoint(clBlue, -0.036507L, 0.802091L);
}

void TMandelbrotPlotter::AddSpecialPoint(TColor color, long double x, long double y) {
    FSpecialPoints.emplace_back(color, x, y);
}

void TMandelbrotPlotter::SetPickedPoint(long double x, long double y) {
    FPickedX = x;
    FPickedY = y;
}

void TMandelbrotPlotter::Render(TImage* image) {
    if (!IsRendering())
        FitViewToPixels();
    TPictureOrder order;
    order.FSettings = FSettings;
    order.FExactView = FullView();
    order.FEngine = Engine();
    QObject* context = Context();
    // Becomes null when the image is destroyed, which may happen before the posted call runs.
    QPointer<TImage> target(image);
    const auto onDone = [this, context, target](TPictureSink*) {
        // Runs on the monitor's thread after the final presentation was posted; the overlays
        // are posted behind it, to a context that dies with this plotter.
        PostCall(context, [this, target] {
            if (target)
                DrawOverlays(target.data());
        });
    };
    // FIsNavigation decides whether onDone is called at all, so a display picture gets its
    // overlays only when it is painted. On a refusal FShownDeep must stay as it is, since it
    // describes the picture still shown.
    if (!BeginRender(image, order, FIsNavigation, onDone))
        return;
    FShownDeep = UsesDeepEngine(order);
    StartRender();
}

void TMandelbrotPlotter::Paint(TImage* image) {
    TPlotter::Paint(image);
    DrawOverlays(image);
}

void TMandelbrotPlotter::MouseMove(TImage* image, TShiftState shift, int32_t x, int32_t y) {
    TPlotter::MouseMove(image, shift, x, y);
    ShowCoordinates(x, y);
}

void TMandelbrotPlotter::ShowCoordinates(int32_t x, int32_t y) {
    if (!FCoordLabel)
        return;
    FCoordLabel->setText(QString::fromStdString(CoordinateText(PixelToX(x), PixelToY(y))));
}

// Ends the drag first, so that the following MouseUp does not zoom. The point comes from the fixed
// corner of the drag, not from where the mouse is now. Painting comes last because it draws the
// mark from the picked point just stored, provided the special points are switched on.
void TMandelbrotPlotter::PickParameter(TJuliaPlotter* juliaPlotter, TImage* juliaImage,
                                       TImage* ownImage) {
    FDragging = false;
    if (!juliaPlotter)
        return;
    const long double x = PixelToX(FDragRect.Left);
    const long double y = PixelToY(FDragRect.Top);
    juliaPlotter->SetParameter(x, y);
    juliaPlotter->Render(juliaImage);
    SetPickedPoint(x, y);
    Paint(ownImage);
}

void TMandelbrotPlotter::DrawOverlays(TImage* image) {
    if (FSettings.Options.PaintSP) {
        DrawSpecialPoints(image);
        DrawPickedPoint(image);
    }
    if (FSettings.Options.PaintCircles)
        DrawCircles(image);
}

void TMandelbrotPlotter::DrawSpecialPoints(TImage* image) {
    for (const TSpecialPoint& point : FSpecialPoints)
        DrawDot(image, point.FColor, point.FX, point.FY);
}

void TMandelbrotPlotter::DrawPickedPoint(TImage* image) {
    DrawDot(image, clOlive, FPickedX, FPickedY);
}

void TMandelbrotPlotter::DrawDot(TImage* image, TColor color, long double x, long double y) {
    const auto column = TryXToPixel(x);
    const auto row = TryYToPixel(y);
    if (!column || !row)
        return;
    // Widened to 64 bits so that adding or taking 2 cannot overflow for a pixel near the ends of
    // int32_t. A dot at column 100 spans the box from 98 to 102.
    const int64_t c = *column, r = *row;
    if (!Drawable(c - 2, r - 2, c + 2, r + 2))
        return;
    TCanvas& canvas = image->Canvas();
    canvas.Pen.Color = color;
    canvas.Pen.Mode = TPenMode::pmCopy;
    canvas.Pen.Style = TPenStyle::psSolid;
    canvas.Brush.Color = color;
    canvas.Brush.Style = TBrushStyle::bsSolid;
    canvas.Ellipse(static_cast<int32_t>(c - 2), static_cast<int32_t>(r - 2),
                   static_cast<int32_t>(c + 2), static_cast<int32_t>(r + 2));
}

void TMandelbrotPlotter::DrawCircles(TImage* image) {
    DrawCircle(image, clLime, 0.25L);
    DrawCircle(image, clPurple, 2.475L);
}

// Measures the radius in pixels separately on each axis, as the distance from the pixel of 0 to
// the pixel of `radius`, so unequal scales give an ellipse. With 0 at column 200 and the radius at
// column 250, rx is 50 and the box runs from column 150 to 250.
void TMandelbrotPlotter::DrawCircle(TImage* image, TColor color, long double radius) {
    const auto ox = TryXToPixel(0);
    const auto oy = TryYToPixel(0);
    const auto px = TryXToPixel(radius);
    const auto py = TryYToPixel(radius);
    if (!ox || !oy || !px || !py)
        return;
    const int64_t rx = std::llabs(static_cast<int64_t>(*px) - *ox);
    // The absolute value is needed because rows grow downwards while y grows upwards.
    const int64_t ry = std::llabs(static_cast<int64_t>(*py) - *oy);
    if (!Drawable(*ox - rx, *oy - ry, *ox + rx, *oy + ry))
        return;
    TCanvas& canvas = image->Canvas();
    // Clear, so that the picture stays visible inside the circle.
    canvas.Brush.Style = TBrushStyle::bsClear;
    canvas.Pen.Color = color;
    canvas.Pen.Mode = TPenMode::pmCopy;
    canvas.Pen.Style = TPenStyle::psSolid;
    canvas.Ellipse(static_cast<int32_t>(*ox - rx), static_cast<int32_t>(*oy - ry),
                   static_cast<int32_t>(*ox + rx), static_cast<int32_t>(*oy + ry));
}
