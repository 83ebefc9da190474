/*
 * Keeps a drag's start point and start picture, and draws each moved view from that picture.
 */
#include "PanDrag.h"

#include <QColor>
#include <QPainter>

void TPanDrag::Begin(TImage* image, int32_t x, int32_t y) {
    FImage = image;
    FStart = QPoint(x, y);
    FPicture = image->Picture();
}

QImage TPanDrag::MovedPicture(int32_t x, int32_t y) const {
    if (FPicture.isNull())
        return {};
    QImage moved(FPicture.size(), QImage::Format_RGB32);
    moved.fill(QColor(0xC0, 0xC0, 0xC0));
    QPainter painter(&moved);
    // Started at (10, 10) with the mouse now at (25, 4), the picture lands at (15, -6).
    painter.drawImage(x - FStart.x(), y - FStart.y(), FPicture);
    return moved;
}

QPoint TPanDrag::End(int32_t x, int32_t y) {
    // Taken before the reset clears FStart.
    const QPoint way = QPoint(x, y) - FStart;
    *this = TPanDrag{};
    return way;
}
