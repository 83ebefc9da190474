// vorelle-render --colouring: a histogram picture is its counts coloured by their histogram, and
// the colouring travels in view files and PNGs.

#include "BmpBytes.h"
#include "ColouringViews.h"
#include "Subprocess.h"
#include "TempFolder.h"

#include "Colouring.h"
#include "Gradient.h"
#include "ViewFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

subprocess::TResult RunRender(const Strings& args) {
    return subprocess::Run(VORELLE_RENDER_PATH, args);
}

// Renders each view twice, once in bands with its counts dumped and once as a histogram, then
// colours the dumped counts in-process and expects the same pixels.
TEST(ColouringProcessTest, AHistogramPictureIsItsCountsColouredByTheirHistogram) {
    constexpr int32_t kWidth = 40, kHeight = 30;
    for (const TColouringView& c : ColouringViews()) {
        SCOPED_TRACE(c.Name);
        TTempFolder folder;
        Strings bands = c.View, histogram = c.View;
        const Strings size = {"--size", std::to_string(kWidth), std::to_string(kHeight), "--quiet"};
        bands.insert(bands.end(), size.begin(), size.end());
        bands.insert(bands.end(), {"--counts", folder / "counts.bin", folder / "bands.bmp"});
        histogram.insert(histogram.end(), size.begin(), size.end());
        histogram.insert(histogram.end(), {"--colouring", "histogram", folder / "histogram.bmp"});
        for (const Strings& args : {bands, histogram}) {
            const subprocess::TResult run = RunRender(args);
            ASSERT_EQ(run.FExitCode, 0) << run.FErr;
        }
        const std::string countBytes = ReadWholeFile(folder / "counts.bin");
        // One 32-bit count per pixel: 4 * 40 * 30 = 4800 bytes. It has to be an ASSERT, because
        // the memcpy below copies as many bytes as the file has into a buffer of exactly that
        // size.
        ASSERT_EQ(countBytes.size(), 4u * kWidth * kHeight);
        std::vector<int32_t> counts(kWidth * kHeight);
        std::memcpy(counts.data(), countBytes.data(), countBytes.size());
        // Relies on each view's argument list ending with its iteration limit; a view with another
        // last argument would break this.
        const int32_t maxIt = std::stoi(c.View.back());
        TBitmap expected(kWidth, kHeight);
        ColourByHistogram(counts.data(), maxIt, MakeDefaultPalette(), expected);
        const std::vector<uint8_t> expectedPixels(expected.Bits(),
                                                  expected.Bits() + expected.SizeBytes());
        const std::string picture = ReadWholeFile(folder / "histogram.bmp");
        // Compares pixels only, with the file's bottom-up rows turned over to match the bitmap's
        // order.
        EXPECT_EQ(TopDownPixels(picture, kWidth, kHeight), expectedPixels);
        // Guards against the option being ignored: both pictures would then be the same.
        EXPECT_NE(picture, ReadWholeFile(folder / "bands.bmp"));
    }
}

// One render saves its settings both as a view file and inside its PNG; each is then read back
// directly and used as the source of further renders.
TEST(ColouringProcessTest, TheColouringTravelsInViewFilesAndPngs) {
    TTempFolder folder;
    const Strings view = {"--view", "-2",     "-1.5", "1",  "1.5",    "--maxit",
                          "200",    "--size", "30",   "20", "--quiet"};
    Strings first = view;
    first.insert(first.end(), {"--colouring", "histogram", "--save-view", folder / "v.json",
                               folder / "first.png"});
    ASSERT_EQ(RunRender(first).FExitCode, 0);
    EXPECT_EQ(ReadViewFile(folder / "v.json").FColouring, TColouring::Histogram);
    EXPECT_EQ(ReadViewFile(folder / "first.png").FColouring, TColouring::Histogram);
    // The view file and the PNG give the same picture; --colouring bands after them overrides.
    for (const char* source : {"v.json", "first.png"}) {
        // Neither size nor colouring is given here, so both have to come from the source file.
        const subprocess::TResult again =
            RunRender({"--view-file", folder / source, "--quiet", folder / "again.bmp"});
        ASSERT_EQ(again.FExitCode, 0) << again.FErr;
        // The same source with size and colouring spelled out. Equal files show that the run above
        // picked up 30 by 20 and histogram; the view and iteration limit come from the source in
        // both runs, so this comparison does not test them.
        const subprocess::TResult histogram =
            RunRender({"--view-file", folder / source, "--size", "30", "20", "--colouring",
                       "histogram", "--quiet", folder / "direct.bmp"});
        ASSERT_EQ(histogram.FExitCode, 0) << histogram.FErr;
        EXPECT_EQ(ReadWholeFile(folder / "again.bmp"), ReadWholeFile(folder / "direct.bmp"))
            << source;
        // The option wins over the stored colouring, so the picture must differ from the histogram
        // one.
        const subprocess::TResult bands = RunRender({"--view-file", folder / source, "--colouring",
                                                     "bands", "--quiet", folder / "bands.bmp"});
        ASSERT_EQ(bands.FExitCode, 0) << bands.FErr;
        EXPECT_NE(ReadWholeFile(folder / "bands.bmp"), ReadWholeFile(folder / "again.bmp"))
            << source;
    }
    // An unknown name ends with exit code 2 and a message that quotes it and lists the accepted
    // ones; a colouring added to the program changes this text.
    const subprocess::TResult bad = RunRender({"--colouring", "sepia", folder / "x.bmp"});
    EXPECT_EQ(bad.FExitCode, 2);
    EXPECT_NE(
        bad.FErr.find("--colouring: \"sepia\" is not bands, histogram, smooth, distance or slope"),
        std::string::npos)
        << bad.FErr;
}

} // namespace
