// vorelle-render --colouring distance and slope: the picture is the engine's counts, escape
// norms and distance vectors shaded in this process, their settings travel in view files, EXRs
// of them hold the vectors, and bad settings are refused naming the option.

#include "BmpBytes.h"
#include "ColouringViews.h"
#include "Subprocess.h"
#include "TempFolder.h"

#include "Colouring.h"
#include "CommandLine.h"
#include "RenderJob.h"
#include "ViewFile.h"

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

// Runs the built program as a separate process, so the tests judge it by its exit code, its error
// text and the files it leaves.
subprocess::TResult RunRender(const Strings& args) {
    return subprocess::Run(VORELLE_RENDER_PATH, args);
}

// The first three vectors hold one entry per pixel, row by row, so pixel (x, y) is at y * width +
// x. Pixels is the raw content of the bitmap instead, SizeBytes() long.
struct TShadedData {
    std::vector<int32_t> Counts;
    std::vector<float> Norms;
    std::vector<TDistanceVector> Vectors;
    std::vector<uint8_t> Pixels; // shaded in this process
};

// The picture of the options rendered through the engine in this process, its counts, norms
// and vectors kept and the picture shaded from them.
TShadedData ShadedDataOf(const Strings& args) {
    // The settings come from the same options the program is given, through its own parser, so
    // values left to their defaults agree on both sides.
    const TCommandLine command = ParseCommandLine(args);
    const TPictureOrder order = OrderOf(command.FRequest);
    const TSettingsStruct& s = order.FSettings;
    // Both factors are widened first, so the product is computed in size_t and not in a narrower
    // type.
    const size_t pixels = static_cast<size_t>(s.Width) * static_cast<size_t>(s.Height);
    TBitmap bitmap(s.Width, s.Height);
    // Norms and vectors start at -1 rather than 0, so an entry the engine left unwritten would not
    // pass for a computed zero.
    TShadedData data{std::vector<int32_t>(pixels),
                     std::vector<float>(pixels, -1.0f),
                     std::vector<TDistanceVector>(pixels, {-1, -1}),
                     {}};
    // The render must come first: it fills the three arrays through bare pointers, each needing
    // room for every pixel, and the shading then works from them on the same bitmap.
    RenderToEnd(order, bitmap, data.Counts.data(), {}, {}, data.Norms.data(), data.Vectors.data());
    ColourByShading(data.Counts.data(), data.Norms.data(), data.Vectors.data(), s.Options.MaxIt,
                    s.Options.ItersPerColor, s.Options.Colors, order.FColouring, order.FShading,
                    bitmap);
    // The bytes are copied out because the bitmap ends with this function.
    data.Pixels.assign(bitmap.Bits(), bitmap.Bits() + bitmap.SizeBytes());
    return data;
}

// Each choice begins with --colouring and its value, which the traces rely on: choice[1] is the
// colouring's name. Both colourings appear once with default settings and once with their own
// options given.
const std::vector<Strings>& ShadedChoices() {
    static const std::vector<Strings> choices = {
        {"--colouring", "distance"},
        {"--colouring", "distance", "--distance-width", "4.5"},
        {"--colouring", "slope"},
        {"--colouring", "slope", "--light-angle", "-120", "--slope-strength", "3", "--slope-base",
         "bands"},
    };
    return choices;
}

// For each view and choice the program draws a shaded and a smooth picture. The shaded one must
// match the shading done in this process, and must differ from the smooth one, which catches both
// sides ignoring the choice alike.
TEST(ShadedColouringProcessTest, AShadedPictureIsItsCountsNormsAndVectorsShaded) {
    constexpr int32_t kWidth = 40, kHeight = 30;
    for (const TColouringView& c : ColouringViews())
        for (const Strings& choice : ShadedChoices()) {
            // Name and length together tell the choices apart: "distance 2", "distance 4", "slope
            // 2" and "slope 8".
            SCOPED_TRACE(std::string(c.Name) + " " + choice[1] + " " +
                         std::to_string(choice.size()));
            TTempFolder folder;
            Strings args = c.View;
            args.insert(args.end(),
                        {"--size", std::to_string(kWidth), std::to_string(kHeight), "--quiet"});
            // The copies are taken before the choice is added, so the smooth run gets a single
            // --colouring.
            Strings run = args, smooth = args;
            args.insert(args.end(), choice.begin(), choice.end());
            run.insert(run.end(), choice.begin(), choice.end());
            run.push_back(folder / "shaded.bmp");
            smooth.insert(smooth.end(), {"--colouring", "smooth", folder / "smooth.bmp"});
            for (const Strings& each : {run, smooth}) {
                const subprocess::TResult result = RunRender(each);
                ASSERT_EQ(result.FExitCode, 0) << result.FErr;
            }
            // This name only completes the command line for the parser; ShadedDataOf keeps its
            // picture in memory.
            args.push_back("out.bmp");
            const std::string picture = ReadWholeFile(folder / "shaded.bmp");
            EXPECT_EQ(TopDownPixels(picture, kWidth, kHeight), ShadedDataOf(args).Pixels);
            EXPECT_NE(picture, ReadWholeFile(folder / "smooth.bmp"));
        }
}

// Each choice is saved by one run, read back from both the view file and the PNG, and used again
// to draw the same picture. With --bw the choice must be accepted but change nothing.
TEST(ShadedColouringProcessTest, SettingsTravelInViewFilesAndBlackAndWhiteStays) {
    TTempFolder folder;
    const Strings view = {"--view", "-2",     "-1.5", "1",  "1.5",    "--maxit",
                          "200",    "--size", "30",   "20", "--quiet"};
    for (const Strings& choice : ShadedChoices()) {
        SCOPED_TRACE(choice.size());
        Strings first = view;
        first.insert(first.end(), choice.begin(), choice.end());
        first.insert(first.end(), {"--save-view", folder / "v.json", folder / "first.png"});
        ASSERT_EQ(RunRender(first).FExitCode, 0);
        // The expected values are parsed from the run's own options, so the defaults are checked
        // too: for a bare "--colouring distance" the default width must also be read back.
        const TCommandLine parsed = ParseCommandLine(first);
        for (const char* name : {"v.json", "first.png"}) {
            const TViewDescription read = ReadViewFile(folder / name);
            EXPECT_EQ(read.FColouring, parsed.FRequest.FColouring) << name;
            EXPECT_EQ(read.FShading, parsed.FRequest.FShading) << name;
        }
        Strings direct = view;
        direct.insert(direct.end(), choice.begin(), choice.end());
        direct.push_back(folder / "direct.bmp");
        ASSERT_EQ(RunRender(direct).FExitCode, 0);
        // No size, bounds or iteration limit is given here. They and the shading must all come
        // from v.json, or the file would differ from the direct run's.
        const subprocess::TResult again =
            RunRender({"--view-file", folder / "v.json", "--quiet", folder / "again.bmp"});
        ASSERT_EQ(again.FExitCode, 0) << again.FErr;
        EXPECT_EQ(ReadWholeFile(folder / "again.bmp"), ReadWholeFile(folder / "direct.bmp"));

        Strings blackWhite = view, blackWhiteShaded = view;
        blackWhite.insert(blackWhite.end(), {"--bw", folder / "bw.bmp"});
        blackWhiteShaded.insert(blackWhiteShaded.end(), choice.begin(), choice.end());
        blackWhiteShaded.insert(blackWhiteShaded.end(), {"--bw", folder / "bws.bmp"});
        ASSERT_EQ(RunRender(blackWhite).FExitCode, 0);
        ASSERT_EQ(RunRender(blackWhiteShaded).FExitCode, 0);
        EXPECT_EQ(ReadWholeFile(folder / "bws.bmp"), ReadWholeFile(folder / "bw.bmp"));
    }
}

// Reads the DEX and DEY channels back and compares them, pixel by pixel, with the vectors the
// engine gives in this process.
TEST(ShadedColouringProcessTest, AnExrOfAShadedPictureHoldsTheDistanceVectors) {
    TTempFolder folder;
    constexpr int32_t kWidth = 36, kHeight = 24;
    for (const TColouringView& c : ColouringViews()) {
        SCOPED_TRACE(c.Name);
        Strings args = c.View;
        args.insert(args.end(), {"--size", std::to_string(kWidth), std::to_string(kHeight),
                                 "--quiet", "--colouring", "distance"});
        Strings run = args;
        run.push_back(folder / "p.exr");
        const subprocess::TResult result = RunRender(run);
        ASSERT_EQ(result.FExitCode, 0) << result.FErr;
        args.push_back("out.exr");
        const TShadedData expected = ShadedDataOf(args);

        Imf::InputFile file((folder / "p.exr").c_str());
        // Both channels are required before reading, since OpenEXR fills a slice whose channel is
        // absent from the file with a fill value instead of failing.
        ASSERT_NE(file.header().channels().findChannel("DEX"), nullptr);
        ASSERT_NE(file.header().channels().findChannel("DEY"), nullptr);
        const size_t pixels = static_cast<size_t>(kWidth) * kHeight;
        std::vector<float> dx(pixels), dy(pixels);
        Imf::FrameBuffer buffer;
        // The strides are in bytes: 4 from pixel to pixel and 4 * 36 = 144 from row to row. Pixel
        // (5, 2) lands at byte 2 * 144 + 20 = 308, which is element 77 = 2 * 36 + 5, the index the
        // engine's vectors use.
        for (auto [name, values] : {std::pair{"DEX", &dx}, std::pair{"DEY", &dy}})
            buffer.insert(name, Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(values->data()),
                                           sizeof(float), sizeof(float) * kWidth));
        file.setFrameBuffer(buffer);
        // Both ends are included, so the last row is kHeight - 1.
        file.readPixels(0, kHeight - 1);
        int32_t escaping = 0;
        for (size_t i = 0; i < pixels; ++i) {
            // Compared without a tolerance: the vectors must pass through the file unchanged.
            EXPECT_EQ(dx[i], expected.Vectors[i].Re) << i;
            EXPECT_EQ(dy[i], expected.Vectors[i].Im) << i;
            // Counts the pixels with a non-zero vector, so that the check after the loop fails if
            // all the matches were between zeros.
            escaping += dx[i] != 0 || dy[i] != 0;
        }
        EXPECT_GT(escaping, 0);
    }
    // Without a shaded colouring the derivative is not computed: no such channels.
    ASSERT_EQ(
        RunRender({"--maxit", "100", "--size", "8", "8", "--quiet", folder / "b.exr"}).FExitCode,
        0);
    Imf::InputFile plain((folder / "b.exr").c_str());
    EXPECT_EQ(plain.header().channels().findChannel("DEX"), nullptr);
}

TEST(ShadedColouringProcessTest, BadSettingsAreRefusedNamingTheOption) {
    TTempFolder folder;
    // The numbers lie just outside their ranges: 1001 for a limit of 1000, 361 for 360, -1 for 0,
    // and a width of 0 because that bound is excluded. "histogram" is a valid colouring but no
    // slope base.
    const struct {
        Strings Args;
        std::string Message;
    } cases[] = {
        {{"--colouring", "emboss"},
         "--colouring: \"emboss\" is not bands, histogram, smooth, distance or slope"},
        {{"--distance-width", "0"}, "--distance-width: \"0\" is not above 0 and at most 1000"},
        {{"--distance-width", "1001"}, "--distance-width: \"1001\" is not above 0"},
        {{"--distance-width", "wide"}, "--distance-width: \"wide\" is not a number"},
        {{"--light-angle", "361"}, "--light-angle: \"361\" is not from -360 to 360"},
        {{"--slope-strength", "-1"}, "--slope-strength: \"-1\" is not from 0 to 100"},
        {{"--slope-base", "histogram"}, "--slope-base: \"histogram\" is not smooth or bands"},
    };
    for (const auto& c : cases) {
        Strings args = c.Args;
        args.push_back(folder / "x.bmp");
        const subprocess::TResult result = RunRender(args);
        EXPECT_EQ(result.FExitCode, 2) << c.Message;
        // Message is searched for within the error text, so it may be just the start of the line,
        // as in the 1001 case.
        EXPECT_NE(result.FErr.find(c.Message), std::string::npos) << result.FErr;
    }
}

} // namespace
