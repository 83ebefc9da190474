/*
 * Checks the exact text of durations, progress lines and the summary, and the characters a display
 * writes to redraw its one line.
 */
#include "cli/Progress.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

TEST(ProgressTest, Durations) {
    const struct {
        double Seconds;
        const char* Text;
    } cases[] = {
        {0, "0.0 s"},           {0.04, "0.0 s"},       {59.9, "59.9 s"},
        {59.96, "1 min 00 s"},  {125.4, "2 min 05 s"}, {3599.4, "59 min 59 s"},
        {3599.6, "1 h 00 min"}, {7325, "2 h 02 min"},  {-1, "0.0 s"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DurationText(c.Seconds), c.Text) << c.Seconds;
}

TEST(ProgressTest, LinesGiveRowsTimeAndEstimate) {
    EXPECT_EQ(ProgressLine(0, 800, 0), "rows 0 / 800, 0.0 s elapsed");
    // 200 rows took 1.5 s, so the 600 left take three times that, 4.5 s. At row 0 and at the last
    // row no estimate is shown.
    EXPECT_EQ(ProgressLine(200, 800, 1.5), "rows 200 / 800, 1.5 s elapsed, about 4.5 s left");
    EXPECT_EQ(ProgressLine(800, 800, 6), "rows 800 / 800, 6.0 s elapsed");
    EXPECT_EQ(SummaryLine(800, 600, 2, 100000000),
              "800 x 600 pixels in 2.0 s, 50.0 million iterations per second");
    EXPECT_EQ(SummaryLine(1, 1, 0, 5), "1 x 1 pixels in 0.0 s");
}

TEST(ProgressTest, DisplayOverwritesItsLineAndBlanksItAtTheEnd) {
    std::ostringstream terminal;
    TProgressDisplay display(terminal);
    display.Clear(); // nothing shown yet: nothing written
    display.Show("abcdef");
    display.Show("xy");
    display.Clear();
    // "xy" is padded with four blanks to cover "abcdef"; Clear then blanks just those two
    // characters.
    EXPECT_EQ(terminal.str(), "\rabcdef\rxy    \r  \r");
}

} // namespace
