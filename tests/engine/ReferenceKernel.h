#pragma once

// The oracle: the escape-time iteration written out once more, plainly, as a whole picture of
// counts. Every kernel the engine uses must give these counts bit for bit.

#include "engine/Settings.h"

#include <cstdint>
#include <vector>

namespace reference {

inline long double X(const TSettingsStruct& s, int32_t column) {
    long double step = s.XRange / static_cast<long double>(s.Width);
    long double product = step * static_cast<long double>(column);
    return product + s.XMin;
}

inline long double Y(const TSettingsStruct& s, int32_t row) {
    long double step = s.YRange / static_cast<long double>(s.Height);
    long double product = step * static_cast<long double>(row);
    long double difference = s.YRange - product;
    return difference + s.YMin;
}

inline int32_t Iterate(long double re, long double im, long double cx, long double cy,
                       long double radius2, int32_t maxIt) {
    long double re2 = re * re, im2 = im * im;
    int32_t n = 0;
    for (;;) {
        if (n >= maxIt)
            break;
        long double modulus2 = re2 + im2;
        if (radius2 < modulus2)
            break;
        long double twiceRe = re * 2.0L;
        long double newIm = twiceRe * im + cy;
        long double newRe = (re2 - im2) + cx;
        re = newRe;
        im = newIm;
        re2 = re * re;
        im2 = im * im;
        n = n + 1;
    }
    return n;
}

inline long double Radius2(long double cx, long double cy) {
    long double a = cx * cx, b = cy * cy, s = a + b;
    return s > 4.0L ? s : 4.0L;
}

// Counts, row 0 first. Julia when isJulia, with parameter (cr, ci).
inline std::vector<int32_t> Counts(const TSettingsStruct& s, bool isJulia, long double cr = 0,
                                   long double ci = 0) {
    std::vector<int32_t> counts;
    for (int32_t row = 0; row < s.Height; ++row)
        for (int32_t column = 0; column < s.Width; ++column) {
            long double x = X(s, column), y = Y(s, row);
            counts.push_back(isJulia ? Iterate(x, y, cr, ci, Radius2(cr, ci), s.Options.MaxIt)
                                     : Iterate(0, 0, x, y, Radius2(x, y), s.Options.MaxIt));
        }
    return counts;
}

} // namespace reference
