// vorelle-render's raw data out: an OUTPUT ending in .exr (read back with OpenEXR's own reader)
// and 16-bit PNGs (read back with Qt), each against the 8-bit PNG, the BMP and the counts file of
// the same render.

#include "BmpBytes.h"
#include "Subprocess.h"
#include "TempFolder.h"

#include "Colouring.h"
#include "ExrWriter.h"
#include "Gradient.h"
#include "PictureFile.h"
#include "tests/views/ExrReadBack.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

// The arguments are taken by value, so the caller's list stays unchanged and can serve several
// runs that differ only in what is appended, mostly the OUTPUT.
subprocess::TResult RunRender(Strings args, const std::vector<std::string>& more = {}) {
    args.insert(args.end(), more.begin(), more.end());
    return subprocess::Run(VORELLE_RENDER_PATH, args);
}

// The sRGB decoding curve on a scale of 0 to 1. Dark values lie on its straight part: a byte of 10
// is 10 / 255 = 0.0392, below 0.04045, and gives 0.0392 / 12.92 = 0.00304.
double Linear(double encoded) {
    return encoded <= 0.04045 ? encoded / 12.92 : std::pow((encoded + 0.055) / 1.055, 2.4);
}

// The inverse of Linear. The two limits belong together, since 12.92 * 0.0031308 is about 0.04045,
// so a value goes back through the same branch it came from.
double Encoded(double linear) {
    return linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
}

// Gives the counts as double, the type the EXR reader's channels have here, so that whole vectors
// can be compared. A double holds a 32-bit count exactly.
std::vector<double> CountsOfFile(const std::string& bytes) {
    std::vector<double> counts;
    for (size_t offset = 0; offset + 4 <= bytes.size(); offset += 4)
        counts.push_back(Le32(bytes, offset));
    return counts;
}

// The EXR's channels are N, NF and R, G, B of the PNG's colours in linear light, at half
// precision.
void ExpectColoursOfPng(const TExrContents& exr, const std::string& pngPath) {
    const QImage png =
        QImage(QString::fromStdString(pngPath)).convertToFormat(QImage::Format_RGB32);
    // A failed ASSERT leaves only this helper. The calling test goes on with its own checks.
    ASSERT_EQ(exr.Width, png.width());
    ASSERT_EQ(exr.Height, png.height());
    const std::map<std::string, Imf::PixelType> types = {
        {"N", Imf::UINT}, {"NF", Imf::FLOAT}, {"R", Imf::HALF}, {"G", Imf::HALF}, {"B", Imf::HALF}};
    // Names and types are compared as a whole map, so an extra channel fails just as a missing one
    // does.
    ASSERT_EQ(exr.Types, types);
    const char* names[] = {"R", "G", "B"};
    for (int32_t y = 0; y < exr.Height; ++y)
        for (int32_t x = 0; x < exr.Width; ++x) {
            const QRgb pixel = png.pixel(x, y);
            const int bytes[] = {qRed(pixel), qGreen(pixel), qBlue(pixel)};
            const size_t i = static_cast<size_t>(y * exr.Width + x);
            for (size_t channel = 0; channel < 3; ++channel) {
                const double want = Linear(bytes[channel] / 255.0);
                // A half has ten stored fraction bits, so rounding changes a value by up to 1 /
                // 2048 of itself. The relative tolerance is twice that, and 1e-7 leaves a little
                // room where the byte is 0.
                ASSERT_NEAR(exr.Values.at(names[channel])[i], want, want / 1024 + 1e-7)
                    << names[channel] << " at " << x << "," << y;
            }
        }
}

TEST(ExrProcessTest, ExrHoldsTheCountsColoursAndViewOfTheRender) {
    struct TCase {
        const char* Name;
        Strings Args;
    };
    // The histogram case matters because that colouring depends on the counts of the whole picture
    // and not on each pixel alone, and the EXR must still have the PNG's colours.
    const TCase cases[] = {
        {"Mandelbrot set", {"--view", "-2", "-1.5", "1", "1.5", "--maxit", "300"}},
        {"Julia set", {"--julia", "-0.123", "0.745", "--maxit", "150", "--colouring", "histogram"}},
        {"deep view",
         {"--center", "-0.743643887037158704752191506114774", "0.131825904205311970493132056385139",
          "--width", "1e-20", "--maxit", "12000"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTempFolder folder;
        Strings args = c.Args;
        // With 41 by 27 pixels the sides differ, so exchanged axes would change the picture's
        // dimensions.
        args.insert(args.end(), {"--size", "41", "27", "--quiet"});
        const subprocess::TResult exr =
            RunRender(args, {"--counts", folder / "counts.bin", folder / "p.exr"});
        ASSERT_EQ(exr.FExitCode, 0) << exr.FErr;
        const subprocess::TResult png = RunRender(args, {folder / "p.png"});
        ASSERT_EQ(png.FExitCode, 0) << png.FErr;

        const TExrContents read = ReadExr(folder / "p.exr", kExrViewAttribute);
        ExpectColoursOfPng(read, folder / "p.png");
        const std::vector<double> counts = CountsOfFile(ReadWholeFile(folder / "counts.bin"));
        // Exact equality is meant here: N holds whole counts, unlike the colour channels, which
        // are rounded to half precision.
        EXPECT_EQ(read.Values.at("N"), counts);
        // Of the 1107 counts the middle one has index 553 = 13 * 41 + 20, the centre pixel. If it
        // equalled the top left corner, the comparison above might have matched a uniform picture.
        EXPECT_NE(counts.front(), counts[counts.size() / 2]) << "a picture of one count";
        const std::string pngView = ReadPngViewText(folder / "p.png");
        // Without this, two files that both lack the view text would count as equal below.
        ASSERT_FALSE(pngView.empty());
        EXPECT_EQ(read.ViewText, pngView);
        EXPECT_EQ(ReadWholeFile(folder / "p.exr.info.txt"),
                  ReadWholeFile(folder / "p.png.info.txt"));
        // The complete list is compared, so a leftover temporary file would fail the case too.
        EXPECT_EQ(folder.Entries(),
                  (Strings{"counts.bin", "p.exr", "p.exr.info.txt", "p.png", "p.png.info.txt"}));
    }
}

// N + NF is the continuous count the smooth colouring colours: the smooth PNG of the same
// render is the gradient at N + NF, black at the limit, where NF is 0.
TEST(ExrProcessTest, TheContinuousCountsAreThoseTheSmoothPictureShows) {
    const struct {
        const char* Name;
        Strings Args;
        int32_t MaxIt;
    } cases[] = {
        {"Mandelbrot set", {"--view", "-2", "-1.5", "1", "1.5", "--maxit", "300"}, 300},
        {"Julia set", {"--julia", "-0.123", "0.745", "--maxit", "150"}, 150},
        {"deep view",
         {"--center", "-0.743643887037158704752191506114774", "0.131825904205311970493132056385139",
          "--width", "1e-20", "--maxit", "12000"},
         12000},
    };
    const TPaletteCopy palette = CopyOfPalette(MakeDefaultPalette());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TTempFolder folder;
        Strings args = c.Args;
        args.insert(args.end(), {"--size", "41", "27", "--quiet"});
        // This run does not ask for smooth colouring, so the NF channel has to be filled whatever
        // colouring the picture uses.
        ASSERT_EQ(RunRender(args, {folder / "p.exr"}).FExitCode, 0);
        ASSERT_EQ(RunRender(args, {"--colouring", "smooth", folder / "s.png"}).FExitCode, 0);
        const TExrContents read = ReadExr(folder / "p.exr", kExrViewAttribute);
        const std::vector<double>& counts = read.Values.at("N");
        const std::vector<double>& fractions = read.Values.at("NF");
        const QImage png =
            QImage(QString::fromStdString(folder / "s.png")).convertToFormat(QImage::Format_RGB32);
        int32_t escaped = 0;
        for (int32_t y = 0; y < read.Height; ++y)
            for (int32_t x = 0; x < read.Width; ++x) {
                const size_t i = static_cast<size_t>(y * read.Width + x);
                const QRgb pixel = png.pixel(x, y);
                // Points at the limit have no continuous count. Their colour is masked with
                // 0xFFFFFF because a QRgb carries the alpha value in its top byte.
                if (counts[i] >= c.MaxIt) {
                    EXPECT_EQ(fractions[i], 0) << x << "," << y;
                    EXPECT_EQ(pixel & 0xFFFFFF, 0u) << x << "," << y;
                    continue;
                }
                ++escaped;
                // The whole-number division gives 37 for 300, 18 for 150 and 1500 for 12000
                // iterations per colour.
                const TGradientColor want =
                    SmoothGradientColour(counts[i] + fractions[i], c.MaxIt / 8, palette);
                // One step of tolerance, because NF was stored as a float and the sum may land on
                // the other side of a rounding limit.
                EXPECT_NEAR(qRed(pixel), want.Red, 1) << x << "," << y;
                EXPECT_NEAR(qGreen(pixel), want.Green, 1) << x << "," << y;
                EXPECT_NEAR(qBlue(pixel), want.Blue, 1) << x << "," << y;
            }
        // Guards against a picture that lies almost entirely at the limit, where the gradient
        // comparison would hardly run.
        EXPECT_GT(escaped, 100);
    }
}

TEST(ExrProcessTest, ZoomFramesAreWrittenAsExr) {
    TTempFolder folder;
    const Strings common = {"--maxit", "200", "--size", "24", "18", "--quiet"};
    ASSERT_EQ(RunRender(common, {"--view", "-0.8", "0.05", "-0.7", "0.15", "--save-view",
                                 folder / "target.json", folder / "target.bmp"})
                  .FExitCode,
              0);
    // No start view is given, so the sequence sets out from the default view. The start.bin run
    // below omits --view for the same reason and can therefore be compared with frame 0.
    const Strings zoom = {"--zoom-to", folder / "target.json", "--frames", "3"};
    Strings exrRun = common, pngRun = common;
    exrRun.insert(exrRun.end(), zoom.begin(), zoom.end());
    pngRun.insert(pngRun.end(), zoom.begin(), zoom.end());
    // The upper-case ending has to select EXR as well, and %d is replaced by the frame number,
    // counted from 0.
    const subprocess::TResult exr = RunRender(exrRun, {folder / "f-%d.EXR"});
    ASSERT_EQ(exr.FExitCode, 0) << exr.FErr;
    ASSERT_EQ(RunRender(pngRun, {folder / "f-%d.png"}).FExitCode, 0);
    ASSERT_EQ(RunRender(common, {"--counts", folder / "start.bin", folder / "start.bmp"}).FExitCode,
              0);
    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        const std::string name = folder / ("f-" + std::to_string(frame));
        const TExrContents read = ReadExr(name + ".EXR", kExrViewAttribute);
        ExpectColoursOfPng(read, name + ".png");
        EXPECT_EQ(read.ViewText, ReadPngViewText(name + ".png"));
    }
    // Frame 0 is the start view.
    EXPECT_EQ(ReadExr(folder / "f-0.EXR", kExrViewAttribute).Values.at("N"),
              CountsOfFile(ReadWholeFile(folder / "start.bin")));
}

// A 16-bit PNG's samples as Qt reads them: red, green, blue a pixel, row 0 first.
std::vector<int> SamplesOf(const std::string& path, int bitsWanted) {
    const QImage read(QString::fromStdString(path));
    // The depth is checked before any conversion. Widening an 8-bit picture to 64 bits multiplies
    // its samples by 257, so a file wrongly written with 8 bits would otherwise pass the test that
    // expects just that. EXPECT is used because ASSERT cannot stand in a function that returns a
    // value.
    EXPECT_EQ(read.depth(), bitsWanted == 16 ? 64 : 32) << path;
    std::vector<int> samples;
    if (bitsWanted == 16) {
        const QImage wide = read.convertToFormat(QImage::Format_RGBX64);
        for (int y = 0; y < wide.height(); ++y)
            for (int x = 0; x < wide.width(); ++x) {
                // The scan line is read directly, one QRgba64 a pixel in this format, because
                // QImage::pixel would reduce the samples to 8 bits.
                const QRgba64 p = reinterpret_cast<const QRgba64*>(wide.constScanLine(y))[x];
                samples.insert(samples.end(), {p.red(), p.green(), p.blue()});
            }
    } else {
        const QImage narrow = read.convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < narrow.height(); ++y)
            for (int x = 0; x < narrow.width(); ++x) {
                const QRgb p = narrow.pixel(x, y);
                samples.insert(samples.end(), {qRed(p), qGreen(p), qBlue(p)});
            }
    }
    return samples;
}

TEST(ExrProcessTest, SixteenBitPngWithoutSupersamplingIsTheBytesTimes257) {
    TTempFolder folder;
    const Strings args = {"--julia", "-0.8", "0.156", "--maxit", "200",
                          "--size",  "33",   "21",    "--quiet"};
    ASSERT_EQ(RunRender(args, {folder / "default.png"}).FExitCode, 0);
    ASSERT_EQ(RunRender(args, {"--png-depth", "8", folder / "eight.png"}).FExitCode, 0);
    const subprocess::TResult wide = RunRender(args, {"--png-depth", "16", folder / "wide.png"});
    ASSERT_EQ(wide.FExitCode, 0) << wide.FErr;
    // Naming the default depth must change nothing in the file, not even its metadata.
    EXPECT_EQ(ReadWholeFile(folder / "eight.png"), ReadWholeFile(folder / "default.png"));
    // 257 maps the 8-bit range exactly onto the 16-bit one: 255 * 257 = 65535, and 128 becomes
    // 32896, which is 0x8080.
    std::vector<int> times257 = SamplesOf(folder / "default.png", 8);
    for (int& sample : times257)
        sample *= 257;
    EXPECT_EQ(SamplesOf(folder / "wide.png", 16), times257);
    EXPECT_EQ(ReadPngViewText(folder / "wide.png"), ReadPngViewText(folder / "default.png"));
    EXPECT_EQ(ReadWholeFile(folder / "wide.png.info.txt"),
              ReadWholeFile(folder / "default.png.info.txt"));
}

TEST(ExrProcessTest, SixteenBitPngKeepsTheSupersampledMean) {
    TTempFolder folder;
    constexpr int32_t kWidth = 30, kHeight = 20, kFactor = 3;
    const Strings view = {"--view", "-2", "-1.5", "1", "1.5", "--maxit", "100", "--quiet"};
    const Strings sampled = {"--size", std::to_string(kWidth), std::to_string(kHeight),
                             "--supersample", std::to_string(kFactor)};
    Strings eightRun = view, wideRun = view;
    eightRun.insert(eightRun.end(), sampled.begin(), sampled.end());
    wideRun.insert(wideRun.end(), sampled.begin(), sampled.end());
    ASSERT_EQ(RunRender(eightRun, {folder / "eight.png"}).FExitCode, 0);
    const subprocess::TResult wide = RunRender(wideRun, {"--png-depth", "16", folder / "wide.png"});
    ASSERT_EQ(wide.FExitCode, 0) << wide.FErr;
    // The reference is the same view at 90 by 60 pixels without supersampling, so each pixel of
    // the small pictures corresponds to a block of 3 by 3 pixels here.
    ASSERT_EQ(RunRender(view, {"--size", std::to_string(kWidth * kFactor),
                               std::to_string(kHeight * kFactor), folder / "large.bmp"})
                  .FExitCode,
              0);
    const std::vector<uint8_t> large =
        TopDownPixels(ReadWholeFile(folder / "large.bmp"), kWidth * kFactor, kHeight * kFactor);
    const std::vector<int> eight = SamplesOf(folder / "eight.png", 8);
    const std::vector<int> sixteen = SamplesOf(folder / "wide.png", 16);
    // The loops index both sample lists without further checks, so a wrong size has to end the
    // test first.
    ASSERT_EQ(sixteen.size(), static_cast<size_t>(3 * kWidth * kHeight));
    int32_t between = 0;
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x)
            for (int32_t channel = 0; channel < 3; ++channel) { // red, green, blue
                double sum = 0;
                for (int32_t sy = 0; sy < kFactor; ++sy)
                    for (int32_t sx = 0; sx < kFactor; ++sx) {
                        // For x = 2, y = 1, sx = 1 and sy = 0 this is row 3 and column 7 of the
                        // large picture: 3 * 90 + 7 = 277.
                        const size_t pixel = static_cast<size_t>(
                            (y * kFactor + sy) * kWidth * kFactor + x * kFactor + sx);
                        // The bitmap stores blue, green, red, so channel 0, red, is at byte 2. The
                        // samples are decoded before they are added, because the mean is taken in
                        // linear light; averaging the encoded bytes would give a darker result.
                        sum += Linear(large[4 * pixel + static_cast<size_t>(2 - channel)] / 255.0);
                    }
                const size_t i = static_cast<size_t>(3 * (y * kWidth + x) + channel);
                const double mean = Encoded(sum / (kFactor * kFactor));
                ASSERT_EQ(sixteen[i], std::lround(mean * 65535)) << x << "," << y;
                // The 8-bit sample is within 0.5 of the true mean, and the 16-bit one within half
                // of its own step, which is 0.5 / 257 on the 8-bit scale. The two may therefore
                // differ by the sum of both.
                ASSERT_LE(std::abs(sixteen[i] / 257.0 - eight[i]), 0.5 + 0.5 / 257)
                    << x << "," << y;
                // A sample that is no multiple of 257 has no exact 8-bit equivalent, so it shows
                // that the extra precision reached the file.
                between += sixteen[i] % 257 != 0;
            }
    EXPECT_GT(between, 0) << "every mean fell on an 8-bit value: the case shows nothing";
    EXPECT_EQ(ReadPngViewText(folder / "wide.png"), ReadPngViewText(folder / "eight.png"));
}

TEST(ExrProcessTest, BadDepthsAndOutputsAreRefused) {
    struct TCase {
        Strings Args;
        const char* Message;
    };
    TTempFolder folder;
    // "016" is refused although its value is 16, so the text itself has to be 8 or 16. Where the
    // number was left out, the path is taken as the value. That message would contain the folder's
    // name, so only its beginning is given.
    const TCase cases[] = {
        {{"--png-depth", "12", folder / "a.png"}, "--png-depth: \"12\" is not 8 or 16"},
        {{"--png-depth", "", folder / "a.png"}, "--png-depth: \"\" is not 8 or 16"},
        {{"--png-depth", "016", folder / "a.png"}, "--png-depth: \"016\" is not 8 or 16"},
        {{"--png-depth", folder / "a.png"}, "--png-depth: "},
        {{"--png-depth", "16", folder / "a.bmp"}, "--png-depth: only with a PNG OUTPUT"},
        {{"--png-depth", "8", folder / "a.tif"}, "--png-depth: only with a PNG OUTPUT"},
        {{"--png-depth", "16", folder / "a.exr"}, "--png-depth: only with a PNG OUTPUT"},
        {{"--png-depth", "16", "-"}, "--png-depth: only with a PNG OUTPUT"},
        {{"--supersample", "2", folder / "a.exr"}, "--supersample: not with an EXR OUTPUT"},
    };
    for (const TCase& c : cases) {
        const subprocess::TResult run = RunRender(c.Args);
        EXPECT_EQ(run.FExitCode, 2) << c.Message;
        EXPECT_NE(run.FErr.find(c.Message), std::string::npos) << run.FErr;
        // Nothing may reach standard output in any of the cases, including the one with - as
        // OUTPUT.
        EXPECT_EQ(run.FOut, "");
    }
    // One check after the loop is enough, since the cases share the folder and none of them may
    // create a file.
    EXPECT_TRUE(folder.Entries().empty());
}

} // namespace
