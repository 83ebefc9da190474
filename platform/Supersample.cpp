/*
 * Shrinks a bitmap by a whole factor, averaging each square block of pixels in linear light and
 * encoding the mean back to sRGB, as 8-bit or 16-bit samples. One shared walk over the source adds
 * up the blocks of an output row and hands the sums to a callback, which divides them by the
 * pixels per block and stores the result.
 */
#include "Supersample.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace {

// sRGB's transfer curve, both ways, on [0, 1].
double DecodeSrgb(double encoded) {
    return encoded <= 0.04045 ? encoded / 12.92 : std::pow((encoded + 0.055) / 1.055, 2.4);
}
double EncodeSrgb(double linear) {
    return linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
}

const std::array<double, 256>& LinearOfByte() {
    // Built on the first call and only read afterwards; the language makes this initialisation
    // safe between threads.
    static const std::array<double, 256> table = [] {
        std::array<double, 256> values{};
        for (size_t i = 0; i < values.size(); ++i)
            values[i] = DecodeSrgb(static_cast<double>(i) / 255);
        return values;
    }();
    return table;
}

uint8_t ByteOfLinear(double linear) {
    // The clamp keeps a mean that rounding pushed past 1 from wrapping in the cast. Two black and
    // two white pixels average to 0.5, which encodes to about 0.735 and gives 188, not 128.
    const double encoded = EncodeSrgb(std::clamp(linear, 0.0, 1.0));
    return static_cast<uint8_t>(std::lround(encoded * 255));
}

uint16_t WordOfLinear(double linear) {
    const double encoded = EncodeSrgb(std::clamp(linear, 0.0, 1.0));
    return static_cast<uint16_t>(std::lround(encoded * 65535));
}

// The sums of one output pixel's block: three colour channels in linear light, the fourth byte.
using TBlockSums = std::array<double, 4>;

// Calls onRow(row, sums) for every output row with the sums of each of its pixels' blocks.
template <typename TOnRow>
void ForEachBlockRow(const TBitmap& large, int32_t factor, TOnRow&& onRow) {
    // Checked before the first row, so a callback never sees a partial block.
    if (factor < 1 || large.Width() % factor != 0 || large.Height() % factor != 0)
        throw std::invalid_argument("the picture's sides are not multiples of the factor");
    const auto& linear = LinearOfByte();
    const int32_t width = large.Width() / factor;
    const int32_t height = large.Height() / factor;
    std::vector<TBlockSums> sums(static_cast<size_t>(width));
    for (int32_t row = 0; row < height; ++row) {
        // Zeroes the sums for the new row while keeping the allocation.
        sums.assign(sums.size(), {});
        for (int32_t sub = 0; sub < factor; ++sub) {
            const uint8_t* pixel = large.ScanLine(row * factor + sub);
            for (int32_t x = 0; x < width; ++x)
                for (int32_t k = 0; k < factor; ++k, pixel += 4) {
                    auto& sum = sums[static_cast<size_t>(x)];
                    for (size_t channel = 0; channel < 3; ++channel)
                        sum[channel] += linear[pixel[channel]];
                    // Summed as stored: it skips the transfer curve and does not weight the
                    // colours.
                    sum[3] += pixel[3];
                }
        }
        onRow(row, sums);
    }
}

} // namespace

TBitmap BoxFilterLinearLight(const TBitmap& large, int32_t factor) {
    // The division below runs before the factor is checked, so a factor of 0 must not reach it;
    // the walk then throws.
    const int32_t side = std::max(factor, 1);
    TBitmap small(large.Width() / side, large.Height() / side);
    const double samples = static_cast<double>(factor) * factor;
    ForEachBlockRow(large, factor, [&](int32_t row, const std::vector<TBlockSums>& sums) {
        uint8_t* out = small.ScanLine(row);
        for (const TBlockSums& sum : sums) {
            for (size_t channel = 0; channel < 3; ++channel)
                out[channel] = ByteOfLinear(sum[channel] / samples);
            out[3] = static_cast<uint8_t>(std::lround(sum[3] / samples));
            out += 4;
        }
    });
    return small;
}

TRgb16Picture BoxFilterLinearLight16(const TBitmap& large, int32_t factor) {
    const int32_t side = std::max(factor, 1);
    TRgb16Picture small;
    small.Width = large.Width() / side;
    small.Height = large.Height() / side;
    // Widened before multiplying, so a large picture does not overflow 32 bits.
    small.Samples.resize(3 * static_cast<size_t>(small.Width) * static_cast<size_t>(small.Height));
    const double samples = static_cast<double>(factor) * factor;
    ForEachBlockRow(large, factor, [&](int32_t row, const std::vector<TBlockSums>& sums) {
        // Rows are packed without padding: at width 5, row 2 starts at sample 30.
        uint16_t* out = small.Samples.data() + 3 * static_cast<size_t>(row) * sums.size();
        // Blue, green, red sums become red, green, blue samples.
        for (const TBlockSums& sum : sums) {
            // The fourth sum is dropped, as the output has three samples per pixel.
            for (size_t channel = 0; channel < 3; ++channel)
                out[2 - channel] = WordOfLinear(sum[channel] / samples);
            out += 3;
        }
    });
    return small;
}

double LinearOfSrgbByte(uint8_t byte) { return LinearOfByte()[byte]; }
