#pragma once

#include "DeepView.h"
#include "Settings.h"

#include <string>

// The texts that describe a picture: the Julia parameter, the view ranges and the coordinate
// readout. Numbers are taken as double, rounded to a multiple of 10^-13 (view: 10^-10) and
// written in the general format; a number too large for that rounding is written unrounded.

// " c = - 0.75 + 0.1 i"
std::string ParameterText(long double cReal, long double cImag);
// " x: [-2 ... 2]  y: [-2 ... 2]"
std::string ViewText(const TSettingsStruct& settings);
// "( - 0.75 + 0.1 i  )"
std::string CoordinateText(long double re, long double im);

// A deep view: the centre with as many decimals as its size needs, and the half extents:
// " x: -0.74364388703715870475219150611477 ± 1E-25  y: 0.13182590420531197049313205638514 ± 1E-25"
std::string DeepViewText(const TDeepView& view);
