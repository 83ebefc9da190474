/*
 * Draws on the QImage that FImage hands out, using the Pen, Brush and Font as they stand at the
 * call, then asks the image to repaint. Copy-mode shapes, fills and text go through a QPainter.
 * The inverting outline is written pixel by pixel instead, because restoring the picture depends
 * on touching no pixel twice. PictureForDrawing is called before any pixel is written, as it may
 * first have to create the picture.
 */
#include "Canvas.h"

#include "Image.h"

#include <QFont>
#include <QPainter>

#include <algorithm>
#include <utility>

namespace {

// Red sits in the low byte of a TColor: 0x0000FF becomes QColor(255, 0, 0).
QColor ToQColor(TColor color) {
    return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

// Corners may come in either order: Left 30 and Right 10 become 10 and 30, and the excluded edge
// is then 30.
TRect Normalised(TRect rect) {
    if (rect.Right < rect.Left)
        std::swap(rect.Left, rect.Right);
    if (rect.Bottom < rect.Top)
        std::swap(rect.Top, rect.Bottom);
    return rect;
}

// Dash-dot pattern of a one-pixel pen, in pixels along the outline.
bool DashDotOn(int64_t step) {
    // Steps 0 to 5 are drawn, 6 and 7 skipped, 8 and 9 drawn, 10 and 11 skipped.
    constexpr int kPeriod = 12;
    const int phase = static_cast<int>(step % kPeriod);
    return phase < 6 || (phase >= 8 && phase < 10);
}

void Configure(QPainter& painter, const TPen& pen, const TBrush& brush) {
    painter.setRenderHint(QPainter::Antialiasing, false);
    QPen qpen(ToQColor(pen.Color));
    // Width 0 is Qt's cosmetic pen, one pixel wide under any transformation.
    qpen.setWidth(0);
    qpen.setStyle(pen.Style == TPenStyle::psDashDot ? Qt::DashDotLine : Qt::SolidLine);
    painter.setPen(qpen);
    if (brush.Style == TBrushStyle::bsClear)
        painter.setBrush(Qt::NoBrush);
    else
        painter.setBrush(ToQColor(brush.Color));
}

} // namespace

void TCanvas::NotXorRectangle(QImage& picture, TRect rect) const {
    rect = Normalised(rect);
    const int32_t right = rect.Right - 1;
    const int32_t bottom = rect.Bottom - 1;
    if (right < rect.Left || bottom < rect.Top)
        return;
    const uint32_t pen = static_cast<uint32_t>(ToQColor(Pen.Color).rgb()) & 0x00FFFFFFu;
    int64_t step = 0;
    // The step advances for gaps and for pixels outside the picture too, so clipping does not
    // shift the dashes and a second identical call meets the same pixels.
    auto invert = [&](int32_t x, int32_t y) {
        const bool on = Pen.Style == TPenStyle::psSolid || DashDotOn(step);
        ++step;
        if (!on || x < 0 || y < 0 || x >= picture.width() || y >= picture.height())
            return;
        auto* pixel = reinterpret_cast<uint32_t*>(picture.scanLine(y)) + x;
        // not (pen xor pixel) on the colour bytes; the fourth byte stays as it is.
        *pixel = (*pixel & 0xFF000000u) | (~(pen ^ *pixel) & 0x00FFFFFFu);
    };
    // Each outline pixel exactly once: top edge, right edge, bottom edge, left edge.
    for (int32_t x = rect.Left; x <= right; ++x)
        invert(x, rect.Top);
    for (int32_t y = rect.Top + 1; y <= bottom; ++y)
        invert(right, y);
    // In a rectangle one row high the top edge is also the bottom edge; inverting it again would
    // undo it. The left edge below has the same guard for a single column.
    if (bottom > rect.Top)
        for (int32_t x = right - 1; x >= rect.Left; --x)
            invert(x, bottom);
    if (right > rect.Left)
        for (int32_t y = bottom - 1; y > rect.Top; --y)
            invert(rect.Left, y);
}

void TCanvas::Rectangle(const TRect& rect) {
    QImage& picture = FImage.PictureForDrawing();
    if (Pen.Mode == TPenMode::pmNotXor) {
        NotXorRectangle(picture, rect);
    } else {
        const TRect r = Normalised(rect);
        if (r.Right - r.Left < 1 || r.Bottom - r.Top < 1)
            return;
        QPainter painter(&picture);
        Configure(painter, Pen, Brush);
        // The outline reaches one pixel past a QRect's size, hence the - 1: Left 10 and Right 20
        // cover pixels 10 to 19.
        painter.drawRect(QRect(r.Left, r.Top, r.Right - r.Left - 1, r.Bottom - r.Top - 1));
    }
    FImage.update();
}

void TCanvas::Ellipse(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    const TRect r = Normalised(TRect{left, top, right, bottom});
    if (r.Right - r.Left < 1 || r.Bottom - r.Top < 1)
        return;
    QImage& picture = FImage.PictureForDrawing();
    {
        QPainter painter(&picture);
        Configure(painter, Pen, Brush);
        painter.drawEllipse(QRect(r.Left, r.Top, r.Right - r.Left - 1, r.Bottom - r.Top - 1));
    }
    FImage.update();
}

void TCanvas::FillRect(const TRect& rect) {
    const TRect r = Normalised(rect);
    QImage& picture = FImage.PictureForDrawing();
    if (Brush.Style != TBrushStyle::bsClear) {
        QPainter painter(&picture);
        painter.fillRect(QRect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top),
                         ToQColor(Brush.Color));
    }
    FImage.update();
}

void TCanvas::TextOut(int32_t x, int32_t y, const std::string& text) {
    QImage& picture = FImage.PictureForDrawing();
    {
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::TextAntialiasing, false);
        QFont font = painter.font();
        font.setPointSize(Font.Size);
        font.setBold(Font.Bold);
        font.setStyleStrategy(QFont::NoAntialias);
        painter.setFont(font);
        painter.setPen(ToQColor(Font.Color));
        // drawText clips to this box. The extra 1000 pixels let it still reach the picture's far
        // edges when x or y is as low as -1000.
        painter.drawText(QRect(x, y, picture.width() + 1000, picture.height() + 1000),
                         Qt::AlignLeft | Qt::AlignTop, QString::fromStdString(text));
    }
    FImage.update();
}
