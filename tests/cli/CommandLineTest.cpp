/*
 * Checks in-process, with no picture rendered, how an argument list becomes a render request and
 * how a request becomes the plotter's settings. Parsed requests are compared field by field, with
 * exact 80-bit equality for the plane numbers. The settings test fills its request by hand, so a
 * parser error cannot disturb it. Refused arguments go through a helper that turns the thrown
 * EUsageError into its text, which is then matched as a whole.
 */
#include "cli/CommandLine.h"
#include "cli/RenderJob.h"

#include "engine/Gradient.h"

#include <gtest/gtest.h>

namespace {

TCommandLine Parse(std::vector<std::string> args) { return ParseCommandLine(args); }

TEST(CommandLineTest, DefaultsAreTheViewersDisplay) {
    const TRenderRequest r = Parse({"out.bmp"}).FRequest;
    EXPECT_EQ(r.FOutput, "out.bmp");
    EXPECT_FALSE(r.FJulia);
    EXPECT_EQ(r.FView.FXMin.FValue, -2.0L);
    EXPECT_EQ(r.FView.FYMin.FValue, -2.0L);
    EXPECT_EQ(r.FView.FXMax.FValue, 2.0L);
    EXPECT_EQ(r.FView.FYMax.FValue, 2.0L);
    EXPECT_EQ(r.FWidth, 800);
    EXPECT_EQ(r.FHeight, 800);
    EXPECT_EQ(r.FMaxIt, 500);
    EXPECT_FALSE(r.FBlackWhite);
    // The default depends on the machine, so it is compared with the function's result, and only
    // the lower bound of 1 is fixed.
    EXPECT_EQ(r.FWorkers, DefaultWorkerCount());
    EXPECT_GE(r.FWorkers, 1);
    EXPECT_TRUE(r.FCountsPath.empty());
    EXPECT_FALSE(r.FQuiet);
}

TEST(CommandLineTest, ReadsEveryOptionWithNegativeValuesAndExtendedPrecision) {
    // Values such as -0.75 and -.5 begin with a dash like an option, and must still be taken as
    // the values of the option before them. OUTPUT stands between options, so its position is
    // free.
    const TCommandLine line =
        Parse({"--julia", "-0.75",     "-0.1", "--view",   "0.1",     "-1e-3",   "-2",
               "-.5",     "--size",    "640",  "480",      "out.bmp", "--maxit", "1000",
               "--bw",    "--workers", "3",    "--counts", "c.bin",   "--quiet"});
    ASSERT_EQ(line.FCommand, TCommand::Render);
    const TRenderRequest& r = line.FRequest;
    EXPECT_EQ(r.FOutput, "out.bmp");
    EXPECT_TRUE(r.FJulia);
    EXPECT_EQ(r.FCReal, -0.75L);
    // Correctly rounded to the 80-bit type, not through double.
    EXPECT_EQ(r.FCImag, -0.1L);
    // 0.1 has no exact binary form, so a detour through double would leave a different 80-bit
    // value.
    EXPECT_NE(r.FCImag, static_cast<long double>(-0.1));
    EXPECT_EQ(r.FView.FXMin.FValue, 0.1L);
    EXPECT_EQ(r.FView.FYMin.FValue, -1e-3L);
    // The --view order is XMin, YMin, XMax, YMax, so the third value, -2, is the right edge
    // although it is below the left edge, 0.1.
    EXPECT_EQ(r.FView.FXMax.FValue, -2.0L);
    EXPECT_EQ(r.FView.FYMax.FValue, -0.5L);
    EXPECT_EQ(r.FWidth, 640);
    EXPECT_EQ(r.FHeight, 480);
    EXPECT_EQ(r.FMaxIt, 1000);
    EXPECT_TRUE(r.FBlackWhite);
    EXPECT_EQ(r.FWorkers, 3);
    EXPECT_EQ(r.FCountsPath, "c.bin");
    EXPECT_TRUE(r.FQuiet);
}

TEST(CommandLineTest, LaterOptionsWinAndDoubleDashEndsOptions) {
    const TRenderRequest r =
        Parse({"--size", "10", "20", "--size", "30", "40", "--", "-picture.bmp"}).FRequest;
    EXPECT_EQ(r.FWidth, 30);
    EXPECT_EQ(r.FHeight, 40);
    EXPECT_EQ(r.FOutput, "-picture.bmp");
}

TEST(CommandLineTest, HelpAndVersionNeedNoOutput) {
    EXPECT_EQ(Parse({"--help"}).FCommand, TCommand::Help);
    // --version is honoured after other options and without an OUTPUT, while an empty list, which
    // asks for a render, throws.
    EXPECT_EQ(Parse({"--size", "4", "4", "--version"}).FCommand, TCommand::Version);
    EXPECT_THROW(Parse({}), EUsageError);
}

TEST(CommandLineTest, ZeroIterationsAndAMirroredViewAreAccepted) {
    const TRenderRequest r = Parse({"--maxit", "0", "--view", "2", "1", "-2", "-1", "o"}).FRequest;
    EXPECT_EQ(r.FMaxIt, 0);
    EXPECT_EQ(r.FView.FXMin.FValue, 2.0L);
    EXPECT_EQ(r.FView.FXMax.FValue, -2.0L);
}

TEST(MakeSettingsTest, HoldsWhatTheDisplayPlotterWouldHold) {
    TRenderRequest r;
    r.FView = TPlaneBounds::Of(0.1L, -1, -0.3L, 1e-30L);
    r.FWidth = 7;
    r.FHeight = 3;
    r.FMaxIt = 503;
    r.FWorkers = 8;
    r.FBlackWhite = true;
    const TSettingsStruct s = MakeSettings(r);
    EXPECT_EQ(s.Width, 7);
    EXPECT_EQ(s.Height, 3);
    EXPECT_EQ(s.XMin, 0.1L);
    EXPECT_EQ(s.XRange, -0.3L - 0.1L);
    EXPECT_EQ(s.YMin, -1.0L);
    // 1e-30 is far below the precision of 1.0L, so this range rounds to exactly 1.
    EXPECT_EQ(s.YRange, 1e-30L + 1.0L);
    EXPECT_EQ(s.Options.MaxIt, 503);
    // An eighth of the limit in whole numbers: 503 / 8 = 62, remainder dropped.
    EXPECT_EQ(s.Options.ItersPerColor, 62);
    EXPECT_FALSE(s.Options.Colored);
    // More workers than rows would leave the extra ones without work.
    EXPECT_EQ(s.Options.ProcessorCount, 3);
    ASSERT_EQ(s.Options.Colors.Length(), kPaletteSize);
    for (int32_t i = 0; i < kPaletteSize; ++i)
        EXPECT_EQ(TripleToColor(s.Options.Colors.Get(i)),
                  DefaultPaletteColors()[static_cast<size_t>(i)])
            << i;

    r.FBlackWhite = false;
    r.FWorkers = 2;
    EXPECT_TRUE(MakeSettings(r).Options.Colored);
    EXPECT_EQ(MakeSettings(r).Options.ProcessorCount, 2);
    // A tall picture still gets no more threads than the viewer's options allow.
    r.FWorkers = 100000;
    // With 16000 rows the row count no longer limits 100000 workers, so the cap of 256 is what
    // shows.
    r.FHeight = 16000;
    EXPECT_EQ(MakeSettings(r).Options.ProcessorCount, 256);
}

} // namespace

namespace {

// Accepted arguments give a marker text that matches no expected message, so a missing refusal
// shows up as a plain text difference.
std::string UsageErrorOf(const std::vector<std::string>& args) {
    try {
        ParseCommandLine(args);
    } catch (const EUsageError& e) {
        return e.what();
    }
    return "(accepted)";
}

// Found by the command-line fuzz target: a value with a control character, or a very long one,
// went into the error message as it was, breaking the one-line message (or making it 1 MB long).
TEST(CommandLineTest, UsageErrorsShowValuesShortAndOnOneLine) {
    struct TCase {
        std::vector<std::string> Args;
        std::string Message;
    };
    const std::string megabyte(1 << 20, '7');
    const std::string longName = std::string(59, 'a') + "\xc3\xa9" + "bc"; // é across the cut
    // Values are shown up to 60 bytes, so sixty ones appear whole. In longName the two-byte é
    // fills bytes 60 and 61, so the cut moves back to 59 rather than split it; with a dash in
    // front the é starts at byte 61 and all 60 bytes before it stay. A control byte becomes a
    // backslash, x and two hex digits, so a line feed followed by 2 reads \x0a2.
    const TCase cases[] = {
        {{"--versi\x1a"
          "on",
          "o"},
         "unknown option \"--versi\\x1aon\""},
        {{"--maxit", "1\n2", "o"},
         "--maxit: \"1\\x0a2\" is not a whole number (or is out of range)"},
        {{"--julia", "0", "\t\x7f", "o"},
         "--julia: \"\\x09\\x7f\" is not a number (or is out of range)"},
        {{"--size", megabyte, "1", "o"},
         "--size: \"" + megabyte.substr(0, 60) +
             "...\" is not a whole number (or is out of range)"},
        {{"o", "-" + longName}, "unknown option \"-" + longName.substr(0, 59) + "...\""},
        {{"o", longName},
         "unexpected argument \"" + longName.substr(0, 59) + "...\" (only one OUTPUT file)"},
        {{"--size", std::string(60, '1'), "1", "o"},
         "--size: \"" + std::string(60, '1') + "\" is not a whole number (or is out of range)"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(UsageErrorOf(c.Args), c.Message);
}

} // namespace
