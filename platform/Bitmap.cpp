#include "Bitmap.h"

#include <cassert>
#include <cstdlib>
#include <new>

#include <sys/mman.h>

namespace {

constexpr size_t kHugePage = size_t{2} << 20;
// Buffers from this size on are mapped on their own.
constexpr size_t kMappedFrom = size_t{1} << 20;

// Fresh zero pages: from calloc, or for a large buffer a mapping of its own (counted against the
// system's memory when it is made, so that one larger than memory fails at once) that starts on a
// huge-page boundary.
std::unique_ptr<uint8_t[], TBitmapRelease> AllocatePixels(size_t bytes) {
    if (bytes < kMappedFrom) {
        auto* pixels = static_cast<uint8_t*>(std::calloc(bytes, 1));
        if (!pixels)
            throw std::bad_alloc();
        return {pixels, TBitmapRelease{}};
    }
    const size_t hugePages = (bytes + kHugePage - 1) / kHugePage;
    const size_t mappedBytes = (hugePages + 1) * kHugePage; // one more, for the alignment
    void* mapping =
        mmap(nullptr, mappedBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED)
        throw std::bad_alloc();
    const uintptr_t start =
        (reinterpret_cast<uintptr_t>(mapping) + kHugePage - 1) & ~(kHugePage - 1);
    auto* pixels = reinterpret_cast<uint8_t*>(start);
    // Only advice: without huge pages the buffer works the same.
    madvise(pixels, hugePages * kHugePage, MADV_HUGEPAGE);
    return {pixels, TBitmapRelease{mapping, mappedBytes}};
}

} // namespace

void TBitmapRelease::operator()(uint8_t* pixels) const {
    if (Mapping)
        munmap(Mapping, MappedBytes);
    else
        std::free(pixels);
}

TBitmap::TBitmap(int32_t width, int32_t height) { SetSize(width, height); }

void TBitmap::SetSize(int32_t width, int32_t height) {
    width = width < 0 ? 0 : width;
    height = height < 0 ? 0 : height;
    if (width == FWidth && height == FHeight)
        return;
    const size_t bytes = static_cast<size_t>(width) * 4 * static_cast<size_t>(height);
    std::unique_ptr<uint8_t[], TBitmapRelease> pixels;
    if (bytes > 0)
        pixels = AllocatePixels(bytes);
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
