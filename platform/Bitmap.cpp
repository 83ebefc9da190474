#include "Bitmap.h"

#include <cassert>
#include <new>

TBitmap::TBitmap(int32_t width, int32_t height) { SetSize(width, height); }

void TBitmap::SetSize(int32_t width, int32_t height) {
    width = width < 0 ? 0 : width;
    height = height < 0 ? 0 : height;
    if (width == FWidth && height == FHeight)
        return;
    const size_t bytes = static_cast<size_t>(width) * 4 * static_cast<size_t>(height);
    std::unique_ptr<uint8_t[], TFree> pixels;
    if (bytes > 0) {
        pixels.reset(static_cast<uint8_t*>(std::calloc(bytes, 1)));
        if (!pixels)
            throw std::bad_alloc();
    }
    FPixels = std::move(pixels);
    FWidth = width;
    FHeight = height;
}

uint8_t* TBitmap::ScanLine(int32_t row) {
    assert(row >= 0 && row < FHeight);
    return FPixels.get() + RowBytes() * static_cast<size_t>(row);
}

const uint8_t* TBitmap::ScanLine(int32_t row) const {
    assert(row >= 0 && row < FHeight);
    return FPixels.get() + RowBytes() * static_cast<size_t>(row);
}
