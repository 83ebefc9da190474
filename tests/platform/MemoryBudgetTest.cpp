/*
 * Runs a table of memory figures, given as text, through the function that works out how many
 * bytes are still available, then asks the overload without arguments about the running process.
 * The table needs no particular machine; the last test does read real figures.
 */
#include "MemoryBudget.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

constexpr uint64_t kKiB = 1024;

const char kMemInfo[] = "MemTotal:       24000000 kB\n"
                        "MemFree:         1000000 kB\n"
                        "MemAvailable:   20000000 kB\n"
                        "SwapTotal:       2000000 kB\n"
                        "SwapFree:        1500000 kB\n";
const char kStatus[] = "Name:\tvorelle-render\nVmPeak:\t  300000 kB\nVmSize:\t  250000 kB\n";

} // namespace

TEST(MemoryBudgetTest, TheSmallerOfFreeMemoryAndWhatTheLimitLeaves) {
    // Free memory is MemAvailable plus SwapFree: 20000000 + 1500000 = 21500000 kB. A limit leaves
    // itself less VmSize, not VmPeak: 1000000 - 250000 = 750000 kB. A limit of 200000 kB is
    // already exceeded, and the result stops at 0 instead of wrapping round.
    const struct {
        const char* Name;
        std::string MemInfo;
        std::string Status;
        std::optional<uint64_t> Limit;
        std::optional<uint64_t> Expected;
    } cases[] = {
        {"no limit: memory and swap", kMemInfo, kStatus, std::nullopt, 21500000 * kKiB},
        {"a limit below memory, less what is used", kMemInfo, kStatus, 1000000 * kKiB,
         750000 * kKiB},
        {"a limit above memory", kMemInfo, kStatus, 100000000 * kKiB, 21500000 * kKiB},
        {"a limit already used up", kMemInfo, kStatus, 200000 * kKiB, 0},
        {"no swap line", "MemAvailable: 5 kB\n", kStatus, std::nullopt, 5 * kKiB},
        {"no figures at all", "", "", std::nullopt, std::nullopt},
        {"only the limit", "", kStatus, 1000000 * kKiB, 750000 * kKiB},
        {"a field named like the end of another", "XMemAvailable: 7 kB\nMemAvailable: 9 kB\n", "",
         std::nullopt, 9 * kKiB},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // An empty result means nothing is known, which differs from 0, nothing left.
        EXPECT_EQ(AvailableMemoryBytes(c.MemInfo, c.Status, c.Limit), c.Expected);
    }
}

TEST(MemoryBudgetTest, ThisProcessHasAFigure) {
    const std::optional<uint64_t> available = AvailableMemoryBytes();
    ASSERT_TRUE(available.has_value());
    EXPECT_GT(*available, 0u);
}
