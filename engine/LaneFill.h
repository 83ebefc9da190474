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
