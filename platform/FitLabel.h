#pragma once

#include <QLabel>

// A one-line label that always shows its whole text: when the text is wider than the label, it is
// drawn in a smaller size of the label's font. The text itself is unchanged. A label set to elide
// keeps its font's size instead and leaves out the middle of a text too wide for it.
class TFitLabel : public QLabel {
public:
    using QLabel::QLabel;

    // The font the text is drawn with at the label's present width.
    QFont ShownFont() const;
    // What is drawn of the text at the label's present width.
    QString ShownText() const;
    void SetElideMiddle(bool elide);
    bool ElidesMiddle() const { return FElideMiddle; }
    // The width whose room decides the font's size (0: the label's own width). A label
    // narrower than that keeps the font and leaves out the middle of its text.
    void SetFitWidth(int width);
    // A width the label asks for even when its text is shorter; it gives it up only when a
    // layout is short of room.
    void SetPreferredWidth(int width);

    QSize sizeHint() const override;
    // Room for the whole text at the smallest size: what a layout may squeeze the label to.
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    // A text shown without its middle, and no tooltip of its own: the whole text as tooltip.
    bool event(QEvent* event) override;

private:
    qreal AvailableWidth() const;
    qreal FontRoom() const;

    int FPreferredWidth = 0;
    int FFitWidth = 0;
    bool FElideMiddle = false;
};
