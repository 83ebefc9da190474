// Views with near-parabolic and parabolic interiors (docs/interior-proofs.md), each at a small
// and a large limit, with the ratio of the times measured in this one run: where the prover
// settles the interior, the time hardly grows with the limit; the exactly parabolic Julia sets
// stay unproven and grow with it. Rows are shared by two threads (interleaved), as
// the workers of vorelle-render do; the process CPU time is printed beside the wall time. The
// small pictures are checked against the plain loop. `--quick` renders the cusp view at 100 x 100.
// A second table does the same for deep minibrot interiors (docs/deep-interior-proof.md): each
// view at MaxIt 10^5 and 10^6 with the proofs, and at 10^5 without them, the counts compared.

#include "CpuClock.h"
#include "engine/DeepKernel.h"
#include "engine/DeepView.h"
#include "engine/FastKernel.h"
#include "engine/Kernels.h"
#include "engine/RowKernels.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace {

struct TBenchView {
    const char* Name;
    bool IsJulia;
    long double CRe, CIm;
    long double XMin, YMin, XRange, YRange;
    int32_t Size;
};

struct TTimes {
    double Wall = 0, Cpu = 0;
    int64_t Proven = 0;
};

TSettingsStruct SettingsOf(const TBenchView& v, int32_t size, int32_t maxIt) {
    TSettingsStruct s;
    s.Width = size;
    s.Height = size;
    s.XMin = v.XMin;
    s.YMin = v.YMin;
    s.XRange = v.XRange;
    s.YRange = v.YRange;
    s.Options.MaxIt = maxIt;
    return s;
}

// The fast rows (as the renderer calls them), or the plain ones, on `threads` threads.
TTimes Render(const TBenchView& v, const TSettingsStruct& s, bool plain, int32_t threads,
              std::vector<int32_t>& counts) {
    counts.assign(static_cast<size_t>(s.Width) * static_cast<size_t>(s.Height), 0);
    const long double bailout = JuliaBailout(v.CRe, v.CIm);
    std::vector<int64_t> proven(static_cast<size_t>(threads));
    const double cpu = CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (int32_t t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            const int64_t before = ThreadFastKernelStats().Proven;
            for (int32_t row = t; row < s.Height; row += threads) {
                int32_t* at =
                    counts.data() + static_cast<size_t>(row) * static_cast<size_t>(s.Width);
                if (v.IsJulia && plain)
                    PlainJuliaCountsRow(s, v.CRe, v.CIm, bailout, row, at);
                else if (v.IsJulia)
                    JuliaCountsRow(s, v.CRe, v.CIm, bailout, row, at);
                else if (plain)
                    PlainMandelbrotCountsRow(s, row, at);
                else
                    MandelbrotCountsRow(s, row, at);
            }
            proven[static_cast<size_t>(t)] = ThreadFastKernelStats().Proven - before;
        });
    for (auto& worker : workers)
        worker.join();
    TTimes times;
    times.Wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    times.Cpu = CpuSeconds() - cpu;
    for (int64_t p : proven)
        times.Proven += p;
    return times;
}

// The nucleus of a period-250 minibrot on the real axis just right of -2 (about 5e-300 in size).
constexpr const char* kMinibrot250 =
#include "DeepBenchMinibrot.inc"
    ;

struct TDeepBenchView {
    const char* Name;
    const char* Re;
    const char* Im;
    const char* Width;
    int32_t Size;
};

// A deep picture built and counted on two threads (rows interleaved), the build included.
TTimes RenderDeep(const TDeepBenchView& v, int32_t maxIt, bool prove, std::vector<int32_t>& counts,
                  int64_t& proven) {
    const TDeepView view = DeepViewAround(ReadDeepNumber(v.Re), ReadDeepNumber(v.Im),
                                          ReadDeepNumber(v.Width), v.Size, v.Size);
    counts.assign(static_cast<size_t>(v.Size) * static_cast<size_t>(v.Size), 0);
    const double cpu = CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    const auto picture = BuildDeepPicture(view, v.Size, v.Size, maxIt, nullptr, {}, {}, prove);
    std::vector<std::thread> workers;
    for (int32_t t = 0; t < 2; ++t)
        workers.emplace_back([&, t] {
            for (int32_t row = t; row < v.Size; row += 2)
                DeepCountsRow(*picture, row,
                              counts.data() +
                                  static_cast<size_t>(row) * static_cast<size_t>(v.Size));
        });
    for (auto& worker : workers)
        worker.join();
    TTimes times;
    times.Wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    times.Cpu = CpuSeconds() - cpu;
    proven = 0;
    for (const TPixelBlock& block : picture->FProvenInterior)
        proven += block.Pixels();
    return times;
}

// Deep minibrot interiors with and without the proofs; false if any counts differ.
bool DeepInteriors() {
    // The nucleus of the period-8007 minibrot in the seahorse valley (vorelle-render --find
    // nucleus --near -0.743643887037158704752191506114774 0.131825904205311970493132056385139
    // --radius 2e-25), about 9e-33 in size.
    constexpr const char* kRe = "-0.743643887037158704752191506114779778215256208";
    constexpr const char* kIm = "0.131825904205311970493132056385140678972952279";
    const TDeepBenchView views[] = {
        {"inside the period-8007 minibrot, width 1e-34", kRe, kIm, "1e-34", 200},
        {"the period-8007 minibrot's cardioid, width 9e-33", kRe, kIm, "9e-33", 200},
        // Floatexp offsets; the walk takes about 1.75 ms a pixel here at MaxIt 10^6.
        {"inside a period-250 minibrot, width 1e-301", kMinibrot250, "0", "1e-301", 40},
    };
    std::printf("\n| deep view | size | MaxIt | proofs | wall s (2 threads) | CPU s | CPU us a "
                "pixel | proven pixels |\n|---|---|---|---|---|---|---|---|\n");
    bool same = true;
    for (const TDeepBenchView& v : views) {
        struct TRun {
            int32_t MaxIt;
            bool Prove;
        };
        const TRun runs[] = {{100000, true}, {1000000, true}, {100000, false}, {1000000, false}};
        TTimes times[4];
        std::vector<int32_t> counts[4];
        for (size_t k = 0; k < 4; ++k) {
            int64_t proven = 0;
            times[k] = RenderDeep(v, runs[k].MaxIt, runs[k].Prove, counts[k], proven);
            std::printf("| %s | %d x %d | %d | %s | %.3f | %.3f | %.2f | %lld |\n", v.Name, v.Size,
                        v.Size, runs[k].MaxIt, runs[k].Prove ? "on" : "off", times[k].Wall,
                        times[k].Cpu, 1e6 * times[k].Cpu / (v.Size * v.Size),
                        static_cast<long long>(proven));
            std::fflush(stdout);
        }
        const bool agree = counts[0] == counts[2] && counts[1] == counts[3];
        same = same && agree;
        std::printf("| %s: CPU at 10^6 / 10^5 with proofs %.2fx; without / with %.2fx at 10^5, "
                    "%.2fx at 10^6; counts %s |\n",
                    v.Name, times[1].Cpu / times[0].Cpu, times[2].Cpu / times[0].Cpu,
                    times[3].Cpu / times[1].Cpu, agree ? "the same" : "DIFFER");
    }
    return same;
}

} // namespace

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    const TBenchView cusp{"cusp 0.2499..0.2501", false, 0, 0, 0.2499L, -0.0001L, 0.0002L, 0.0002L,
                          quick ? 100 : 400};
    // Exactly parabolic: no attracting cycle, nothing proven; time in proportion to the limit.
    const TBenchView julia{"Julia c = 1/4 (not proven)", true, 0.25L, 0, -1.5L, -1.5L, 3, 3, 100};
    const TBenchView neck{"Julia c = -3/4 (not proven)", true, -0.75L, 0, -1.5L, -1.5L, 3, 3, 100};
    struct TPair {
        const TBenchView* View;
        int32_t Low, High;
    };
    const TPair pairs[] = {
        {&cusp, 10000, 100000000}, {&julia, 100000, 1000000}, {&neck, 100000, 1000000}};
    std::printf("| view | size | MaxIt | wall s (2 threads) | CPU s | proven pixels |\n"
                "|---|---|---|---|---|---|\n");
    bool same = true;
    double ratios[3][2] = {};
    for (size_t i = 0; i < 3; ++i) {
        const TBenchView& v = *pairs[i].View;
        TTimes times[2];
        for (int32_t k = 0; k < 2; ++k) {
            const int32_t maxIt = k == 0 ? pairs[i].Low : pairs[i].High;
            const TSettingsStruct s = SettingsOf(v, v.Size, maxIt);
            std::vector<int32_t> fast, plain;
            times[k] = Render(v, s, false, 2, fast);
            std::printf("| %s | %d x %d | %d | %.3f | %.3f | %lld |", v.Name, v.Size, v.Size, maxIt,
                        times[k].Wall, times[k].Cpu, static_cast<long long>(times[k].Proven));
            // The small limits against the plain loop.
            if (k == 0) {
                Render(v, s, true, 2, plain);
                std::printf("%s", plain == fast ? " same as plain" : " COUNTS DIFFER");
                same = same && plain == fast;
            }
            std::printf("\n");
            std::fflush(stdout);
        }
        ratios[i][0] = times[1].Wall / times[0].Wall;
        ratios[i][1] = times[1].Cpu / times[0].Cpu;
    }
    std::printf("\n| view | limits | wall ratio | CPU ratio |\n|---|---|---|---|\n");
    for (size_t i = 0; i < 3; ++i)
        std::printf("| %s | %d / %d | %.2fx | %.2fx |\n", pairs[i].View->Name, pairs[i].High,
                    pairs[i].Low, ratios[i][0], ratios[i][1]);
    same = DeepInteriors() && same;
    return same ? 0 : 1;
}
