/*
 * Renders an order again at a multiple of its size on a worker thread and offers the result to the
 * image it was asked for. Request notes the target, the version and a new number, then posts the
 * job; Render does the slow work and posts a call back, which event runs on this object's thread.
 * That call compares number and version before it changes the target, so an outdated result is
 * dropped.
 */
#include "SharpRender.h"

#include "Bitmap.h"
#include "UiCall.h"

#include <QImage>

#include <cstring>
#include <exception>
#include <optional>
#include <vector>

namespace {

// The pixels a picture has on top of its render, carried over to the sharp picture.
void CarryDrawings(QImage& sharp, const QImage& picture, const QImage& rendered, int32_t ratio) {
    // The loops index all three images by the picture's coordinates, so sizes that disagree would
    // run past a buffer; the sharp picture then goes without the drawings.
    if (rendered.size() != picture.size() || sharp.size() != picture.size() * ratio)
        return;
    for (int y = 0; y < picture.height(); ++y) {
        const auto* shown = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        const auto* own = reinterpret_cast<const QRgb*>(rendered.constScanLine(y));
        for (int x = 0; x < picture.width(); ++x) {
            if (shown[x] == own[x])
                continue;
            // One picture pixel becomes a square block: at ratio 2, pixel (3, 5) fills columns 6
            // and 7 of rows 10 and 11.
            for (int dy = 0; dy < ratio; ++dy) {
                auto* line = reinterpret_cast<QRgb*>(sharp.scanLine(y * ratio + dy));
                for (int dx = 0; dx < ratio; ++dx)
                    line[x * ratio + dx] = shown[x];
            }
        }
    }
}

} // namespace

void TSharpRender::Request(TPictureOrder order, int32_t ratio, TImage* target, uint64_t version,
                           QImage rendered, std::shared_ptr<const THistogramColouring> histogram) {
    FTarget = target;
    FVersion = version;
    // The job carries its own copy of the number, as the worker must not read FLatestRequest.
    const uint64_t request = ++FLatestRequest;
    FWorker.Post([this, order = std::move(order), ratio, request, rendered = std::move(rendered),
                  histogram = std::move(histogram)](const std::atomic<bool>& stop) {
        Render(order, ratio, request, rendered, histogram.get(), stop);
    });
}

void TSharpRender::Cancel() { FWorker.Cancel(); }

bool TSharpRender::event(QEvent* event) { return RunPostedCall(event) || QObject::event(event); }

void TSharpRender::Render(TPictureOrder order, int32_t ratio, uint64_t request, QImage rendered,
                          const THistogramColouring* histogram, const std::atomic<bool>& stop) {
    // The order is this call's own copy, so enlarging it leaves the caller's settings alone.
    TSettingsStruct& s = order.FSettings;
    s.Width *= ratio;
    s.Height *= ratio;
    QImage sharp;
    try {
        TBitmap bitmap(s.Width, s.Height);
        std::vector<int32_t> counts(
            histogram ? static_cast<size_t>(s.Width) * static_cast<size_t>(s.Height) : 0);
        RenderToEnd(order, bitmap, histogram ? counts.data() : nullptr, {},
                    [&stop] { return stop.load(); });
        if (histogram)
            histogram->Paint(counts.data(), bitmap);
        sharp = TImage::CopyOf(bitmap);
    } catch (const std::exception&) {
        // Abandoned, or a failure (memory, say): the picture stays as it is.
        return;
    }
    // This changes the size the image is shown at, not its pixel count, so the size check in
    // CarryDrawings still holds.
    sharp.setDevicePixelRatio(ratio);
    // The call dies with this object; the target is checked when it runs.
    PostCall(this, [this, request, ratio, rendered = std::move(rendered),
                    sharp = std::move(sharp)]() mutable {
        TImage* target = FTarget.data();
        if (request != FLatestRequest || !target || target->PictureVersion() != FVersion)
            return;
        CarryDrawings(sharp, target->Picture(), rendered, ratio);
        if (target->SetSharpPicture(std::move(sharp), FVersion))
            FPicturesDone.fetch_add(1);
    });
}
