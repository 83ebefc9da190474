// Deep views through files and zoom sequences, run as separate processes: a saved deep view
// holds every digit and renders the same picture again, and every frame of a sequence into, out
// of or between deep views is the picture of the view its PNG carries.

#include "Subprocess.h"
#include "TempFolder.h"
#include "cli/CommandLine.h"

#include "ViewFile.h"

#include <QImage>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

const char kSeaRe[] = "-0.743643887037158704752191506114774";
const char kSeaIm[] = "0.131825904205311970493132056385139";

subprocess::TResult RunRender(const Strings& args) {
    return subprocess::Run(VORELLE_RENDER_PATH, args);
}

Strings With(Strings args, const Strings& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

void Render(const Strings& args) {
    const subprocess::TResult run = RunRender(With(args, {"--quiet"}));
    ASSERT_EQ(run.FExitCode, 0) << run.FErr;
}

size_t ColoursOf(const std::string& png) {
    const QImage image(QString::fromStdString(png));
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            colours.insert(image.pixel(x, y));
    return colours.size();
}

struct TDeepCase {
    const char* Name;
    Strings View; // --center RE IM --width W
    const char* MaxIt;
};

const TDeepCase kDeepViews[] = {
    {"seahorse 1e-25", {"--center", kSeaRe, kSeaIm, "--width", "1e-25"}, "20000"},
    {"around i 1e-300", {"--center", "0", "1", "--width", "1e-300"}, "4000"},
};

TEST(DeepViewFilesTest, ASavedDeepViewHoldsEveryDigitAndRendersTheSamePicture) {
    for (const TDeepCase& c : kDeepViews) {
        SCOPED_TRACE(c.Name);
        TTempFolder folder;
        const Strings args = With(c.View, {"--size", "24", "16", "--maxit", c.MaxIt});
        Render(With(args, {"--save-view", folder / "v.json", folder / "a.png"}));
        ASSERT_GT(ColoursOf(folder / "a.png"), 2u) << "the picture has no structure";

        // The file's corners are the rectangle the render used, to the last bit.
        const TDeepView used = DeepViewOf(ParseCommandLine(With(args, {"o.png"})).FRequest);
        const TPlaneBounds saved = ReadViewFile(folder / "v.json").FView;
        const std::pair<const TPlaneNumber*, const TMpReal*> corners[] = {
            {&saved.FXMin, &used.XMin},
            {&saved.FYMin, &used.YMin},
            {&saved.FXMax, &used.XMax},
            {&saved.FYMax, &used.YMax}};
        for (const auto& [number, value] : corners) {
            EXPECT_GT(number->FText.size(), 30u) << number->FText;
            EXPECT_TRUE(mpfr_equal_p(ReadDeepNumber(number->FText).Get(), value->Get()))
                << number->FText;
        }

        // Rendered from the view file and from the PNG's own view: the same file again.
        Render({"--view-file", folder / "v.json", folder / "b.png"});
        Render({"--view-file", folder / "a.png", folder / "c.png"});
        EXPECT_EQ(ReadWholeFile(folder / "b.png"), ReadWholeFile(folder / "a.png"));
        EXPECT_EQ(ReadWholeFile(folder / "c.png"), ReadWholeFile(folder / "a.png"));
    }
}

// A view file's reference point goes with its view: the render is offered it, --save-view writes
// it back and the PNG carries it, so either renders the same picture again; a point outside the
// view changes nothing.
TEST(DeepViewFilesTest, AViewFilesReferencePointGoesWithItsView) {
    TTempFolder folder;
    const Strings args = {"--center", kSeaRe, kSeaIm, "--width", "1e-25",
                          "--size",   "24",   "16",   "--maxit", "20000"};
    Render(With(args, {"--save-view", folder / "plain.json", folder / "plain.png"}));
    ASSERT_GT(ColoursOf(folder / "plain.png"), 2u) << "the picture has no structure";
    const auto withReference = [&](const char* re, const std::string& name) {
        TViewDescription view = ReadViewFile(folder / "plain.json");
        EXPECT_FALSE(view.FReference);
        view.FReference = TDeepPoint{ReadDeepNumber(re), ReadDeepNumber(kSeaIm)};
        WriteWholeFile(folder / name, ViewFileText(view));
    };
    withReference(kSeaRe, "kept.json");
    Render({"--view-file", folder / "kept.json", "--save-view", folder / "again.json",
            folder / "kept.png"});
    const TViewDescription again = ReadViewFile(folder / "again.json");
    ASSERT_TRUE(again.FReference);
    EXPECT_TRUE(mpfr_equal_p(again.FReference->Re.Get(), ReadDeepNumber(kSeaRe).Get()));
    EXPECT_TRUE(mpfr_equal_p(again.FReference->Im.Get(), ReadDeepNumber(kSeaIm).Get()));
    Render({"--view-file", folder / "kept.png", folder / "fromPng.png"});
    EXPECT_EQ(ReadWholeFile(folder / "fromPng.png"), ReadWholeFile(folder / "kept.png"));

    withReference("-0.7436438870371587047", "outside.json");
    Render({"--view-file", folder / "outside.json", folder / "outside.png"});
    const std::string plain = ReadWholeFile(folder / "plain.png");
    const std::string outside = ReadWholeFile(folder / "outside.png");
    // The PNGs differ in the view they carry; their pixels do not.
    EXPECT_EQ(QImage(QString::fromStdString(folder / "outside.png")),
              QImage(QString::fromStdString(folder / "plain.png")));
    EXPECT_NE(outside, plain);
}

struct TSequenceCase {
    const char* Name;
    Strings Start;  // view options of the start
    Strings Target; // view options of the target
    int32_t Frames;
    const char* MaxIt;
};

const TSequenceCase kSequences[] = {
    {"into 1e-18 around i", {}, {"--center", "0", "1", "--width", "2e-18"}, 3, "3000"},
    {"out of the 1e-25 seahorse",
     {"--center", kSeaRe, kSeaIm, "--width", "1e-25"},
     {"--center", kSeaRe, kSeaIm, "--width", "0.02"},
     4,
     "3000"},
    {"deep to deep",
     {"--center", kSeaRe, kSeaIm, "--width", "1e-20"},
     {"--center", "-0.7436438870371587047521915", "0.1318259042053119704931320", "--width",
      "1e-24"},
     3,
     "3000"},
};

TEST(DeepViewFilesTest, EveryFrameIsThePictureOfTheViewItCarries) {
    for (const TSequenceCase& c : kSequences) {
        SCOPED_TRACE(c.Name);
        TTempFolder folder;
        const Strings size = {"--size", "32", "24", "--maxit", c.MaxIt};
        Render(With(With(c.Start, size), {"--save-view", folder / "start.json", folder / "s.png"}));
        Render(
            With(With(c.Target, size), {"--save-view", folder / "target.json", folder / "t.png"}));
        Render(
            With(size, {"--view-file", folder / "start.json", "--zoom-to", folder / "target.json",
                        "--frames", std::to_string(c.Frames), folder / "f-%d.png"}));
        std::set<std::string> pictures;
        for (int32_t k = 0; k < c.Frames; ++k) {
            SCOPED_TRACE(k);
            const std::string frame = folder / ("f-" + std::to_string(k) + ".png");
            const std::string again = folder / ("r-" + std::to_string(k) + ".png");
            Render({"--view-file", frame, again});
            EXPECT_EQ(ReadWholeFile(again), ReadWholeFile(frame));
            pictures.insert(ReadWholeFile(frame));
        }
        EXPECT_EQ(pictures.size(), static_cast<size_t>(c.Frames)) << "frames repeat a picture";
        // The ends are the start's and the target's own pictures.
        Render(With(size, {"--view-file", folder / "start.json", folder / "start.png"}));
        Render(With(size, {"--view-file", folder / "target.json", folder / "target.png"}));
        EXPECT_EQ(ReadWholeFile(folder / "f-0.png"), ReadWholeFile(folder / "start.png"));
        EXPECT_EQ(ReadWholeFile(folder / ("f-" + std::to_string(c.Frames - 1) + ".png")),
                  ReadWholeFile(folder / "target.png"));
    }
}

} // namespace
