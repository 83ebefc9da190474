#pragma once

#include <cmath>

// Numbers as the unevaluated sum Hi + Lo of two doubles (|Lo| at most half an ulp of Hi): about
// 106 bits of significand with double's exponents. Each operation is within 2^-103 of its exact
// result while the parts stay clear of the subnormal range. Built from double operations alone
// (no fused multiply-add): Dekker's splitting for the products.
struct TDoubleDouble {
    double Hi = 0;
    double Lo = 0;
};

namespace NDoubleDouble {

// s + e = a + b exactly.
inline TDoubleDouble TwoSum(double a, double b) {
    const double s = a + b;
    const double v = s - a;
    return {s, (a - (s - v)) + (b - v)};
}

// The same for |a| >= |b|.
inline TDoubleDouble FastTwoSum(double a, double b) {
    const double s = a + b;
    return {s, b - (s - a)};
}

// a = high + low, each with at most 26 significant bits.
inline TDoubleDouble Split(double a) {
    const double c = 134217729.0 * a; // 2^27 + 1
    const double high = c - (c - a);
    return {high, a - high};
}

// p + e = a b exactly.
inline TDoubleDouble TwoProduct(double a, double b) {
    const double p = a * b;
    const TDoubleDouble x = Split(a);
    const TDoubleDouble y = Split(b);
    return {p, ((x.Hi * y.Hi - p) + x.Hi * y.Lo + x.Lo * y.Hi) + x.Lo * y.Lo};
}

} // namespace NDoubleDouble

inline TDoubleDouble operator+(TDoubleDouble a, TDoubleDouble b) {
    using namespace NDoubleDouble;
    const TDoubleDouble s = TwoSum(a.Hi, b.Hi);
    const TDoubleDouble t = TwoSum(a.Lo, b.Lo);
    const TDoubleDouble u = FastTwoSum(s.Hi, s.Lo + t.Hi);
    return FastTwoSum(u.Hi, u.Lo + t.Lo);
}

inline TDoubleDouble operator-(TDoubleDouble a) { return {-a.Hi, -a.Lo}; }
inline TDoubleDouble operator-(TDoubleDouble a, TDoubleDouble b) { return a + -b; }

inline TDoubleDouble operator*(TDoubleDouble a, TDoubleDouble b) {
    using namespace NDoubleDouble;
    const TDoubleDouble p = TwoProduct(a.Hi, b.Hi);
    return FastTwoSum(p.Hi, p.Lo + (a.Hi * b.Lo + a.Lo * b.Hi));
}

// Exact doubling.
inline TDoubleDouble Twice(TDoubleDouble a) { return {a.Hi + a.Hi, a.Lo + a.Lo}; }

inline long double ToLongDouble(TDoubleDouble a) {
    return static_cast<long double>(a.Hi) + static_cast<long double>(a.Lo);
}
