#pragma once

#include <QLabel>

// A one-line label that always shows its whole text: when the text is wider than the label, it is
// drawn in a smaller size of the label's font. The text itself is unchanged.
class TFitLabel : public QLabel {
public:
    using QLabel::QLabel;

    // The font the text is drawn with at the label's present width.
    QFont ShownFont() const;
    // A width the label asks for even when its text is shorter; it gives it up only when a
    // layout is short of room.
    void SetPreferredWidth(int width);

    QSize sizeHint() const override;
    // Room for the whole text at the smallest size: what a layout may squeeze the label to.
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int FPreferredWidth = 0;
};
