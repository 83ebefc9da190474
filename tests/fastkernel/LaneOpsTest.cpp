// The AVX2 lanes' expanding load and compressing store, for every choice of lanes: values go to
// and come from the chosen lanes in order, and nothing past the chosen count is written.

#include "LaneOpsAvx2Probe.h"

#include "engine/FastKernel.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

constexpr size_t kLanes = 4;

TEST(Avx2LaneOps, ExpandAndCompressMoveTheChosenLanesInOrder) {
    if (SupportedSimdLevel(TSimdLevel::Avx2) != TSimdLevel::Avx2)
        GTEST_SKIP() << "this processor lacks AVX2";
    const std::array<double, kLanes> v = {-1.5, -2.5, -3.5, -4.5};
    const std::array<double, kLanes> src = {10, 20, 30, 40};
    for (unsigned mask = 0; mask < (1u << kLanes); ++mask) {
        SCOPED_TRACE("mask " + std::to_string(mask));
        std::array<double, kLanes> expanded{};
        ExpandWithAvx2Lanes(v.data(), mask, src.data(), expanded.data());
        std::array<double, kLanes + 2> stored;
        stored.fill(99);
        CompressStoreWithAvx2Lanes(stored.data(), mask, v.data());
        size_t rank = 0;
        for (size_t lane = 0; lane < kLanes; ++lane) {
            const bool chosen = ((mask >> lane) & 1u) != 0;
            EXPECT_EQ(expanded[lane], chosen ? src[rank] : v[lane]) << "lane " << lane;
            if (chosen) {
                EXPECT_EQ(stored[rank], v[lane]) << "lane " << lane;
                ++rank;
            }
        }
        for (size_t i = rank; i < stored.size(); ++i)
            EXPECT_EQ(stored[i], 99) << "written past the chosen lanes at " << i;
    }
}

} // namespace
