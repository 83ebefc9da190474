/*
 * Renders on the worker thread into pixels local to the job, then posts the finished image to the
 * UI thread, where event() runs the posted call. Members that painting reads are written only
 * there, so they need no lock. A render that throws posts nothing, and the last good picture
 * stays.
 */
#include "JuliaPreview.h"

#include "Bitmap.h"
#include "Gradient.h"
#include "RenderPath.h"
#include "UiCall.h"

#include <QPainter>

#include <cstring>

TJuliaPreview::TJuliaPreview(QWidget* parent) : QWidget(parent) {
    setFixedSize(kSize, kSize);
    // Qt then skips erasing the background, so paintEvent must cover the whole rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    // Looking at it must not take the mouse from the picture beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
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
    // The options are captured by value because the job can run after the caller's record has
    // changed or gone.
    FWorker.Post([this, cReal, cImag, options](const std::atomic<bool>& stop) {
        Render(cReal, cImag, options, stop);
    });
}

void TJuliaPreview::Render(long double cReal, long double cImag, const TOptionsStruct& options,
                           const std::atomic<bool>& stop) {
    TPictureOrder order;
    order.FJulia = true;
    order.FCReal = cReal;
    order.FCImag = cImag;
    order.FSettings = SettingsFor(options);
    QImage picture(kSize, kSize, QImage::Format_RGB32);
    try {
        TBitmap bitmap(kSize, kSize);
        RenderToEnd(order, bitmap, nullptr, {}, [&stop] { return stop.load(); });
        // Copied row by row, since the bitmap and the QImage may pad their rows differently.
        for (int32_t row = 0; row < kSize; ++row)
            std::memcpy(picture.scanLine(row), bitmap.ScanLine(row), bitmap.RowBytes());
    } catch (const std::exception&) {
        // Stopped by a newer request, or a failure: a preview is a hint, the next one may work.
        return;
    }
    // The call dies with this widget, so it never reaches a released one.
    PostCall(this, [this, picture = std::move(picture), cReal, cImag]() mutable {
        // The picture and its c change in one call, so a reader on the UI thread gets a matching
        // pair.
        FPicture = std::move(picture);
        FShownCReal = cReal;
        FShownCImag = cImag;
        ++FPicturesShown;
        update();
    });
}

bool TJuliaPreview::event(QEvent* event) { return RunPostedCall(event) || QWidget::event(event); }

void TJuliaPreview::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (FPicture.isNull())
        painter.fillRect(rect(), Qt::white);
    else
        painter.drawImage(0, 0, FPicture);
    painter.setPen(Qt::black);
    // A one-pixel outline reaches one past the rectangle's width: 200 pixels need a width of 199
    // to keep the right and bottom edges visible.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}
