#include "DeepReference.h"

#include "DeepSkipSteps.h"

#include <string>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

TFloatExp FeFromMp(mpfr_srcptr value) {
    if (mpfr_zero_p(value))
        return {};
    long exponent = 0;
    const double mantissa = mpfr_get_d_2exp(&exponent, value, MPFR_RNDN);
    return FeMake(mantissa, static_cast<int64_t>(exponent));
}

int64_t MaxReferenceIterations(bool floatExpPath) {
    // An orbit point and a quarter of a step (the steps from length 8 up: an eighth, a
    // sixteenth, ... of the iterations start one); on the floatexp path also an excess, and its
    // steps are floatexps.
    constexpr int64_t kDoubleBytes =
        sizeof(TDeepReference::TPoint) + sizeof(TSkipStep<TDoubleMath>) / 4;
    constexpr int64_t kFloatExpBytes =
        sizeof(TDeepReference::TPoint) + sizeof(TFloatExp) + sizeof(TSkipStep<TFeMath>) / 4;
    const int64_t bytesPerIteration = floatExpPath ? kFloatExpBytes : kDoubleBytes;
    return DeepDataBudget() / bytesPerIteration;
}

int64_t DeepDataBudget() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    int64_t bytes =
        pages > 0 && pageSize > 0 ? static_cast<int64_t>(pages) * pageSize : int64_t{1} << 32;
    // A process limited in address space (a batch job, say) has less.
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        bytes = std::min(bytes, static_cast<int64_t>(limit.rlim_cur));
    return bytes / 2;
}

std::string ReferenceMemoryProblem(int32_t maxIt, bool floatExpPath) {
    const int64_t longest = MaxReferenceIterations(floatExpPath);
    if (maxIt <= longest)
        return {};
    return "the deep engine's reference orbit would need more memory than is available for an "
           "iteration limit of " +
           std::to_string(maxIt) + " (at most about " + std::to_string(longest) + " here)";
}

bool ComputeReferenceOrbit(const TMpReal& re, const TMpReal& im, mpfr_prec_t precision,
                           int32_t maxIt, TDeepReference& orbit, const std::atomic<bool>* stop,
                           const TReferenceProgress& progress, bool keepFloatExpExcess,
                           const TReferenceEnough& enough) {
    orbit = {};

    TMpReal cr(precision), ci(precision), zr(precision), zi(precision), zr2(precision),
        zi2(precision), norm(precision), excess(precision), bailout(precision);
    mpfr_set(cr.Get(), re.Get(), MPFR_RNDN);
    mpfr_set(ci.Get(), im.Get(), MPFR_RNDN);
    // max(4, |C|^2)
    mpfr_sqr(zr2.Get(), cr.Get(), MPFR_RNDN);
    mpfr_sqr(zi2.Get(), ci.Get(), MPFR_RNDN);
    mpfr_add(bailout.Get(), zr2.Get(), zi2.Get(), MPFR_RNDN);
    if (mpfr_cmp_si(bailout.Get(), 4) < 0)
        mpfr_set_si(bailout.Get(), 4, MPFR_RNDN);
    mpfr_set_zero(zr.Get(), 1);
    mpfr_set_zero(zi.Get(), 1);
    mpfr_set_zero(zr2.Get(), 1);
    mpfr_set_zero(zi2.Get(), 1);

    // Refused before the first iteration rather than after the longest orbit that fits.
    if (const std::string problem = ReferenceMemoryProblem(maxIt, keepFloatExpExcess);
        !problem.empty()) {
        orbit = {};
        throw EDeepMemory(problem);
    }
    // Room for the longest orbit at once: pages the orbit never reaches are never touched, and
    // no growth copies the orbit (which would hold it twice for a moment).
    const size_t longest = static_cast<size_t>(std::max(maxIt, 0)) + 1;
    orbit.FPoints.reserve(longest);
    if (keepFloatExpExcess)
        orbit.FExcess.reserve(longest);
    for (int64_t n = 0;; ++n) {
        if (stop && stop->load(std::memory_order_relaxed))
            return false;
        mpfr_add(norm.Get(), zr2.Get(), zi2.Get(), MPFR_RNDN);
        mpfr_sub_si(excess.Get(), norm.Get(), 4, MPFR_RNDN);
        const TFloatExp excessFe = FeFromMp(excess.Get());
        orbit.FPoints.push_back({mpfr_get_d(zr.Get(), MPFR_RNDN), mpfr_get_d(zi.Get(), MPFR_RNDN),
                                 FeToDouble(excessFe)});
        if (keepFloatExpExcess)
            orbit.FExcess.push_back(excessFe);
        if (n >= maxIt || mpfr_cmp(bailout.Get(), norm.Get()) < 0)
            break;
        // zi = 2 zr zi + ci; zr = zr^2 - zi^2 + cr
        mpfr_mul(zi.Get(), zr.Get(), zi.Get(), MPFR_RNDN);
        mpfr_mul_2ui(zi.Get(), zi.Get(), 1, MPFR_RNDN);
        mpfr_add(zi.Get(), zi.Get(), ci.Get(), MPFR_RNDN);
        mpfr_sub(zr.Get(), zr2.Get(), zi2.Get(), MPFR_RNDN);
        mpfr_add(zr.Get(), zr.Get(), cr.Get(), MPFR_RNDN);
        mpfr_sqr(zr2.Get(), zr.Get(), MPFR_RNDN);
        mpfr_sqr(zi2.Get(), zi.Get(), MPFR_RNDN);
        if ((n + 1) % kReferenceProgressEvery == 0) {
            if (progress)
                progress(n + 1);
            if (enough && enough(orbit))
                return true;
        }
    }
    if (progress)
        progress(orbit.Last());
    return true;
}
