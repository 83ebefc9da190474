/*
 * Builds the 54 header bytes in memory, writes them, then fetches and writes one row at a time
 * from the caller's row source, so the picture never has to be copied as a whole.
 */
#include "BmpFile.h"

#include <stdexcept>
#include <vector>

namespace {

// Low byte first whatever the machine's own order: 0x1234 goes out as 34 12.
void Put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<uint8_t>(v >> shift));
}

std::vector<uint8_t> Headers(int32_t width, int32_t height) {
    // Widened before multiplying, so the product cannot wrap at 32 bits: 40000 x 40000 pixels make
    // 6,400,000,000 bytes, which the check below refuses.
    const uint64_t imageBytes = static_cast<uint64_t>(width) * 4 * static_cast<uint64_t>(height);
    const uint64_t fileBytes = 54 + imageBytes;
    if (fileBytes > UINT32_MAX)
        throw std::runtime_error("The picture is too large for a bitmap file");
    std::vector<uint8_t> h;
    h.reserve(54);
    h.push_back('B');
    h.push_back('M');
    Put32(h, static_cast<uint32_t>(fileBytes));
    Put32(h, 0);  // reserved
    Put32(h, 54); // offset of the pixels
    Put32(h, 40); // information header size
    Put32(h, static_cast<uint32_t>(width));
    Put32(h, static_cast<uint32_t>(height)); // positive: rows bottom-up
    Put16(h, 1);                             // planes
    Put16(h, 32);                            // bits per pixel
    Put32(h, 0);                             // uncompressed
    Put32(h, static_cast<uint32_t>(imageBytes));
    Put32(h, 0); // horizontal resolution: unspecified
    Put32(h, 0); // vertical resolution
    Put32(h, 0); // colours used
    Put32(h, 0); // important colours
    return h;
}

} // namespace

void WriteBmpFile(TOutputStream& out, int32_t width, int32_t height, const TRowSource& rowAt) {
    if (width < 0 || height < 0)
        throw std::runtime_error("Invalid picture size");
    const std::vector<uint8_t> headers = Headers(width, height);
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    out.Write(headers.data(), headers.size());
    // The row is signed, so the loop can end at -1; a height of 0 writes the headers alone.
    for (int32_t row = height - 1; row >= 0; --row)
        out.Write(rowAt(row), rowBytes);
}
