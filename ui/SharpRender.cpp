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

void TSharpRender::Request(TPictureOrder order, int32_t ratio, TImage* target, uint64_t version) {
    {
        std::lock_guard lock(FMutex);
        FOrder = std::move(order);
        FRatio = ratio;
        FTarget = target;
        FVersion = version;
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
        QPointer<TImage> target;
        uint64_t version = 0;
        {
            std::unique_lock lock(FMutex);
            FWake.wait(lock, [this] { return FQuit || FPending; });
            if (FQuit)
                return;
            FPending = false;
            FAbort.store(false);
            order = FOrder;
            ratio = FRatio;
            target = FTarget;
            version = FVersion;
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
        PostCall(this, [this, target, version, sharp = std::move(sharp)]() mutable {
            if (!target)
                return;
            if (target->SetSharpPicture(std::move(sharp), version))
                FPicturesDone.fetch_add(1);
        });
    }
}
