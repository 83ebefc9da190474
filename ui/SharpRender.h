#pragma once

#include "Colouring.h"
#include "Image.h"
#include "RenderPath.h"

#include "LatestJobThread.h"

#include <QObject>
#include <QPointer>

#include <atomic>
#include <cstdint>
#include <memory>

// Renders a picture's view again at the screen's pixel ratio, in the background and through the
// render path, so that a high-density screen shows it sharp; the picture itself (what saves,
// history and drawing take) stays at its own size. A new request or Cancel abandons the one in
// progress; a result reaches its picture only while that is still the picture it was asked for.
class TSharpRender : public QObject {
public:
    TSharpRender() = default;

    // `order` at the picture's own size; its palette must be a storage of its own. `rendered` is
    // the render's own pixels at that size: where the picture differs from them (overlays drawn
    // on it), the sharp picture takes the picture's pixels, each over ratio x ratio. With a
    // histogram, the sharp picture's counts take that histogram's colours (those of the picture
    // it sharpens), else the bands.
    void Request(TPictureOrder order, int32_t ratio, TImage* target, uint64_t version,
                 QImage rendered, std::shared_ptr<const THistogramColouring> histogram = {});
    void Cancel();
    // Sharp pictures taken by their targets so far.
    int64_t PicturesDone() const { return FPicturesDone.load(); }

protected:
    bool event(QEvent* event) override;

private:
    // On the worker thread: the sharp picture of request `request`, handed to the UI thread.
    void Render(TPictureOrder order, int32_t ratio, uint64_t request, QImage rendered,
                const THistogramColouring* histogram, const std::atomic<bool>& stop);

    // UI thread only: the picture of the latest request.
    QPointer<TImage> FTarget;
    uint64_t FVersion = 0;
    uint64_t FLatestRequest = 0;

    std::atomic<int64_t> FPicturesDone{0};
    TLatestJobThread FWorker; // last: its job stops before the rest goes
};
