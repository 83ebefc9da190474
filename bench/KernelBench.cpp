// Renders the standard views with the plain and the fast kernel on one thread and prints the
// ratio per view; then the fast kernel with one and with two threads over interleaved rows.
// Renders shorter than half a second are repeated and the shortest time counts.
// Every fast picture is checked against the plain one. `--quick` renders smaller pictures.

#include "engine/FastKernel.h"
#include "engine/Kernels.h"
#include "engine/RowKernels.h"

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
    int32_t Size, MaxIt;
};

// The program's initial display view is x and y from -2 to 2.
const TBenchView kViews[] = {
    {"initial view, MaxIt 500", false, 0, 0, -2, -2, 4, 4, 1000, 500},
    {"initial view, MaxIt 5000", false, 0, 0, -2, -2, 4, 4, 1000, 5000},
    {"interior-heavy, MaxIt 20000", false, 0, 0, -0.6L, -0.4L, 0.8L, 0.8L, 400, 20000},
    {"seahorse valley, MaxIt 2000", false, 0, 0, -0.7485L, 0.0985L, 0.005L, 0.005L, 1000, 2000},
    {"Julia -0.8+0.156i, MaxIt 500", true, -0.8L, 0.156L, -2, -2, 4, 4, 1000, 500},
    {"Julia rabbit, MaxIt 1000", true, -0.123L, 0.745L, -2, -2, 4, 4, 1000, 1000},
    {"deep zoom 1e-12, MaxIt 3000", false, 0, 0, -0.743643887037151L, 0.131825904205330L, 1e-12L,
     1e-12L, 500, 3000},
};

TSettingsStruct SettingsOf(const TBenchView& v, int32_t size) {
    TSettingsStruct s;
    s.Width = size;
    s.Height = size;
    s.XMin = v.XMin;
    s.YMin = v.YMin;
    s.XRange = v.XRange;
    s.YRange = v.YRange;
    s.Options.MaxIt = v.MaxIt;
    return s;
}

using TRowFunction = void (*)(const TSettingsStruct&, const TBenchView&, int32_t, int32_t*);

void PlainRow(const TSettingsStruct& s, const TBenchView& v, int32_t row, int32_t* counts) {
    if (v.IsJulia)
        PlainJuliaCountsRow(s, v.CRe, v.CIm, JuliaBailout(v.CRe, v.CIm), row, counts);
    else
        PlainMandelbrotCountsRow(s, row, counts);
}

void FastRow(const TSettingsStruct& s, const TBenchView& v, int32_t row, int32_t* counts) {
    if (v.IsJulia)
        JuliaCountsRow(s, v.CRe, v.CIm, JuliaBailout(v.CRe, v.CIm), row, counts);
    else
        MandelbrotCountsRow(s, row, counts);
}

struct TRenderResult {
    double Seconds = 0;
    TFastKernelStats Stats; // of the fast rows, over all threads
};

// Renders the picture with `threads` threads, thread i taking rows i, i + threads, ...
TRenderResult Render(const TSettingsStruct& s, const TBenchView& v, TRowFunction rowFunction,
                     int32_t threads, std::vector<int32_t>& counts) {
    counts.assign(static_cast<size_t>(s.Width) * static_cast<size_t>(s.Height), 0);
    std::vector<TFastKernelStats> stats(static_cast<size_t>(threads));
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (int32_t t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            const TFastKernelStats before = ThreadFastKernelStats();
            for (int32_t row = t; row < s.Height; row += threads)
                rowFunction(s, v, row,
                            counts.data() +
                                static_cast<size_t>(row) * static_cast<size_t>(s.Width));
            const TFastKernelStats after = ThreadFastKernelStats();
            stats[static_cast<size_t>(t)] = {after.Pixels - before.Pixels,
                                             after.Redone - before.Redone};
        });
    for (auto& worker : workers)
        worker.join();
    TRenderResult result;
    result.Seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (const TFastKernelStats& one : stats) {
        result.Stats.Pixels += one.Pixels;
        result.Stats.Redone += one.Redone;
    }
    return result;
}

// Render, repeated while the renders so far took less than half a second (at most 5 times), with
// the shortest time: short renders are at the mercy of page faults and timer ticks otherwise.
TRenderResult BestRender(const TSettingsStruct& s, const TBenchView& v, TRowFunction rowFunction,
                         int32_t threads, std::vector<int32_t>& counts) {
    TRenderResult best = Render(s, v, rowFunction, threads, counts);
    double total = best.Seconds;
    for (int32_t repeat = 1; repeat < 5 && total < 0.5; ++repeat) {
        const double seconds = Render(s, v, rowFunction, threads, counts).Seconds;
        total += seconds;
        best.Seconds = std::min(best.Seconds, seconds);
    }
    return best;
}

// Seconds for `threads` threads each running the same fixed amount of plain floating-point
// work: the machine's own 1 : 2 thread ratio, to read the workers' ratio against.
double BusyLoops(int32_t threads) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    std::vector<double> sums(static_cast<size_t>(threads));
    for (int32_t t = 0; t < threads; ++t)
        workers.emplace_back([&sums, t] {
            double sum = 0;
            for (int64_t i = 0; i < 300000000; ++i)
                sum += static_cast<double>(i) * 1e-9;
            sums[static_cast<size_t>(t)] = sum;
        });
    for (auto& worker : workers)
        worker.join();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return sums[0] > 0 ? seconds : 0;
}

const char* LevelName(TSimdLevel level) {
    switch (level) {
    case TSimdLevel::X87: return "x87";
    case TSimdLevel::Avx2: return "AVX2";
    case TSimdLevel::Avx512: return "AVX-512";
    }
    return "?";
}

} // namespace

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    std::printf("fast kernel level: %s%s\n\n", LevelName(DetectedSimdLevel()),
                quick ? " (quick: pictures a quarter of the size)" : "");
    std::printf("| view | size | plain s | fast s | fast / plain | redone in x87 |\n"
                "|---|---|---|---|---|---|\n");
    bool allSame = true;
    for (const TBenchView& v : kViews) {
        const TSettingsStruct s = SettingsOf(v, quick ? v.Size / 4 : v.Size);
        std::vector<int32_t> plain, fast;
        const double plainSeconds = BestRender(s, v, PlainRow, 1, plain).Seconds;
        const TRenderResult fastResult = BestRender(s, v, FastRow, 1, fast);
        const bool same = plain == fast;
        allSame = allSame && same;
        std::printf("| %s | %d x %d | %.3f | %.3f | %.2fx | %.3f %% |%s\n", v.Name, s.Width,
                    s.Height, plainSeconds, fastResult.Seconds, plainSeconds / fastResult.Seconds,
                    100.0 * static_cast<double>(fastResult.Stats.Redone) /
                        static_cast<double>(std::max<int64_t>(fastResult.Stats.Pixels, 1)),
                    same ? "" : " COUNTS DIFFER");
        std::fflush(stdout);
    }
    std::printf("\n| fast kernel, view | 1 thread s | 2 threads s | 1 / 2 |\n|---|---|---|---|\n");
    for (const TBenchView* v : {&kViews[1], &kViews[6]}) {
        const TSettingsStruct s = SettingsOf(*v, quick ? v->Size / 4 : v->Size);
        std::vector<int32_t> one, two;
        const double oneSeconds = BestRender(s, *v, FastRow, 1, one).Seconds;
        const double twoSeconds = BestRender(s, *v, FastRow, 2, two).Seconds;
        allSame = allSame && one == two;
        std::printf("| %s | %.3f | %.3f | %.2fx |\n", v->Name, oneSeconds, twoSeconds,
                    oneSeconds / twoSeconds);
        std::fflush(stdout);
    }
    // The same work on 2 threads takes as long as on 1 when both cores are free.
    const double oneBusy = 2 * BusyLoops(1);
    const double twoBusy = BusyLoops(2);
    std::printf("| control: busy loops, no kernel | %.3f | %.3f | %.2fx |\n", oneBusy, twoBusy,
                oneBusy / twoBusy);
    return allSame ? 0 : 1;
}
