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
    // The period-8007 minibrot above is a copy of the whole set (size 8.9e-33); the image in that
    // copy of the real period-7 island (nucleus -1.67406609147478797) is a minibrot of period
    // 8007 * 7 = 56049 and size 4.0e-36. The centre is its nucleus cut to 301 decimals (each
    // coordinate within 1e-301), so the disc holds the nucleus, deep in the minibrot's cardioid.
    {"period 56049, radius 1e-300",
     "-0.74364388703715870475219150611476733339995105969615461733629905844845448275801944661"
     "67961983795824520591296778821019939705717507562852110517615275093947795164633506363138"
     "64403349615742890411140473002314967687495671579173658255414834194102654606202705244147"
     "7503297799479162203704351522074713037639299483",
     "0.131825904205311970493132056385132347269228092385310842964856214770655264001593205473"
     "91448179727737928546520718751863473140174681293519785855985420365061701965031589227277"
     "47320223167520075248691109501458800280281050695902017044791932975228066985855107889849"
     "917379884162256937842170741275129617565163580",
     "1e-300"},
    // A minibrot of size 8.1e-302 and period 86163, as deep as the disc: from the period-11
    // island next to i, the Misiurewicz point (preperiod 12, period 22) at its copy's i; next to
    // it the minibrot of period 231 (size 2.4e-22), the Misiurewicz point (preperiod 232, period
    // 462) at that copy's i, and 3.6e-162 away from that point, this one. The centre is its
    // nucleus cut to 302 decimals; the disc holds the whole minibrot and some of its surroundings.
    {"period 86163, radius 1e-300",
     "0.000109319420148139110618458429777689449201113925609435960976957165029447503753385510"
     "86405927274069242759655068127757261070307585548427355764390419755807141746031096938854"
     "85911739181098627115214201723238858792534203135637388535369721652838458449309208448516"
     "6127237200927501548052469021772191831015218681",
     "1.000218767489347793853976072561623836396165465804277333670849849755810982276282213711"
     "66876171227750946324369545700321761915732891939343776831504924269462233766459988972062"
     "07137592890513575541418073482794463597134222277100804270319114218220615972573093589051"
     "3766142042564645485358094145058675464119547453",
     "1e-300"},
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
