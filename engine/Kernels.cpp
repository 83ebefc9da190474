/*
 * Counts the steps an orbit of z^2 + c takes before its squared modulus passes the bailout. One
 * loop serves both sets: Mandelbrot orbits start at 0 with the pixel as c, Julia orbits start at
 * the pixel with c fixed. The row functions map columns to points and store one count per pixel.
 */
#include "Kernels.h"

#include "PlaneMapping.h"

long double JuliaBailout(long double cReal, long double cImag) {
    const long double a = cReal * cReal;
    const long double b = cImag * cImag;
    const long double s = a + b;
    return s > 4.0L ? s : 4.0L;
}

namespace {

// The shared loop: z starts at (re, im), c = (cx, cy), escape when bailout < |z|^2.
int32_t EscapeCount(long double re, long double im, long double cx, long double cy,
                    long double bailout, int32_t maxIt) {
    long double re2 = re * re;
    long double im2 = im * im;
    int32_t n = 0;
    while (n < maxIt) {
        const long double s = re2 + im2;
        // The test comes before the step and is strict. For c = 2 the bailout is 4: iterates 0 and
        // 2 pass, 6 fails, and the count is 2.
        if (bailout < s)
            break;
        // im must move first, since it needs the old re; re then reads only the saved squares.
        im = (re * 2.0L) * im + cy;
        re = (re2 - im2) + cx;
        re2 = re * re;
        im2 = im * im;
        ++n;
    }
    return n;
}

} // namespace

int32_t MandelbrotCount(long double x, long double y, int32_t maxIt) {
    // The same radius formula as for a Julia parameter, over the c this orbit adds.
    return EscapeCount(0.0L, 0.0L, x, y, JuliaBailout(x, y), maxIt);
}

int32_t JuliaCount(long double x, long double y, long double cReal, long double cImag,
                   long double bailout, int32_t maxIt) {
    return EscapeCount(x, y, cReal, cImag, bailout, maxIt);
}

void PlainMandelbrotCountsRow(const TSettingsStruct& s, int32_t row, int32_t* counts) {
    const long double y = PixelToY(s, row);
    for (int32_t column = 0; column < s.Width; ++column)
        counts[column] = MandelbrotCount(PixelToX(s, column), y, s.Options.MaxIt);
}

void PlainJuliaCountsRow(const TSettingsStruct& s, long double cReal, long double cImag,
                         long double bailout, int32_t row, int32_t* counts) {
    const long double y = PixelToY(s, row);
    for (int32_t column = 0; column < s.Width; ++column)
        counts[column] = JuliaCount(PixelToX(s, column), y, cReal, cImag, bailout, s.Options.MaxIt);
}
