#pragma once

#include "Bitmap.h"
#include "Canvas.h"
#include "PictureSink.h"

#include <QImage>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

enum class TMouseButton { mbLeft, mbRight, mbMiddle };

struct TShiftState {
    bool Shift = false;
    bool Alt = false;
    bool Ctrl = false;
    bool Left = false;
    bool Right = false;
    bool Middle = false;
    bool Double = false;
};

// A picture control: holds its own copy of the presented pixels and paints it 1:1 at the top
// left, every pixel opaque (the fourth byte is kept as presented but not shown). Mouse events are
// forwarded in picture pixels; a double-click arrives as OnDblClick followed by OnMouseDown.
class TImage : public QWidget, public TPictureSink {
public:
    explicit TImage(QWidget* parent = nullptr);
    ~TImage() override;

    // The picture as presented, 32 bits per pixel in the bitmap byte order (blue, green, red,
    // fourth byte). Null until the first presentation or drawing.
    const QImage& Picture() const { return FPicture; }

    // Makes a copy of the bitmap's pixels the picture. On the UI thread it takes effect at once;
    // from any other thread the copy is made on the calling thread and handed to the UI thread.
    void Present(const TBitmap& bitmap);
    // A picture handed over from another thread is dropped on arrival if `valid` has become
    // false meanwhile (its render was stopped).
    void SetPicture(QImage picture, std::shared_ptr<const std::atomic<bool>> valid = {});
    // From a render monitor's thread. At most one such picture is on its way to the UI thread at
    // any time: a newer one takes the place of one not yet shown.
    void PresentBitmap(const TBitmap& bitmap, std::mutex& rowLock,
                       std::shared_ptr<const std::atomic<bool>> valid) override;
    void Clear();

    // A sharper picture of the same view at the screen's pixel ratio (its device pixel ratio
    // set), painted in place of the picture until the picture next changes; Picture() stays
    // what saves and drawing take. Taken (true) only while the picture is the one of `version`.
    bool SetSharpPicture(QImage sharp, uint64_t version);
    const QImage& SharpPicture() const { return FSharp; }
    // Counts the changes of the picture.
    uint64_t PictureVersion() const { return FPictureVersion; }
    // True while a presentation from another thread is on its way.
    bool HasPendingPicture();

    TCanvas& Canvas() { return FCanvas; }
    // The picture to draw on; a control without a picture gets a white one of its own size.
    QImage& PictureForDrawing();

    int32_t ImageWidth() const { return width(); }
    int32_t ImageHeight() const { return height(); }

    int Tag = 0;
    std::function<void(TMouseButton, TShiftState, int32_t, int32_t)> OnMouseDown;
    std::function<void(TShiftState, int32_t, int32_t)> OnMouseMove;
    std::function<void(TMouseButton, TShiftState, int32_t, int32_t)> OnMouseUp;
    std::function<void()> OnDblClick;
    // The wheel over the picture: the angle turned (120 per notch of a common wheel, positive
    // away from the user) and the position in picture pixels.
    std::function<void(int32_t angle, TShiftState, int32_t, int32_t)> OnMouseWheel;
    // The mouse has left the control.
    std::function<void()> OnMouseLeave;
    // The control's size has changed (whether or not its window's has).
    std::function<void()> OnResize;

    // Copies a bitmap's pixels into a picture of the same size and byte order; with a row lock,
    // the picture is allocated first and the lock held for the copy alone.
    static QImage CopyOf(const TBitmap& bitmap, std::mutex* rowLock = nullptr);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The picture handed over by PresentBitmap and not yet shown; guarded by FMutex.
    struct TPendingPicture {
        std::mutex Mutex;
        QImage Picture;
        std::shared_ptr<const std::atomic<bool>> Valid;
        bool Ready = false;  // Picture holds a presentation (a null one clears the control)
        bool Posted = false; // a call that shows it is queued
    };
    QImage TakePendingBuffer(int32_t width, int32_t height);
    void ShowPending();

    // The picture changed: a sharp picture of the old one no longer applies.
    void PictureChanged();

    QImage FPicture;
    QImage FSharp;
    uint64_t FPictureVersion = 0;
    TCanvas FCanvas{*this};
    TPendingPicture FPending;
};
