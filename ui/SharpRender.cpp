#include "SharpRender.h"

#include "Bitmap.h"
#include "UiCall.h"

#include <QImage>

#include <cstring>
#include <exception>
#include <optional>

TSharpRender::TSharpRender() {
    FThread = std::thread([this] { Run(); });
}

TSharpRender::~TSharpRender() {
    {
        std::lock_guard lock(FMutex);
        FQuit = true;
        FAbort.store(true);
    }
    FWake.notify_all();
    FThread.join();
}

namespace {

// The pixels a picture has on top of its render, carried over to the sharp picture.
void CarryDrawings(QImage& sharp, const QImage& picture, const QImage& rendered, int32_t ratio) {
    if (rendered.size() != picture.size() || sharp.size() != picture.size() * ratio)
        return;
    for (int y = 0; y < picture.height(); ++y) {
        const auto* shown = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        const auto* own = reinterpret_cast<const QRgb*>(rendered.constScanLine(y));
        for (int x = 0; x < picture.width(); ++x) {
            if (shown[x] == own[x])
                continue;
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
                           QImage rendered) {
    FTarget = target;
    FVersion = version;
    ++FLatestRequest;
    {
        std::lock_guard lock(FMutex);
        FRendered = std::move(rendered);
        FOrder = std::move(order);
        FRatio = ratio;
        FRequest = FLatestRequest;
        FPending = true;
        FAbort.store(true);
    }
    FWake.notify_all();
}

void TSharpRender::Cancel() {
    std::lock_guard lock(FMutex);
    FPending = false;
    FAbort.store(true);
}

bool TSharpRender::event(QEvent* event) { return RunPostedCall(event) || QObject::event(event); }

void TSharpRender::Run() {
    for (;;) {
        TPictureOrder order;
        int32_t ratio = 1;
        uint64_t request = 0;
        QImage rendered;
        {
            std::unique_lock lock(FMutex);
            FWake.wait(lock, [this] { return FQuit || FPending; });
            if (FQuit)
                return;
            FPending = false;
            FAbort.store(false);
            order = FOrder;
            ratio = FRatio;
            request = FRequest;
            rendered = FRendered;
        }
        TSettingsStruct& s = order.FSettings;
        s.Width *= ratio;
        s.Height *= ratio;
        QImage sharp;
        try {
            TBitmap bitmap(s.Width, s.Height);
            RenderToEnd(order, bitmap, nullptr, {}, [this] { return FAbort.load(); });
            sharp = TImage::CopyOf(bitmap);
        } catch (const std::exception&) {
            // Abandoned, or a failure (memory, say): the picture stays as it is.
            continue;
        }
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
}
