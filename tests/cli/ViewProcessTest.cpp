// vorelle-render with view files, PNG and TIFF pictures and zoom sequences, run as a user runs it.

#include "Subprocess.h"
#include "TempFolder.h"
#include "cli/CommandLine.h"
#include "cli/RenderJob.h"
#include "cli/ZoomFrames.h"

#include "NumberFormat.h"
#include "PictureFile.h"
#include "ViewFile.h"

#include <QImage>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <thread>

#include <sys/stat.h>

namespace {

using Strings = std::vector<std::string>;

subprocess::TResult RunRender(const Strings& args) {
    return subprocess::Run(VORELLE_RENDER_PATH, args);
}

// What is added comes after args. The order matters, as options behind --view-file override it and
// those before do not.
Strings With(Strings args, const Strings& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// An 80-bit long double has ten bytes of value; the rest of its storage is padding with no set
// contents, so only ten are compared. Unlike ==, this tells 0 from -0.
bool SameBits(long double a, long double b) { return std::memcmp(&a, &b, 10) == 0; }

// Counts every entry, hidden temporaries included, so an exact number also shows that nothing was
// left behind.
long EntryCount(const std::string& folder) {
    return std::distance(std::filesystem::directory_iterator(folder),
                         std::filesystem::directory_iterator());
}

// Shows the program's own message on failure, and lets the test go on to its other checks.
void ExpectRendered(const subprocess::TResult& run) { EXPECT_EQ(run.FExitCode, 0) << run.FErr; }

// The bounds stay text in the order of --view, xMin, yMin, xMax, yMax, so that the test can turn
// the same characters into numbers by itself and compare them with the saved ones.
struct TViewCase {
    const char* Name;
    Strings Args;
    const char* Bounds[4]; // as on the command line
};

// Chosen to strain the number texts. The first view is 1e-15 wide, only about nine steps of a
// double at -0.74; the last bound of the second differs from -0.1 by less than a double can tell,
// but not by less than 80 bits can. The mirrored view has each minimum above its maximum, which
// saving must not swap.
const TViewCase kViews[] = {
    {"1e-15 zoom",
     {"--maxit", "900"},
     {"-0.7436438870371590", "0.1318259042053115", "-0.7436438870371580", "0.1318259042053125"}},
    {"negative", {"--maxit", "60"}, {"-1.9", "-0.3", "-1.1", "-0.0999999999999999999"}},
    {"mirrored julia",
     {"--julia", "-0.8", "0.156", "--maxit", "80"},
     {"1.6", "1.2", "-1.6", "-1.2"}},
    {"black and white julia",
     {"--julia", "0.285", "0.01", "--bw", "--maxit", "100"},
     {"-1.5", "-1", "1.5", "1"}},
};

// --save-view then --view-file: the same 80-bit numbers and the same picture bytes; the view
// file of the second render is the first's.
TEST(ViewProcessTest, SavedViewsRestoreTheNumbersAndThePicture) {
    for (const TViewCase& c : kViews) {
        SCOPED_TRACE(c.Name);
        TTempFolder folder;
        const Strings view = {"--view", c.Bounds[0], c.Bounds[1], c.Bounds[2], c.Bounds[3]};
        // The first run writes both the picture and the view file that the second run starts from.
        ExpectRendered(
            RunRender(With(c.Args, With(view, {"--size", "41", "29", "--quiet", "--save-view",
                                               folder / "v.json", folder / "a.bmp"}))));
        const TViewDescription saved = ReadViewFile(folder / "v.json");
        const TPlaneNumber* bounds[] = {&saved.FView.FXMin, &saved.FView.FYMin, &saved.FView.FXMax,
                                        &saved.FView.FYMax};
        // The saved bounds are listed in the order of the case's texts, so index i means the same
        // bound in both. StrToFloat gets the decimal sign explicitly.
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE(SameBits(bounds[i]->FValue, StrToFloat(c.Bounds[i], '.'))) << i;
        // The Julia cases put --julia first in Args, so its two values are the next two.
        if (c.Args[0] == "--julia") {
            EXPECT_TRUE(SameBits(saved.FCReal.FValue, StrToFloat(c.Args[1], '.')));
            EXPECT_TRUE(SameBits(saved.FCImag.FValue, StrToFloat(c.Args[2], '.')));
        }
        // Nothing but the view file is given here: the size of 41 x 29, the iteration limit, the
        // mode and the colours all have to come from it.
        ExpectRendered(RunRender({"--quiet", "--view-file", folder / "v.json", "--save-view",
                                  folder / "w.json", folder / "b.bmp"}));
        EXPECT_EQ(ReadWholeFile(folder / "b.bmp"), ReadWholeFile(folder / "a.bmp"));
        // The two pictures have different names, so equal info files also mean that the text does
        // not depend on the name.
        EXPECT_EQ(ReadWholeFile(folder / "b.bmp.info.txt"),
                  ReadWholeFile(folder / "a.bmp.info.txt"));
        EXPECT_EQ(ReadWholeFile(folder / "w.json"), ReadWholeFile(folder / "v.json"));
    }
}

// The same round trip in a comma-decimal locale (compiled into the test's folder by localedef).
TEST(ViewProcessTest, CommaLocaleRoundTrip) {
    // A locale with a decimal comma would break number texts that are written or read through
    // locale-dependent functions: "0,13" instead of "0.13", or reading that stops at the point.
    TTempFolder folder;
    const std::string command =
        "localedef -i de_DE -f UTF-8 " + (folder / "de_DE.UTF-8") + " >/dev/null 2>&1";
    // The name given to localedef contains a slash, so it writes the locale to that path and not
    // to the system's store. Where it fails, the test is skipped and not failed.
    if (std::system(command.c_str()) != 0)
        GTEST_SKIP() << "localedef cannot make de_DE.UTF-8 here (the unit test covers the locale "
                        "in-process)";
    // LOCPATH makes glibc look for locales in this folder, and LC_ALL picks the one just made.
    // Both are set for the child command only, so the test itself keeps its locale.
    const std::string env = "env LOCPATH=" + (folder / "") + " LC_ALL=de_DE.UTF-8 ";
    const Strings args = {"--view",
                          "-0.7436438870371590",
                          "0.1318259042053115",
                          "-0.7436438870371580",
                          "0.1318259042053125",
                          "--size",
                          "16",
                          "16",
                          "--maxit",
                          "700",
                          "--quiet"};
    // The arguments are joined without quotes, which works because none of them holds a space or a
    // character special to the shell.
    std::string quoted;
    for (const std::string& a : args)
        quoted += " " + a;
    const std::string save = env + VORELLE_RENDER_PATH + quoted + " --save-view " +
                             (folder / "v.json") + " " + (folder / "a.png");
    ASSERT_EQ(std::system(save.c_str()), 0);
    // Opens the view from the picture, not from v.json, so writing and reading the text inside the
    // PNG are both covered under this locale.
    const std::string open = env + VORELLE_RENDER_PATH + " --quiet --view-file " +
                             (folder / "a.png") + " " + (folder / "b.png");
    ASSERT_EQ(std::system(open.c_str()), 0);
    EXPECT_EQ(ReadWholeFile(folder / "b.png"), ReadWholeFile(folder / "a.png"));
    const TViewDescription saved = ReadViewFile(folder / "v.json");
    // The expected values are literals read by the compiler, so no locale can influence them.
    EXPECT_TRUE(SameBits(saved.FView.FXMin.FValue, -0.7436438870371590L));
    EXPECT_TRUE(SameBits(saved.FView.FYMax.FValue, 0.1318259042053125L));
}

// Compares a picture read by Qt with the raw bytes of the bitmap. Its assertions end only this
// function: the calling test goes on.
void ExpectPixelsOfBmp(const std::string& pngPath, const std::string& bmpBytes, int32_t width,
                       int32_t height) {
    // In this format each pixel takes four bytes that start with blue, green and red on a
    // little-endian machine, the same order as in the bitmap; the fourth is not compared.
    const QImage png =
        QImage(QString::fromStdString(pngPath)).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(png.width(), width);
    ASSERT_EQ(png.height(), height);
    // Checked before the bytes are indexed: 53 x 31 pixels need 54 + 4 * 1643 = 6626 bytes.
    ASSERT_EQ(bmpBytes.size(), 54u + 4u * static_cast<size_t>(width * height));
    for (int32_t y = 0; y < height; ++y) {
        // QImage counts rows from the top and the file from the bottom. At 53 x 31, y = 0 is file
        // row 30 and starts at byte 54 + 30 * 53 * 4 = 6414.
        const size_t bmpRow = 54 + static_cast<size_t>((height - 1 - y) * width) * 4;
        for (int32_t x = 0; x < width; ++x)
            for (int32_t b = 0; b < 3; ++b)
                ASSERT_EQ(png.constScanLine(y)[4 * x + b],
                          static_cast<uint8_t>(bmpBytes[bmpRow + static_cast<size_t>(4 * x + b)]))
                    << pngPath << " x " << x << " y " << y;
    }
}

// Renders one view to three formats and takes the bitmap as the reference for the others. The size
// is odd in both directions, so exchanged sides or wrong row lengths would show.
TEST(ViewProcessTest, PngAndTiffHoldTheBmpsPixelsAndThePngItsView) {
    TTempFolder folder;
    const Strings args = {"--julia", "-0.4",   "0.6", "--view", "-1.5",    "-1.1", "1.3",
                          "1.2",     "--size", "53",  "31",     "--maxit", "300",  "--quiet"};
    ExpectRendered(RunRender(With(args, {folder / "a.bmp"})));
    ExpectRendered(RunRender(With(args, {"--save-view", folder / "v.json", folder / "a.png"})));
    // The capital letters matter: the format has to follow from the suffix whatever its case.
    ExpectRendered(RunRender(With(args, {folder / "a.TIFF"})));
    const std::string bmp = ReadWholeFile(folder / "a.bmp");
    ExpectPixelsOfBmp(folder / "a.png", bmp, 53, 31);
    ExpectPixelsOfBmp(folder / "a.TIFF", bmp, 53, 31);
    // The text chunk holds the view file, and --view-file reads it back from the PNG.
    EXPECT_EQ(ViewFileText(ParseViewFile(ReadPngViewText(folder / "a.png"))),
              ReadWholeFile(folder / "v.json"));
    EXPECT_EQ(ReadWholeFile(folder / "a.png.info.txt"), ReadWholeFile(folder / "a.bmp.info.txt"));
    // The way back: the PNG serves as the view file and the picture made from it must equal the
    // first bitmap.
    ExpectRendered(RunRender({"--quiet", "--view-file", folder / "a.png", folder / "b.bmp"}));
    EXPECT_EQ(ReadWholeFile(folder / "b.bmp"), bmp);
}

// Options after --view-file override it one by one; those before it are overridden by it.
TEST(ViewProcessTest, LaterOptionsOverrideTheViewFile) {
    // The view differs from the defaults in mode, constants, colours and band width, so a value
    // that gets lost on the way shows in the saved file.
    TTempFolder folder;
    TViewDescription view;
    view.FMode = TViewMode::Julia;
    view.FCReal = TPlaneNumber::Of(-0.8L);
    view.FCImag = TPlaneNumber::Of(0.156L);
    view.FMaxIt = 200;
    view.FItersPerColor = 3;
    view.FColors[2] = {1, 2, 3};
    view.FWidth = 20;
    view.FHeight = 10;
    view.FNavigation = TPlaneBounds::Of(-1, -1, 1, 1);
    WriteViewFile(folder / "v.json", view);
    // --maxit 7 stands before the view file and loses to its 200; --size 12 9 stands after it and
    // wins over 20 x 10. The saved view w.json shows which values were used.
    ExpectRendered(RunRender({"--maxit", "7", "--view-file", folder / "v.json", "--size", "12", "9",
                              "--quiet", "--save-view", folder / "w.json", folder / "a.bmp"}));
    const TViewDescription used = ReadViewFile(folder / "w.json");
    EXPECT_EQ(used.FMaxIt, 200);
    EXPECT_EQ(used.FItersPerColor, 3);
    EXPECT_EQ(used.FColors, view.FColors);
    EXPECT_EQ(used.FMode, TViewMode::Julia);
    EXPECT_EQ(used.FWidth, 12);
    EXPECT_EQ(used.FHeight, 9);
    // No option touches the navigation bounds, so they have to pass through unchanged.
    EXPECT_TRUE(SameBits(used.FNavigation.FXMin.FValue, -1));
    // The picture itself has the overriding size: 54 + 4 * 12 * 9 = 486 bytes.
    EXPECT_EQ(ReadWholeFile(folder / "a.bmp").size(), 54u + 4u * 12u * 9u);

    // The band width and palette of the file make the picture: a default-coloured render of the
    // same view differs.
    ExpectRendered(RunRender({"--julia", "-0.8", "0.156", "--maxit", "200", "--size", "12", "9",
                              "--quiet", folder / "default.bmp"}));
    EXPECT_NE(ReadWholeFile(folder / "default.bmp"), ReadWholeFile(folder / "a.bmp"));
}

// A view file from the viewer may hold ranges its bounds do not give back: the render takes
// them, --save-view keeps them, and a later --view drops them.
TEST(ViewProcessTest, RangesOfTheViewFileAreKept) {
    TTempFolder folder;
    TViewDescription view;
    // A third of 1e-15 has digits far below the step of an 80-bit number near -0.74, about 5e-20.
    // A maximum made by adding it is rounded, and maximum minus minimum does not give the same
    // range back.
    view.FView =
        TPlaneBounds::OfRanges(-0.7436438870371590L, 0.1318259042053115L, 1e-15L / 3, 1e-15L / 7);
    // The test means something only if both ranges are stored apart from the bounds, so this is
    // made certain first.
    ASSERT_TRUE(view.FView.FXRange && view.FView.FYRange);
    view.FWidth = 9;
    view.FHeight = 9;
    WriteViewFile(folder / "v.json", view);
    // Parsed in this process, since the ranges that a render works with cannot be seen from its
    // output. The arguments are the ones a user would give.
    const TSettingsStruct settings =
        MakeSettings(ParseCommandLine({"--view-file", folder / "v.json", "out.bmp"}).FRequest);
    EXPECT_TRUE(SameBits(settings.XRange, 1e-15L / 3));
    EXPECT_TRUE(SameBits(settings.YRange, 1e-15L / 7));
    ExpectRendered(RunRender({"--quiet", "--view-file", folder / "v.json", "--save-view",
                              folder / "w.json", folder / "a.bmp"}));
    // Equal bytes mean that the ranges survived reading and saving, and that nothing else in the
    // file changed.
    EXPECT_EQ(ReadWholeFile(folder / "w.json"), ReadWholeFile(folder / "v.json"));
    // The ranges belong to the bounds of the file. With --view giving new bounds, keeping them
    // would describe a different rectangle.
    ExpectRendered(RunRender({"--quiet", "--view-file", folder / "v.json", "--view", "-1", "-1",
                              "1", "1", "--save-view", folder / "x.json", folder / "b.bmp"}));
    const TViewDescription overridden = ReadViewFile(folder / "x.json");
    EXPECT_FALSE(overridden.FView.FXRange);
    EXPECT_FALSE(overridden.FView.FYRange);
}

// A square of 3.2 x 3.2, the wide end of the zoom.
const Strings kZoomStart = {"--view", "-2.2", "-1.6", "1.0", "1.6"};

// A view 1e-15 wide, so the sequence spans a factor of about 3e15. Both axes run in the same
// direction as in kZoomStart, which a zoom demands.
void WriteTarget(const std::string& path) {
    TViewDescription target;
    target.FView = TPlaneBounds::Of(-0.7436438870371590L, 0.1318259042053115L, -0.7436438870371580L,
                                    0.1318259042053125L);
    WriteViewFile(path, target);
}

// The pattern takes the place of the output path. Callers append further options behind it, so
// those must be accepted after the output too.
Strings ZoomArgs(const std::string& target, const std::string& pattern, int32_t frames) {
    return With(kZoomStart, {"--size", "12", "10", "--maxit", "400", "--workers", "1", "--quiet",
                             "--zoom-to", target, "--frames", std::to_string(frames), pattern});
}

// The names that the pattern f-%03d.png should give, f-007.png for frame 7. They are built with
// snprintf and not with TFramePattern, so a fault there is not repeated in the expectation.
Strings FrameNames(int32_t frames) {
    Strings names;
    char name[32];
    for (int32_t k = 0; k < frames; ++k) {
        std::snprintf(name, sizeof name, "f-%03d.png", k);
        names.push_back(name);
    }
    return names;
}

// Frames rendered in one run and in two halves must be the same bytes. That lets a sequence be
// divided among runs or machines.
TEST(ViewProcessTest, SplitZoomRunsGiveTheFramesOfOneRun) {
    TTempFolder folder;
    WriteTarget(folder / "target.json");
    const std::string one = folder / "one";
    const std::string split = folder / "split";
    std::filesystem::create_directory(one);
    std::filesystem::create_directory(split);
    ExpectRendered(RunRender(ZoomArgs(folder / "target.json", one + "/f-%03d.png", 20)));
    // The second half goes first, so a frame that depended on those before it would come out
    // differently.
    ExpectRendered(RunRender(With(ZoomArgs(folder / "target.json", split + "/f-%03d.png", 20),
                                  {"--frame-range", "10", "19"})));
    ExpectRendered(RunRender(With(ZoomArgs(folder / "target.json", split + "/f-%03d.png", 20),
                                  {"--frame-range", "0", "9"})));
    const Strings names = FrameNames(20);
    // Exactly the 20 frames: no info files beside them and no temporaries.
    EXPECT_EQ(EntryCount(one), 20);
    for (const std::string& name : names)
        EXPECT_EQ(ReadWholeFile(split + "/" + name), ReadWholeFile(one + "/" + name)) << name;

    // The first frame is the start view's picture and the last the target's, byte for byte.
    ExpectRendered(RunRender(With(
        kZoomStart, {"--size", "12", "10", "--maxit", "400", "--quiet", folder / "start.png"})));
    ExpectRendered(RunRender({"--view", "-0.7436438870371590", "0.1318259042053115",
                              "-0.7436438870371580", "0.1318259042053125", "--size", "12", "10",
                              "--maxit", "400", "--quiet", folder / "target.png"}));
    // The single pictures were made without --workers 1, so equality also shows that the number of
    // workers has no effect on the bytes.
    EXPECT_EQ(ReadWholeFile(one + "/f-000.png"), ReadWholeFile(folder / "start.png"));
    EXPECT_EQ(ReadWholeFile(one + "/f-019.png"), ReadWholeFile(folder / "target.png"));
    // Frames in between differ from both.
    EXPECT_NE(ReadWholeFile(one + "/f-010.png"), ReadWholeFile(one + "/f-000.png"));
    // Without this, a sequence that just repeats its first or last picture in the middle could
    // pass.
    EXPECT_NE(ReadWholeFile(one + "/f-010.png"), ReadWholeFile(one + "/f-019.png"));
}

TEST(ViewProcessTest, ExistingFramesAreSkippedUnlessOverwrite) {
    TTempFolder folder;
    WriteTarget(folder / "target.json");
    const Strings args = ZoomArgs(folder / "target.json", folder / "f-%03d.png", 4);
    ExpectRendered(RunRender(args));
    const std::string frame2 = ReadWholeFile(folder / "f-002.png");
    // A text that no render would write. If it is still there after the next run, the frame was
    // skipped and not rendered again to the same bytes.
    WriteWholeFile(folder / "f-002.png", "someone else's file");
    ExpectRendered(RunRender(args));
    EXPECT_EQ(ReadWholeFile(folder / "f-002.png"), "someone else's file");
    // With --overwrite the frame is rendered anew and has to equal the one of the first run, kept
    // in frame2.
    ExpectRendered(RunRender(With(args, {"--overwrite"})));
    EXPECT_EQ(ReadWholeFile(folder / "f-002.png"), frame2);
}

// Only a regular file (or a link to one) in a frame's place is a finished frame; anything else
// there is refused before any frame is rendered, naming the frame.
TEST(ViewProcessTest, WhatIsNotARegularFileInAFramesPlaceIsRefused) {
    // Make puts the obstacle at the path frame; missing is a path where nothing exists, for the
    // link that leads nowhere.
    const struct {
        const char* Name;
        std::function<void(const std::string& frame, const std::string& missing)> Make;
    } cases[] = {
        {"folder", [](const std::string& frame,
                      const std::string&) { std::filesystem::create_directory(frame); }},
        {"dangling link",
         [](const std::string& frame, const std::string& missing) {
             std::filesystem::create_symlink(missing, frame);
         }},
        {"link to a device",
         [](const std::string& frame, const std::string&) {
             std::filesystem::create_symlink("/dev/null", frame);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TTempFolder folder;
        WriteTarget(folder / "target.json");
        // The obstacle sits at frame 1 of three, so that there is a frame before it and one after
        // it to look for.
        c.Make(folder / "f-001.png", folder / "nothing");
        // --overwrite must not help here: it may replace finished frames, but not a folder, a
        // dangling link or a device.
        for (const Strings& more : {Strings{}, Strings{"--overwrite"}}) {
            const subprocess::TResult run =
                RunRender(With(ZoomArgs(folder / "target.json", folder / "f-%03d.png", 3), more));
            EXPECT_EQ(run.FExitCode, 2);
            EXPECT_EQ(run.FErr, "vorelle-render: OUTPUT: frame 1 \"" + (folder / "f-001.png") +
                                    "\" is in the way: it exists and is not a regular file\n");
            // Frame 0 comes before the obstacle. Its absence proves that all the places are looked
            // at before the first render.
            EXPECT_FALSE(std::filesystem::exists(folder / "f-000.png"));
            EXPECT_FALSE(std::filesystem::exists(folder / "f-002.png"));
        }
    }
    // A link to a finished frame counts as that frame.
    TTempFolder folder;
    // The same sequence with a link to a regular file at frame 1: its text must stay, and frame 2
    // must still be rendered, so the run passed over the link and went on.
    WriteTarget(folder / "target.json");
    const Strings args = ZoomArgs(folder / "target.json", folder / "f-%03d.png", 3);
    WriteWholeFile(folder / "elsewhere.png", "a finished frame");
    std::filesystem::create_symlink(folder / "elsewhere.png", folder / "f-001.png");
    ExpectRendered(RunRender(args));
    EXPECT_EQ(ReadWholeFile(folder / "f-001.png"), "a finished frame");
    EXPECT_TRUE(std::filesystem::exists(folder / "f-002.png"));
}

// Tells the program's temporaries from finished frames, whose names begin with f- in this test.
bool IsTemporary(const std::string& name) { return name.starts_with(".vorelle-"); }

// Killed while it renders and writes: every frame file there is complete (the one a whole run
// writes), and running the same command again completes the sequence.
TEST(ViewProcessTest, AKilledRunLeavesNoPartialFrameAndARerunCompletes) {
    const int32_t frames = 24;
    // Big enough frames that the run is killed in the middle.
    const auto args = [&](const std::string& target, const std::string& pattern) {
        // One worker and 160 x 120 pixels make each frame slow enough to be interrupted. Both the
        // whole run and the killed ones are built here, so that their frames can be compared byte
        // for byte.
        return With(kZoomStart,
                    {"--size", "160", "120", "--maxit", "3000", "--workers", "1", "--quiet",
                     "--zoom-to", target, "--frames", std::to_string(frames), pattern});
    };
    TTempFolder folder;
    WriteTarget(folder / "target.json");
    std::filesystem::create_directory(folder / "whole");
    ExpectRendered(RunRender(args(folder / "target.json", folder / "whole/f-%03d.png")));
    const Strings names = FrameNames(frames);
    // SIGKILL cannot be caught, so the program has no chance to clean up; SIGTERM can, so it has
    // to.
    for (int signal : {SIGKILL, SIGTERM}) {
        SCOPED_TRACE(signal);
        const std::string dir = folder / ("killed" + std::to_string(signal));
        std::filesystem::create_directory(dir);
        const Strings killedArgs = args(folder / "target.json", dir + "/f-%03d.png");
        // Start returns while the program works, which Run would not.
        auto running = subprocess::Start(VORELLE_RENDER_PATH, killedArgs);
        // Ends the wait if the frame never appears; the count of complete frames below then fails
        // instead of the test hanging.
        const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Once f-003.png exists, frames 0 to 3 should be finished, which is where the minimum of 4
        // below comes from.
        while (!std::filesystem::exists(dir + "/f-003.png") &&
               std::chrono::steady_clock::now() < guard)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        running->Signal(signal);
        const subprocess::TResult run = running->Wait();
        // A run ended by SIGKILL gives -1. Status 0 would mean that it finished first and the rest
        // of the test shows nothing.
        EXPECT_NE(run.FExitCode, 0) << "the run ended before it was stopped";
        size_t complete = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            const std::string name = entry.path().filename().string();
            // A temporary may remain after SIGKILL only; it is not counted as a frame and its
            // contents are not judged.
            if (IsTemporary(name)) {
                EXPECT_EQ(signal, SIGKILL) << "a stop signal leaves no temporary";
                continue;
            }
            // Each file under a frame's name must be whole: a half-written one would differ from
            // the same frame of the undisturbed run.
            EXPECT_EQ(ReadWholeFile(entry.path().string()),
                      ReadWholeFile(folder / ("whole/" + name)))
                << name;
            ++complete;
        }
        EXPECT_GE(complete, 4u);
        // Fewer than all 24, so there really is something left for the second run to complete.
        EXPECT_LT(complete, names.size());
        // The very same command, without --overwrite: finished frames are skipped and the missing
        // ones are added, even if a temporary lies beside them.
        ExpectRendered(RunRender(killedArgs));
        for (const std::string& name : names)
            EXPECT_EQ(ReadWholeFile(dir + "/" + name), ReadWholeFile(folder / ("whole/" + name)))
                << name;
    }
}

TEST(ViewProcessTest, ParallelScriptRendersTheSequence) {
    // command -v fails when the shell finds no such program; the test is then skipped.
    if (std::system("command -v parallel >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "GNU parallel is not installed (scripts/setup.sh installs it)";
    TTempFolder folder;
    WriteTarget(folder / "target.json");
    std::filesystem::create_directory(folder / "one");
    std::filesystem::create_directory(folder / "parallel");
    const int32_t frames = 11;
    ExpectRendered(RunRender(ZoomArgs(folder / "target.json", folder / "one/f-%03d.png", frames)));
    const std::string script = std::string(VORELLE_SOURCE_DIR) + "/scripts/zoom-parallel.sh";
    // Only the options shared by all frames. The number of frames and the pattern are arguments of
    // the script itself, and these options follow its "--".
    const Strings options = {"--view",    "-2.2", "-1.6",    "1.0",       "1.6",
                             "--size",    "12",   "10",      "--maxit",   "400",
                             "--workers", "1",    "--quiet", "--zoom-to", folder / "target.json"};
    // GNU parallel's own files (buffers, its settings folder) go into the test's folder too.
    const subprocess::TResult run = subprocess::Run(
        "/usr/bin/env", With({"TMPDIR=" + (folder / ""), "HOME=" + (folder / ""), script, "-j", "2",
                              "-b", "3", "-r", VORELLE_RENDER_PATH, std::to_string(frames),
                              folder / "parallel/f-%03d.png", "--"},
                             options));
    EXPECT_EQ(run.FExitCode, 0) << run.FErr;
    for (const std::string& name : FrameNames(frames))
        EXPECT_EQ(ReadWholeFile(folder / ("parallel/" + name)),
                  ReadWholeFile(folder / ("one/" + name)))
            << name;
    // Each frame once and nothing else: leftovers of the separate runs would raise the number.
    EXPECT_EQ(EntryCount(folder / "parallel"), frames);
}

// Each text in MessageTexts has to occur in the error message; usually the first names the option
// at fault and the others the reason.
struct TBadCase {
    const char* Name;
    Strings Args; // "DIR/" is the test's folder
    Strings MessageTexts;
};

TEST(ViewProcessTest, BadViewFilesAndValuesAreNamedWithExitCode2) {
    TTempFolder folder;
    TViewDescription valid;
    WriteViewFile(folder / "valid.json", valid);
    std::string text = ViewFileText(valid);
    std::string badMaxIt = text;
    // The three edits below start from a valid file and change one value each, so only that value
    // can be the reason for the refusal. They rely on the defaults 500, 1 and -2; if a searched
    // text were missing, replace would throw. Each searched text is 12 characters long.
    badMaxIt.replace(badMaxIt.find("\"maxIt\": 500"), 12, "\"maxIt\": 5.5");
    WriteWholeFile(folder / "maxit.json", badMaxIt);
    std::string newer = text;
    newer.replace(newer.find("\"version\": 1"), 12, "\"version\": 9");
    WriteWholeFile(folder / "newer.json", newer);
    std::string nanView = text;
    nanView.replace(nanView.find("\"xMin\": \"-2\""), 12, "\"xMin\": \"nan\"");
    WriteWholeFile(folder / "nan.json", nanView);
    // A valid view followed by spaces, still correct JSON, so the size alone is wrong.
    WriteWholeFile(folder / "huge.json", text + std::string(kMaxViewFileBytes, ' '));
    // Begins almost like a PNG but misses its signature by one letter, so it has to be handled as
    // a JSON file.
    WriteWholeFile(folder / "garbage.json", "\x89PNX not a view");
    TViewDescription mirrored;
    // The x axis runs from 2 down to -2. The file itself is valid; it is refused only as the
    // target of a zoom whose start runs the other way.
    mirrored.FView = TPlaneBounds::Of(2, -2, -2, 2);
    WriteViewFile(folder / "mirrored.json", mirrored);
    TBitmap small(2, 2);
    WritePicture(folder / "plain.png", small, TPictureFormat::Png, "");
    // The signature and the header chunk of a PNG take 8 + 25 = 33 bytes, so the cut at 40 falls
    // inside the chunk after them.
    WriteWholeFile(folder / "cut.png", ReadWholeFile(folder / "plain.png").substr(0, 40));
    WritePicture(folder / "huge-view.png", small, TPictureFormat::Png,
                 std::string(kMaxViewFileBytes + 10, 'x'));
    // Opening a fifo that nobody writes to would block, so the kind of file has to be checked
    // first. A program that does block would be killed by the hang guard and fail on its exit
    // code.
    ASSERT_EQ(mkfifo((folder / "fifo").c_str(), 0600), 0);
    std::filesystem::create_directory(folder / "folder");
    // Taken after all the preparations, as the state that every refused run must leave unchanged.
    const Strings before = folder.Entries();

    const std::vector<TBadCase> cases = {
        {"absent",
         {"--view-file", "DIR/absent.json", "DIR/out.bmp"},
         {"--view-file", "cannot open"}},
        {"maxIt",
         {"--view-file", "DIR/maxit.json", "DIR/out.bmp"},
         {"--view-file", "\"maxIt\": not an integer"}},
        {"version",
         {"--view-file", "DIR/newer.json", "DIR/out.bmp"},
         {"--view-file", "\"version\": 9 is newer"}},
        {"nan", {"--view-file", "DIR/nan.json", "DIR/out.bmp"}, {"--view-file", "\"view.xMin\""}},
        {"huge", {"--view-file", "DIR/huge.json", "DIR/out.bmp"}, {"--view-file", "larger than"}},
        {"garbage",
         {"--view-file", "DIR/garbage.json", "DIR/out.bmp"},
         {"--view-file", "not JSON"}},
        {"png without view",
         {"--view-file", "DIR/plain.png", "DIR/out.bmp"},
         {"--view-file", "holds no view"}},
        {"png cut short",
         {"--view-file", "DIR/cut.png", "DIR/out.bmp"},
         {"--view-file", "holds no view"}},
        {"png with a huge view",
         {"--view-file", "DIR/huge-view.png", "DIR/out.bmp"},
         {"--view-file", "larger than"}},
        {"fifo", {"--view-file", "DIR/fifo", "DIR/out.bmp"}, {"--view-file", "not a regular file"}},
        {"folder", {"--view-file", "DIR/folder", "DIR/out.bmp"}, {"--view-file", "a folder"}},
        {"zoom target",
         {"--zoom-to", "DIR/maxit.json", "--frames", "3", "DIR/f%d.png"},
         {"--zoom-to", "\"maxIt\""}},
        {"empty save-view", {"--save-view", "", "DIR/out.bmp"}, {"--save-view", "empty"}},
        {"no frames", {"--zoom-to", "DIR/valid.json", "DIR/f%d.png"}, {"--zoom-to", "--frames"}},
        {"one frame",
         {"--zoom-to", "DIR/valid.json", "--frames", "1", "DIR/f%d.png"},
         {"--frames", "\"1\"", "below 2"}},
        {"frames text",
         {"--zoom-to", "DIR/valid.json", "--frames", "ten", "DIR/f%d.png"},
         {"--frames", "\"ten\""}},
        {"range reversed",
         {"--zoom-to", "DIR/valid.json", "--frames", "9", "--frame-range", "5", "3", "DIR/f%d.png"},
         {"--frame-range", "\"3\"", "below 5"}},
        {"range beyond",
         {"--zoom-to", "DIR/valid.json", "--frames", "20", "--frame-range", "10", "20",
          "DIR/f%d.png"},
         {"--frame-range", "\"20\"", "last frame 19"}},
        {"range negative",
         {"--zoom-to", "DIR/valid.json", "--frames", "20", "--frame-range", "-1", "3",
          "DIR/f%d.png"},
         {"--frame-range", "\"-1\"", "below 0"}},
        {"frames alone", {"--frames", "5", "DIR/out.bmp"}, {"--frames", "only with --zoom-to"}},
        {"range alone",
         {"--frame-range", "0", "1", "DIR/out.bmp"},
         {"--frame-range", "only with --zoom-to"}},
        {"overwrite alone", {"--overwrite", "DIR/out.bmp"}, {"--overwrite", "only with --zoom-to"}},
        {"no field",
         {"--zoom-to", "DIR/valid.json", "--frames", "3", "DIR/frame.png"},
         {"OUTPUT-PATTERN", "no frame number field"}},
        {"two fields",
         {"--zoom-to", "DIR/valid.json", "--frames", "3", "DIR/%d-%03d.png"},
         {"OUTPUT-PATTERN", "more than one"}},
        {"other field",
         {"--zoom-to", "DIR/valid.json", "--frames", "3", "DIR/%s.png"},
         {"OUTPUT-PATTERN", "%d"}},
        {"mirrored target",
         {"--zoom-to", "DIR/mirrored.json", "--frames", "3", "DIR/f%d.png"},
         {"--zoom-to", "same direction"}},
        {"counts in zoom",
         {"--zoom-to", "DIR/valid.json", "--frames", "3", "--counts", "DIR/c", "DIR/f%d.png"},
         {"--counts", "not with --zoom-to"}},
        {"bmp too large",
         {"--size", "40000", "40000", "DIR/out.bmp"},
         {"--size", "40000 x 40000", "too large for a bitmap"}},
    };
    for (const TBadCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Strings args = c.Args;
        // Patterns such as DIR/f%d.png are turned into paths here as well; options, numbers and
        // the empty argument pass as they are.
        for (std::string& arg : args)
            if (arg.starts_with("DIR/"))
                arg = folder / arg.substr(4);
        const subprocess::TResult run = RunRender(args);
        EXPECT_EQ(run.FExitCode, 2);
        EXPECT_TRUE(run.FErr.starts_with("vorelle-render: ")) << run.FErr;
        // The first line break has to be the last character: one message in one line, with no
        // usage text behind it.
        EXPECT_EQ(run.FErr.find('\n'), run.FErr.size() - 1) << run.FErr;
        for (const std::string& expected : c.MessageTexts)
            EXPECT_NE(run.FErr.find(expected), std::string::npos)
                << run.FErr << " lacks " << expected;
        // Compared after each case and not once at the end, so the trace names the case that left
        // a file.
        EXPECT_EQ(folder.Entries(), before);
    }
}

TEST(ViewProcessTest, FramePatternsNumberTheFrames) {
    // The width is a minimum: %05d pads 7 to 00007 but leaves 123456 whole. Without the 0 the
    // padding is spaces, so %3d turns 5 into two spaces and a 5, and %% gives a single percent
    // sign.
    const struct {
        const char* Pattern;
        int32_t Frame;
        const char* Path;
    } cases[] = {
        {"frames/frame-%05d.png", 7, "frames/frame-00007.png"},
        {"frames/frame-%05d.png", 123456, "frames/frame-123456.png"},
        {"%d.tif", 12, "12.tif"},
        {"a%%b%3d%%.png", 5, "a%b  5%.png"},
        {"%1d", 0, "0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TFramePattern(c.Pattern).Path(c.Frame), c.Path) << c.Pattern;
    // Texts with no field, with two, with an unfinished one, and with flags, lengths or
    // conversions other than %d. They are refused in the constructor, before any number is put in.
    for (const char* bad : {"plain.png", "%d%d", "%5", "%00d", "%-5d", "%ld", "%x", "end%"})
        EXPECT_THROW(TFramePattern{bad}, EUsageError) << bad;
}

// PNG and TIFF are not bound by the bitmap file's 4 GiB: the limit is memory.
TEST(ViewProcessTest, OnlyBmpHasTheBitmapSizeLimit) {
    // 40000 x 40000 pixels of 4 bytes are 6.4 billion bytes, more than the 4294967296 of 4 GiB.
    // Only the command line is parsed here, so the two accepted sizes cost no memory.
    EXPECT_THROW(ParseCommandLine({"--size", "40000", "40000", "a.bmp"}), EUsageError);
    EXPECT_EQ(ParseCommandLine({"--size", "40000", "40000", "a.png"}).FRequest.FWidth, 40000);
    EXPECT_EQ(ParseCommandLine({"--size", "40000", "40000", "a.tif"}).FRequest.FHeight, 40000);
}

} // namespace
