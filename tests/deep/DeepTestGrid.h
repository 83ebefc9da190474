#pragma once

// A square deep test picture and its pixel grid at a precision beyond the picture's own, for
// per-pixel MPFR iterations to compare with.

#include "engine/DeepKernel.h"
#include "engine/DeepView.h"

#include <memory>

struct TDeepTestGrid {
    TDeepView View;
    std::shared_ptr<const TDeepPicture> Picture;
    mpfr_prec_t Bits;
    TMpReal Dx, Dy; // the column and row spacings

    TDeepTestGrid(const char* re, const char* im, const char* width, int32_t size, int32_t maxIt)
        : View(DeepViewAround(ReadDeepNumber(re), ReadDeepNumber(im), ReadDeepNumber(width), size,
                              size)),
          Picture(BuildDeepPicture(View, size, size, maxIt)),
          Bits(DeepPrecision(View, size, size) + 64), Dx(Bits), Dy(Bits) {
        mpfr_sub(Dx.Get(), View.XMax.Get(), View.XMin.Get(), MPFR_RNDN);
        mpfr_div_si(Dx.Get(), Dx.Get(), size, MPFR_RNDN);
        mpfr_sub(Dy.Get(), View.YMax.Get(), View.YMin.Get(), MPFR_RNDN);
        mpfr_div_si(Dy.Get(), Dy.Get(), size, MPFR_RNDN);
    }

    void Column(int32_t column, TMpReal& re) const {
        mpfr_mul_si(re.Get(), Dx.Get(), column, MPFR_RNDN);
        mpfr_add(re.Get(), re.Get(), View.XMin.Get(), MPFR_RNDN);
    }
    void Row(int32_t row, TMpReal& im) const {
        mpfr_mul_si(im.Get(), Dy.Get(), row, MPFR_RNDN);
        mpfr_sub(im.Get(), View.YMax.Get(), im.Get(), MPFR_RNDN);
    }
};
