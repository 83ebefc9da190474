#pragma once

#include "Color.h"

#include <cstdint>
#include <string>

class QImage;
class TImage;

struct TRect {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Right = 0;
    int32_t Bottom = 0;
    bool operator==(const TRect&) const = default;
};

enum class TPenMode { pmCopy, pmNotXor };
enum class TPenStyle { psSolid, psDashDot };
enum class TBrushStyle { bsSolid, bsClear };

struct TPen {
    TColor Color = clBlack;
    TPenMode Mode = TPenMode::pmCopy;
    TPenStyle Style = TPenStyle::psSolid;
};

struct TBrush {
    TColor Color = clWhite;
    TBrushStyle Style = TBrushStyle::bsSolid;
};

struct TFont {
    TColor Color = clBlack;
    int Size = 8; // points
    bool Bold = false;
};

// Drawing on an image's picture, without anti-aliasing. Rectangles exclude their right and
// bottom edges. In pmNotXor mode a rectangle outline inverts each pixel under the pen once
// (colour bytes only), so drawing it twice restores the picture exactly.
class TCanvas {
public:
    explicit TCanvas(TImage& image) : FImage(image) {}

    TPen Pen;
    TBrush Brush;
    TFont Font;

    void Rectangle(const TRect& rect);
    void Rectangle(int32_t left, int32_t top, int32_t right, int32_t bottom) {
        Rectangle(TRect{left, top, right, bottom});
    }
    // The ellipse inscribed in the rectangle, outline with the pen, filled with the brush.
    void Ellipse(int32_t left, int32_t top, int32_t right, int32_t bottom);
    void FillRect(const TRect& rect);
    void TextOut(int32_t x, int32_t y, const std::string& text);

private:
    void NotXorRectangle(QImage& picture, TRect rect) const;

    TImage& FImage;
};
