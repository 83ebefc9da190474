/*
 * Checks drawing on an image and handing pictures to it, by comparing pixel bytes. The canvas
 * tests load a known picture, draw through the canvas and read the picture back. The presentation
 * tests send bitmaps from a second thread; a bitmap becomes the picture only when the UI thread
 * processes events, so each test joins the sender first and then runs the event processing itself.
 */
#include "platform/Image.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// A picture with distinct bytes everywhere, including the fourth byte of each pixel.
QImage PatternPicture(int width, int height) {
    QImage picture(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = picture.scanLine(y);
        // Runs over bytes, not pixels, and keeps the low 8 bits: byte 159 of row 29 is 1113 + 377
        // = 1490, stored as 210.
        for (int x = 0; x < width * 4; ++x)
            row[x] = static_cast<uint8_t>(x * 7 + y * 13);
    }
    return picture;
}

// Compares row by row, so bytes past the last pixel of a row don't count. The fourth byte of each
// pixel does count, which QImage's own comparison ignores for this format. Both pictures must have
// 4 bytes a pixel.
bool SameBytes(const QImage& a, const QImage& b) {
    if (a.size() != b.size())
        return false;
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(a.constScanLine(y), b.constScanLine(y), static_cast<size_t>(a.width()) * 4))
            return false;
    return true;
}

TEST(CanvasTest, NotXorRectangleDrawnTwiceRestoresEveryByte) {
    TImage image;
    image.resize(40, 30);
    const QImage original = PatternPicture(40, 30);
    image.SetPicture(original);
    TCanvas& canvas = image.Canvas();
    // Not-xor writes ~(pen ^ pixel). With black, which is 0, that inverts the pixel, and a second
    // pass inverts it back.
    canvas.Pen.Mode = TPenMode::pmNotXor;
    canvas.Pen.Style = TPenStyle::psDashDot;
    canvas.Pen.Color = clBlack;
    canvas.Brush.Style = TBrushStyle::bsClear;

    // In order: a plain rectangle, the same one with its corners swapped, one partly outside the
    // picture, one of a single pixel and an empty one.
    const TRect rects[] = {
        {5, 5, 30, 20}, {30, 20, 5, 5}, {-10, -10, 20, 15}, {3, 3, 4, 4}, {7, 7, 7, 7}};
    for (const TRect& r : rects) {
        canvas.Rectangle(r);
        // The empty rectangle need not change anything, so for it only the restored state is
        // checked.
        if (r.Left != r.Right) {
            EXPECT_FALSE(SameBytes(image.Picture(), original)) << r.Left << "," << r.Top;
        }
        // Restoring works only if the second outline hits exactly the same pixels, so the dash
        // pattern must start at the same place in both calls.
        canvas.Rectangle(r);
        EXPECT_TRUE(SameBytes(image.Picture(), original)) << r.Left << "," << r.Top;
    }
}

TEST(CanvasTest, NotXorInvertsTheColourBytesOnly) {
    TImage image;
    image.resize(10, 10);
    QImage picture(10, 10, QImage::Format_RGB32);
    // Clears the fourth bytes too, which filling with an opaque black would set to 255. A drawing
    // that touched them would then show in corner[3].
    std::memset(picture.bits(), 0, static_cast<size_t>(picture.sizeInBytes()));
    image.SetPicture(picture);
    image.Canvas().Pen.Mode = TPenMode::pmNotXor;
    image.Canvas().Pen.Style = TPenStyle::psSolid;
    image.Canvas().Rectangle(2, 2, 6, 6); // outline covers columns and rows 2 .. 5
    const uint8_t* corner = image.Picture().constScanLine(2) + 4 * 2;
    EXPECT_EQ(corner[0], 255);
    EXPECT_EQ(corner[1], 255);
    EXPECT_EQ(corner[2], 255);
    EXPECT_EQ(corner[3], 0);
    const uint8_t* farCorner = image.Picture().constScanLine(5) + 4 * 5;
    EXPECT_EQ(farCorner[0], 255);
    // Right and bottom are exclusive: with a rectangle from 2 to 6 the last outlined pixel is (5,
    // 5), and (6, 6) keeps its 0.
    const uint8_t* outside = image.Picture().constScanLine(6) + 4 * 6;
    EXPECT_EQ(outside[0], 0);
    const uint8_t* inside = image.Picture().constScanLine(3) + 4 * 3;
    EXPECT_EQ(inside[0], 0);
}

TEST(CanvasTest, EllipseStaysInsideItsRectangleWithoutRightAndBottomEdges) {
    TImage image;
    image.resize(20, 20);
    QImage white(20, 20, QImage::Format_RGB32);
    white.fill(Qt::white);
    image.SetPicture(white);
    TCanvas& canvas = image.Canvas();
    canvas.Pen.Color = clRed;
    canvas.Brush.Color = clRed;
    canvas.Brush.Style = TBrushStyle::bsSolid;
    canvas.Ellipse(8, 8, 12, 12);
    int painted = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            if (image.Picture().pixel(x, y) != QColor(Qt::white).rgb()) {
                ++painted;
                // The box is 4 by 4 pixels, columns and rows 8 to 11. Requiring pure red also
                // rules out blended edge pixels.
                EXPECT_TRUE(x >= 8 && x < 12 && y >= 8 && y < 12) << x << "," << y;
                EXPECT_EQ(image.Picture().pixel(x, y), QColor(255, 0, 0).rgb());
            }
    // Without a lower bound the test would pass if nothing were drawn.
    EXPECT_GT(painted, 4);
}

TEST(ImageTest, PresentFromAnotherThreadArrivesOnTheUiThreadWithTheBytesKept) {
    TImage image;
    TBitmap bitmap(3, 2);
    // Gives the 24 bytes the values 1 to 24, so a lost, moved or overwritten byte shows, the
    // fourth of a pixel included.
    for (size_t i = 0; i < bitmap.SizeBytes(); ++i)
        bitmap.Bits()[i] = static_cast<uint8_t>(i + 1);
    std::thread presenter([&] { image.Present(bitmap); });
    presenter.join();
    EXPECT_TRUE(image.Picture().isNull()); // not yet: it is queued for the UI thread
    QElapsedTimer timer;
    timer.start();
    // The time limit turns a presentation that never arrives into a failure instead of a hang.
    while (image.Picture().isNull() && timer.elapsed() < 5000)
        QCoreApplication::processEvents();
    ASSERT_FALSE(image.Picture().isNull());
    EXPECT_EQ(std::memcmp(image.Picture().constBits(), bitmap.Bits(), 12), 0);
    // Each row is 3 pixels of 4 bytes. The second row is reached through its own scan line, so the
    // two row strides need not agree.
    EXPECT_EQ(std::memcmp(image.Picture().constScanLine(1), bitmap.ScanLine(1), 12), 0);
}

// Counts the posted calls it receives (each presentation from another thread arrives as one).
class TCountingImage : public TImage {
public:
    int Received = 0;

protected:
    bool event(QEvent* event) override {
        if (event->type() >= QEvent::User && event->type() <= QEvent::MaxUser)
            ++Received;
        // The base class must still get the event, since handling it is what shows the picture.
        return TImage::event(event);
    }
};

TBitmap FilledBitmap(int32_t width, int32_t height, uint8_t value) {
    TBitmap bitmap(width, height);
    std::memset(bitmap.Bits(), value, bitmap.SizeBytes());
    return bitmap;
}

// A monitor presenting faster than the UI thread shows: the pictures never pile up in the
// queue, and the newest is the one shown.
TEST(ImageTest, PresentationsFromAnotherThreadNeverQueueMoreThanOne) {
    TCountingImage image;
    std::mutex rowLock;
    std::thread monitor([&] {
        // All 50 calls return before the UI thread handles an event. The first queues a call and
        // the later ones only replace the picture it will show, hence one call received and the
        // byte value 50.
        for (int i = 1; i <= 50; ++i)
            image.PresentBitmap(FilledBitmap(5, 3, static_cast<uint8_t>(i)), rowLock, nullptr);
    });
    monitor.join();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(image.Received, 1);
    ASSERT_EQ(image.Picture().width(), 5);
    EXPECT_EQ(image.Picture().constScanLine(2)[0], 50);

    // A picture of a render stopped before it arrives is dropped.
    auto valid = std::make_shared<std::atomic<bool>>(true);
    std::thread([&] { image.PresentBitmap(FilledBitmap(5, 3, 77), rowLock, valid); }).join();
    // Cleared after the call was queued but before it is handled. The call still arrives, raising
    // the count to 2, but the value 77 is not shown.
    valid->store(false);
    QCoreApplication::processEvents();
    EXPECT_EQ(image.Received, 2);
    EXPECT_EQ(image.Picture().constScanLine(2)[0], 50);
}

} // namespace
