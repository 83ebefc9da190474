#pragma once

#include "Image.h"

#include <QImage>
#include <QPoint>

// A drag with the middle button that moves a picture: while it lasts the picture shown is the
// one at its start, moved with the mouse over a grey ground.
class TPanDrag {
public:
    void Begin(TImage* image, int32_t x, int32_t y);
    // The picture being moved, or null.
    TImage* Image() const { return FImage; }
    // The start picture moved by the mouse's way so far; null when the drag has none.
    QImage MovedPicture(int32_t x, int32_t y) const;
    // Ends the drag and returns the mouse's way from its start.
    QPoint End(int32_t x, int32_t y);

private:
    TImage* FImage = nullptr;
    QPoint FStart;
    QImage FPicture;
};
