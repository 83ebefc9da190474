#include "JuliaPreview.h"

#include "Kernels.h"
#include "RowColoring.h"
#include "RowKernels.h"
#include "UiCall.h"

#include <QPainter>

#include <cstring>
#include <vector>

TJuliaPreview::TJuliaPreview(QWidget* parent) : QWidget(parent) {
    setFixedSize(kSize, kSize);
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    // Looking at it must not take the mouse from the picture beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    FThread = std::thread([this] { Run(); });
}

TJuliaPreview::~TJuliaPreview() {
    {
        std::lock_guard lock(FMutex);
        FQuit = true;
        FAbort.store(true);
    }
    FWake.notify_all();
    FThread.join();
}

TSettingsStruct TJuliaPreview::SettingsFor(const TOptionsStruct& options) {
    TSettingsStruct s;
    s.Width = kSize;
    s.Height = kSize;
    s.XMin = -2;
    s.YMin = -2;
    s.XRange = 4;
    s.YRange = 4;
    s.Options = options;
    s.Options.Colored = true;
    s.Options.MaxIt = kMaxIt;
    s.Options.ItersPerColor = kMaxIt / (kPaletteSize - 1);
    s.Options.PaintSP = false;
    s.Options.PaintCircles = false;
    s.Options.ProcessorCount = 1;
    return s;
}

void TJuliaPreview::Request(long double cReal, long double cImag, const TOptionsStruct& options) {
    {
        std::lock_guard lock(FMutex);
        FCReal = cReal;
        FCImag = cImag;
        FOptions = options;
        FPending = true;
        FAbort.store(true);
    }
    FWake.notify_all();
}

void TJuliaPreview::Run() {
    std::vector<int32_t> counts(kSize);
    for (;;) {
        long double cReal = 0;
        long double cImag = 0;
        TSettingsStruct s;
        {
            std::unique_lock lock(FMutex);
            FWake.wait(lock, [this] { return FQuit || FPending; });
            if (FQuit)
                return;
            FPending = false;
            FAbort.store(false);
            cReal = FCReal;
            cImag = FCImag;
            s = SettingsFor(FOptions);
        }
        const long double bailout = JuliaBailout(cReal, cImag);
        TRowColoring coloring(s.Options);
        QImage picture(kSize, kSize, QImage::Format_RGB32);
        bool abandoned = false;
        for (int32_t row = 0; row < kSize && !abandoned; ++row) {
            JuliaCountsRow(s, cReal, cImag, bailout, row, counts.data(), &FAbort);
            abandoned = FAbort.load();
            if (!abandoned)
                coloring.JuliaRow(counts.data(), kSize, picture.scanLine(row));
        }
        if (abandoned)
            continue;
        // The call dies with this widget, so it never reaches a released one.
        PostCall(this, [this, picture = std::move(picture), cReal, cImag]() mutable {
            FPicture = std::move(picture);
            FShownCReal = cReal;
            FShownCImag = cImag;
            ++FPicturesShown;
            update();
        });
    }
}

bool TJuliaPreview::event(QEvent* event) { return RunPostedCall(event) || QWidget::event(event); }

void TJuliaPreview::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (FPicture.isNull())
        painter.fillRect(rect(), Qt::white);
    else
        painter.drawImage(0, 0, FPicture);
    painter.setPen(Qt::black);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}
