// vorelle-render --find run as a separate process: the point it prints checks out by iteration
// to the digits printed, the view it saves frames it, and bad input or an empty search exits 2
// with a message naming the option.

#include "Subprocess.h"
#include "TempFolder.h"
#include "cli/CommandLine.h"

#include "DeepView.h"
#include "ViewFile.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

// Held as text because the 33 decimals are far more than a double keeps. They place the point
// finer than the 1e-30 search radius used below.
const char kSeaRe[] = "-0.743643887037158704752191506114774";
const char kSeaIm[] = "0.131825904205311970493132056385139";

subprocess::TResult RunRender(const Strings& args) {
    return subprocess::Run(VORELLE_RENDER_PATH, args);
}

// The value after `key ` on its own line of the output.
std::string Field(const std::string& out, const std::string& key) {
    // The key must be followed by a space, so "re" matches only a line starting "re ", and the
    // first such line wins. The key may hold several words: "nucleus of period" on "nucleus of
    // period 3" gives "3".
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with(key + " "))
            return line.substr(key.size() + 1);
    // This failure does not stop the test, so the caller still gets a "0" that it can parse as a
    // number without throwing.
    ADD_FAILURE() << "no " << key << " in:\n" << out;
    return "0";
}

// floor(log2 |z_n|) + 1 of the orbit of 0 at c, by plain MPFR at 400 bits.
long IterateExponent(const std::string& re, const std::string& im, int n) {
    // 400 bits are about 120 decimal digits, so rounding in the loop stays far below the last
    // printed digit.
    const mpfr_prec_t bits = 400;
    // Nothing sets x and y before the loop reads them, so the orbit depends on a new TMpReal
    // holding zero.
    TMpReal cr(bits), ci(bits), x(bits), y(bits), xx(bits), yy(bits), xy(bits), m(bits);
    const TMpReal readRe = ReadDeepNumber(re);
    const TMpReal readIm = ReadDeepNumber(im);
    mpfr_set(cr.Get(), readRe.Get(), MPFR_RNDN);
    mpfr_set(ci.Get(), readIm.Get(), MPFR_RNDN);
    for (int i = 0; i < n; ++i) {
        // Both squares and the product are taken before x is overwritten, because the new y needs
        // the old x: x' = x^2 - y^2 + cr, y' = 2xy + ci.
        mpfr_sqr(xx.Get(), x.Get(), MPFR_RNDN);
        mpfr_sqr(yy.Get(), y.Get(), MPFR_RNDN);
        mpfr_mul(xy.Get(), x.Get(), y.Get(), MPFR_RNDN);
        mpfr_sub(x.Get(), xx.Get(), yy.Get(), MPFR_RNDN);
        mpfr_add(x.Get(), x.Get(), cr.Get(), MPFR_RNDN);
        mpfr_mul_2ui(y.Get(), xy.Get(), 1, MPFR_RNDN);
        mpfr_add(y.Get(), y.Get(), ci.Get(), MPFR_RNDN);
    }
    mpfr_hypot(m.Get(), x.Get(), y.Get(), MPFR_RNDN);
    // MPFR keeps a mantissa in [1/2, 1), so 0.75 has exponent 0 and 1 has exponent 1. Zero has no
    // exponent; -100000 stands in for it, low enough that an exact hit passes an upper bound.
    return mpfr_zero_p(m.Get()) ? -100000 : mpfr_get_exp(m.Get());
}

// Counts the characters after the point: "-1.7549" gives 7 - 2 - 1 = 4. The number must be in
// plain notation, since an exponent suffix would be counted as digits.
size_t Decimals(const std::string& number) {
    const size_t point = number.find('.');
    return point == std::string::npos ? 0 : number.size() - point - 1;
}

TEST(FindProcessTest, PrintsTheCheckedPointToTheDigitsItGives) {
    const subprocess::TResult run =
        RunRender({"--find", "nucleus", "--near", "-1.7549", "0", "--radius", "1e-4"});
    ASSERT_EQ(run.FExitCode, 0) << run.FErr;
    EXPECT_TRUE(run.FOut.starts_with("nucleus of period 3\n")) << run.FOut;
    const std::string re = Field(run.FOut, "re");
    const std::string im = Field(run.FOut, "im");
    // Accepts zero in any length, such as "0" or "0.000", but not with a minus sign.
    EXPECT_EQ(im.find_first_not_of("0."), std::string::npos) << im;
    // The printed digits are right to about their last one: |z_3| is about |F'| (4.6) times the
    // point's distance from the nucleus, at most half a unit of the last digit.
    const size_t decimals = Decimals(re);
    EXPECT_GE(decimals, 17u);
    // 3.32 is about log2(10), which turns decimals into bits, and the 4 leaves slack for the
    // factor 4.6 and rounding. With 17 decimals the bound is -56 + 4 = -52, so |z_3| must be below
    // 2^-53, about 1.1e-16.
    EXPECT_LT(IterateExponent(re, im, 3),
              -static_cast<long>(3.32 * static_cast<double>(decimals)) + 4)
        << re;
    EXPECT_TRUE(run.FErr.empty()) << run.FErr;

    const subprocess::TResult spiral =
        RunRender({"--find", "misiurewicz", "--near", "-1.9997", "0", "--radius", "1e-3"});
    ASSERT_EQ(spiral.FExitCode, 0) << spiral.FErr;
    EXPECT_TRUE(spiral.FOut.starts_with("Misiurewicz point of preperiod 2 and period 1\n"))
        << spiral.FOut;
    // At c = -2 the orbit runs 0, -2, 2, 2: it reaches a fixed point after two steps, hence
    // preperiod 2 and period 1.
    EXPECT_TRUE(Field(spiral.FOut, "re").starts_with("-2.000000000000000")) << spiral.FOut;
}

TEST(FindProcessTest, SavedViewFramesTheDeepMinibrotItsCountsShow) {
    TTempFolder folder;
    const std::string view = folder / "minibrot.view";
    const subprocess::TResult run =
        RunRender({"--find", "nucleus", "--near", kSeaRe, kSeaIm, "--radius", "1e-30",
                   "--save-view", view, "--size", "48", "48"});
    ASSERT_EQ(run.FExitCode, 0) << run.FErr;
    const int64_t period = std::stoll(Field(run.FOut, "nucleus of period"));
    EXPECT_GT(period, 100);
    const TViewDescription saved = ReadViewFile(view);
    // Without --maxit the saved limit follows the period, so a period of 200 would give 6400.
    EXPECT_EQ(saved.FMaxIt, 32 * period);
    EXPECT_EQ(saved.FWidth, 48);
    // Every digit kept: the centre of the saved rectangle is the printed point to its digits.
    const TDeepView rectangle = ExactViewOf(saved.FView);
    // The edges agree in their first 30 or so digits, so the sum and differences need far more
    // bits than a double has.
    TMpReal centre(2000), printed(2000), width(2000);
    mpfr_add(centre.Get(), rectangle.XMin.Get(), rectangle.XMax.Get(), MPFR_RNDN);
    mpfr_div_2ui(centre.Get(), centre.Get(), 1, MPFR_RNDN);
    const TMpReal printedRe = ReadDeepNumber(Field(run.FOut, "re"));
    mpfr_sub(centre.Get(), centre.Get(), printedRe.Get(), MPFR_RNDN);
    mpfr_sub(width.Get(), rectangle.XMax.Get(), rectangle.XMin.Get(), MPFR_RNDN);
    EXPECT_LT(mpfr_cmp_d(width.Get(), 1e-30), 0);
    // The offset is judged as a fraction of the view's width: for a width of 1e-31 the centre may
    // be off by less than 1e-40. Only this ratio is small enough in digits to check as a double.
    mpfr_div(centre.Get(), centre.Get(), width.Get(), MPFR_RNDN);
    EXPECT_LT(std::abs(mpfr_get_d(centre.Get(), MPFR_RNDN)), 1e-9);
    // The deep engine's counts: the middle pixel lies in the cardioid (never escapes), the
    // corners outside the minibrot escape.
    const std::string counts = folder / "counts";
    const subprocess::TResult render = RunRender(
        {"--view-file", view, "--engine", "deep", "--quiet", "--counts", counts, folder / "m.bmp"});
    ASSERT_EQ(render.FExitCode, 0) << render.FErr;
    const std::string bytes = ReadWholeFile(counts);
    // Fatal on a mismatch, because countAt reads at offsets that rely on this size.
    ASSERT_EQ(bytes.size(), 48u * 48u * 4u);
    // Counts are 32-bit integers, row by row: pixel (47, 47) starts at byte 4 * (48 * 47 + 47) =
    // 9212, the last four of 9216. memcpy avoids reading the string's bytes through an int32_t
    // pointer.
    auto countAt = [&bytes](int x, int y) {
        int32_t count = 0;
        std::memcpy(&count, bytes.data() + 4 * (48 * y + x), 4);
        return count;
    };
    // A count equal to the limit marks a pixel that never escaped. With an even width, (24, 24) is
    // one of the four pixels around the centre.
    EXPECT_EQ(countAt(24, 24), saved.FMaxIt);
    for (const auto& [x, y] : {std::pair{0, 0}, {47, 0}, {0, 47}, {47, 47}})
        EXPECT_LT(countAt(x, y), saved.FMaxIt) << x << "," << y;
}

TEST(FindProcessTest, MaxItGivenIsKept) {
    TTempFolder folder;
    const std::string view = folder / "bulb.view";
    const subprocess::TResult run =
        RunRender({"--find", "nucleus", "--near", "-0.1226", "0.7449", "--radius", "1e-3",
                   "--save-view", view, "--maxit", "777"});
    ASSERT_EQ(run.FExitCode, 0) << run.FErr;
    // The nucleus here has period 3, so the default would be 96; 777 can only come from the
    // option.
    EXPECT_EQ(ReadViewFile(view).FMaxIt, 777);
    EXPECT_EQ(folder.Entries(), Strings{"bulb.view"});
}

TEST(FindProcessTest, CtrlCStopsASearchAndWritesNothing) {
    TTempFolder folder;
    // Inside a minibrot's cardioid: the balls never reach 0, seconds of iterations at 1000 bits.
    auto running = subprocess::StartOnTerminal(
        VORELLE_RENDER_PATH, {"--find", "nucleus", "--near", kSeaRe, kSeaIm, "--radius", "1e-300",
                              "--save-view", folder / "view"});
    // Waiting for the progress text ensures that the key arrives while the search is running.
    ASSERT_TRUE(running->WaitForOutput("searching: "));
    // Byte 3 is Ctrl-C, which the terminal itself turns into SIGINT.
    running->Type("\x03");
    const subprocess::TResult run = running->Wait();
    EXPECT_EQ(run.FExitCode, 128 + SIGINT);
    // The terminal writes each newline as "\r\n"; the first one ends the progress line, so the
    // message stands on its own.
    EXPECT_TRUE(run.FErr.ends_with("\r\nvorelle-render: stopped by SIGINT\r\n")) << run.FErr;
    EXPECT_TRUE(folder.Entries().empty());
}

TEST(FindProcessTest, RefusesBadInputAndEmptySearches) {
    struct TCase {
        Strings Args;
        const char* Message; // the start of the one line after "vorelle-render: "
    };
    const Strings nucleus = {"--find", "nucleus"};
    // Takes args by value, so the shared nucleus list stays unchanged from case to case.
    auto with = [](Strings args, const Strings& more) {
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    // The point 1.5, 1.5 has |c| of about 2.12 and is refused as input, while 0.5, 0.5 is a valid
    // centre whose search finds nothing. Both must end with exit code 2.
    const TCase cases[] = {
        {with(nucleus, {"--near", "-1.75", "0", "--radius", "0"}), "--radius: \"0\" is not above"},
        {with(nucleus, {"--near", "-1.75", "0", "--radius", "-1e-3"}), "--radius: \"-1e-3\""},
        {with(nucleus, {"--near", "-1.75", "0", "--radius", "nan"}), "--radius: \"nan\""},
        {with(nucleus, {"--near", "nan", "0", "--radius", "1e-3"}), "--near: \"nan\""},
        {with(nucleus, {"--near", "1.5", "1.5", "--radius", "1e-3"}),
         "--near: \"1.5\" \"1.5\" lies outside |c| <= 2"},
        {with(nucleus, {"--near", "0.5", "0.5", "--radius", "1e-3"}),
         "--find: no nucleus found: every orbit of the disc escapes"},
        {{"--find", "misiurewicz", "--near", "0.5", "0.5", "--radius", "1e-3"},
         "--find: no Misiurewicz point found"},
        {{"--find", "minibrot", "--near", "0", "0", "--radius", "1"}, "--find: \"minibrot\""},
        {with(nucleus, {"--near", "0", "0"}), "--find: needs --radius R"},
        {with(nucleus, {"--radius", "1"}), "--find: needs --near RE IM"},
        {with(nucleus, {"--near", "0", "0", "--radius", "1", "out.bmp"}),
         "--find: takes no OUTPUT file"},
        {{"--near", "0", "0", "out.bmp"}, "--near: only with --find"},
        {{"--radius", "1", "out.bmp"}, "--radius: only with --find"},
        {with(nucleus, {"--near", "0", "0", "--radius", "1", "--counts", "c"}),
         "--counts: not with --find"},
    };
    for (const TCase& testCase : cases) {
        const subprocess::TResult run = RunRender(testCase.Args);
        SCOPED_TRACE(testCase.Message);
        EXPECT_EQ(run.FExitCode, 2);
        EXPECT_TRUE(run.FErr.starts_with(std::string("vorelle-render: ") + testCase.Message))
            << run.FErr;
        // Exactly one newline means that the message is a single line with nothing after it, such
        // as a usage text.
        EXPECT_EQ(std::count(run.FErr.begin(), run.FErr.end(), '\n'), 1) << run.FErr;
        EXPECT_TRUE(run.FOut.empty()) << run.FOut;
    }
}

} // namespace
