#pragma once

#include "engine/Colouring.h"
#include "engine/RenderPath.h"
#include "plotters/JuliaPlotter.h"
#include "tests/engine/RenderFixtures.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstring>
#include <string>
#include <vector>

namespace harness {

// Lets the event loop run until the plotter's latest render has completely ended and every
// picture and call it posted has been delivered.
inline bool WaitForRender(const TPlotter& plotter, int timeoutMs = 20000) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        QCoreApplication::processEvents();
        const TDisplayThread* monitor = plotter.DisplayThread();
        if (!monitor || monitor->Finished()) {
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
            return true;
        }
    }
    return false;
}

// Options for a plotter: the view -2 .. 2 on both axes; the size is the plotter's own.
inline TSettingsStruct Options(int32_t workers, bool colored = true, int32_t maxIt = 100) {
    return fixtures::View(0, 0, -2, -2, 2, 2, maxIt, colored, workers);
}

// Starts a render that keeps running: interior points of the parabolic c = 1/4 converge too
// slowly to ever repeat exactly, so every pixel takes the whole (large) limit.
inline void StartSlowJuliaRender(TJuliaPlotter& plotter, TImage& image) {
    TSettingsStruct s = Options(1, true, 100000);
    s.XMin = -0.3L;
    s.YMin = -0.3L;
    s.XRange = 0.6L;
    s.YRange = 0.6L;
    plotter.ApplySettings(s, true);
    plotter.SetParameter(0.25L, 0);
    plotter.Render(&image);
}

inline bool SamePixels(const QImage& picture, const TBitmap& bitmap) {
    if (picture.width() != bitmap.Width() || picture.height() != bitmap.Height())
        return false;
    for (int32_t y = 0; y < bitmap.Height(); ++y)
        if (std::memcmp(picture.constScanLine(y), bitmap.ScanLine(y), bitmap.RowBytes()) != 0)
            return false;
    return true;
}

// Colour bytes (blue, green, red) of a picture pixel as 0xRRGGBB.
inline uint32_t Rgb(const QImage& picture, int x, int y) {
    const uint8_t* p = picture.constScanLine(y) + 4 * x;
    return (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
}

// An order rendered in process in bands, its counts and escape norms then coloured smoothly.
inline QImage SmoothPicture(TPictureOrder order) {
    order.FColouring = TColouring::Bands;
    const TSettingsStruct& s = order.FSettings;
    const size_t pixels = static_cast<size_t>(s.Width) * static_cast<size_t>(s.Height);
    TBitmap bitmap(s.Width, s.Height);
    std::vector<int32_t> counts(pixels);
    std::vector<float> norms(pixels);
    RenderToEnd(order, bitmap, counts.data(), {}, {}, norms.data());
    ColourSmoothly(counts.data(), norms.data(), s.Options.MaxIt, s.Options.ItersPerColor,
                   s.Options.Colors, bitmap);
    return TImage::CopyOf(bitmap);
}

// An order rendered in process in bands with its distance vectors, its counts, escape norms and
// vectors then coloured by a shaded colouring.
inline QImage ShadedPicture(TPictureOrder order, TColouring colouring, const TShading& shading) {
    order.FColouring = TColouring::Bands;
    const TSettingsStruct& s = order.FSettings;
    const size_t pixels = static_cast<size_t>(s.Width) * static_cast<size_t>(s.Height);
    TBitmap bitmap(s.Width, s.Height);
    std::vector<int32_t> counts(pixels);
    std::vector<float> norms(pixels);
    std::vector<TDistanceVector> vectors(pixels);
    RenderToEnd(order, bitmap, counts.data(), {}, {}, norms.data(), vectors.data());
    ColourByShading(counts.data(), norms.data(), vectors.data(), s.Options.MaxIt,
                    s.Options.ItersPerColor, s.Options.Colors, colouring, shading, bitmap);
    return TImage::CopyOf(bitmap);
}

} // namespace harness
