#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

enum class TPixelFormat { pf32bit };

// Frees a bitmap's pixel buffer. The buffer comes as fresh zero pages from the system (never
// written twice), a large one in huge pages where the system has them, so the first writes of
// its rows fault seldom.
struct TBitmapRelease {
    void* Mapping = nullptr; // the whole mapping of a large buffer, else null (from calloc)
    size_t MappedBytes = 0;
    void operator()(uint8_t* pixels) const;
};

// A picture of Width x Height pixels at 32 bits per pixel in one contiguous buffer; every pixel is
// the four bytes blue, green, red, alpha. Rows are Width * 4 bytes, row 0 first. Not thread-safe
// by itself: writers and readers of the pixels coordinate through the engine's ScanlineLock.
class TBitmap {
public:
    TBitmap() = default;
    TBitmap(int32_t width, int32_t height);

    void SetPixelFormat(TPixelFormat format) { FPixelFormat = format; }
    TPixelFormat PixelFormat() const { return FPixelFormat; }

    // Resizing keeps no pixels; new pixels are zero. Negative sizes count as 0. Throws
    // std::bad_alloc when the buffer cannot be had.
    void SetWidth(int32_t width) { SetSize(width, FHeight); }
    void SetHeight(int32_t height) { SetSize(FWidth, height); }
    void SetSize(int32_t width, int32_t height);

    int32_t Width() const { return FWidth; }
    int32_t Height() const { return FHeight; }
    size_t RowBytes() const { return static_cast<size_t>(FWidth) * 4; }
    size_t SizeBytes() const { return RowBytes() * static_cast<size_t>(FHeight); }

    // Address of the first pixel of a row; row must lie in 0 .. Height - 1.
    uint8_t* ScanLine(int32_t row);
    const uint8_t* ScanLine(int32_t row) const;

    uint8_t* Bits() { return FPixels.get(); }
    const uint8_t* Bits() const { return FPixels.get(); }

private:
    TPixelFormat FPixelFormat = TPixelFormat::pf32bit;
    int32_t FWidth = 0;
    int32_t FHeight = 0;
    std::unique_ptr<uint8_t[], TBitmapRelease> FPixels;
};
