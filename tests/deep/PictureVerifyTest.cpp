// The check of a picture's counts by plain iteration: its sample, deep views it must find right,
// and engine results broken on purpose that it must catch.

#include "engine/PictureVerify.h"
#include "engine/DeepView.h"
#include "engine/Gradient.h"
#include "engine/RenderPath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace {

// Pairs an order with the counts rendered from it.
struct TRendered {
    TPictureOrder Order;
    std::vector<int32_t> Counts;
};

// Builds an order for a view too small for 80-bit numbers. Centre and width arrive as decimal text
// and go through ReadDeepNumber, so no digit is lost in a built-in type on the way. The exact
// rectangle is stored in FExactView first, because SetExtendedView then takes it from there to
// fill in the settings.
TPictureOrder DeepOrder(const char* re, const char* im, const char* width, int32_t w, int32_t h,
                        int32_t maxIt) {
    TPictureOrder order;
    TSettingsStruct& s = order.FSettings;
    s.Width = w;
    s.Height = h;
    s.Options.MaxIt = maxIt;
    // Integer division gives 0 for a limit below 8, so the result is held at 1 or more; a limit of
    // 12000 gives 1500.
    s.Options.ItersPerColor = std::max(maxIt / 8, 1);
    s.Options.Colors = MakeDefaultPalette();
    s.Options.ProcessorCount = 2;
    order.FExactView =
        DeepViewAround(ReadDeepNumber(re), ReadDeepNumber(im), ReadDeepNumber(width), w, h);
    SetExtendedView(s, *order.FExactView);
    return order;
}

// Builds an order from two opposite corners and leaves FExactView as a new order has it. The
// corners need not be in ascending order.
TPictureOrder ExtendedOrder(long double xMin, long double yMin, long double xMax, long double yMax,
                            int32_t w, int32_t h, int32_t maxIt) {
    TPictureOrder order;
    TSettingsStruct& s = order.FSettings;
    s.Width = w;
    s.Height = h;
    s.XMin = xMin;
    s.YMin = yMin;
    // The range keeps its sign: the mirrored case runs from 0.5 to -2.0 and gets -2.5, which is
    // how a flipped axis is expressed.
    s.XRange = xMax - xMin;
    s.YRange = yMax - yMin;
    s.Options.MaxIt = maxIt;
    s.Options.ItersPerColor = std::max(maxIt / 8, 1);
    s.Options.Colors = MakeDefaultPalette();
    s.Options.ProcessorCount = 2;
    return order;
}

// Renders the order and returns its counts row by row, Width entries to a row. The bitmap is
// needed for the call but its colours are dropped, since the tests compare counts alone.
std::vector<int32_t> Render(const TPictureOrder& order) {
    TBitmap bitmap(order.FSettings.Width, order.FSettings.Height);
    // The buffer must have its full size before the call, because RenderToEnd gets only a bare
    // pointer and cannot grow it.
    std::vector<int32_t> counts(static_cast<size_t>(order.FSettings.Width) *
                                static_cast<size_t>(order.FSettings.Height));
    RenderToEnd(order, bitmap, counts.data(), {}, {});
    return counts;
}

// Returns a reference so that a test can alter the count in place. The pixel must lie inside the
// picture, as the index is not checked: in a 40 x 30 picture, (39, 29) is 29 * 40 + 39 = 1199, the
// last of 1200.
int32_t& CountAt(std::vector<int32_t>& counts, const TPictureOrder& order, TVerifyPixel pixel) {
    return counts[static_cast<size_t>(pixel.Row) * static_cast<size_t>(order.FSettings.Width) +
                  static_cast<size_t>(pixel.Column)];
}

// ---- the sample ----

struct TSampleCase {
    int32_t Width;
    int32_t Height;
    // May exceed the number of pixels; the sample is then the whole picture, so 5000 wanted of 64
    // x 48 gives 3072.
    int64_t Wanted;
};

TEST(VerifySample, DistinctPixelsInsideThePictureCornersAndCentreFirst) {
    // The numbers sit around the edges of the rule: fewer than the five leading points, exactly
    // five, one short of the whole picture, the whole, and more than it. The thin and tiny
    // pictures make corners and centre fall together.
    const TSampleCase cases[] = {
        {64, 48, 400}, {64, 48, 3}, {64, 48, 5}, {64, 48, 3072}, {64, 48, 5000}, {64, 48, 3071},
        {1, 1, 1},     {1, 1, 10},  {1, 7, 4},   {9, 1, 9},      {2, 2, 3},      {1000, 1000, 1},
    };
    for (const TSampleCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.Width) + " x " + std::to_string(c.Height) + ", " +
                     std::to_string(c.Wanted));
        const std::vector<TVerifyPixel> pixels = VerifySample(c.Width, c.Height, c.Wanted);
        // Widened before multiplying, so that the product is formed in 64 bits.
        const int64_t total = int64_t{c.Width} * c.Height;
        ASSERT_EQ(static_cast<int64_t>(pixels.size()), std::min(c.Wanted, total));
        std::set<std::pair<int32_t, int32_t>> seen;
        for (const TVerifyPixel& p : pixels) {
            ASSERT_TRUE(p.Column >= 0 && p.Column < c.Width && p.Row >= 0 && p.Row < c.Height)
                << p.Column << ", " << p.Row;
            seen.insert({p.Column, p.Row});
        }
        EXPECT_EQ(seen.size(), pixels.size()) << "a pixel is sampled twice";
        // The corners and the centre lead, as far as the number allows.
        if (c.Wanted < total) {
            // Some of these five can be the same pixel, which is why they go into a set. A 1 x 7
            // picture has only (0, 0), (0, 6) and (0, 3); in a 2 x 2 picture the centre (1, 1) is
            // also a corner.
            const std::vector<std::pair<int32_t, int32_t>> leading = {{0, 0},
                                                                      {c.Width - 1, 0},
                                                                      {0, c.Height - 1},
                                                                      {c.Width - 1, c.Height - 1},
                                                                      {c.Width / 2, c.Height / 2}};
            std::set<std::pair<int32_t, int32_t>> expected(leading.begin(), leading.end());
            std::set<std::pair<int32_t, int32_t>> first;
            // Only as many pixels are looked at as there are distinct leading points, and their
            // order among themselves is left open. A sample of 3 from 64 x 48 must be some three
            // of the five; from five pixels on, the two sets must be equal.
            for (size_t i = 0; i < std::min<size_t>(pixels.size(), expected.size()); ++i)
                first.insert({pixels[i].Column, pixels[i].Row});
            for (const auto& p : first)
                EXPECT_TRUE(expected.count(p)) << p.first << ", " << p.second;
            if (pixels.size() >= expected.size()) {
                EXPECT_EQ(first, expected);
            }
        }
        // The sample has to be repeatable: other tests here call VerifySample again with the same
        // arguments to learn which pixels VerifyPicture looked at.
        const std::vector<TVerifyPixel> again = VerifySample(c.Width, c.Height, c.Wanted);
        ASSERT_EQ(again.size(), pixels.size());
        for (size_t i = 0; i < pixels.size(); ++i)
            EXPECT_TRUE(again[i].Column == pixels[i].Column && again[i].Row == pixels[i].Row);
    }
    EXPECT_TRUE(VerifySample(0, 10, 5).empty());
    EXPECT_TRUE(VerifySample(10, 10, 0).empty());
}

TEST(VerifySample, SpreadOverThePicture) {
    // 2000 of 120 x 90 pixels: each quarter holds about a quarter of them, each of 8 x 8 blocks
    // some.
    const std::vector<TVerifyPixel> pixels = VerifySample(120, 90, 2000);
    int32_t quarters[4] = {};
    std::set<int32_t> blocks;
    for (const TVerifyPixel& p : pixels) {
        // The column half adds 1 and the row half adds 2, giving quarters 0 to 3. An even spread
        // puts 500 of the 2000 pixels in each, and 100 either way is allowed.
        ++quarters[(p.Column < 60 ? 0 : 1) + (p.Row < 45 ? 0 : 2)];
        // Multiplying by 8 before dividing keeps the integer result in 0 to 7. Pixel (119, 89)
        // gives 952 / 120 = 7 and 712 / 90 = 7, so block 7 + 8 * 7 = 63, the last of 64.
        blocks.insert(p.Column * 8 / 120 + 8 * (p.Row * 8 / 90));
    }
    for (int32_t n : quarters)
        EXPECT_TRUE(n > 400 && n < 600) << n;
    EXPECT_EQ(blocks.size(), 64u);
}

// ---- deep views ----

struct TDeepVerifyCase {
    const char* Name;
    // Centre and width stay text until DeepOrder reads them; a long double would drop most digits
    // of a centre such as kMinibrot110.
    const char* Re;
    const char* Im;
    const char* Width;
    int32_t MaxIt;
};

// The nucleus of a period-110 minibrot on the real axis, 8.8e-66 right of -2.
constexpr const char* kMinibrot110 =
    "-1.99999999999999999999999999999999999999999999999999999999999999999121398463615064972258625"
    "28438758357320899930163904901725726679724916580217599759452098494855882418216704097028539";

// The tests of broken results pick entries 0 and 2 by index, so inserting or reordering entries
// changes what they render.
const TDeepVerifyCase kDeepCases[] = {
    {"seahorse valley 1e-20", "-0.743643887037158704752191506114774",
     "0.131825904205311970493132056385139", "1e-20", 12000},
    {"around i 1e-60", "3e-61", "1", "1e-60", 1500},
    {"around i 1e-300", "3e-301", "1", "1e-300", 2000},
    {"minibrot of period 110, 1e-129", kMinibrot110, "1e-131", "1e-129", 2500},
    {"close to -2, 1e-100",
     "-1."
     "999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999"
     "99999999",
     "0", "1e-100", 1000},
};

class VerifyDeepView : public testing::TestWithParam<TDeepVerifyCase> {};

// Renders each view with the deep engine and has 120 of its 48 x 36 = 1728 pixels iterated
// plainly. A pixel the plain iteration cannot settle counts as unstable, not as differing, so no
// difference is tolerated while a few unstable pixels are.
TEST_P(VerifyDeepView, EveryStablePixelAgrees) {
    const TDeepVerifyCase& c = GetParam();
    const TPictureOrder order = DeepOrder(c.Re, c.Im, c.Width, 48, 36, c.MaxIt);
    // Makes sure the view really takes the deep path; otherwise agreement would say nothing about
    // that engine.
    ASSERT_TRUE(UsesDeepEngine(order));
    const std::vector<int32_t> counts = Render(order);
    constexpr int64_t kSampled = 120;
    const std::optional<TVerifyReport> report = VerifyPicture(order, counts.data(), kSampled);
    ASSERT_TRUE(report);
    EXPECT_TRUE(report->FDeep);
    const mpfr_prec_t bits = DeepPrecision(*order.FExactView, 48, 36);
    // The plain iteration runs at two precisions, the one DeepPrecision gives for this view and
    // picture size, and twice that.
    EXPECT_EQ(report->FLowBits, bits);
    EXPECT_EQ(report->FHighBits, 2 * bits);
    EXPECT_EQ(report->FSampled, kSampled);
    // Each sampled pixel falls into exactly one of the three groups, so they must add up to the
    // sample.
    EXPECT_EQ(report->FAgreeing + report->FUnstable + report->FDiffering, kSampled);
    EXPECT_EQ(report->FDiffering, 0) << VerifySummary(*report);
    EXPECT_EQ(report->FLargestDifference, 0);
    // At most a tenth of the sample may be unstable, here 12 of 120.
    EXPECT_LE(report->FUnstable * 10, kSampled) << VerifySummary(*report);
    // The sampled pixels are not all one count: the check had something to tell apart.
    std::set<int32_t> sampledCounts;
    for (const TVerifyPixel& p : VerifySample(48, 36, kSampled))
        sampledCounts.insert(counts[static_cast<size_t>(p.Row * 48 + p.Column)]);
    EXPECT_GE(sampledCounts.size(), 5u);
    // The set is ordered, so its first element is the smallest count: at least one sampled pixel
    // escapes before the limit.
    EXPECT_LT(*sampledCounts.begin(), c.MaxIt);
}

// GoogleTest accepts only letters, digits and underscores in these names, so other characters
// become underscores: "around i 1e-60" turns into around_i_1e_60. Names must still differ after
// that replacement.
INSTANTIATE_TEST_SUITE_P(Views, VerifyDeepView, testing::ValuesIn(kDeepCases),
                         [](const testing::TestParamInfo<TDeepVerifyCase>& param) {
                             std::string name;
                             // The cast is needed because isalnum is defined only for values of
                             // unsigned char and EOF, while a plain char may be negative.
                             for (const char* p = param.param.Name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

// ---- broken results ----

TEST(VerifyCatches, CountsAlteredAfterTheRender) {
    const TPictureOrder order =
        DeepOrder(kDeepCases[0].Re, kDeepCases[0].Im, "1e-20", 40, 30, kDeepCases[0].MaxIt);
    std::vector<int32_t> counts = Render(order);
    // The untouched counts come first as a baseline. With all 60 pixels agreeing and none
    // unstable, any difference found later comes from the two alterations, and exactly 58 must
    // still agree.
    const std::optional<TVerifyReport> honest = VerifyPicture(order, counts.data(), 60);
    ASSERT_TRUE(honest);
    ASSERT_EQ(honest->FUnstable, 0) << VerifySummary(*honest);
    ASSERT_EQ(honest->FAgreeing, 60);

    const std::vector<TVerifyPixel> sample = VerifySample(40, 30, 60);
    // Index 3 is among the leading corners and centre, and the text expected below fixes it as
    // (39, 29). Index 40 lies beyond those points, and as a sample holds no pixel twice, the two
    // alterations hit different pixels.
    const TVerifyPixel lastCorner = sample[3], inside = sample[40];
    // Saved before the change. Since the baseline agreed everywhere, this is also the count plain
    // iteration must report.
    const int32_t lastCornerCount = CountAt(counts, order, lastCorner);
    // One count goes up by 7 and the other down by 1, so both directions must be caught and the
    // largest difference must be 7.
    CountAt(counts, order, lastCorner) += 7;
    CountAt(counts, order, inside) -= 1;
    const std::optional<TVerifyReport> report = VerifyPicture(order, counts.data(), 60);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->FDiffering, 2);
    EXPECT_EQ(report->FAgreeing, 58);
    EXPECT_EQ(report->FLargestDifference, 7);
    ASSERT_EQ(report->FFirstDifferences.size(), 2u);
    // Differences are listed in sample order, so index 3 comes before index 40.
    const TVerifyDifference& first = report->FFirstDifferences[0];
    EXPECT_EQ(first.Pixel.Column, lastCorner.Column);
    EXPECT_EQ(first.Pixel.Row, lastCorner.Row);
    EXPECT_EQ(first.PictureCount, lastCornerCount + 7);
    EXPECT_EQ(first.PlainCount, lastCornerCount);
    EXPECT_EQ(VerifyDifferenceText(first),
              "pixel (39, 29): the picture has " + std::to_string(lastCornerCount + 7) +
                  " iterations, plain iteration " + std::to_string(lastCornerCount));
}

// Renders from a spoiled copy of the order but verifies against the intact one, so the check must
// notice that the picture is not the one ordered. At least 10 of 100 sampled pixels have to
// differ.
TEST(VerifyCatches, BrokenEngineSettings) {
    struct TBrokenCase {
        const char* Name;
        TDeepVerifyCase View;
        void (*Break)(TPictureOrder&); // the order the picture is really rendered from
        // The bounds tell the kinds of damage apart: a limit one lower must give a largest
        // difference of exactly 1, while a wrong view or arithmetic may be off by far more.
        int64_t LargestDifferenceAtLeast;
        int64_t LargestDifferenceAtMost;
    };
    const TBrokenCase cases[] = {
        // 80-bit arithmetic on a view it cannot resolve: its pixels share a few points.
        {"80 bits below their limit", kDeepCases[0],
         [](TPictureOrder& o) { o.FEngine = TEngineChoice::Extended; }, 2, 1000000},
        // One iteration short: every pixel that reaches the limit (most at this limit) is off by
        // one.
        {"the limit one lower",
         {"seahorse valley 1e-20", kDeepCases[0].Re, kDeepCases[0].Im, "1e-20", 1500},
         [](TPictureOrder& o) { --o.FSettings.Options.MaxIt; },
         1,
         1},
        // The view one pixel to the left: the picture is shifted.
        {"the view a pixel off", kDeepCases[2],
         [](TPictureOrder& o) {
             TDeepView& v = *o.FExactView;
             // The extra 64 bits leave room for a step much finer than the bounds' own digits.
             TMpReal shift(mpfr_get_prec(v.XMin.Get()) + 64);
             mpfr_sub(shift.Get(), v.XMax.Get(), v.XMin.Get(), MPFR_RNDN);
             // One column's width: 1e-300 over 40 columns is a shift of 2.5e-302.
             mpfr_div_si(shift.Get(), shift.Get(), o.FSettings.Width, MPFR_RNDN);
             // Both bounds move by the same amount, so the width and with it the pixel spacing
             // stay as they were.
             for (TMpReal* bound : {&v.XMin, &v.XMax}) {
                 // mpfr_sub rounds to the precision of its destination, so the bound first gets
                 // the precision of the shift; otherwise part of the shift could be rounded away.
                 mpfr_prec_round(bound->Get(), mpfr_get_prec(shift.Get()), MPFR_RNDN);
                 mpfr_sub(bound->Get(), bound->Get(), shift.Get(), MPFR_RNDN);
             }
         },
         1, 1000000},
    };
    for (const TBrokenCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TDeepVerifyCase& view = c.View;
        const TPictureOrder order = DeepOrder(view.Re, view.Im, view.Width, 40, 30, view.MaxIt);
        TPictureOrder broken = order;
        c.Break(broken);
        const std::vector<int32_t> counts = Render(broken);
        const std::optional<TVerifyReport> report = VerifyPicture(order, counts.data(), 100);
        ASSERT_TRUE(report);
        EXPECT_GE(report->FDiffering, 10) << VerifySummary(*report);
        EXPECT_GE(report->FLargestDifference, c.LargestDifferenceAtLeast);
        EXPECT_LE(report->FLargestDifference, c.LargestDifferenceAtMost);
        EXPECT_FALSE(report->FFirstDifferences.empty());
    }
}

// ---- 80-bit pictures ----

TEST(VerifyExtended, PlainLoopAgreesWithTheFastKernels) {
    struct TExtendedCase {
        const char* Name;
        bool Julia;
        long double CReal, CImag;
        long double XMin, YMin, XMax, YMax;
        int32_t MaxIt;
    };
    const TExtendedCase cases[] = {
        {"whole set", false, 0, 0, -2, -2, 2, 2, 300},
        {"seahorse valley", false, 0, 0, -0.7454L, 0.1130L, -0.7450L, 0.1134L, 2000},
        {"mirrored", false, 0, 0, 0.5L, 1.2L, -2.0L, -1.2L, 200},
        {"Julia", true, -0.8L, 0.156L, -1.6L, -1.0L, 1.6L, 1.0L, 500},
        {"Julia outside radius 2", true, 2.5L, 0.5L, -3, -3, 3, 3, 50},
    };
    for (const TExtendedCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TPictureOrder order = ExtendedOrder(c.XMin, c.YMin, c.XMax, c.YMax, 96, 64, c.MaxIt);
        order.FJulia = c.Julia;
        order.FCReal = c.CReal;
        order.FCImag = c.CImag;
        ASSERT_FALSE(UsesDeepEngine(order));
        std::vector<int32_t> counts = Render(order);
        // Every pixel.
        const std::optional<TVerifyReport> report = VerifyPicture(order, counts.data(), 96 * 64);
        ASSERT_TRUE(report);
        EXPECT_FALSE(report->FDeep);
        EXPECT_EQ(report->FSampled, 96 * 64);
        EXPECT_EQ(report->FAgreeing, 96 * 64) << VerifySummary(*report);
        EXPECT_EQ(report->FUnstable, 0);

        // Column 50 of row 30. As the sample is the whole picture, a single count off by 1 must be
        // found wherever it lies.
        counts[96 * 30 + 50] += 1;
        const std::optional<TVerifyReport> altered = VerifyPicture(order, counts.data(), 96 * 64);
        ASSERT_TRUE(altered);
        EXPECT_EQ(altered->FDiffering, 1);
        EXPECT_EQ(altered->FLargestDifference, 1);
    }
}

// ---- running ----

TEST(VerifyRun, StopsOnRequestAndReportsProgress) {
    // Pixels inside a minibrot at a large limit: minutes of plain iteration unless stopped.
    const TPictureOrder order = DeepOrder(kMinibrot110, "1e-131", "1e-129", 40, 30, 50000000);
    // Nothing is rendered: the run is to be stopped before a report exists, so the counts only
    // have to fill the picture's size.
    const std::vector<int32_t> counts(40 * 30, 0);
    // Atomic, so that the stop callback may be asked from several threads at once.
    std::atomic<int32_t> asked{0};
    // fetch_add returns the value before the addition: the first three calls see 0, 1 and 2 and
    // let the run go on, the fourth sees 3 and stops it. A stopped run gives no report at all, not
    // a partial one.
    const std::optional<TVerifyReport> stopped = VerifyPicture(
        order, counts.data(), 400, [&asked] { return asked.fetch_add(1) >= 3; }, {}, 2);
    EXPECT_FALSE(stopped);
    EXPECT_GE(asked.load(), 4);

    const TPictureOrder small = ExtendedOrder(-2, -2, 2, 2, 30, 20, 100);
    const std::vector<int32_t> smallCounts = Render(small);
    // Filled without a lock, so the test relies on progress calls not overlapping.
    std::vector<std::pair<int64_t, int64_t>> calls;
    const std::optional<TVerifyReport> report = VerifyPicture(
        small, smallCounts.data(), 50, {},
        [&calls](int64_t done, int64_t total) {
            calls.push_back({done, total});
        },
        3);
    ASSERT_TRUE(report);
    // Two calls at least, so that the first and last are different ones: 0 of 50 before any pixel
    // is done, and 50 of 50 at the end.
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls.front(), std::make_pair(int64_t{0}, int64_t{50}));
    EXPECT_EQ(calls.back(), std::make_pair(int64_t{50}, int64_t{50}));
}

TEST(VerifyRun, SummaryText) {
    // Filled in by hand, so the wording is tested without a render. The three groups add up as in
    // a real report: 397 + 2 + 1 = 400.
    TVerifyReport deep;
    deep.FDeep = true;
    deep.FLowBits = 1130;
    deep.FHighBits = 2260;
    deep.FSampled = 400;
    deep.FAgreeing = 397;
    deep.FUnstable = 2;
    deep.FDiffering = 1;
    deep.FLargestDifference = 1;
    EXPECT_EQ(VerifySummary(deep), "400 pixels sampled against plain MPFR iteration at 1130 and "
                                   "2260 bits: 397 agree, 2 unstable, 1 differ (largest "
                                   "difference 1 iteration)");
    // FDeep is left unset, which selects the 80-bit wording without bit numbers. The values also
    // cover the plurals: 1 pixel, but 0 iterations.
    TVerifyReport extended;
    extended.FSampled = 1;
    extended.FAgreeing = 1;
    EXPECT_EQ(VerifySummary(extended), "1 pixel sampled against plain 80-bit iteration: 1 agree, "
                                       "0 unstable, 0 differ (largest difference 0 iterations)");
}

} // namespace
