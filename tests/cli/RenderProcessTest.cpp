// vorelle-render run as a user runs it: a separate process, its files and its exit code checked
// against the single-thread reference kernel.

#include "BmpBytes.h"
#include "Subprocess.h"
#include "TempFolder.h"
#include "cli/RenderCommand.h"

#include "tests/engine/RenderFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

// Callers that leave addressSpaceLimit out pass 0. Tests that make memory scarce give it in bytes,
// so uint64_t{1} << 30 means 1 GiB.
subprocess::TResult RunRender(const Strings& args, uint64_t addressSpaceLimit = 0) {
    return subprocess::Run(VORELLE_RENDER_PATH, args, addressSpaceLimit);
}

// A number as written on the command line and as the compiler rounds it to 80 bits.
struct TNum {
    // NUM builds both fields from one spelling, so the expected value and the argument cannot
    // drift apart: NUM(-0.75) gives -0.75L and "-0.75". With a whole number such as NUM(-2) the L
    // suffix makes a long integer, which converts to long double exactly.
    long double Value;
    // This is passed to the program unchanged, so the program's own parsing is under test. Where
    // Text has no usable literal, Value is set by hand, as for "1e-5000" with 0.0L further down.
    const char* Text;
};
// clang-format off
#define NUM(x) TNum{x##L, #x}
// clang-format on

void ExpectBmpHeader(const std::string& file, int32_t width, int32_t height) {
    // Four bytes a pixel need no row padding in a BMP, so the size is a plain product: 41 x 29
    // pixels make 4756 bytes and a file of 4810.
    const uint32_t pixelBytes = 4u * static_cast<uint32_t>(width) * static_cast<uint32_t>(height);
    // This has to be fatal, since the reads below use fixed offsets up to byte 37. A fatal failure
    // leaves only this helper, though, and the calling test goes on, which is why callers that
    // decode pixels compare the size again.
    ASSERT_EQ(file.size(), 54u + pixelBytes);
    EXPECT_EQ(file.substr(0, 2), "BM");
    // The 54 bytes are the 14-byte file header and the 40-byte info header, so the pixels start
    // directly after them with no colour table between.
    EXPECT_EQ(Le32(file, 2), 54u + pixelBytes);
    EXPECT_EQ(Le32(file, 10), 54u);
    EXPECT_EQ(Le32(file, 14), 40u);
    EXPECT_EQ(Le32(file, 18), static_cast<uint32_t>(width));
    EXPECT_EQ(Le32(file, 22), static_cast<uint32_t>(height)); // positive: bottom-up rows
    EXPECT_EQ(Le16(file, 26), 1);
    EXPECT_EQ(Le16(file, 28), 32);
    EXPECT_EQ(Le32(file, 30), 0u);
    EXPECT_EQ(Le32(file, 34), pixelBytes);
}

// The counts file is read as bare 32-bit little-endian integers with no header. A tail shorter
// than four bytes is not read, and an empty file gives an empty vector, which Difference then
// reports as a mismatch of sizes.
std::vector<int32_t> CountsFromFile(const std::string& file) {
    std::vector<int32_t> counts;
    for (size_t offset = 0; offset + 4 <= file.size(); offset += 4)
        counts.push_back(static_cast<int32_t>(Le32(file, offset)));
    return counts;
}

// "" when equal, else where the first difference lies and how many entries differ.
template <typename T>
std::string Difference(const std::vector<T>& actual, const std::vector<T>& expected,
                       size_t entriesPerPixel, int32_t width) {
    // Sizes come first because the loop indexes both vectors by the same i. A short or empty
    // output file thus ends as a readable message and not as a read past the end.
    if (actual.size() != expected.size())
        return "sizes " + std::to_string(actual.size()) + " and " + std::to_string(expected.size());
    // The start value lies one past the last index, so the first differing entry always replaces
    // it through std::min.
    size_t first = actual.size(), differing = 0;
    for (size_t i = 0; i < actual.size(); ++i)
        if (actual[i] != expected[i]) {
            first = std::min(first, i);
            ++differing;
        }
    if (differing == 0)
        return "";
    // Pixel data has four entries a pixel and counts have one. With width 41 and four entries,
    // entry 170 belongs to pixel 42, which is column 1 of row 1.
    const size_t pixel = first / entriesPerPixel;
    // Only the first difference is spelled out, which keeps a failure readable when thousands of
    // entries differ. Byte entries are promoted to int by std::to_string and so print as numbers,
    // not as characters.
    return std::to_string(differing) + " entries differ, first at column " +
           std::to_string(pixel % static_cast<size_t>(width)) + " row " +
           std::to_string(pixel / static_cast<size_t>(width)) + ": " +
           std::to_string(actual[first]) + " instead of " + std::to_string(expected[first]);
}

// One render described once and used twice: Arguments turns it into a command line and SettingsOf
// into the reference kernel's settings. A new field that affects the picture has to reach both.
struct TPictureCase {
    const char* Name;
    bool Julia;
    // Used on the command line only when Julia is true. Mandelbrot rows fill these with kNone, and
    // the reference functions still receive the values together with Julia false.
    TNum CReal, CImag;
    // Minimum and maximum are only names of corners here: some rows put the larger value first to
    // get a mirrored view.
    TNum XMin, YMin, XMax, YMax;
    int32_t Width, Height, MaxIt;
    bool BlackWhite;
    int32_t Workers; // 0: not given, the number of cores
    // The whole expected text of the info file, line ends included. It may be null only in tables
    // whose test does not compare it; the test over kPictures does, so every row there needs a
    // text.
    const char* Info;
};

// The output name ends up between options on purpose of coverage: --view stands before it, --size,
// --maxit and --counts after it. Every picture case therefore also needs the parser to accept
// options on both sides of OUTPUT.
Strings Arguments(const TPictureCase& c, const std::string& output, const std::string& counts) {
    Strings args = {"--view", c.XMin.Text, c.YMin.Text, c.XMax.Text, c.YMax.Text, output};
    args.insert(args.end(), {"--size", std::to_string(c.Width), std::to_string(c.Height)});
    args.insert(args.end(), {"--maxit", std::to_string(c.MaxIt), "--counts", counts});
    if (c.Julia)
        args.insert(args.begin(), {"--julia", c.CReal.Text, c.CImag.Text});
    // Appended last, so in black-and-white cases the command line ends in an option that takes no
    // value.
    if (c.BlackWhite)
        args.push_back("--bw");
    // With 0 the option is left out altogether, because the program rejects "--workers 0" as below
    // 1.
    if (c.Workers > 0)
        args.insert(args.begin(), {"--workers", std::to_string(c.Workers)});
    return args;
}

// Workers is deliberately not used: the expected picture is the same for any number of workers, so
// a case that differs only with more workers points at how rows are shared out. BlackWhite is
// handed over inverted.
TSettingsStruct SettingsOf(const TPictureCase& c) {
    return fixtures::View(c.Width, c.Height, c.XMin.Value, c.YMin.Value, c.XMax.Value, c.YMax.Value,
                          c.MaxIt, !c.BlackWhite, 1);
}

const TNum kNone = NUM(0);

// ThePictureCasesShowTheOutlineAndThePrecision picks rows 3 and 4 by index, so add new rows at the
// end or adjust it. The Info texts carry at most ten significant digits: -0.7436438870372 becomes
// -0.743643887, its tenth digit being a dropped zero, so both x corners of the deep zoom read
// alike.
const TPictureCase kPictures[] = {
    {"Mandelbrot coloured, default workers", false, kNone, kNone, NUM(-2), NUM(-1.25), NUM(0.75),
     NUM(1.25), 41, 29, 64, false, 0, " x: [-2 ... 0.75]  y: [-1.25 ... 1.25]\r\n"},
    {"Mandelbrot black and white, mirrored in x", false, kNone, kNone, NUM(0.5), NUM(-1), NUM(-2),
     NUM(1), 32, 24, 50, true, 2, " x: [0.5 ... -2]  y: [-1 ... 1]\r\n"},
    {"Julia coloured", true, NUM(-0.75), NUM(0.1), NUM(-1.6), NUM(-1.2), NUM(1.6), NUM(1.2), 40, 30,
     100, false, 3, " c = - 0.75 + 0.1 i\r\n x: [-1.6 ... 1.6]  y: [-1.2 ... 1.2]\r\n"},
    {"Julia black and white (outline)", true, NUM(-0.123), NUM(0.745), NUM(-1.5), NUM(-1.5),
     NUM(1.5), NUM(1.5), 45, 45, 80, true, 4,
     " c = - 0.123 + 0.745 i\r\n x: [-1.5 ... 1.5]  y: [-1.5 ... 1.5]\r\n"},
    // At this depth a view read through double lands on other points (checked below).
    {"Mandelbrot deep zoom", false, kNone, kNone, NUM(-0.7436438870372), NUM(0.1318259042053),
     NUM(-0.7436438870371), NUM(0.1318259042054), 24, 24, 5000, false, 2,
     " x: [-0.743643887 ... -0.743643887]  y: [0.1318259042 ... 0.1318259042]\r\n"},
};

TEST(RenderProcessTest, PicturesCountsAndInfoMatchTheReferenceKernel) {
    for (const TPictureCase& c : kPictures) {
        SCOPED_TRACE(c.Name);
        TTempFolder folder;
        const std::string output = folder / "picture.bmp";
        const std::string countsPath = folder / "counts.bin";
        // The old content has a different length from any expected picture, so a run that left it
        // in place or appended to it fails the size check.
        WriteWholeFile(output, "an older file, to be replaced");

        const subprocess::TResult run = RunRender(Arguments(c, output, countsPath));
        // Without a successful run there are no files worth comparing. The assertion ends the
        // whole test, so later cases are not tried after such a failure.
        ASSERT_EQ(run.FExitCode, 0) << run.FErr;

        const TSettingsStruct settings = SettingsOf(c);
        const long double cr = c.CReal.Value, ci = c.CImag.Value;
        const std::string bmp = ReadWholeFile(output);
        ExpectBmpHeader(bmp, c.Width, c.Height);
        // ExpectBmpHeader cannot stop this loop when the size is wrong, so the same condition
        // guards the decoding of the pixels.
        if (bmp.size() ==
            54u + 4u * static_cast<uint32_t>(c.Width) * static_cast<uint32_t>(c.Height)) {
            EXPECT_EQ(Difference(TopDownPixels(bmp, c.Width, c.Height),
                                 fixtures::ExpectedPixels(settings, c.Julia, cr, ci), 4, c.Width),
                      "");
        }
        // No size guard is needed here: CountsFromFile takes any length and Difference compares
        // the sizes first.
        EXPECT_EQ(Difference(CountsFromFile(ReadWholeFile(countsPath)),
                             reference::Counts(settings, c.Julia, cr, ci), 1, c.Width),
                  "");
        // The suffix is added to the full output name, extension included: picture.bmp gives
        // picture.bmp.info.txt.
        EXPECT_EQ(ReadWholeFile(output + ".info.txt"), c.Info);
        // The exact list also shows that no temporary file is left in the folder. The vectors are
        // compared in order, so the names must stand in the order Entries returns them.
        EXPECT_EQ(folder.Entries(), (Strings{"counts.bin", "picture.bmp", "picture.bmp.info.txt"}));
    }
}

// The cases above can only fail where they should: the outline pass and the 80-bit view change
// the expected picture.
TEST(RenderProcessTest, ThePictureCasesShowTheOutlineAndThePrecision) {
    // No program is run in this test. It looks only at what the reference code expects, to show
    // that these rows can tell a right picture from a wrong one.
    const TPictureCase& outline = kPictures[3];
    const std::vector<uint8_t> pixels = fixtures::ExpectedPixels(
        SettingsOf(outline), true, outline.CReal.Value, outline.CImag.Value);
    size_t black = 0, interior = 0;
    // Each step of four bytes is one pixel. The comparisons add 0 or 1, so black counts pixels
    // whose first three bytes are zero and interior those whose fourth byte is 255; one pixel may
    // count in both.
    for (size_t i = 0; i < pixels.size(); i += 4) {
        black += pixels[i] == 0 && pixels[i + 1] == 0 && pixels[i + 2] == 0;
        interior += pixels[i + 3] == 255;
    }
    // Both kinds must be present in numbers among the 45 x 45 = 2025 pixels, otherwise the
    // black-and-white Julia case could match without exercising the outline.
    EXPECT_GT(black, 20u);
    EXPECT_GT(interior, 20u);

    const TPictureCase& deep = kPictures[4];
    // Rounds a corner to 53 bits and widens it again, as a program that parsed its arguments as
    // double would. Near 0.74 that moves it by up to about 5.5e-17, while the 24 columns of this
    // view lie only about 4e-15 apart.
    const auto viaDouble = [](TNum n) {
        return static_cast<long double>(static_cast<double>(n.Value));
    };
    const TSettingsStruct exact = SettingsOf(deep);
    const TSettingsStruct rounded =
        fixtures::View(deep.Width, deep.Height, viaDouble(deep.XMin), viaDouble(deep.YMin),
                       viaDouble(deep.XMax), viaDouble(deep.YMax), deep.MaxIt, true, 1);
    // One differing count is enough. Should the view, size or limit of the deep row change so that
    // both sets of counts agree, that row would no longer prove anything about precision.
    EXPECT_NE(reference::Counts(exact, false), reference::Counts(rounded, false));
}

struct TBadInputCase {
    // An argument that is exactly "OUT" becomes a path in a fresh folder. The option comes first
    // in rows for numeric values, because the test over kNumericSlots looks for its rows by
    // Args[0].
    Strings Args;
    // Each part must occur somewhere in the message, in any order. A part may be the whole message
    // with its newline when the exact wording matters.
    Strings MessageParts;
};

// Exit code 2, one line on stderr naming what is wrong, nothing on stdout, no file.
void ExpectRejected(const TBadInputCase& c) {
    TTempFolder folder;
    // A copy, because the table rows are shared constants while the path differs with each call's
    // temporary folder.
    Strings args = c.Args;
    for (std::string& arg : args)
        if (arg == "OUT")
            arg = folder / "out.bmp";
    const subprocess::TResult run = RunRender(args);
    EXPECT_EQ(run.FExitCode, 2);
    EXPECT_TRUE(run.FErr.starts_with("vorelle-render: ")) << run.FErr;
    // The first newline must also be the last character, so the message is exactly one line. For
    // an empty stderr both sides would wrap to the same value; the prefix check above covers that
    // case.
    EXPECT_EQ(run.FErr.find('\n'), run.FErr.size() - 1) << run.FErr;
    for (const std::string& part : c.MessageParts)
        EXPECT_NE(run.FErr.find(part), std::string::npos) << run.FErr << "lacks " << part;
    EXPECT_TRUE(run.FOut.empty());
    EXPECT_TRUE(folder.Entries().empty());
}

// A word such as --bw or --quiet in place of a value counts as a missing value, while "-3" or
// "-inf" is taken as the value and judged as a number. In the row with -1e4932 and 1e4932 each end
// fits an 80-bit number, whose maximum is about 1.19e4932, but their distance of 2e4932 does not.
const TBadInputCase kBadInput[] = {
    {{"--frob", "OUT"}, {"unknown option", "--frob"}},
    {{"-v", "OUT"}, {"unknown option", "-v"}},
    {{"OUT", "--size", "10"}, {"--size", "missing value H"}},
    {{"--size", "10", "--bw", "OUT"}, {"--size", "missing value H"}},
    {{"--view", "-2", "-2", "2"}, {"--view", "missing value YMAX"}},
    {{"OUT", "--julia"}, {"--julia", "missing value RE"}},
    {{"OUT", "--counts"}, {"--counts", "missing value FILE"}},
    {{"--maxit", "--quiet", "OUT"}, {"--maxit", "missing value N"}},
    {{"--view", "-2", "-2", "2", "two", "OUT"}, {"--view", "\"two\"", "not a number"}},
    {{"--julia", "0,5", "0", "OUT"}, {"--julia", "\"0,5\"", "not a number"}},
    {{"--julia", "0", "nan", "OUT"}, {"--julia", "\"nan\"", "not a number"}},
    {{"--view", "-inf", "-2", "2", "2", "OUT"}, {"--view", "\"-inf\"", "not a number"}},
    {{"--view", "-2", "1e99999", "2", "2", "OUT"}, {"--view", "\"1e99999\"", "out of range"}},
    {{"--view", "-1e4932", "0", "1e4932", "1", "OUT"},
     {"--view", "\"-1e4932\"", "\"1e4932\"", "too large"}},
    {{"--maxit", "1e3", "OUT"}, {"--maxit", "\"1e3\"", "not a whole number"}},
    {{"--maxit", "-1", "OUT"}, {"--maxit", "\"-1\"", "below 0"}},
    {{"--size", "0", "10", "OUT"}, {"--size", "\"0\"", "below 1"}},
    {{"--size", "10", "-3", "OUT"}, {"--size", "\"-3\"", "below 1"}},
    {{"--size", "99999999999", "1", "OUT"}, {"--size", "\"99999999999\"", "out of range"}},
    {{"--size", "100000", "100000", "OUT"}, {"--size", "100000 x 100000", "too large"}},
    {{"--workers", "0", "OUT"}, {"--workers", "\"0\"", "below 1"}},
    {{"--workers", "-4", "OUT"}, {"--workers", "\"-4\"", "below 1"}},
    {{"--workers", "many", "OUT"}, {"--workers", "\"many\"", "not a whole number"}},
    {{"--bw"}, {"missing OUTPUT"}},
    {{"OUT", "second.bmp"}, {"unexpected argument", "second.bmp"}},
};

TEST(RenderProcessTest, BadInputIsNamedOnOneLineWithExitCode2) {
    for (const TBadInputCase& c : kBadInput) {
        SCOPED_TRACE(testing::PrintToString(c.Args));
        ExpectRejected(c);
    }
}

// One numeric value of an otherwise valid command line.
struct TNumericSlot {
    Strings Args; // "@" marks the value under test
    // Adds the integerOnly texts for this slot and selects "a whole number" in the expected
    // message.
    bool Integer;
};

// Options with several values appear once per position, so that each value is parsed and reported
// on its own. The other values are valid, which leaves the marked one as the only cause of a
// rejection. The test appends the output name itself.
const TNumericSlot kNumericSlots[] = {
    {{"--julia", "@", "0.5"}, false},
    {{"--julia", "0.25", "@"}, false},
    {{"--view", "@", "-1", "1", "1"}, false},
    {{"--view", "-1", "@", "1", "1"}, false},
    {{"--view", "-1", "-1", "@", "1"}, false},
    {{"--view", "-1", "-1", "1", "@"}, false},
    {{"--size", "@", "4"}, true},
    {{"--size", "4", "@"}, true},
    {{"--maxit", "@"}, true},
    {{"--workers", "@"}, true},
};

// Every numeric option, with text that is no number of its kind (or out of range), gives the
// option and the value (cut to 60 characters) in its message. Rows the table above already has
// for an option are left out. Linux passes no single argument longer than 128 KiB - 1 bytes to a
// program, so the one-megabyte value goes to the whole program run in this process instead.
TEST(RenderProcessTest, EveryNumericOptionRejectsTextThatIsNoNumberOfItsKind) {
    const std::string megabyte(1 << 20, '9');
    // 131071 characters; the terminating zero byte brings the argument to exactly 128 KiB, the
    // most Linux accepts for one.
    const std::string longestArgument((128 << 10) - 1, '9');
    // These are wrong for whole and real numbers alike. 1e5000 and -1e5000 are well formed but
    // exceed the 80-bit range, so they exercise the out-of-range half of the message.
    const Strings bothKinds = {"",    " ",      "abc",     "1.5x",          "1,5",   "nan",
                               "inf", "1e5000", "-1e5000", longestArgument, megabyte};
    // The real-valued options must not get this list: 1e-5000, 2147483648 and -2147483649 are
    // accepted by them in EdgeValuesThatAreAcceptedRenderTheReferencePicture. The two large ones
    // lie just one step outside the 32-bit range.
    const Strings integerOnly = {"1e-5000", "2147483648", "-2147483649", "0x10", " 7 8"};
    for (const TNumericSlot& slot : kNumericSlots) {
        Strings texts = bothKinds;
        if (slot.Integer)
            texts.insert(texts.end(), integerOnly.begin(), integerOnly.end());
        const std::string& option = slot.Args[0];
        for (const std::string& text : texts) {
            // The match is on the option and any of its arguments, not on the position. As
            // kBadInput has "nan" for --julia, that text is passed over in both --julia slots.
            const bool inTableAbove = std::any_of(
                std::begin(kBadInput), std::end(kBadInput), [&](const TBadInputCase& c) {
                    return c.Args[0] == option &&
                           std::find(c.Args.begin(), c.Args.end(), text) != c.Args.end();
                });
            if (inTableAbove)
                continue;
            TBadInputCase c{slot.Args, {}};
            std::replace(c.Args.begin(), c.Args.end(), std::string("@"), text);
            c.Args.push_back("OUT");
            // Only ExpectRejected replaces "OUT", and the in-process run below does not go through
            // it. The path lies in a folder that should not exist, so even a wrongly accepted
            // value would leave no picture.
            if (text.size() > longestArgument.size())
                c.Args.back() = "/nonexistent/never-written.bmp";
            // The limit is inclusive: 60 characters are shown whole, while the 131071 nines appear
            // as 60 nines and three dots inside the quotes.
            const std::string shown =
                text.size() > 60 ? "\"" + text.substr(0, 60) + "...\"" : "\"" + text + "\"";
            // The single part runs from the program name to the newline, so the search in
            // ExpectRejected requires the complete message.
            c.MessageParts = {"vorelle-render: " + option + ": " + shown + " is not a " +
                              (slot.Integer ? "whole number" : "number") +
                              " (or is out of range)\n"};
            // The text is cut here as well, or one failure would print up to a megabyte of nines.
            SCOPED_TRACE(option + " \"" + text.substr(0, 20) + "\"");
            // Only the megabyte is longer than longestArgument; the text of exactly that length
            // still goes through a real process.
            if (text.size() > longestArgument.size()) {
                std::ostringstream out, err;
                EXPECT_EQ(RunRenderer(c.Args, out, err, false), 2);
                // Here the whole stream is compared, which does the work of ExpectRejected's
                // checks on the prefix, the single line and the named parts.
                EXPECT_EQ(err.str(), c.MessageParts[0]);
                EXPECT_EQ(out.str(), "");
            } else {
                ExpectRejected(c);
            }
        }
    }
}

TEST(RenderProcessTest, WorkerCountAndSizeBelowOneAreRejected) {
    // Unlike the matching rows of kBadInput, these fix the complete wording. -2147483648 is the
    // smallest 32-bit integer, so it has to be read as a number and then refused for being below
    // 0, not for being out of range.
    const TBadInputCase cases[] = {
        {{"--workers", "-1", "OUT"}, {"vorelle-render: --workers: \"-1\" is below 1\n"}},
        {{"--size", "4", "0", "OUT"}, {"vorelle-render: --size: \"0\" is below 1\n"}},
        {{"--maxit", "-2147483648", "OUT"},
         {"vorelle-render: --maxit: \"-2147483648\" is below 0\n"}},
    };
    for (const TBadInputCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.Args));
        ExpectRejected(c);
    }
}

// Edge values that are numbers of their kind: each renders a complete picture equal to the
// reference kernel's (the table of pictures above has a view mirrored in x and default workers).
TEST(RenderProcessTest, EdgeValuesThatAreAcceptedRenderTheReferencePicture) {
    // The value of tiny is written by hand because 1e-5000 lies below the smallest number 80 bits
    // can hold, about 3.6e-4951. The program has to read the text as zero for the picture to
    // match.
    const TNum half = NUM(0.5), tiny = {0.0L, "1e-5000"}, zero = NUM(0);
    // The nearest whole numbers outside the signed 32-bit range. Coordinates that passed through a
    // 32-bit integer on the way would give another picture than the reference.
    const TNum outside32 = NUM(2147483648), belowInt32 = NUM(-2147483649);
    // clang-format off
    const TPictureCase cases[] = {
        {"c from 1e-5000 (reads as 0)", true, tiny, zero, NUM(-1.5), NUM(-1), NUM(1.5), NUM(1),
         12, 8, 40, false, 2, nullptr},
        {"xmin 1e-5000", false, kNone, kNone, tiny, NUM(-1), NUM(-2), NUM(1), 12, 8, 40, false,
         2, nullptr},
        {"zero x range: one column of points", false, kNone, kNone, NUM(-0.75), NUM(-1),
         NUM(-0.75), NUM(1), 12, 16, 60, false, 2, nullptr},
        {"zero ranges: a one-point view", true, NUM(-0.123), NUM(0.745), half, half, half, half,
         6, 5, 60, true, 2, nullptr},
        {"y maximum below its minimum", false, kNone, kNone, NUM(-2), NUM(1.25), NUM(0.75),
         NUM(-1.25), 20, 14, 50, false, 3, nullptr},
        {"c just outside 32 bits", true, outside32, belowInt32, NUM(-2), NUM(-2), NUM(2), NUM(2),
         8, 8, 30, false, 1, nullptr},
        {"view beyond 32 bits", false, kNone, kNone, belowInt32, NUM(-1), outside32, NUM(1), 30,
         6, 30, false, 2, nullptr},
        {"maxit 0", false, kNone, kNone, NUM(-2), NUM(-2), NUM(2), NUM(2), 16, 12, 0, false, 2,
         nullptr},
        {"maxit 1", true, NUM(-0.75), NUM(0.1), NUM(-2), NUM(-2), NUM(2), NUM(2), 16, 12, 1,
         false, 2, nullptr},
        {"maxit 7 (ItersPerColor 0)", false, kNone, kNone, NUM(-2), NUM(-2), NUM(2), NUM(2), 16,
         12, 7, false, 2, nullptr},
        {"maxit 8", true, NUM(-0.75), NUM(0.1), NUM(-2), NUM(-2), NUM(2), NUM(2), 16, 12, 8,
         true, 2, nullptr},
        {"workers 1", false, kNone, kNone, NUM(-2), NUM(-1.5), NUM(1), NUM(1.5), 24, 20, 80,
         false, 1, nullptr},
        {"workers 64, more than rows", false, kNone, kNone, NUM(-2), NUM(-1.5), NUM(1), NUM(1.5),
         24, 20, 80, false, 64, nullptr},
        {"workers 100000", true, NUM(-0.123), NUM(0.745), NUM(-1.5), NUM(-1.5), NUM(1.5),
         NUM(1.5), 24, 300, 80, false, 100000, nullptr},
    };
    // clang-format on
    for (const TPictureCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTempFolder folder;
        const std::string output = folder / "picture.bmp";
        // The counts are requested in every case, since a small picture can look right while
        // single counts are off, for instance with a limit of 0 or 1.
        const subprocess::TResult run = RunRender(Arguments(c, output, folder / "counts.bin"));
        ASSERT_EQ(run.FExitCode, 0) << run.FErr;
        const TSettingsStruct settings = SettingsOf(c);
        const std::string bmp = ReadWholeFile(output);
        ExpectBmpHeader(bmp, c.Width, c.Height);
        if (bmp.size() ==
            54u + 4u * static_cast<uint32_t>(c.Width) * static_cast<uint32_t>(c.Height)) {
            EXPECT_EQ(Difference(
                          TopDownPixels(bmp, c.Width, c.Height),
                          fixtures::ExpectedPixels(settings, c.Julia, c.CReal.Value, c.CImag.Value),
                          4, c.Width),
                      "");
        }
        const std::vector<int32_t> counts = CountsFromFile(ReadWholeFile(folder / "counts.bin"));
        EXPECT_EQ(Difference(counts,
                             reference::Counts(settings, c.Julia, c.CReal.Value, c.CImag.Value), 1,
                             c.Width),
                  "");
        // Info is null in this table, so the text itself is not compared, only that something was
        // written.
        EXPECT_FALSE(ReadWholeFile(output + ".info.txt").empty());
    }
}

// The largest limit: the reference kernel would iterate 2^31 times a pixel, so the picture lies
// inside the set where the program's cycle detection ends each orbit early; every pixel must
// count the full limit and be black.
TEST(RenderProcessTest, TheLargestIterationLimitRendersInsideTheSet) {
    const char* julia[] = {"--julia", "-0.123", "0.745"};
    // Both formulas run with the same view. The Julia arguments go in front of the others, so the
    // rest of the command line stays identical.
    for (bool isJulia : {false, true}) {
        SCOPED_TRACE(isJulia ? "Julia" : "Mandelbrot");
        TTempFolder folder;
        Strings args = {"--view",
                        "-0.05",
                        "-0.05",
                        "0.05",
                        "0.05",
                        "--size",
                        "6",
                        "5",
                        "--maxit",
                        "2147483647",
                        "--counts",
                        folder / "counts.bin",
                        folder / "out.bmp"};
        if (isJulia)
            args.insert(args.begin(), std::begin(julia), std::end(julia));
        const subprocess::TResult run = RunRender(args);
        ASSERT_EQ(run.FExitCode, 0) << run.FErr;
        const std::string bmp = ReadWholeFile(folder / "out.bmp");
        ExpectBmpHeader(bmp, 6, 5);
        const std::vector<int32_t> counts = CountsFromFile(ReadWholeFile(folder / "counts.bin"));
        // 6 x 5 pixels give 30 counts. Comparing the whole vector checks their number and their
        // value at once.
        EXPECT_EQ(counts, std::vector<int32_t>(30, 2147483647));
        // Starts after the 54 header bytes and compares the three colour bytes, leaving out the
        // fourth. The pixel number follows the file's bottom-up order: byte 78 is pixel 6, the
        // first of the second row from the bottom. The length given to std::string matters, since
        // a literal of zero bytes would end at its first one.
        for (size_t i = 54; i + 4 <= bmp.size(); i += 4)
            EXPECT_EQ(bmp.substr(i, 3), std::string(3, '\0')) << "pixel " << (i - 54) / 4;
    }
}

// Workers are capped at 256: 100000 asked for on a 2000-row picture must not need 2000 thread
// stacks (16 GB of address space at 8 MB each), so the render fits in 4 GiB.
TEST(RenderProcessTest, AHugeWorkerCountIsCappedBelowThePictureHeight) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers need the address space this test takes away";
#else
    TTempFolder folder;
    // The height must stay well above 256, otherwise the number of rows alone could keep the
    // thread count low. At 8 MB a stack, 256 workers take about 2 GB and fit. The constant is
    // widened before the shift because 4 << 30 overflows a 32-bit int.
    const subprocess::TResult run = RunRender({"--workers", "100000", "--size", "4", "2000",
                                               "--maxit", "20", "--quiet", folder / "out.bmp"},
                                              uint64_t{4} << 30);
    EXPECT_EQ(run.FExitCode, 0) << run.FErr;
    EXPECT_EQ(ReadWholeFile(folder / "out.bmp").size(), 54u + 4u * 4u * 2000u);
#endif
}

TEST(RenderProcessTest, APictureThatCannotBeAllocatedIsBadInput) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers need the address space this test takes away";
#else
    TTempFolder folder;
    // 1.6 GB of pixels in a process limited to 1 GiB of address space.
    const subprocess::TResult run =
        RunRender({"--size", "20000", "20000", folder / "out.bmp"}, uint64_t{1} << 30);
    EXPECT_EQ(run.FExitCode, 2);
    // This is the failed allocation, with its own wording. The 100000 x 100000 row of kBadInput is
    // turned down as "too large" with no memory limit set for the process.
    EXPECT_EQ(run.FErr, "vorelle-render: --size: cannot allocate a picture of 20000 x 20000 "
                        "pixels\n");
    EXPECT_TRUE(folder.Entries().empty());
#endif
}

// Refused before anything is rendered or written, naming what is at fault.
TEST(RenderProcessTest, APictureWhoseEncodingCannotFitIsRefusedBeforeRendering) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers need the address space this test takes away";
#else
    TTempFolder folder;
    // 3.6 GB of pixels fit under 3.9 GB of address space, the TIFF made beside them does not.
    const subprocess::TResult run = RunRender(
        {"--size", "30000", "30000", "--maxit", "5", "--workers", "2", folder / "huge.tif"},
        uint64_t{4000000} << 10);
    // The pixels take 30000 x 30000 x 4 = 3,600,000,000 bytes of the 4,096,000,000 allowed, which
    // leaves less than 500 million for the encoding.
    EXPECT_EQ(run.FExitCode, 2);
    // Naming the TIFF encoding tells this refusal from the one for the pixels alone, and the
    // advice differs with it: another format may succeed at the same size.
    EXPECT_EQ(run.FErr, "vorelle-render: --size: cannot allocate a picture of 30000 x 30000 "
                        "pixels with its TIFF encoding; try a smaller --size, or PNG or BMP\n");
    EXPECT_TRUE(folder.Entries().empty());
#endif
}

TEST(RenderProcessTest, ADeepOrbitLargerThanMemoryIsRefusedNamingMaxIt) {
    TTempFolder folder;
    // No limit is set on the process, so the refusal rests on the machine's own memory. At the 64
    // bytes an iteration of the double path, 2147483647 iterations would need about 137 GB.
    const subprocess::TResult run =
        RunRender({"--center", "-0.1", "0.1", "--width", "1e-30", "--size", "8", "8", "--maxit",
                   "2147483647", folder / "o.bmp"});
    EXPECT_EQ(run.FExitCode, 2);
    // Only the beginning is compared, because the number that follows "at most about" depends on
    // the memory available.
    EXPECT_TRUE(run.FErr.starts_with("vorelle-render: --maxit: the deep engine's reference orbit "
                                     "would need more memory than is available for an iteration "
                                     "limit of 2147483647 (at most about "))
        << run.FErr;
    EXPECT_TRUE(folder.Entries().empty());
}

// The limit counts what each path keeps an iteration: under 4 GB of address space (2 GB for the
// orbit), 27 million iterations fit at the double path's 64 bytes, not at the floatexp path's 102.
TEST(RenderProcessTest, TheOrbitLimitIsThatOfThePicturesOwnPath) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers need the address space this test takes away";
#else
    // Half of this, 2,147,483,648 bytes, is for the orbit. 27,000,000 iterations need
    // 1,728,000,000 bytes at 64 each but 2,754,000,000 at 102, so the limit separates the two
    // widths. Changing the iteration count or the space means working out both products again.
    constexpr uint64_t kAddressSpace = uint64_t{4} << 30;
    const struct {
        const char* Width;
        int ExitCode;
    } cases[] = {
        {"1e-30", 0},  // double deltas; inside the cardioid, proven at the first checkpoint
        {"1e-150", 2}, // floatexp deltas
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Width);
        TTempFolder folder;
        const subprocess::TResult run =
            RunRender({"--center", "-0.1", "0.1", "--width", c.Width, "--size", "8", "8", "--maxit",
                       "27000000", folder / "o.bmp"},
                      kAddressSpace);
        EXPECT_EQ(run.FExitCode, c.ExitCode) << run.FErr;
        // The successful case has only its summary on stderr, so there is no message to compare.
        if (c.ExitCode == 2) {
            EXPECT_TRUE(run.FErr.starts_with("vorelle-render: --maxit: the deep engine's "
                                             "reference orbit would need more memory"))
                << run.FErr;
        }
    }
#endif
}

struct TWriteFailureCase {
    const char* Name;
    Strings Folders;      // created before the run
    std::string Output;   // in the folder
    std::string Counts;   // in the folder; empty: no counts file
    // Not always Output: the message must name the file that failed, which can be the info file or
    // the counts file.
    std::string Reported; // the path in the message
    const char* Reason;
    // Includes the folders made beforehand, as these must survive the failed run.
    Strings Left; // the folder's entries afterwards
};

TEST(RenderProcessTest, AFileThatCannotBeWrittenGivesExitCode1AndNoPartialFile) {
    // clang-format off
    const TWriteFailureCase cases[] = {
        {"missing folder", {}, "missing/out.bmp", "", "missing/out.bmp",
         "No such file or directory", {}},
        {"output is a folder", {"out.bmp"}, "out.bmp", "", "out.bmp", "Is a directory",
         {"out.bmp"}},
        // All or nothing: no picture without its info file and counts.
        {"info file is a folder", {"out.bmp.info.txt"}, "out.bmp", "", "out.bmp.info.txt",
         "Is a directory", {"out.bmp.info.txt"}},
        {"counts in a missing folder", {}, "out.bmp", "missing/counts.bin", "missing/counts.bin",
         "No such file or directory", {}},
    };
    // clang-format on
    for (const TWriteFailureCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTempFolder folder;
        // A folder under the name of a file to be written is a failure that does not depend on
        // permissions, so it also works when the tests run as root.
        for (const std::string& name : c.Folders)
            std::filesystem::create_directory(folder / name);
        Strings args = {"--size", "8", "6", "--maxit", "20", folder / c.Output};
        if (!c.Counts.empty())
            args.insert(args.begin(), {"--counts", folder / c.Counts});

        const subprocess::TResult run = RunRender(args);
        EXPECT_EQ(run.FExitCode, 1);
        // The run is not given --quiet, yet stderr must hold this line and nothing else: a failed
        // run prints no summary.
        EXPECT_EQ(run.FErr, "vorelle-render: Cannot write \"" + (folder / c.Reported) +
                                "\": " + c.Reason + "\n");
        EXPECT_EQ(folder.Entries(), c.Left);
        // Left lists out.bmp only where it is a folder, so this is reached only when the check
        // above has already failed. It then tells a complete picture of 54 + 192 = 246 bytes from
        // a partial one.
        if (std::filesystem::is_regular_file(folder / "out.bmp")) {
            EXPECT_EQ(ReadWholeFile(folder / "out.bmp").size(), 54u + 4u * 8u * 6u);
        }
    }
}

TEST(RenderProcessTest, ProgressOnlyOnATerminalSummaryUnlessQuiet) {
    TTempFolder folder;
    const Strings args = {"--size", "60", "40", "--maxit", "200", folder / "out.bmp"};
    // The rate is optional in the pattern, and so is the carriage return, which a terminal puts
    // before the newline.
    const std::regex summary("60 x 40 pixels in [0-9]+\\.[0-9] s"
                             "(, [0-9]+\\.[0-9] million iterations per second)?\r?\n");

    const subprocess::TResult plain = RunRender(args);
    EXPECT_EQ(plain.FExitCode, 0);
    // The match covers all of stderr, so a single progress line written to a pipe would fail it.
    EXPECT_TRUE(std::regex_match(plain.FErr, summary)) << plain.FErr;

    const subprocess::TResult terminal = subprocess::RunOnTerminal(VORELLE_RENDER_PATH, args);
    EXPECT_EQ(terminal.FExitCode, 0);
    // The first progress line, then the line blanked before the summary.
    EXPECT_TRUE(terminal.FErr.starts_with("\rrows 0 / 40, 0.0 s elapsed")) << terminal.FErr;
    // The blanks must cover the longest text shown, or its tail would stay visible behind the
    // summary. 26 is the length of "rows 0 / 40, 0.0 s elapsed", the shortest progress line here.
    const std::regex cleared("\r[^\r]*\r {26,}\r" + std::string("60 x 40 pixels in [^\r\n]*\r\n"));
    EXPECT_TRUE(std::regex_search(terminal.FErr, cleared)) << terminal.FErr;
    // The two endings belong to a summary with the rate and one without it.
    EXPECT_TRUE(terminal.FErr.ends_with(" second\r\n") || terminal.FErr.ends_with(" s\r\n"));

    Strings quiet = args;
    quiet.insert(quiet.begin(), "--quiet");
    // Both runs finish before the first check, and the second writes to the same output name as
    // the first. On the terminal --quiet has to silence the progress line as well as the summary.
    for (const subprocess::TResult& run :
         {RunRender(quiet), subprocess::RunOnTerminal(VORELLE_RENDER_PATH, quiet)}) {
        EXPECT_EQ(run.FExitCode, 0);
        EXPECT_EQ(run.FErr, "");
        EXPECT_EQ(run.FOut, "");
    }
}

TEST(RenderProcessTest, HelpAndVersionWriteToStdoutAndNoFile) {
    TTempFolder folder;
    // An output name is given along with --help, so the check of the folder at the end shows that
    // help wins over rendering.
    const subprocess::TResult help = RunRender({"--help", folder / "out.bmp"});
    EXPECT_EQ(help.FExitCode, 0);
    EXPECT_TRUE(help.FOut.starts_with("Usage: vorelle-render [OPTIONS] OUTPUT.bmp\n"));
    for (const char* option : {"--julia RE IM", "--view XMIN YMIN XMAX YMAX", "--size W H",
                               "--maxit N", "--bw", "--workers N", "--counts FILE", "--quiet"})
        EXPECT_NE(help.FOut.find(option), std::string::npos) << option;
    EXPECT_EQ(help.FErr, "");

    const subprocess::TResult version = RunRender({"--version"});
    EXPECT_EQ(version.FExitCode, 0);
    EXPECT_EQ(version.FOut, std::string("vorelle-render ") + VORELLE_VERSION + "\n");
    EXPECT_TRUE(folder.Entries().empty());
}

} // namespace
