// The deep view options of vorelle-render: --center/--width, --engine, --view at full precision.

#include "cli/CommandLine.h"
#include "cli/OutputFiles.h"
#include "cli/RenderJob.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

// Only EUsageError is turned into text; an exception of another type leaves the helper and fails
// the test.
std::string UsageErrorOf(const Strings& args) {
    try {
        ParseCommandLine(args);
    } catch (const EUsageError& e) {
        return e.what();
    }
    return "(accepted)";
}

// The comparison is exact, with no tolerance, even when the two numbers have different precisions.
// A NaN on either side counts as unequal.
bool Equal(const TMpReal& a, const char* text) {
    return mpfr_equal_p(a.Get(), ReadDeepNumber(text).Get()) != 0;
}

TEST(DeepOptionsTest, CenterAndWidthGiveTheRectangleWithTheAspectOfTheSize) {
    // The size may come after the centre: the height follows it all the same.
    const TRenderRequest r = ParseCommandLine({"--center", "-0.5", "0.25", "--width", "2",
                                               "out.bmp", "--size", "200", "100"})
                                 .FRequest;
    // 200 by 100 pixels halve the width of 2 to a height of 1, so the edges are -0.5 ± 1 and 0.25
    // ± 0.5.
    EXPECT_EQ(r.FView.FXMin.FValue, -1.5L);
    EXPECT_EQ(r.FView.FXMax.FValue, 0.5L);
    EXPECT_EQ(r.FView.FYMin.FValue, -0.25L);
    EXPECT_EQ(r.FView.FYMax.FValue, 0.75L);
    const TDeepView view = DeepViewOf(r);
    EXPECT_TRUE(Equal(view.XMin, "-1.5"));
    EXPECT_TRUE(Equal(view.YMax, "0.75"));
    // A pixel is 2 / 200 = 0.01 wide here, which 80-bit numbers resolve easily.
    EXPECT_FALSE(UsesDeepEngine(r));

    // A centre with more digits than 80 bits hold keeps them all in the deep view, while the
    // 80-bit fields hold the rounded rectangle.
    const char* re = "-0.743643887037158704752191506114774";
    const TRenderRequest deep =
        ParseCommandLine({"--center", re, "0.131825904205311970493132056385139", "--width", "2e-25",
                          "--size", "100", "50", "out.bmp"})
            .FRequest;
    EXPECT_TRUE(UsesDeepEngine(deep));
    const TDeepView deepView = DeepViewOf(deep);
    // The centre is worked back as half the sum of the two edges. Halving with mpfr_div_2ui only
    // lowers the exponent, so the digits survive if the edges held the centre and the tiny half
    // width together.
    TMpReal centre(400);
    mpfr_add(centre.Get(), deepView.XMin.Get(), deepView.XMax.Get(), MPFR_RNDN);
    mpfr_div_2ui(centre.Get(), centre.Get(), 1, MPFR_RNDN);
    EXPECT_TRUE(Equal(centre, re));
    TMpReal height(400);
    mpfr_sub(height.Get(), deepView.YMax.Get(), deepView.YMin.Get(), MPFR_RNDN);
    // 2e-25 * 50 / 100 gives 1e-25. The tolerance of 1e-38 allows a relative error of about 1e-13.
    EXPECT_NEAR(mpfr_get_d(height.Get(), MPFR_RNDN), 1e-25, 1e-38);
    // Near 0.74 neighbouring 80-bit values lie about 5.4e-20 apart, so the half width of 1e-25
    // vanishes and the left edge rounds to the same value as the centre.
    EXPECT_EQ(deep.FView.FXMin.FValue, -0.743643887037158704752191506114774L);
}

TEST(DeepOptionsTest, EngineChoiceFollowsTheOptionAndTheView) {
    struct TCase {
        Strings Args;
        bool Deep;
    };
    // After 32 decimals and 200 zeros the final 1 stands in decimal place 233, which puts this
    // edge 1e-233 to the left of the other one.
    const std::string longMin = "-0.74364388703715870475219150611477" + std::string(200, '0') + "1";
    // The short --view corners are 1e-16 apart, so 1000 pixels are 1e-19 each, less than two
    // 80-bit steps near 0.74. That selects the deep engine unless the option forces extended. The
    // Julia view is far smaller still but stays on extended, because the deep engine renders the
    // Mandelbrot set only.
    const TCase cases[] = {
        {{"o"}, false},
        {{"--engine", "auto", "o"}, false},
        {{"--engine", "deep", "o"}, true},
        {{"--view", "-0.7436438870371587", "0.1318259042053119", "-0.7436438870371586",
          "0.1318259042053120", "--size", "1000", "1000", "o"},
         true},
        {{"--engine", "extended", "--view", "-0.7436438870371587", "0.1318259042053119",
          "-0.7436438870371586", "0.1318259042053120", "--size", "1000", "1000", "o"},
         false},
        // Only the full-precision text tells these corners apart: they round to one 80-bit value.
        {{"--view", longMin, "0.1", "-0.74364388703715870475219150611477", "0.1000000000000000001",
          "o"},
         true},
        {{"--julia", "-0.75", "0.1", "--view", "0", "0", "1e-30", "1e-30", "o"}, false},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(UsesDeepEngine(ParseCommandLine(c.Args).FRequest), c.Deep) << c.Args[0];
}

TEST(DeepOptionsTest, BadDeepInputIsRefusedNamingTheOption) {
    struct TCase {
        Strings Args;
        std::string Message;
    };
    // One digit more than the limit. The messages echo 60 characters of it, which are "0." and 58
    // threes.
    const std::string tooLong(kMaxDeepDigits + 1, '3');
    // In the case with a width of 1e4932 and 1 by 2 pixels, the corners at ±1e4932 would each fit
    // in 80 bits. The height of 2e4932 does not, as the largest value is about 1.19e4932, so the
    // extent has to be checked as well as the corners.
    const TCase cases[] = {
        {{"--center", "nan", "0", "--width", "1", "o"}, "--center: \"nan\" is not a number"},
        {{"--center", "0", "inf", "--width", "1", "o"}, "--center: \"inf\" is not a number"},
        {{"--center", "0", "1x", "--width", "1", "o"}, "--center: \"1x\" is not a number"},
        {{"--center", "0", "0", "--width", "0", "o"}, "--width: \"0\" is not above zero"},
        {{"--center", "0", "0", "--width", "-1e-30", "o"}, "--width: \"-1e-30\" is not above zero"},
        {{"--center", "0", "0", "--width", "1e-200000", "o"},
         "--width: \"1e-200000\" has an exponent beyond 100000"},
        {{"--center", "0." + tooLong, "0", "--width", "1", "o"},
         "--center: \"0." + tooLong.substr(0, 58) + "...\" has more than 100000 digits"},
        {{"--view", "0." + tooLong, "0", "1", "1", "o"},
         "--view: \"0." + tooLong.substr(0, 58) + "...\" has more than 100000 digits"},
        {{"--center", "0", "0", "o"}, "--center: needs --width W as well"},
        {{"--width", "1", "o"}, "--width: needs --center RE IM as well"},
        {{"--center", "0", "0", "--width", "1", "--view", "0", "0", "1", "1", "o"},
         "--center: cannot be combined with --view or --view-file"},
        {{"--center", "1e5000", "0", "--width", "1", "o"},
         "--center: \"1e5000\" \"0\" is out of range"},
        // The rectangle, not its centre, is beyond the 80-bit range: in width, or in the height
        // a tall picture gives it.
        {{"--center", "-0.75", "0.1", "--width", "1e+5000", "o"},
         "--width: \"1e+5000\" is out of range"},
        {{"--center", "0", "0", "--width", "1e4932", "--size", "1", "2", "o"},
         "--width: \"1e4932\" is out of range"},
        {{"--engine", "fast", "o"}, "--engine: \"fast\" is not auto, extended or deep"},
        {{"--engine", "deep", "--julia", "0", "0", "o"},
         "--engine: deep renders the Mandelbrot set only (Julia sets use extended)"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(UsageErrorOf(c.Args), c.Message);
}

TEST(DeepOptionsTest, InfoTextShowsTheDeepCentreOnlyForDeepPictures) {
    const TRenderRequest deep =
        ParseCommandLine({"--center", "-0.743643887037158704752191506114774",
                          "0.131825904205311970493132056385139", "--width", "2e-25", "--size",
                          "1000", "1000", "out.bmp"})
            .FRequest;
    // The half width and half height are both 1E-25, and the centre is rounded to 32 decimals to
    // go with them: the imaginary part ends in 514 where the option had 5139.
    EXPECT_EQ(InfoText(deep, MakeSettings(deep)),
              " x: -0.74364388703715870475219150611477 \u00B1 1E-25  y: "
              "0.13182590420531197049313205638514 \u00B1 1E-25\r\n");
    // Forced to 80 bits, the same request keeps the 80-bit text.
    TRenderRequest extended = deep;
    extended.FEngine = TEngineChoice::Extended;
    // The opening bracket is enough to tell the 80-bit text from the deep one, which starts with a
    // number.
    EXPECT_EQ(InfoText(extended, MakeSettings(extended)).substr(0, 5), " x: [");
}

} // namespace
