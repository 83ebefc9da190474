#pragma once

#include "LatestJobThread.h"
#include "RenderPath.h"
#include "Settings.h"

#include <QImage>
#include <QWidget>

#include <atomic>
#include <cstdint>

// A small picture of the filled Julia set of a c, over -2 .. 2 on both axes at a low limit,
// rendered through the engine's render path by one worker, driven from a thread of its own. It has
// its own pixels and touches no plotter, no render bitmap and no status bar. A new request abandons
// the one in progress, so the picture follows the mouse however fast it moves.
class TJuliaPreview : public QWidget {
public:
    explicit TJuliaPreview(QWidget* parent = nullptr);

    static constexpr int32_t kSize = 200;
    static constexpr int32_t kMaxIt = 200;

    // Renders the Julia set of c with the palette of `options` (shared, as the workers share
    // it); the latest request wins. Any thread may call it, the picture arrives on the UI thread.
    void Request(long double cReal, long double cImag, const TOptionsStruct& options);

    // The settings a request renders with: the size, view, limit and colours above.
    static TSettingsStruct SettingsFor(const TOptionsStruct& options);

    // The picture shown and its c; null before the first one has arrived.
    const QImage& Picture() const { return FPicture; }
    long double ShownCReal() const { return FShownCReal; }
    long double ShownCImag() const { return FShownCImag; }
    int64_t PicturesShown() const { return FPicturesShown; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // On the worker thread: the picture of c, handed to the UI thread unless stopped.
    void Render(long double cReal, long double cImag, const TOptionsStruct& options,
                const std::atomic<bool>& stop);

    // UI thread only.
    QImage FPicture;
    long double FShownCReal = 0;
    long double FShownCImag = 0;
    int64_t FPicturesShown = 0;

    TLatestJobThread FWorker; // last: its job stops before the rest goes
};
