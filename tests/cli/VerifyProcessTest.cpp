// vorelle-render --verify: run as a user runs it, the picture's files stay as without it and one
// line tells the outcome; a wrong count found ends with status 1; a bad N is bad input.

#include "Subprocess.h"
#include "TempFolder.h"
#include "cli/RenderCommand.h"
#include "cli/RenderJob.h"
#include "cli/VerifyStep.h"

#include <gtest/gtest.h>

#include <csignal>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

subprocess::TResult RunRender(const Strings& args) {
    return subprocess::Run(VORELLE_RENDER_PATH, args);
}

// Takes args by value, so the shared constants stay as they are. The additions go behind args,
// which puts the output path last.
Strings With(Strings args, const Strings& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// Around i, where every zoom shows the boundary.
const Strings kDeepView = {"--center", "3e-29", "1",  "--width", "1e-28",
                           "--size",   "40",    "30", "--maxit", "3000"};
// 30 x 20 is 600 pixels, fewer than the 1000 asked for below; the 40 x 30 of the deep view are
// 1200, far more than its 60.
const Strings kExtendedView = {"--view", "-2", "-1.5", "1",       "1.5",
                               "--size", "30", "20",   "--maxit", "150"};

// Renders each view twice, without and with --verify, and compares the files byte for byte.
TEST(VerifyProcessTest, FilesAsWithoutItAndOneLineOfOutcome) {
    struct TCase {
        const char* Name;
        Strings View;
        const char* Pixels;
        std::regex Line;
    };
    // Each pattern must match the whole of standard error, so it also proves that nothing else is
    // written there. The deep case leaves the two precisions and the agree and unstable counts
    // open for the checks below; the 80-bit case fixes its numbers in the pattern.
    const TCase cases[] = {
        {"deep", kDeepView, "60",
         std::regex("verify: 60 pixels sampled against plain MPFR iteration at ([0-9]+) and "
                    "([0-9]+) bits: ([0-9]+) agree, ([0-9]+) unstable, 0 differ \\(largest "
                    "difference 0 iterations\\)\n")},
        // More than the picture has: every pixel once.
        {"80-bit, every pixel", kExtendedView, "1000",
         std::regex("verify: (600) pixels sampled against plain 80-bit iteration: (600) agree, "
                    "(0) unstable, 0 differ \\(largest difference 0 iterations\\)\n")},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTempFolder folder;
        const std::string plain = folder / "plain.bmp", checked = folder / "checked.bmp";
        const subprocess::TResult plainRun =
            RunRender(With(c.View, {"--quiet", "--counts", plain + ".counts", plain}));
        ASSERT_EQ(plainRun.FExitCode, 0) << plainRun.FErr;
        const subprocess::TResult run = RunRender(With(
            c.View, {"--quiet", "--counts", checked + ".counts", "--verify", c.Pixels, checked}));
        ASSERT_EQ(run.FExitCode, 0) << run.FErr;
        // The outcome goes to standard error, even with --quiet, and leaves standard output empty.
        EXPECT_TRUE(run.FOut.empty());
        std::smatch match;
        // Asserted because the groups of the match are read next; after a failed match they would
        // be empty and stoi would throw.
        ASSERT_TRUE(std::regex_match(run.FErr, match, c.Line)) << run.FErr;
        if (std::string(c.Name) == "deep") {
            // The second precision must be twice the first, and agree and unstable together must
            // make up the 60 samples. At least 54 of them, nine in ten, have to agree, or a check
            // that calls everything unstable would pass.
            EXPECT_EQ(std::stoi(match[2]), 2 * std::stoi(match[1]));
            EXPECT_EQ(std::stoi(match[3]) + std::stoi(match[4]), 60);
            EXPECT_GE(std::stoi(match[3]), 54) << "too many unstable pixels";
        }
        // The picture, the info file beside it and the counts. EXPECT_TRUE on the comparison keeps
        // binary contents out of a failure message.
        for (const char* suffix : {"", ".info.txt", ".counts"})
            EXPECT_TRUE(ReadWholeFile(plain + suffix) == ReadWholeFile(checked + suffix))
                << "file " << suffix;
    }
}

// Without --quiet the summary line comes first and the outcome second; the pattern covers the
// whole output, so the order is checked as well.
TEST(VerifyProcessTest, TheLineFollowsTheSummary) {
    TTempFolder folder;
    const subprocess::TResult run =
        RunRender(With(kExtendedView, {"--verify", "7", folder / "out.bmp"}));
    ASSERT_EQ(run.FExitCode, 0) << run.FErr;
    EXPECT_TRUE(std::regex_match(
        run.FErr, std::regex("30 x 20 pixels in [^\n]*\nverify: 7 pixels sampled against plain "
                             "80-bit iteration: 7 agree, 0 unstable, 0 differ \\(largest "
                             "difference 0 iterations\\)\n")))
        << run.FErr;
    EXPECT_EQ(folder.Entries(), (Strings{"out.bmp", "out.bmp.info.txt"}));
}

TEST(VerifyProcessTest, BadPixelNumberIsBadInput) {
    TTempFolder folder;
    // A view file to zoom to.
    ASSERT_EQ(RunRender({"--size", "8", "8", "--save-view", folder / "target.json",
                         folder / "target.bmp"})
                  .FExitCode,
              0);
    const std::string out = folder / "out.bmp";
    struct TCase {
        Strings Args;
        Strings MessageParts;
    };
    // 0 and 1000001 lie just outside the range of N. In the case with the option at the end no
    // argument follows it, so its value is missing.
    const TCase cases[] = {
        {{"--verify", "0", out}, {"--verify", "\"0\"", "below 1"}},
        {{"--verify", "-3", out}, {"--verify", "\"-3\"", "below 1"}},
        {{"--verify", "1000001", out}, {"--verify", "\"1000001\"", "above 1000000"}},
        {{"--verify", "many", out}, {"--verify", "\"many\"", "not a whole number"}},
        {{"--verify", "2.5", out}, {"--verify", "\"2.5\"", "not a whole number"}},
        {{out, "--verify"}, {"--verify", "missing value N"}},
        {{"--verify", "10", "--zoom-to", folder / "target.json", "--frames", "3",
          folder / "f%d.bmp"},
         {"--verify", "not with --zoom-to"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.Args));
        const subprocess::TResult run = RunRender(c.Args);
        EXPECT_EQ(run.FExitCode, 2);
        EXPECT_TRUE(run.FErr.starts_with("vorelle-render: ")) << run.FErr;
        // The first line break is also the last character, so the message is exactly one line.
        EXPECT_EQ(run.FErr.find('\n'), run.FErr.size() - 1) << run.FErr;
        for (const std::string& part : c.MessageParts)
            EXPECT_NE(run.FErr.find(part), std::string::npos) << run.FErr << "lacks " << part;
    }
    // Only what the preparing run wrote is there: no refused run made a file.
    EXPECT_EQ(folder.Entries(), (Strings{"target.bmp", "target.bmp.info.txt", "target.json"}));
    // The largest N is taken.
    const subprocess::TResult largest =
        RunRender({"--size", "4", "3", "--quiet", "--verify", "1000000", out});
    EXPECT_EQ(largest.FExitCode, 0) << largest.FErr;
    EXPECT_NE(largest.FErr.find("verify: 12 pixels sampled"), std::string::npos) << largest.FErr;
}

// Inside the main cardioid the 80-bit picture is quick (its orbits are proven periodic) while the
// plain loop takes seconds a pixel: a stop signal ends the check, the files written before it
// stay.
TEST(VerifyProcessTest, AStopSignalEndsTheCheckAfterTheFilesAreWritten) {
    TTempFolder folder;
    auto running = subprocess::StartOnTerminal(
        VORELLE_RENDER_PATH, {"--view", "-0.1", "-0.1", "0.1", "0.1", "--size", "20", "20",
                              "--maxit", "2000000000", "--verify", "50", folder / "out.bmp"});
    // This text means that the render is over and the check has begun. Typed any earlier, Ctrl-C
    // could stop the render instead, and the files would not be there.
    ASSERT_TRUE(running->WaitForOutput("verify: pixels 0 / 50"));
    // The terminal turns this byte into SIGINT for the program; nothing is sent to the process
    // directly.
    running->Type("\x03");
    const subprocess::TResult run = running->Wait();
    // 128 + 2 = 130. A program that died of the signal would give -1 here, so this shows that it
    // caught the signal and exited by itself.
    EXPECT_EQ(run.FExitCode, 128 + SIGINT);
    // A terminal run returns all output in FErr, with each line break as \r\n. The pattern wants a
    // last progress line, ended by a line break, and then the message as the very end.
    EXPECT_TRUE(std::regex_search(run.FErr, std::regex("\rverify: pixels [0-9]+ / 50, [^\r\n]*\r\n"
                                                       "vorelle-render: stopped by SIGINT\r\n$")))
        << run.FErr;
    EXPECT_EQ(folder.Entries(), (Strings{"out.bmp", "out.bmp.info.txt"}));
}

// A wrong count cannot be brought into the program from outside: the step after the render is
// given a picture whose counts were changed.
TEST(VerifyStepTest, AChangedCountEndsWithStatus1AndNamesThePixel) {
    for (const bool deep : {false, true}) {
        SCOPED_TRACE(deep ? "deep" : "80-bit");
        TRenderRequest r;
        if (deep) {
            const TDeepView view = DeepViewAround(ReadDeepNumber("3e-26"), ReadDeepNumber("1"),
                                                  ReadDeepNumber("1e-25"), 20, 10);
            r.FView = ExactBoundsOf(view);
        } else {
            r.FView = TPlaneBounds::Of(-2, -1, 1, 1);
        }
        r.FWidth = 20;
        r.FHeight = 10;
        r.FMaxIt = 400;
        r.FWorkers = 2;
        // All 20 x 10 pixels, so the changed one is certain to be among those checked.
        r.FVerify = 200;
        r.FQuiet = true;
        // Makes sure that each view reaches the engine the case is meant for; otherwise both turns
        // could test the same one.
        ASSERT_EQ(UsesDeepEngine(r), deep);
        TRenderedPicture picture = RenderPicture(r, {});
        ASSERT_EQ(picture.FCounts.size(), 200u);

        // The unchanged picture has to pass first, so that the failure below can only come from
        // the changed count.
        std::ostringstream honest;
        EXPECT_EQ(VerifyRendered(r, picture, honest, false, {}), kExitDone);
        EXPECT_NE(honest.str().find(": 200 agree, 0 unstable, 0 differ"), std::string::npos)
            << honest.str();

        // Counts lie row by row from the top: index 3 * 20 + 7 = 67 is pixel (7, 3), as the
        // message names it. Adding 4 makes one pixel differ by 4 and leaves 199 that agree.
        const int32_t was = picture.FCounts[3 * 20 + 7];
        picture.FCounts[3 * 20 + 7] = was + 4;
        std::ostringstream err;
        EXPECT_EQ(VerifyRendered(r, picture, err, false, {}), kExitFailed);
        EXPECT_NE(err.str().find(": 199 agree, 0 unstable, 1 differ (largest difference 4 "
                                 "iterations)\n"),
                  std::string::npos)
            << err.str();
        EXPECT_NE(err.str().find("\nverify: pixel (7, 3): the picture has " +
                                 std::to_string(was + 4) + " iterations, plain iteration " +
                                 std::to_string(was) + "\n"),
                  std::string::npos)
            << err.str();
    }
}

} // namespace
