// The box filter of supersampled pictures: means taken in linear light, not of the bytes.

#include "Supersample.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <stdexcept>
#include <vector>

namespace {

using TPixel = std::array<uint8_t, 4>; // blue, green, red, fourth byte

TBitmap PictureOf(int32_t width, int32_t height, const std::vector<TPixel>& pixels) {
    TBitmap bitmap(width, height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            for (size_t channel = 0; channel < 4; ++channel)
                bitmap.ScanLine(y)[4 * x + static_cast<int32_t>(channel)] =
                    pixels[static_cast<size_t>(y * width + x)][channel];
    return bitmap;
}

// The four bytes are copied out, so the result stays valid when the bitmap is a temporary that
// ends with the full expression. Position and size are not checked, so callers assert the size
// first.
TPixel PixelAt(const TBitmap& bitmap, int32_t x, int32_t y) {
    const uint8_t* p = bitmap.ScanLine(y) + 4 * x;
    return {p[0], p[1], p[2], p[3]};
}

TEST(SupersampleTest, BlocksAreAveragedInLinearLight) {
    const TPixel black{0, 0, 0, 0}, white{255, 255, 255, 0};
    struct TCase {
        const char* Name;
        std::vector<TPixel> Block; // 2 x 2, row by row
        TPixel Mean;
    };
    // A quarter of white's light encodes to 1.055 * 0.25^(1 / 2.4) - 0.055 = 0.537, byte 137. In
    // the last case the fourth bytes average 127.5, which has to round up to 128.
    const TCase cases[] = {
        // Half the light of white is sRGB 0.7354, byte 188 (the bytes' mean would be 128).
        {"black and white", {black, white, white, black}, {188, 188, 188, 0}},
        {"one white in four", {black, black, white, black}, {137, 137, 137, 0}},
        // Channels apart: pure red and pure blue give half of each.
        {"red and blue",
         {{0, 0, 255, 0}, {255, 0, 0, 0}, {0, 0, 255, 0}, {255, 0, 0, 0}},
         {188, 0, 188, 0}},
        // The fourth byte is a plain mean.
        {"fourth byte",
         {{10, 10, 10, 0}, {10, 10, 10, 255}, {10, 10, 10, 255}, {10, 10, 10, 0}},
         {10, 10, 10, 128}},
    };
    for (const TCase& c : cases) {
        const TBitmap small = BoxFilterLinearLight(PictureOf(2, 2, c.Block), 2);
        ASSERT_EQ(small.Width(), 1) << c.Name;
        ASSERT_EQ(small.Height(), 1) << c.Name;
        EXPECT_EQ(PixelAt(small, 0, 0), c.Mean) << c.Name;
    }
}

// Decoding, averaging nine equal values and encoding again must not shift a byte by even one step,
// in the dark straight part of the curve as well as in the power part.
TEST(SupersampleTest, EveryByteOfAUniformBlockComesBack) {
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would never
    // end.
    for (int value = 0; value < 256; ++value) {
        const auto byte = static_cast<uint8_t>(value);
        const TPixel pixel{byte, byte, byte, byte};
        const TBitmap small = BoxFilterLinearLight(PictureOf(3, 3, std::vector(9, pixel)), 3);
        EXPECT_EQ(PixelAt(small, 0, 0), pixel) << value;
    }
}

TEST(SupersampleTest, EachPixelTakesItsOwnBlock) {
    // 6 x 4 pixels at a factor of 2: 3 x 2 blocks, each of one value but for one pixel.
    std::vector<TPixel> pixels;
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 6; ++x) {
            // The blocks get 0, 40, 80 in the upper row and 120, 160, 200 in the lower, so a block
            // read from the wrong place shows. Pixel (5, 3) lies in block 1 * 3 + 2 = 5 and gets
            // 200, still within a byte.
            const auto block = static_cast<uint8_t>(40 * ((y / 2) * 3 + x / 2));
            pixels.push_back({block, block, block, 0});
        }
    const TBitmap small = BoxFilterLinearLight(PictureOf(6, 4, pixels), 2);
    ASSERT_EQ(small.Width(), 3);
    ASSERT_EQ(small.Height(), 2);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 3; ++x) {
            const auto block = static_cast<uint8_t>(40 * (y * 3 + x));
            EXPECT_EQ(PixelAt(small, x, y), (TPixel{block, block, block, 0})) << x << "," << y;
        }
    // At a factor of 1 each block is a single pixel, so the last one pushed comes back at (5, 3).
    EXPECT_EQ(PixelAt(BoxFilterLinearLight(PictureOf(6, 4, pixels), 1), 5, 3), pixels.back());
}

TEST(SupersampleTest, SidesThatAreNoMultipleOfTheFactorAreRefused) {
    const TBitmap picture(6, 4);
    // 3 divides the width but not the height, and 4 the height but not the width, so both sides
    // need the check. -2 leaves no remainder on either side and has to be refused for its sign; 0
    // has to be caught before it is used as a divisor.
    for (const int32_t factor : {0, 3, 4, -2})
        EXPECT_THROW(BoxFilterLinearLight(picture, factor), std::invalid_argument) << factor;
}

// The 16-bit means, recomputed from the sRGB curve itself: the same blocks, the same mean, only
// rounded to 65535 steps instead of 255.
TEST(SupersampleTest, SixteenBitMeansKeepWhatTheEightBitOnesRound) {
    // Byte 10 is 0.0392 and takes the straight part of the curve, byte 11 is 0.0431 and takes the
    // power.
    const auto linear = [](uint8_t byte) {
        const double v = byte / 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    // The inverse of linear: the limit is the same joint seen from the other side, 0.04045 / 12.92
    // = 0.0031308.
    const auto encoded = [](double l) {
        return l <= 0.0031308 ? 12.92 * l : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
    };
    // A fixed seed gives the same pixels on every run, so a failure can be repeated. The generator
    // is shared by the three factors, so changing their order changes the pictures.
    std::mt19937 random(11);
    for (const int32_t factor : {1, 2, 3}) {
        SCOPED_TRACE(factor);
        const int32_t width = 5, height = 4;
        std::vector<TPixel> pixels;
        for (int32_t i = 0; i < width * height * factor * factor; ++i)
            pixels.push_back({static_cast<uint8_t>(random()), static_cast<uint8_t>(random()),
                              static_cast<uint8_t>(random()), 0});
        const TBitmap large = PictureOf(width * factor, height * factor, pixels);
        const TRgb16Picture wide = BoxFilterLinearLight16(large, factor);
        const TBitmap narrow = BoxFilterLinearLight(large, factor);
        ASSERT_EQ(wide.Width, width);
        ASSERT_EQ(wide.Height, height);
        // Three samples a pixel: the fourth byte has no place in the 16-bit picture.
        ASSERT_EQ(wide.Samples.size(), static_cast<size_t>(3 * width * height));
        int32_t between = 0; // samples that 8 bits could not have held
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                for (int32_t channel = 0; channel < 3; ++channel) { // blue, green, red bytes
                    double sum = 0;
                    for (int32_t sy = 0; sy < factor; ++sy)
                        for (int32_t sx = 0; sx < factor; ++sx)
                            sum += linear(PixelAt(large, x * factor + sx,
                                                  y * factor + sy)[static_cast<size_t>(channel)]);
                    // The mean is taken of the linear values and encoded only afterwards; encoding
                    // each value first would give the mean of the bytes.
                    const double mean = encoded(sum / (factor * factor));
                    // The samples run red, green, blue while the bytes run blue, green, red, so 2
                    // - channel turns the order round: the red byte (channel 2) of pixel (1, 0) is
                    // sample 3.
                    const uint16_t sample =
                        wide.Samples[static_cast<size_t>(3 * (y * width + x) + 2 - channel)];
                    EXPECT_EQ(sample, std::lround(mean * 65535)) << x << "," << y;
                    // 65535 / 255 is 257, so sample / 257 is the value in byte steps. The byte may
                    // be off by half a step and the sample by half of 1/257 step, and the bound is
                    // the sum of both.
                    EXPECT_LE(std::abs(sample / 257.0 -
                                       PixelAt(narrow, x, y)[static_cast<size_t>(channel)]),
                              0.5 + 0.5 / 257)
                        << x << "," << y;
                    // Multiples of 257 are exactly the values a byte can stand for, as 188 * 257 =
                    // 48316; a remainder means the sample lies between two bytes.
                    between += sample % 257 != 0;
                }
        if (factor == 1)
            EXPECT_EQ(between, 0) << "one sample a pixel is its byte times 257";
        else
            EXPECT_GT(between, 0);
    }
    EXPECT_THROW(BoxFilterLinearLight16(TBitmap(6, 4), 4), std::invalid_argument);
}

} // namespace
