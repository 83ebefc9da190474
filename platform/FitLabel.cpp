/*
 * Works out the font and the text afresh from the label's present width whenever they are needed,
 * so no cached result can go stale. ShownFont picks the size from FontRoom, and ShownText then
 * decides whether the middle must go. Painting and the tooltip both rely on ShownText, so the
 * tooltip appears exactly when the drawn text is shortened.
 */
#include "FitLabel.h"

#include <QFontMetricsF>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace {

// Below this the text would no longer be legible; it is then clipped instead.
constexpr qreal kSmallestPointSize = 5.0;

} // namespace

qreal TFitLabel::AvailableWidth() const { return contentsRect().width() - 2 * margin(); }

qreal TFitLabel::FontRoom() const {
    if (FFitWidth <= 0)
        return AvailableWidth();
    // The frame and margins come off the fit width as they would off the label's own: 200 with a
    // 1-pixel frame and margin 2 leaves 194.
    return FFitWidth - (width() - contentsRect().width()) - 2 * margin();
}

QFont TFitLabel::ShownFont() const {
    QFont shown = font();
    const qreal available = FontRoom();
    qreal size = shown.pointSizeF();
    if (size <= 0 || FElideMiddle) // a pixel-sized font: scale the pixel size instead
        return shown;
    // Goes down by quarter points and stops at exactly 5. A font already that small is left alone.
    while (size > kSmallestPointSize &&
           QFontMetricsF(shown).horizontalAdvance(text()) > available) {
        size = std::max(kSmallestPointSize, size - 0.25);
        shown.setPointSizeF(size);
    }
    return shown;
}

QString TFitLabel::ShownText() const {
    if (FElideMiddle)
        return QFontMetricsF(font()).elidedText(text(), Qt::ElideMiddle, AvailableWidth());
    // The font was chosen for the wider room, so in a narrower label the text may not fit and is
    // elided.
    if (FFitWidth > 0 && AvailableWidth() < FontRoom())
        return QFontMetricsF(ShownFont()).elidedText(text(), Qt::ElideMiddle, AvailableWidth());
    return text();
}

void TFitLabel::SetFitWidth(int width) {
    if (FFitWidth == width)
        return;
    // A repaint is enough, as neither size hint depends on the fit width.
    FFitWidth = width;
    update();
}

void TFitLabel::SetElideMiddle(bool elide) {
    if (FElideMiddle == elide)
        return;
    FElideMiddle = elide;
    // minimumSizeHint depends on this flag, so the layout has to ask again.
    updateGeometry();
    update();
}

void TFitLabel::SetPreferredWidth(int width) {
    FPreferredWidth = width;
    updateGeometry();
}

QSize TFitLabel::sizeHint() const {
    QSize hint = QLabel::sizeHint();
    hint.setWidth(std::max(hint.width(), FPreferredWidth));
    return hint;
}

QSize TFitLabel::minimumSizeHint() const {
    QSize hint = QLabel::minimumSizeHint();
    if (FElideMiddle) {
        // An elided text can shrink freely, so the preferred width is the floor: a hint of 300
        // with 120 preferred gives 120, with none preferred 0.
        hint.setWidth(std::min(hint.width(), FPreferredWidth));
        return hint;
    }
    QFont smallest = font();
    if (smallest.pointSizeF() > 0)
        smallest.setPointSizeF(std::min(smallest.pointSizeF(), kSmallestPointSize));
    const int frame = width() - contentsRect().width() + 2 * margin();
    // Rounded up, so a fraction of a pixel does not leave the text too wide.
    const int needed =
        static_cast<int>(std::ceil(QFontMetricsF(smallest).horizontalAdvance(text()))) + frame;
    hint.setWidth(std::min(hint.width(), needed));
    return hint;
}

bool TFitLabel::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty() && ShownText() != text()) {
        QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), text(), this);
        return true;
    }
    return QLabel::event(event);
}

void TFitLabel::paintEvent(QPaintEvent* event) {
    // Draws the frame only; QLabel's own painting would add the text a second time in the unshrunk
    // font.
    QFrame::paintEvent(event);
    QPainter painter(this);
    painter.setFont(ShownFont());
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    painter.drawText(contentsRect().adjusted(margin(), margin(), -margin(), -margin()),
                     static_cast<int>(alignment()), ShownText());
}
