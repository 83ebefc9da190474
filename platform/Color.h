#pragma once

#include <cstdint>

// A colour as one integer 0x00BBGGRR: red in the low byte.
using TColor = int32_t;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clLime = 0x00FF00;
inline constexpr TColor clOlive = 0x008080;
inline constexpr TColor clPurple = 0x800080;
