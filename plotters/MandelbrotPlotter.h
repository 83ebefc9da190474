#pragma once

#include "Color.h"
#include "JuliaPlotter.h"
#include "Plotter.h"

#include <QLabel>

#include <memory>
#include <vector>

// One marked point of the Mandelbrot picture.
class TSpecialPoint {
public:
    TSpecialPoint(TColor color, long double x, long double y) : FX(x), FY(y), FColor(color) {}
    long double FX;
    long double FY;
    TColor FColor;
};

// The plotter of the Mandelbrot set: the navigation picture (overlays drawn at the end of each
// render) or the display picture in Mandelbrot mode.
class TMandelbrotPlotter : public TPlotter {
public:
    TMandelbrotPlotter(int32_t width, int32_t height, bool isNavigation);

    void SetCoordLabel(QLabel* label) { FCoordLabel = label; }
    void AddSpecialPoint(TColor color, long double x, long double y);
    void SetPickedPoint(long double x, long double y);
    // Sets c of the Julia plotter from the corner where the last drag began, renders it,
    // marks c and repaints this picture.
    void PickParameter(TJuliaPlotter* juliaPlotter, TImage* juliaImage, TImage* ownImage);

    void Render(TImage* image) override;
    void Paint(TImage* image) override;
    void MouseMove(TImage* image, TShiftState shift, int32_t x, int32_t y) override;

    // Overlays on the image's picture, never into the bitmap; also the end-of-render callback.
    void DrawOverlays(TImage* image);
    void DrawSpecialPoints(TImage* image);
    void DrawPickedPoint(TImage* image);
    void DrawDot(TImage* image, TColor color, long double x, long double y);
    void DrawCircles(TImage* image);
    void DrawCircle(TImage* image, TColor color, long double radius);

    const std::vector<TSpecialPoint>& SpecialPoints() const { return FSpecialPoints; }
    long double PickedX() const { return FPickedX; }
    long double PickedY() const { return FPickedY; }
    bool IsNavigation() const { return FIsNavigation; }

private:
    void ShowCoordinates(int32_t x, int32_t y);

    QLabel* FCoordLabel = nullptr;
    long double FPickedX = 0;
    long double FPickedY = 0;
    std::vector<TSpecialPoint> FSpecialPoints;
    bool FIsNavigation;
};
