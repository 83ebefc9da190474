// vorelle-finder-bench: the time to find and check a minibrot nucleus from a disc at a deep
// location, period detection and Newton's method together, each case measured once in this run.

#include "engine/DeepView.h"
#include "engine/Finder.h"

#include <chrono>
#include <cstdio>

namespace {

struct TCase {
    const char* Name;
    const char* Re;
    const char* Im;
    const char* Radius;
};

const TCase kCases[] = {
    {"seahorse valley, radius 1e-30", "-0.743643887037158704752191506114774",
     "0.131825904205311970493132056385139", "1e-30"},
    // Inside the period-8007 minibrot: no ball reaches 0; the period comes from the balls' nearest
    // approach to 0, after hundreds of thousands of iterations.
    {"in a minibrot, radius 1e-300", "-0.743643887037158704752191506114774",
     "0.131825904205311970493132056385139", "1e-300"},
    {"next to i, radius 1e-100", "0", "1", "1e-100"},
    {"next to i, radius 1e-300", "0", "1", "1e-300"},
};

} // namespace

int main() {
    for (const TCase& benchCase : kCases) {
        TFinderQuery query;
        query.Re = ReadDeepNumber(benchCase.Re);
        query.Im = ReadDeepNumber(benchCase.Im);
        query.Radius = ReadDeepNumber(benchCase.Radius);
        const auto start = std::chrono::steady_clock::now();
        const TFinderOutcome outcome = FindNucleus(query, {});
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!outcome.Found) {
            std::printf("%-30s nothing found (%s) in %.3f s\n", benchCase.Name,
                        outcome.Failure.c_str(), seconds);
            continue;
        }
        const TFoundPoint& found = *outcome.Found;
        std::printf("%-30s period %lld, checked to %ld bits (held with %ld), size %s: %.3f s\n",
                    benchCase.Name, static_cast<long long>(found.Period),
                    static_cast<long>(found.Precision), static_cast<long>(found.Re.Precision()),
                    ShortText(found.Size).c_str(), seconds);
    }
    return 0;
}
