#pragma once

#include <cstdint>

// Which lanes of `lanes` (a bit each) take the next `available` items, the lowest lanes first,
// and which are left over.
struct TLaneFill {
    unsigned Taken;
    unsigned Parked;
};

inline TLaneFill FillOf(unsigned lanes, int64_t available) {
    unsigned taken = 0;
    for (int64_t left = available; left > 0 && lanes != 0; --left) {
        taken |= lanes & (0u - lanes);
        lanes &= lanes - 1;
    }
    return {taken, lanes};
}

// The lanes of `fill` that take the next `available` items, as lane masks of TOps (the lane
// operations of an instruction set), the lanes of `fill` left over (to be parked) and how many
// take one.
template <class TOps>
struct TLaneSplit {
    typename TOps::M Fill;
    typename TOps::M Park;
    int32_t Taken;
};

template <class TOps>
TLaneSplit<TOps> SplitFill(typename TOps::M fill, int64_t available) {
    const unsigned bits = TOps::Bits(fill);
    if (TOps::Count(fill) <= available)
        return {fill, TOps::None(), __builtin_popcount(bits)};
    const TLaneFill split = FillOf(bits, available);
    return {TOps::FromBits(split.Taken), TOps::FromBits(split.Parked),
            __builtin_popcount(split.Taken)};
}
