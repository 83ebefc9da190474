// vorelle-render --colouring smooth: the picture is the engine's counts and escape norms
// coloured by their continuous counts, the colouring travels in view files, and a black and
// white picture stays as rendered.

#include "BmpBytes.h"
#include "ColouringViews.h"
#include "Subprocess.h"
#include "TempFolder.h"

#include "Colouring.h"
#include "CommandLine.h"
#include "RenderJob.h"
#include "ViewFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

// Starts the built program as its own process, apart from the engine linked into this test.
subprocess::TResult RunRender(const Strings& args) {
    return subprocess::Run(VORELLE_RENDER_PATH, args);
}

// The picture of the options rendered through the engine in this process and coloured from its
// counts and norms.
std::vector<uint8_t> SmoothPixelsOf(const Strings& args) {
    const TCommandLine command = ParseCommandLine(args);
    const TPictureOrder order = OrderOf(command.FRequest);
    const TSettingsStruct& s = order.FSettings;
    const size_t pixels = static_cast<size_t>(s.Width) * static_cast<size_t>(s.Height);
    TBitmap bitmap(s.Width, s.Height);
    std::vector<int32_t> counts(pixels);
    // The start value of -1 keeps a norm the engine did not write from looking like a computed
    // zero.
    std::vector<float> norms(pixels, -1.0f);
    // Smooth colouring needs counts and norms only, so no array for distance vectors is passed.
    // The render must fill both before ColourSmoothly reads them.
    RenderToEnd(order, bitmap, counts.data(), {}, {}, norms.data());
    ColourSmoothly(counts.data(), norms.data(), s.Options.MaxIt, s.Options.ItersPerColor,
                   s.Options.Colors, bitmap);
    // The braces build the vector from a pointer range, copying the bytes before the bitmap is
    // destroyed.
    return {bitmap.Bits(), bitmap.Bits() + bitmap.SizeBytes()};
}

// Draws each view twice with the program, smooth and with no colouring named. The smooth file must
// equal the picture coloured in this process and differ from the other, so a --colouring that had
// no effect would be noticed.
TEST(SmoothColouringProcessTest, ASmoothPictureIsItsCountsColouredByTheirContinuousCounts) {
    constexpr int32_t kWidth = 40, kHeight = 30;
    for (const TColouringView& c : ColouringViews()) {
        SCOPED_TRACE(c.Name);
        TTempFolder folder;
        Strings args = c.View;
        args.insert(args.end(), {"--size", std::to_string(kWidth), std::to_string(kHeight),
                                 "--colouring", "smooth", "--quiet"});
        // The second run starts again from c.View, because args already holds "--colouring
        // smooth".
        Strings smooth = args, bands = c.View;
        smooth.push_back(folder / "smooth.bmp");
        bands.insert(bands.end(), {"--size", std::to_string(kWidth), std::to_string(kHeight),
                                   "--quiet", folder / "bands.bmp"});
        for (const Strings& run : {smooth, bands}) {
            const subprocess::TResult result = RunRender(run);
            ASSERT_EQ(result.FExitCode, 0) << result.FErr;
        }
        // The parser gets an output name as the program did; the picture itself stays in memory.
        args.push_back("out.bmp");
        const std::string picture = ReadWholeFile(folder / "smooth.bmp");
        EXPECT_EQ(TopDownPixels(picture, kWidth, kHeight), SmoothPixelsOf(args));
        EXPECT_NE(picture, ReadWholeFile(folder / "bands.bmp"));
    }
}

// Saves the colouring with one run, reads it back from the view file and the PNG, then draws from
// the view file alone. Last, --bw must give the same bytes with and without the smooth colouring.
TEST(SmoothColouringProcessTest, TheColouringTravelsInViewFilesAndPngsAndBlackAndWhiteStays) {
    TTempFolder folder;
    const Strings view = {"--view", "-2",     "-1.5", "1",  "1.5",    "--maxit",
                          "200",    "--size", "30",   "20", "--quiet"};
    Strings first = view;
    first.insert(first.end(),
                 {"--colouring", "smooth", "--save-view", folder / "v.json", folder / "first.png"});
    ASSERT_EQ(RunRender(first).FExitCode, 0);
    EXPECT_EQ(ReadViewFile(folder / "v.json").FColouring, TColouring::Smooth);
    EXPECT_EQ(ReadViewFile(folder / "first.png").FColouring, TColouring::Smooth);
    Strings direct = view;
    direct.insert(direct.end(), {"--colouring", "smooth", folder / "direct.bmp"});
    ASSERT_EQ(RunRender(direct).FExitCode, 0);
    // The colouring is not repeated here, nor are the size, bounds and iteration limit: the files
    // compared below match only if v.json supplied them all.
    const subprocess::TResult again =
        RunRender({"--view-file", folder / "v.json", "--quiet", folder / "again.bmp"});
    ASSERT_EQ(again.FExitCode, 0) << again.FErr;
    EXPECT_EQ(ReadWholeFile(folder / "again.bmp"), ReadWholeFile(folder / "direct.bmp"));

    Strings blackWhite = view, blackWhiteSmooth = view;
    blackWhite.insert(blackWhite.end(), {"--bw", folder / "bw.bmp"});
    blackWhiteSmooth.insert(blackWhiteSmooth.end(),
                            {"--bw", "--colouring", "smooth", folder / "bws.bmp"});
    ASSERT_EQ(RunRender(blackWhite).FExitCode, 0);
    ASSERT_EQ(RunRender(blackWhiteSmooth).FExitCode, 0);
    // Whole files are compared, so headers must agree as well as pixels.
    EXPECT_EQ(ReadWholeFile(folder / "bws.bmp"), ReadWholeFile(folder / "bw.bmp"));
}

} // namespace
