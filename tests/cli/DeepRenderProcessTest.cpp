// vorelle-render with deep views, run as a separate process: the automatic choice leaves 80-bit
// pictures as they were, a deep picture holds the engine's counts in the viewer's colours, and
// bad deep input ends with status 2 and no file.

#include "Subprocess.h"
#include "TempFolder.h"

#include "engine/DeepKernel.h"
#include "engine/Gradient.h"
#include "engine/RowColoring.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

subprocess::TResult RunRender(const Strings& args) {
    return subprocess::Run(VORELLE_RENDER_PATH, args);
}

// Reads the counts file as 32-bit little-endian numbers: the bytes 2C 01 00 00 give 300. Each char
// passes through uint8_t first, because a signed char of 0x80 or more would otherwise spread its
// sign over the higher bytes. A remainder of fewer than four bytes is ignored.
std::vector<int32_t> CountsOf(const std::string& bytes) {
    std::vector<int32_t> counts(bytes.size() / 4);
    for (size_t i = 0; i < counts.size(); ++i) {
        uint32_t v = 0;
        for (size_t b = 0; b < 4; ++b)
            v |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[4 * i + b])) << (8 * b);
        counts[i] = static_cast<int32_t>(v);
    }
    return counts;
}

TEST(DeepRenderProcessTest, AutomaticAndExtendedGiveTheSameFilesAboveTheThreshold) {
    TTempFolder folder;
    // The view is 2e-13 wide, so each of the 48 columns is about 4e-15, many thousand 80-bit
    // steps. The automatic choice must therefore stay with the 80-bit engine.
    const Strings view = {"--view",
                          "-0.7436438870371",
                          "0.1318259042053",
                          "-0.7436438870369",
                          "0.1318259042055",
                          "--size",
                          "48",
                          "36",
                          "--maxit",
                          "700"};
    std::vector<std::string> files[3];
    // The null entry stands for a run without --engine, which is the reference for the other two.
    const char* engines[] = {nullptr, "auto", "extended"};
    for (int i = 0; i < 3; ++i) {
        const std::string out = folder / ("p" + std::to_string(i) + ".bmp");
        Strings args = view;
        args.insert(args.end(), {"--counts", out + ".counts", out});
        if (engines[i])
            args.insert(args.end(), {"--engine", engines[i]});
        const subprocess::TResult run = RunRender(args);
        ASSERT_EQ(run.FExitCode, 0) << run.FErr;
        files[i] = {ReadWholeFile(out), ReadWholeFile(out + ".info.txt"),
                    ReadWholeFile(out + ".counts")};
    }
    // Shows that the reference run wrote the 80-bit text. Without this, three equal deep runs
    // would pass as well.
    ASSERT_EQ(files[0][1].substr(0, 5), " x: [");
    // The files are compared inside EXPECT_TRUE so that a mismatch prints the file and run numbers
    // and not the binary contents.
    for (int i = 1; i < 3; ++i)
        for (size_t f = 0; f < 3; ++f)
            EXPECT_TRUE(files[i][f] == files[0][f]) << "file " << f << " of run " << i;
}

TEST(DeepRenderProcessTest, DeepPictureHoldsTheEnginesCountsInTheViewersColours) {
    TTempFolder folder;
    const std::string out = folder / "deep.bmp";
    const char* re = "-0.743643887037158704752191506114774";
    const char* im = "0.131825904205311970493132056385139";
    const int32_t width = 40, height = 30, maxIt = 20000;
    const subprocess::TResult run =
        RunRender({"--center", re, im, "--width", "2e-25", "--size", std::to_string(width),
                   std::to_string(height), "--maxit", std::to_string(maxIt), "--workers", "3",
                   "--counts", out + ".counts", out});
    ASSERT_EQ(run.FExitCode, 0) << run.FErr;
    // The half height is 2e-25 * 30 / 40 / 2 = 7.5E-26. Its exponent is one lower than that of the
    // half width, and y is shown with 33 decimals where x has 32.
    EXPECT_EQ(ReadWholeFile(out + ".info.txt"),
              " x: -0.74364388703715870475219150611477 \u00B1 1E-25  y: "
              "0.131825904205311970493132056385139 \u00B1 7.5E-26\r\n");

    // The view is rebuilt from the same texts and size that the process was given, so its counts
    // can be compared exactly, pixel by pixel, with no tolerance.
    const TDeepView view = DeepViewAround(ReadDeepNumber(re), ReadDeepNumber(im),
                                          ReadDeepNumber("2e-25"), width, height);
    const auto picture = BuildDeepPicture(view, width, height, maxIt);
    // The result is dereferenced for each pixel below, so the test has to stop here if no picture
    // was built.
    ASSERT_TRUE(picture);
    const std::vector<int32_t> counts = CountsOf(ReadWholeFile(out + ".counts"));
    ASSERT_EQ(counts.size(), static_cast<size_t>(width * height));
    int32_t escaped = 0;
    for (int32_t row = 0; row < height; ++row)
        for (int32_t column = 0; column < width; ++column) {
            const int32_t count = counts[static_cast<size_t>(row * width + column)];
            ASSERT_EQ(count, DeepCount(*picture, column, row)) << column << ", " << row;
            escaped += count < maxIt ? 1 : 0;
        }
    // Together the two bounds require both escaped pixels and pixels at the limit. A picture with
    // only one kind would say little about the engine or the colours.
    EXPECT_GT(escaped, 0);
    EXPECT_LT(escaped, width * height);

    // The bitmap rows (bottom-up in the file) are the gradient of those counts.
    TSettingsStruct s;
    s.Width = width;
    s.Options.Colored = true;
    s.Options.MaxIt = maxIt;
    // This has to match what the program derives from --maxit, here 20000 / 8 = 2500, or the
    // expected colours would shift along the gradient.
    s.Options.ItersPerColor = maxIt / 8;
    s.Options.Colors = MakeDefaultPalette();
    const std::string bmp = ReadWholeFile(out);
    // A header of 54 bytes and four bytes a pixel: 54 + 4 * 40 * 30 = 4854. Rows of four-byte
    // pixels need no padding.
    ASSERT_EQ(bmp.size(), 54u + 4u * width * height);
    std::vector<uint8_t> expected(4 * static_cast<size_t>(width));
    for (int32_t row = 0; row < height; ++row) {
        ColorMandelbrotRow(s, counts.data() + row * width, expected.data());
        // Row 0 is stored last, at 54 + 29 * 160 = 4694, and row 29 directly after the header.
        const size_t offset = 54 + static_cast<size_t>(height - 1 - row) * expected.size();
        EXPECT_EQ(bmp.substr(offset, expected.size()),
                  std::string(expected.begin(), expected.end()))
            << "row " << row;
    }
}

TEST(DeepRenderProcessTest, BadDeepInputExitsWithStatus2AndWritesNothing) {
    struct TCase {
        Strings Args;
        std::string Option; // the option the message names
    };
    // The --view value has kMaxDeepDigits decimals, so it is one digit over the limit because the
    // 1 before the point counts too.
    const TCase cases[] = {
        {{"--center", "nan", "0", "--width", "1e-30"}, "--center"},
        {{"--center", "0", "0", "--width", "0"}, "--width"},
        {{"--center", "0", "0", "--width", "garbage"}, "--width"},
        {{"--view", "0", "0", "1", "1." + std::string(kMaxDeepDigits, '5')}, "--view"},
        {{"--engine", "quad"}, "--engine"},
    };
    for (const TCase& c : cases) {
        // A fresh folder for each case ties any file left behind to the case that wrote it.
        TTempFolder folder;
        Strings args = c.Args;
        args.push_back(folder / "out.bmp");
        const subprocess::TResult run = RunRender(args);
        EXPECT_EQ(run.FExitCode, 2) << c.Option;
        EXPECT_TRUE(run.FErr.starts_with("vorelle-render: " + c.Option + ": ")) << run.FErr;
        // The first line feed must be the last character, so the message is a single finished
        // line. The prefix check above rules out an empty text, for which both sides would be
        // npos.
        EXPECT_EQ(run.FErr.find('\n'), run.FErr.size() - 1) << run.FErr;
        EXPECT_TRUE(folder.Entries().empty());
    }
}

} // namespace

namespace {

// A reference orbit that never escapes (c = i is preperiodic) at a limit whose orbit would not
// fit in the process's memory: refused at once as bad input, with a clear message and no file,
// not an out-of-memory kill.
TEST(DeepRenderProcessTest, AReferenceOrbitTooLongForTheMemoryIsRefusedWithAMessage) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers need the address space this test takes away";
#else
    TTempFolder folder;
    // The last argument limits the process to 1 GiB. From c = i the orbit runs 0, i, -1+i, -i,
    // -1+i and so on without escaping, so it has the full 100000000 steps, and anything above
    // about 10.7 bytes a step exceeds the limit. The picture itself is only 20 by 20, so the orbit
    // is the one large allocation.
    const subprocess::TResult run =
        subprocess::Run(VORELLE_RENDER_PATH,
                        {"--center", "0", "1", "--width", "1e-30", "--maxit", "100000000", "--size",
                         "20", "20", "--quiet", folder / "out.bmp"},
                        uint64_t{1} << 30);
    // The status separates an orderly refusal from a process that was killed or ended by an
    // uncaught exception.
    EXPECT_EQ(run.FExitCode, 2) << run.FErr;
    EXPECT_NE(run.FErr.find("--maxit: the deep engine's reference orbit would need more memory "
                            "than is available"),
              std::string::npos)
        << run.FErr;
    EXPECT_TRUE(folder.Entries().empty());
#endif
}

} // namespace
