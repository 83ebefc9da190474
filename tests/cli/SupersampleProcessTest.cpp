// vorelle-render --supersample K: the picture is the render at K times the size, each K x K block
// averaged in linear light (recomputed here from the sRGB curve itself, sample by sample).

#include "BmpBytes.h"
#include "Subprocess.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

subprocess::TResult RunRender(const Strings& args) {
    return subprocess::Run(VORELLE_RENDER_PATH, args);
}

// A 32-bit bottom-up bitmap file's byte at (x, y from the top, channel).
struct TBmp {
    // Declared before Width and Height on purpose: members are initialised in this order, and both
    // sizes are read from the member Bytes, the parameter having been moved from by then.
    std::string Bytes;
    int32_t Width = 0;
    int32_t Height = 0;
    explicit TBmp(std::string bytes)
        : Bytes(std::move(bytes)), Width(static_cast<int32_t>(Le32(Bytes, 18))),
          Height(static_cast<int32_t>(Le32(Bytes, 22))) {}
    // Rows are stored from the bottom up behind 54 bytes of headers, four bytes a pixel, so no row
    // needs padding. With 30 x 20 pixels, At(2, 0, 1) takes row 19 and reads byte 54 + 4 * (19 *
    // 30 + 2) + 1 = 2343. The range of x and y is the caller's duty.
    uint8_t At(int32_t x, int32_t y, int32_t channel) const {
        const size_t row = static_cast<size_t>(Height - 1 - y);
        return static_cast<uint8_t>(
            Bytes[54 + 4 * (row * static_cast<size_t>(Width) + static_cast<size_t>(x)) +
                  static_cast<size_t>(channel)]);
    }
};

// The sRGB curve from a stored byte to linear light, 0 to 1. Byte 10 is 0.0392 and takes the
// straight part near black; byte 11 is 0.0431 and takes the power part.
double Linear(uint8_t byte) {
    const double v = byte / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

uint8_t Encoded(double linear) {
    const double v =
        linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
    return static_cast<uint8_t>(std::lround(v * 255));
}

TEST(SupersampleProcessTest, ThePictureIsTheLargeRenderBoxFilteredInLinearLight) {
    struct TCase {
        const char* Name;
        Strings View;
        int32_t Width, Height, Factor;
    };
    // The factors 3 and 2 cover an odd and an even block; the first case compares 30 x 20 pixels
    // with a render of 90 x 60.
    const TCase cases[] = {
        {"Mandelbrot set", {"--view", "-2", "-1.5", "1", "1.5", "--maxit", "100"}, 30, 20, 3},
        {"Julia set", {"--julia", "-0.8", "0.156", "--maxit", "200"}, 24, 24, 2},
        {"deep view",
         {"--center", "-0.743643887037158704752191506114774", "0.131825904205311970493132056385139",
          "--width", "1e-20", "--maxit", "12000"},
         20,
         16,
         2},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTempFolder folder;
        // Both runs get the same view and differ only in size and factor, so the large picture
        // holds the very samples that the small one should average.
        Strings sampled = c.View, large = c.View;
        sampled.insert(sampled.end(), {"--size", std::to_string(c.Width), std::to_string(c.Height),
                                       "--supersample", std::to_string(c.Factor), "--quiet",
                                       folder / "sampled.bmp"});
        large.insert(large.end(),
                     {"--size", std::to_string(c.Width * c.Factor),
                      std::to_string(c.Height * c.Factor), "--quiet", folder / "large.bmp"});
        const subprocess::TResult first = RunRender(sampled);
        ASSERT_EQ(first.FExitCode, 0) << first.FErr;
        const subprocess::TResult second = RunRender(large);
        ASSERT_EQ(second.FExitCode, 0) << second.FErr;
        const TBmp small(ReadWholeFile(folder / "sampled.bmp"));
        const TBmp big(ReadWholeFile(folder / "large.bmp"));
        // Asserted, not expected: the loops below index the picture by the sizes of the case.
        ASSERT_EQ(small.Width, c.Width);
        ASSERT_EQ(small.Height, c.Height);
        int32_t differing = 0, blended = 0;
        for (int32_t y = 0; y < c.Height; ++y)
            for (int32_t x = 0; x < c.Width; ++x)
                for (int32_t channel = 0; channel < 3; ++channel) {
                    // Pixel x covers the columns x * Factor to x * Factor + Factor - 1 of the
                    // large picture: with factor 3, pixel 4 takes columns 12 to 14. Each channel
                    // is averaged on its own.
                    double sum = 0;
                    bool mixed = false;
                    for (int32_t sy = 0; sy < c.Factor; ++sy)
                        for (int32_t sx = 0; sx < c.Factor; ++sx) {
                            const uint8_t sample =
                                big.At(x * c.Factor + sx, y * c.Factor + sy, channel);
                            // Set once a sample differs from the block's first. In a block of
                            // equal samples a wrong filter would go unnoticed, so at least one
                            // mixed block is demanded below.
                            mixed |= sample != big.At(x * c.Factor, y * c.Factor, channel);
                            sum += Linear(sample);
                        }
                    blended += mixed;
                    differing += small.At(x, y, channel) != Encoded(sum / (c.Factor * c.Factor));
                }
        // Mismatches are counted and checked once, since a check at each channel could print up to
        // 1800 failures for the first case. No tolerance is given: the bytes must be equal.
        EXPECT_EQ(differing, 0);
        EXPECT_GT(blended, 0) << "no block mixes colours: the case shows nothing";
    }
}

TEST(SupersampleProcessTest, RefusesBadFactorsAndPerPixelOutputs) {
    struct TCase {
        Strings Args;
        const char* Message;
    };
    TTempFolder folder;
    const std::string out = folder / "out.bmp";
    // Factors 0 and 9 lie just outside the range 1 to 8. In the last case each number is valid
    // alone, but 8 * 300000000 = 2400000000 is more than a signed 32-bit number holds.
    const TCase cases[] = {
        {{"--supersample", "0", out}, "--supersample: \"0\" is below 1"},
        {{"--supersample", "9", out}, "--supersample: \"9\" is above 8"},
        {{"--supersample", "two", out}, "--supersample: \"two\" is not a whole number"},
        {{"--supersample", "2", "--counts", folder / "c.bin", out},
         "--counts: not with --supersample"},
        {{"--supersample", "2", "--verify", "10", out}, "--verify: not with --supersample"},
        {{"--supersample", "8", "--size", "300000000", "1", "--quiet", out},
         "--supersample: 8 times --size 300000000 is too large"},
    };
    for (const TCase& c : cases) {
        const subprocess::TResult run = RunRender(c.Args);
        EXPECT_EQ(run.FExitCode, 2) << c.Message;
        EXPECT_NE(run.FErr.find(c.Message), std::string::npos) << run.FErr;
    }
    // Every case names paths in this folder, so an empty folder shows that no refused run left a
    // picture or a counts file.
    EXPECT_TRUE(folder.Entries().empty());
}

} // namespace
