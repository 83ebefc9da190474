#pragma once
// Reading the bitmap files vorelle-render writes (32 bits a pixel, rows bottom-up) in tests.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline uint32_t Le32(const std::string& bytes, size_t offset) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i)
        value |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[offset + i])) << (8 * i);
    return value;
}

inline uint16_t Le16(const std::string& bytes, size_t offset) {
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes[offset]) |
                                 static_cast<uint8_t>(bytes[offset + 1]) << 8);
}

// The pixels of a bitmap file, top row first, as the render bitmap holds them.
inline std::vector<uint8_t> TopDownPixels(const std::string& file, int32_t width, int32_t height) {
    const size_t rowBytes = 4 * static_cast<size_t>(width);
    std::vector<uint8_t> pixels;
    for (int32_t row = height - 1; row >= 0; --row) {
        const size_t offset = 54 + static_cast<size_t>(row) * rowBytes;
        pixels.insert(pixels.end(), file.begin() + static_cast<std::ptrdiff_t>(offset),
                      file.begin() + static_cast<std::ptrdiff_t>(offset + rowBytes));
    }
    return pixels;
}
