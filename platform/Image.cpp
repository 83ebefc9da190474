/*
 * Shows a picture in a widget and passes mouse, wheel, leave and resize events on to optional
 * callbacks. A worker thread can deliver a picture in two ways: SetPicture posts the finished
 * image, while PresentBitmap copies pixels into FPending and posts ShowPending. Both end in
 * SetPicture on the control's thread. FPending is guarded by its mutex; FPicture, FSharp and
 * FPictureVersion have no lock and belong to the control's thread. Each change of the picture
 * raises the version and drops the sharp picture, which is accepted only for the current version.
 */
#include "Image.h"

#include "UiCall.h"

#include <QMouseEvent>
#include <QPainter>
#include <QThread>
#include <QWheelEvent>

#include <cstring>

namespace {

// `out` is written only when the result is true; callers test that before reading it.
bool ToMouseButton(Qt::MouseButton button, TMouseButton& out) {
    switch (button) {
    case Qt::LeftButton: out = TMouseButton::mbLeft; return true;
    case Qt::RightButton: out = TMouseButton::mbRight; return true;
    case Qt::MiddleButton: out = TMouseButton::mbMiddle; return true;
    default: return false;
    }
}

// buttons() tells what is held after the event, so Left is set during a left press but no longer
// on its release.
TShiftState ShiftStateOf(const QMouseEvent* event) {
    TShiftState state;
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    state.Shift = modifiers.testFlag(Qt::ShiftModifier);
    state.Ctrl = modifiers.testFlag(Qt::ControlModifier);
    state.Alt = modifiers.testFlag(Qt::AltModifier);
    const Qt::MouseButtons buttons = event->buttons();
    state.Left = buttons.testFlag(Qt::LeftButton);
    state.Right = buttons.testFlag(Qt::RightButton);
    state.Middle = buttons.testFlag(Qt::MiddleButton);
    return state;
}

int32_t PixelX(const QMouseEvent* event) { return event->position().toPoint().x(); }
int32_t PixelY(const QMouseEvent* event) { return event->position().toPoint().y(); }

} // namespace

TImage::TImage(QWidget* parent) : QWidget(parent) {
    // Opaque: an update of the picture repaints this control only, never its parents.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    // Without tracking, Qt reports moves only while a button is held.
    setMouseTracking(true);
}

namespace {

// The bitmap's pixels into a picture of its size, holding the row lock (if any) for the copy.
void CopyPixels(QImage& picture, const TBitmap& bitmap, std::mutex* rowLock) {
    // Owns nothing when no mutex is given, and then unlocks nothing on return.
    std::unique_lock<std::mutex> lock;
    if (rowLock)
        lock = std::unique_lock(*rowLock);
    for (int32_t row = 0; row < bitmap.Height(); ++row)
        std::memcpy(picture.scanLine(row), bitmap.ScanLine(row), bitmap.RowBytes());
}

} // namespace

// An empty bitmap gives a null picture, with which the control paints background only.
QImage TImage::CopyOf(const TBitmap& bitmap, std::mutex* rowLock) {
    if (bitmap.Width() <= 0 || bitmap.Height() <= 0)
        return {};
    // Format_RGB32 has the bitmap's byte order on little-endian machines; it shows every pixel
    // opaque and leaves the fourth byte as copied. Allocated before the lock is taken.
    QImage picture(bitmap.Width(), bitmap.Height(), QImage::Format_RGB32);
    CopyPixels(picture, bitmap, rowLock);
    return picture;
}

TImage::~TImage() = default;

bool TImage::event(QEvent* event) { return RunPostedCall(event) || QWidget::event(event); }

void TImage::Present(const TBitmap& bitmap) { SetPicture(CopyOf(bitmap)); }

void TImage::SetPicture(QImage picture, std::shared_ptr<const std::atomic<bool>> valid) {
    if (QThread::currentThread() != thread()) {
        // The posted call dies with this control, so it never reaches a released one.
        PostCall(this, [this, picture = std::move(picture), valid = std::move(valid)]() mutable {
            // Tested when the call runs, not when it is posted, so a picture called off in between
            // is dropped.
            if (!valid || valid->load())
                SetPicture(std::move(picture));
        });
        return;
    }
    FPicture = std::move(picture);
    PictureChanged();
    update();
}

void TImage::PictureChanged() {
    ++FPictureVersion;
    FSharp = QImage();
}

bool TImage::SetSharpPicture(QImage sharp, uint64_t version) {
    // A sharp picture made for version 7 is refused once the picture has moved on to 8.
    if (version != FPictureVersion)
        return false;
    FSharp = std::move(sharp);
    update();
    return true;
}

bool TImage::HasPendingPicture() {
    std::lock_guard lock(FPending.Mutex);
    // Posted counts by itself too: a picture taken back for a newer copy can still have its call
    // queued.
    return FPending.Ready || FPending.Posted;
}

QImage TImage::TakePendingBuffer(int32_t width, int32_t height) {
    {
        // A picture not yet shown is about to be replaced: its pixels can take the new copy.
        std::lock_guard lock(FPending.Mutex);
        if (FPending.Ready && FPending.Picture.width() == width &&
            FPending.Picture.height() == height) {
            // The buffer is filled outside this lock; with Ready off, ShowPending cannot show it
            // half-written.
            FPending.Ready = false;
            return std::move(FPending.Picture);
        }
    }
    return QImage(width, height, QImage::Format_RGB32);
}

void TImage::PresentBitmap(const TBitmap& bitmap, std::mutex& rowLock,
                           std::shared_ptr<const std::atomic<bool>> valid) {
    QImage picture;
    if (bitmap.Width() > 0 && bitmap.Height() > 0)
        picture = TakePendingBuffer(bitmap.Width(), bitmap.Height());
    // Copied without holding FPending's mutex, so the control's thread does not wait there for the
    // row lock or the copy. An empty bitmap skips this and passes on a null picture.
    if (!picture.isNull())
        CopyPixels(picture, bitmap, &rowLock);
    std::lock_guard lock(FPending.Mutex);
    FPending.Picture = std::move(picture);
    FPending.Valid = std::move(valid);
    FPending.Ready = true;
    // At most one call is queued: if three pictures arrive before it runs, only the last is shown.
    if (FPending.Posted)
        return;
    FPending.Posted = true;
    // The posted call dies with this control, so it never reaches a released one.
    PostCall(this, [this] { ShowPending(); });
}

void TImage::ShowPending() {
    QImage picture;
    std::shared_ptr<const std::atomic<bool>> valid;
    {
        std::lock_guard lock(FPending.Mutex);
        // Reset under the same lock as the Ready test, so a picture stored after this point posts
        // a new call.
        FPending.Posted = false;
        // Taken back for a newer copy meanwhile: that one posts its own call.
        if (!FPending.Ready)
            return;
        FPending.Ready = false;
        picture = std::move(FPending.Picture);
        valid = std::move(FPending.Valid);
        FPending.Picture = QImage();
    }
    // Outside the lock, so a thread presenting the next picture need not wait for this one to be
    // set.
    if (!valid || valid->load())
        SetPicture(std::move(picture));
}

void TImage::Clear() {
    FPicture = QImage();
    PictureChanged();
    update();
}

QImage& TImage::PictureForDrawing() {
    // Drawing on an empty control starts from a white picture of the control's size. If the
    // control has no area either, the picture returned stays null.
    if (FPicture.isNull() && width() > 0 && height() > 0) {
        FPicture = QImage(width(), height(), QImage::Format_RGB32);
        FPicture.fill(Qt::white);
    }
    // The caller draws on it.
    PictureChanged();
    return FPicture;
}

void TImage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Qt does not clear an opaque widget, so what the picture leaves bare is filled here: a
    // picture 100 wide in a control 120 wide leaves a strip of 20.
    const QRegion background = QRegion(rect()) - QRegion(FPicture.rect());
    for (const QRect& part : background)
        painter.fillRect(part, palette().window());
    // Scaled to the picture's rectangle, so a sharp picture of 2000 x 1000 covers the same area as
    // the 1000 x 500 one it stands for.
    if (!FSharp.isNull())
        painter.drawImage(FPicture.rect(), FSharp);
    else if (!FPicture.isNull())
        painter.drawImage(0, 0, FPicture);
}

void TImage::mousePressEvent(QMouseEvent* event) {
    // The mouse's back and forward buttons belong to the window around the picture.
    if (event->button() == Qt::BackButton || event->button() == Qt::ForwardButton) {
        // An ignored event goes on to the parent widget.
        event->ignore();
        return;
    }
    TMouseButton button;
    if (OnMouseDown && ToMouseButton(event->button(), button))
        OnMouseDown(button, ShiftStateOf(event), PixelX(event), PixelY(event));
}

void TImage::mouseMoveEvent(QMouseEvent* event) {
    if (OnMouseMove)
        OnMouseMove(ShiftStateOf(event), PixelX(event), PixelY(event));
}

void TImage::mouseReleaseEvent(QMouseEvent* event) {
    TMouseButton button;
    if (OnMouseUp && ToMouseButton(event->button(), button))
        OnMouseUp(button, ShiftStateOf(event), PixelX(event), PixelY(event));
}

// Qt sends this in place of the second press, so OnMouseDown is called here too, marked Double;
// otherwise its release would come without a press. OnDblClick runs first, and for the left button
// only.
void TImage::mouseDoubleClickEvent(QMouseEvent* event) {
    if (OnDblClick && event->button() == Qt::LeftButton)
        OnDblClick();
    TMouseButton button;
    if (OnMouseDown && ToMouseButton(event->button(), button)) {
        TShiftState state = ShiftStateOf(event);
        state.Double = true;
        OnMouseDown(button, state, PixelX(event), PixelY(event));
    }
}

void TImage::wheelEvent(QWheelEvent* event) {
    // Purely horizontal scrolling has a y of 0 and is left to the parent, as is every turn when no
    // callback is set.
    if (!OnMouseWheel || event->angleDelta().y() == 0) {
        event->ignore();
        return;
    }
    TShiftState state;
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    state.Shift = modifiers.testFlag(Qt::ShiftModifier);
    state.Ctrl = modifiers.testFlag(Qt::ControlModifier);
    state.Alt = modifiers.testFlag(Qt::AltModifier);
    const QPoint at = event->position().toPoint();
    // The turn is passed on in Qt's unit, eighths of a degree; a common wheel gives 120 a notch,
    // positive away from the user.
    OnMouseWheel(event->angleDelta().y(), state, at.x(), at.y());
}

void TImage::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    if (OnMouseLeave)
        OnMouseLeave();
}

// The picture keeps its old size here; fitting it to the new one is up to OnResize.
void TImage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (OnResize)
        OnResize();
}
