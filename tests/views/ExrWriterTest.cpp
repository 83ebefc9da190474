// The EXR writer: OpenEXR's own reader gets back the counts, the optional float channels exactly
// when they are given, the colours in linear light and the view text.

#include "ExrWriter.h"
#include "Supersample.h"

#include "tests/cli/TempFolder.h"
#include "tests/views/ExrReadBack.h"

#include <half.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// An odd width, with 29 * 83 = 2407 pixels in all; the buffers below are sized from these two
// constants, so a picture built here must use them for its Width and Height.
constexpr int32_t kWidth = 29;
constexpr int32_t kHeight = 83; // more rows than one strip of the writer

// Every pixel's bytes differ from its neighbours'; the fourth byte is not a colour.
std::vector<uint8_t> PatternPixels() {
    std::vector<uint8_t> bytes(4 * kWidth * kHeight);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 37 + i / 4);
    return bytes;
}

std::vector<float> Ramp(float start, float step) {
    std::vector<float> values(kWidth * kHeight);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = start + step * static_cast<float>(i);
    return values;
}

// Commit has to come before ReadExr, as it is what runs the fill and puts p.exr in place. The fill
// may hold the picture by reference because Commit is called before this function returns; the
// arrays that the picture points to must live that long too.
TExrContents WriteAndRead(const TExrPicture& picture, const TTempFolder& folder) {
    TOutputSet outputs;
    outputs.SetFill(outputs.Add(folder / "p.exr", "picture"),
                    [&](TOutputStream& out) { TExrWriter(picture).Write(out); });
    outputs.Commit();
    return ReadExr(folder / "p.exr", kExrViewAttribute);
}

TEST(ExrWriterTest, ChannelsAreThoseGivenWithTheirValues) {
    const std::vector<uint8_t> pixels = PatternPixels();
    std::vector<int32_t> counts(kWidth * kHeight);
    for (size_t i = 0; i < counts.size(); ++i)
        counts[i] = static_cast<int32_t>(i * 7919 % 2000003); // beyond a float's exact integers
    // Runs from 0 to 2406 / 4096, about 0.587; each value is a multiple of 1/4096 and so exact in
    // a float.
    const std::vector<float> fraction = Ramp(0.0f, 1.0f / 4096);
    // The values of dy stay below 1e-27, far under the smallest positive half, so a DEY channel
    // stored as HALF would read back as zeros and fail the exact comparison.
    const std::vector<float> dx = Ramp(-3.5f, 0.001f), dy = Ramp(1e-30f, 2.5e-31f);
    struct TCase {
        const char* Name;
        const float *Fraction, *DistanceX, *DistanceY;
    };
    // A null pointer means that the channel is not given. The two distances come together or not
    // at all, while the fraction varies independently of them.
    const TCase cases[] = {
        {"counts only", nullptr, nullptr, nullptr},
        {"fraction", fraction.data(), nullptr, nullptr},
        {"distance", nullptr, dx.data(), dy.data()},
        {"all", fraction.data(), dx.data(), dy.data()},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTempFolder folder;
        TExrPicture picture;
        picture.Width = kWidth;
        picture.Height = kHeight;
        // Rows are handed out by pointer into the pixels, 4 * 29 = 116 bytes apart: row 2 starts
        // at byte 232. The vector must not be resized or destroyed while the picture is in use.
        picture.Row = [&pixels](int32_t y) { return pixels.data() + 4 * kWidth * y; };
        picture.Counts = counts.data();
        picture.Fraction = c.Fraction;
        picture.DistanceX = c.DistanceX;
        picture.DistanceY = c.DistanceY;
        picture.ViewText = "{\"version\": 1}";
        const TExrContents read = WriteAndRead(picture, folder);
        ASSERT_EQ(read.Width, kWidth);
        ASSERT_EQ(read.Height, kHeight);
        // The text read is an optional, so a missing attribute differs from any string, even an
        // empty one.
        EXPECT_EQ(read.ViewText, picture.ViewText);

        std::map<std::string, Imf::PixelType> types = {
            {"N", Imf::UINT}, {"R", Imf::HALF}, {"G", Imf::HALF}, {"B", Imf::HALF}};
        std::map<std::string, const float*> floats;
        for (const auto& [name, data] :
             {std::pair{"NF", c.Fraction}, {"DEX", c.DistanceX}, {"DEY", c.DistanceY}})
            if (data) {
                types[name] = Imf::FLOAT;
                floats[name] = data;
            }
        // Whole maps are compared, so an extra channel fails as surely as a missing one. With no
        // optional data, exactly N, R, G and B are expected.
        ASSERT_EQ(read.Types, types);

        const std::vector<double>& n = read.Values.at("N");
        EXPECT_EQ(n, std::vector<double>(counts.begin(), counts.end()));
        for (const auto& [name, data] : floats)
            EXPECT_EQ(read.Values.at(name), std::vector<double>(data, data + counts.size()))
                << name;
        // Red, green, blue are the third, second and first byte, each decoded from sRGB.
        const char* rgb[] = {"R", "G", "B"};
        for (size_t channel = 0; channel < 3; ++channel) {
            const std::vector<double>& values = read.Values.at(rgb[channel]);
            // The expected value takes the same rounding as a HALF channel, after which widening
            // to float is exact, so equality needs no tolerance. For pixel 1, red is byte 4 + 2 =
            // 6 of the pattern, which holds 6 * 37 + 6 / 4 = 223.
            for (size_t i = 0; i < values.size(); ++i)
                ASSERT_EQ(values[i], static_cast<float>(half(static_cast<float>(
                                         LinearOfSrgbByte(pixels[4 * i + 2 - channel])))))
                    << rgb[channel] << " pixel " << i;
        }
    }
}

// ViewText keeps its default here, and the reader must then find no attribute at all rather than
// an empty one.
TEST(ExrWriterTest, NoViewTextNoAttribute) {
    TTempFolder folder;
    const std::vector<uint8_t> pixels = PatternPixels();
    const std::vector<int32_t> counts(kWidth * kHeight, 5);
    TExrPicture picture;
    picture.Width = kWidth;
    picture.Height = kHeight;
    picture.Row = [&pixels](int32_t y) { return pixels.data() + 4 * kWidth * y; };
    picture.Counts = counts.data();
    EXPECT_EQ(WriteAndRead(picture, folder).ViewText, std::nullopt);
}

TEST(ExrWriterTest, LinearLightFollowsTheSrgbCurve) {
    // The curve itself, not the table the writer shares with the box filter.
    for (int byte = 0; byte < 256; ++byte) {
        const double v = byte / 255.0;
        // The straight part ends between bytes 10 and 11: 10 / 255 = 0.0392 is divided by 12.92,
        // while 11 / 255 = 0.0431 goes through the power.
        const double linear = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        EXPECT_NEAR(LinearOfSrgbByte(static_cast<uint8_t>(byte)), linear, 1e-12) << byte;
    }
}

} // namespace
