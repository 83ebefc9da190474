#include "OutputFiles.h"

#include "AtomicFile.h"
#include "BmpFile.h"
#include "StatusText.h"

#include <cstdio>

std::string InfoPath(const std::string& output) {
    return output + ".info.txt";
}

std::string InfoText(const TRenderRequest& request, const TSettingsStruct& settings) {
    std::string text;
    if (request.FJulia)
        text += ParameterText(request.FCReal, request.FCImag) + "\r\n";
    text += ViewText(settings) + "\r\n";
    return text;
}

void WritePicture(const std::string& path, const TBitmap& bitmap) {
    SaveBmpFile(path, bitmap.Width(), bitmap.Height(),
                [&bitmap](int32_t row) { return bitmap.ScanLine(row); });
}

void WriteCounts(const std::string& path, const std::vector<int32_t>& counts, int32_t width,
                 int32_t height) {
    SaveFileAtomically(path, [&](std::FILE* file) {
        const size_t rowLength = static_cast<size_t>(width);
        std::vector<uint8_t> bytes(rowLength * 4);
        for (int32_t row = 0; row < height; ++row) {
            const int32_t* rowCounts = counts.data() + static_cast<size_t>(row) * rowLength;
            for (size_t i = 0; i < rowLength; ++i) {
                const uint32_t value = static_cast<uint32_t>(rowCounts[i]);
                for (size_t b = 0; b < 4; ++b)
                    bytes[4 * i + b] = static_cast<uint8_t>(value >> (8 * b));
            }
            if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size())
                return false;
        }
        return true;
    });
}
