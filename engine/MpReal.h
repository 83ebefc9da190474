/*
 * Wraps an mpfr_t so that copies, moves and destruction manage its memory; a new number starts at
 * 0 instead of MPFR's NaN.
 */
#pragma once

#include <mpfr.h>

#include <utility>

// An MPFR number that owns its storage.
class TMpReal {
public:
    explicit TMpReal(mpfr_prec_t precision = 64) {
        mpfr_init2(F, precision);
        mpfr_set_zero(F, 1);
    }
    TMpReal(const TMpReal& other) {
        mpfr_init2(F, mpfr_get_prec(other.F));
        mpfr_set(F, other.F, MPFR_RNDN);
    }
    // The source is left as a valid zero of minimal precision, so its destructor can still clear
    // it.
    TMpReal(TMpReal&& other) noexcept : TMpReal(MPFR_PREC_MIN) { mpfr_swap(F, other.F); }
    TMpReal& operator=(const TMpReal& other) {
        if (this != &other) {
            // Setting the precision discards the value, hence the self-assignment check.
            mpfr_set_prec(F, mpfr_get_prec(other.F));
            mpfr_set(F, other.F, MPFR_RNDN);
        }
        return *this;
    }
    TMpReal& operator=(TMpReal&& other) noexcept {
        mpfr_swap(F, other.F);
        return *this;
    }
    ~TMpReal() { mpfr_clear(F); }

    mpfr_ptr Get() { return F; }
    mpfr_srcptr Get() const { return F; }
    mpfr_prec_t Precision() const { return mpfr_get_prec(F); }

private:
    mpfr_t F;
};
