#pragma once

#include "FloatExp.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

// The two number kinds of deep pixel arithmetic behind one interface: plain double where the
// view's offsets and their squares stay in the double range, floatexp beyond.

struct TComplexD {
    double Re = 0;
    double Im = 0;
};

struct TDoubleMath {
    using TComplex = TComplexD;
    using TReal = double;

    static TComplex Make(TFloatExp re, TFloatExp im) { return {FeToDouble(re), FeToDouble(im)}; }
    static TComplex FromDouble(double re, double im) { return {re, im}; }
    static TComplexD ToDouble(TComplex a) { return a; }
    static TComplex Add(TComplex a, TComplex b) { return {a.Re + b.Re, a.Im + b.Im}; }
    static TComplex Mul(TComplex a, TComplex b) {
        return {a.Re * b.Re - a.Im * b.Im, a.Re * b.Im + a.Im * b.Re};
    }
    // (re + i im) * a
    static TComplex MulDouble(double re, double im, TComplex a) {
        return {re * a.Re - im * a.Im, re * a.Im + im * a.Re};
    }
    static TComplex Square(TComplex a) { return {a.Re * a.Re - a.Im * a.Im, (a.Re + a.Re) * a.Im}; }
    static TReal Norm(TComplex a) { return a.Re * a.Re + a.Im * a.Im; }
    // 2 (re a.Re + im a.Im)
    static TReal Dot2(double re, double im, TComplex a) { return 2 * (re * a.Re + im * a.Im); }
    static TReal FromFe(TFloatExp a) { return FeToDouble(a); }
    static double RealToDouble(TReal a) { return a; }
    static bool Less(TReal a, TReal b) { return a < b; }
    static TReal AddReal(TReal a, TReal b) { return a + b; }
    static TReal SubReal(TReal a, TReal b) { return a - b; }
    static bool IsPositive(TReal a) { return a > 0; }
};

struct TFeMath {
    using TComplex = TFeComplex;
    using TReal = TFloatExp;

    [[gnu::always_inline]] static TComplex Make(TFloatExp re, TFloatExp im) {
        if (re.M == 0 && im.M == 0)
            return {};
        const int64_t e = re.M == 0 ? im.E : im.M == 0 ? re.E : std::max(re.E, im.E);
        const auto part = [e](TFloatExp v) { return v.M == 0 ? 0.0 : FeScale(v.M, v.E - e); };
        return FeComplexMake(part(re), part(im), e);
    }
    [[gnu::always_inline]] static TComplex FromDouble(double re, double im) {
        return FeComplexMake(re, im, 0);
    }
    [[gnu::always_inline]] static TComplexD ToDouble(TComplex a) {
        return {FeScale(a.Re, a.E), FeScale(a.Im, a.E)};
    }
    [[gnu::always_inline]] static TComplex Add(TComplex a, TComplex b) { return a + b; }
    [[gnu::always_inline]] static TComplex Mul(TComplex a, TComplex b) { return a * b; }
    [[gnu::always_inline]] static TComplex MulDouble(double re, double im, TComplex a) {
        return FeComplexMake(re * a.Re - im * a.Im, re * a.Im + im * a.Re, a.E);
    }
    [[gnu::always_inline]] static TComplex Square(TComplex a) { return FeSquare(a); }
    [[gnu::always_inline]] static TReal Norm(TComplex a) { return FeNorm(a); }
    [[gnu::always_inline]] static TReal Dot2(double re, double im, TComplex a) {
        return FeMake(2 * (re * a.Re + im * a.Im), a.E);
    }
    [[gnu::always_inline]] static TReal FromFe(TFloatExp a) { return a; }
    [[gnu::always_inline]] static double RealToDouble(TReal a) { return FeToDouble(a); }
    [[gnu::always_inline]] static bool Less(TReal a, TReal b) { return FeLessNonNegative(a, b); }
    [[gnu::always_inline]] static TReal AddReal(TReal a, TReal b) { return a + b; }
    [[gnu::always_inline]] static TReal SubReal(TReal a, TReal b) { return a - b; }
    [[gnu::always_inline]] static bool IsPositive(TReal a) { return FeIsPositive(a); }
};

// The terms of a step's map, in this order: z, dc, z^2, z dc, dc^2, z^3, z^2 dc, z dc^2, dc^3.
enum TSkipTerm : size_t { kZ, kD, kZZ, kZD, kDD, kZZZ, kZZD, kZDD, kDDD, kSkipTerms };

// A skip step over L iterations (its length follows from its place in the tree), the map
// z_m -> z_{m+L} to degree 3 in z and dc: for |z_m|^2 < FRadius2, z_{m+L} is the sum of
// FTerms[t] times term t closely enough; for |z_m|^2 < FSquareRadius2 the terms up to dc^2 are.
template <class TMath>
struct TSkipStep {
    std::array<typename TMath::TComplex, kSkipTerms> FTerms;
    typename TMath::TReal FRadius2;
    typename TMath::TReal FSquareRadius2;
};

// Level k holds the steps of length 2^k (the last of a level may be shorter); entry j of level
// k starts at reference index 1 + j 2^k and ends at the earlier of 1 + (j + 1) 2^k and 1 + FSpan.
// Levels too short to be worth a step are left empty.
template <class TMath>
class TSkipTree {
public:
    using TEntry = TSkipStep<TMath>;
    std::vector<std::vector<TEntry>> FLevels;
    int64_t FSpan = 0; // the iterations the steps cover, from reference index 1

    // The longest step from reference index m (>= 1), of a level from minLevel up and at most
    // maxLength long, that is valid for a delta of squared magnitude norm, and its length; null
    // when none is. A step's radius never exceeds that of the first half it was merged from, so
    // the levels are tried upwards until one fails.
    const TEntry* Find(int64_t m, typename TMath::TReal norm, int minLevel, int64_t maxLength,
                       int64_t& length) const {
        if (maxLength < 1)
            return nullptr;
        const auto index = static_cast<uint64_t>(m - 1);
        const int top =
            std::min(static_cast<int>(FLevels.size()) - 1,
                     static_cast<int>(std::bit_width(static_cast<uint64_t>(maxLength))) - 1);
        const int highest = index == 0 ? top : std::min(top, std::countr_zero(index));
        const TEntry* found = nullptr;
        for (int level = minLevel; level <= highest; ++level) {
            const auto& entries = FLevels[static_cast<size_t>(level)];
            const size_t j = static_cast<size_t>(index >> level);
            if (j >= entries.size() || !TMath::Less(norm, entries[j].FRadius2))
                break;
            found = &entries[j];
            const int64_t start = static_cast<int64_t>(j) << level;
            length = std::min(int64_t{1} << level, FSpan - start);
        }
        return found;
    }
};

// The skip steps of one reference orbit for offsets up to some size, on the picture's path.
struct TDeepSteps {
    TSkipTree<TDoubleMath> Double; // filled for the double path only
    TSkipTree<TFeMath> FloatExp;   // filled for the floatexp path only
};
