#pragma once

// The kernel levels the fast-kernel tests run at, and their names in the test list.

#include "engine/FastKernel.h"

#include <gtest/gtest.h>

#include <string>

inline const auto kAllSimdLevels =
    testing::Values(TSimdLevel::X87, TSimdLevel::Avx2, TSimdLevel::Avx512);

inline std::string SimdLevelName(const testing::TestParamInfo<TSimdLevel>& level) {
    switch (level.param) {
    case TSimdLevel::X87: return "X87";
    case TSimdLevel::Avx2: return "Avx2";
    case TSimdLevel::Avx512: return "Avx512";
    }
    return "Unknown";
}
