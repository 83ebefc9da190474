#pragma once

#include "OutputSet.h"

#include <ImfForward.h>

#include <cstdint>
#include <functional>
#include <string>

// The header attribute (a string) of an EXR that holds the view file's content.
inline constexpr char kExrViewAttribute[] = "vorelle.view";

// The data of one EXR picture; every array holds Width x Height values, row 0 first.
struct TExrPicture {
    int32_t Width = 0;
    int32_t Height = 0;
    // Row y of the coloured picture: four bytes a pixel, blue, green, red and a fourth.
    std::function<const uint8_t*(int32_t)> Row;
    const int32_t* Counts = nullptr;  // channel N; required
    const float* Fraction = nullptr;  // channel NF, when not null
    const float* DistanceX = nullptr; // channel DEX, when not null
    const float* DistanceY = nullptr; // channel DEY, when not null
    std::string ViewText;             // kExrViewAttribute, when not empty
};

// Writes a picture as a ZIP-compressed scan-line EXR: N (UINT), the optional NF, DEX and DEY
// (FLOAT), and R, G, B (HALF) in linear light, decoded from the sRGB bytes of the picture.
class TExrWriter {
public:
    explicit TExrWriter(const TExrPicture& picture);

    // Throws std::runtime_error when OpenEXR fails, and what the output stream throws.
    void Write(TOutputStream& out) const;

private:
    Imf::Header MakeHeader() const;
    void WritePixels(Imf::OutputFile& file) const;

    const TExrPicture& FPicture;
};
