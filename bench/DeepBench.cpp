// The deep engine's parts and whole renders, all measured in one run: reference orbit and skip step
// build times, the per-pixel rate on one thread, and vorelle-render's own render path with one and
// with two workers on the deep views below (reference orbit included), and the share of a zoom
// sequence's time that its references and tables take. `--quick` renders smaller pictures.

#include "CpuClock.h"
#include "cli/RenderJob.h"
#include "engine/DeepKernel.h"
#include "engine/DeepView.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

double SecondsSince(TClock::time_point start) {
    return std::chrono::duration<double>(TClock::now() - start).count();
}

struct TDeepBenchView {
    const char* Name;
    const char* Re;
    const char* Im;
    const char* Width;
    int32_t MaxIt;
    int32_t Size; // picture side; 0: the run's size
};

// The nucleus of a period-250 minibrot on the real axis just right of -2 (about 1e-301 wide).
constexpr const char* kMinibrot250 =
#include "DeepBenchMinibrot.inc"
    ;

const TDeepBenchView kViews[] = {
    {"seahorse valley, width 2e-25, MaxIt 20000", "-0.743643887037158704752191506114774",
     "0.131825904205311970493132056385139", "2e-25", 20000, 0},
    {"around i, width 1e-300, MaxIt 100000", "0", "1", "1e-300", 100000, 0},
    // Inside a minibrot no pixel escapes: every pixel walks all MaxIt iterations, period by
    // period (the slow case), so this picture is small.
    {"inside a period-250 minibrot, width 1e-300, MaxIt 100000", kMinibrot250, "0", "1e-300",
     100000, 40},
};

void PartsOf(const TDeepBenchView& v, int32_t size) {
    const TDeepView view = DeepViewAround(ReadDeepNumber(v.Re), ReadDeepNumber(v.Im),
                                          ReadDeepNumber(v.Width), size, size);
    const mpfr_prec_t bits = DeepPrecision(view, size, size);
    TMpReal re(bits), im(bits);
    ReferencePointOf(view, bits, re, im);

    TClock::time_point start = TClock::now();
    TDeepReference orbit;
    ComputeReferenceOrbit(re, im, ReferencePrecision(bits), v.MaxIt, orbit);
    const double orbitSeconds = SecondsSince(start);

    start = TClock::now();
    const auto picture = BuildDeepPicture(view, size, size, v.MaxIt);
    const double buildSeconds = SecondsSince(start);

    TSkipTree<TDoubleMath> doubleTree;
    TSkipTree<TFeMath> feTree;
    start = TClock::now();
    BuildSkipTrees(*picture->FReference, FeFromDouble(1e-300), picture->FUsesFloatExp, doubleTree,
                   feTree);
    const double stepSeconds = SecondsSince(start);

    // Every 8th row on one thread.
    std::vector<int32_t> counts(static_cast<size_t>(size));
    int64_t iterations = 0, pixels = 0;
    start = TClock::now();
    for (int32_t row = 0; row < size; row += 8) {
        DeepCountsRow(*picture, row, counts.data());
        for (int32_t c : counts)
            iterations += c;
        pixels += size;
    }
    const double rowSeconds = SecondsSince(start);
    std::printf("%s\n", v.Name);
    std::printf("  precision %ld bits, %s deltas; reference orbit: %lld iterations in %.3f s\n",
                static_cast<long>(bits), picture->FUsesFloatExp ? "floatexp" : "double",
                static_cast<long long>(orbit.Last()), orbitSeconds);
    std::printf("  skip step tree: %.3f s; whole picture data (orbit + tree + offsets): %.3f s\n",
                stepSeconds, buildSeconds);
    std::printf("  one thread: %.2f us a pixel, %.0f million iterations a second "
                "(mean count %.0f)\n",
                1e6 * rowSeconds / static_cast<double>(pixels),
                static_cast<double>(iterations) / rowSeconds / 1e6,
                static_cast<double>(iterations) / static_cast<double>(pixels));
}

// vorelle-render's whole render path with `workers` workers, reference orbit included: its wall
// and CPU seconds.
struct TRenderTimes {
    double Wall = 0;
    double Cpu = 0;
};

TRenderTimes TimeRender(const TDeepBenchView& v, int32_t size, int32_t workers) {
    const TRenderRequest request =
        ParseCommandLine({"--center", v.Re, v.Im, "--width", v.Width, "--size",
                          std::to_string(size), std::to_string(size), "--maxit",
                          std::to_string(v.MaxIt), "--workers", std::to_string(workers), "--quiet",
                          "bench.bmp"})
            .FRequest;
    const TClock::time_point start = TClock::now();
    const double cpuStart = CpuSeconds();
    const TRenderedPicture picture = RenderPicture(request, [](int64_t, int64_t, double) {});
    (void)picture;
    return {SecondsSince(start), CpuSeconds() - cpuStart};
}

// Two workers against one, each the shorter of two renders.
void RenderOf(const TDeepBenchView& v, int32_t size) {
    TRenderTimes one{HUGE_VAL, HUGE_VAL}, two{HUGE_VAL, HUGE_VAL};
    for (int round = 0; round < 2; ++round) {
        const TRenderTimes t1 = TimeRender(v, size, 1);
        const TRenderTimes t2 = TimeRender(v, size, 2);
        if (t1.Wall < one.Wall)
            one = t1;
        if (t2.Wall < two.Wall)
            two = t2;
    }
    const double pixels = static_cast<double>(size) * size;
    std::printf("  render %d x %d (reference orbit included): 1 worker %.2f s; 2 workers %.2f s, "
                "%.2f us of CPU a pixel; 2 workers / 1: %.2fx as fast\n",
                size, size, one.Wall, two.Wall, 1e6 * two.Cpu / pixels, one.Wall / two.Wall);
}

// A 100-frame zoom from width 1e-20 to 1e-25 about the seahorse point at MaxIt 20000, one
// thread: how much of its time goes to the references and skip step tables against the pixels,
// with each frame computing its own orbits, or taking them from the last frames where it can.
void ZoomSequence(int32_t width, int32_t height, TDeepReferenceCache* references) {
    constexpr int32_t kFrames = 100;
    constexpr int32_t kMaxIt = 20000;
    const TMpReal re = ReadDeepNumber("-0.743643887037158704752191506114774");
    const TMpReal im = ReadDeepNumber("0.131825904205311970493132056385139");
    double buildSeconds = 0, pixelSeconds = 0;
    std::vector<int32_t> counts(static_cast<size_t>(width));
    for (int32_t frame = 0; frame < kFrames; ++frame) {
        TMpReal planeWidth(64);
        mpfr_set_d(planeWidth.Get(),
                   1e-20 * std::pow(1e-5, static_cast<double>(frame) / (kFrames - 1)), MPFR_RNDN);
        const TDeepView view = DeepViewAround(re, im, planeWidth, width, height);
        TClock::time_point start = TClock::now();
        const auto picture =
            BuildDeepPicture(view, width, height, kMaxIt, nullptr, {}, {}, true, references);
        buildSeconds += SecondsSince(start);
        start = TClock::now();
        for (int32_t row = 0; row < height; ++row)
            DeepCountsRow(*picture, row, counts.data());
        pixelSeconds += SecondsSince(start);
    }
    std::printf("zoom of %d frames %d x %d, width 1e-20 to 1e-25 about the seahorse point, "
                "MaxIt %d, one thread, %s\n",
                kFrames, width, height, kMaxIt,
                references ? "orbits kept from frame to frame" : "every orbit computed");
    if (references)
        std::printf("  %lld orbits and %lld sets of steps taken from earlier frames\n",
                    static_cast<long long>(references->Hits()),
                    static_cast<long long>(references->StepHits()));
    std::printf("  references and tables: %.2f s, pixels: %.2f s; references and tables are "
                "%.1f%% of the whole\n",
                buildSeconds, pixelSeconds, 100 * buildSeconds / (buildSeconds + pixelSeconds));
}

} // namespace

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    const int32_t size = quick ? 200 : 1000;
    for (const TDeepBenchView& v : kViews) {
        const int32_t side = v.Size > 0 ? std::min(v.Size, size) : size;
        PartsOf(v, side);
        RenderOf(v, side);
    }
    const int32_t zoomWidth = quick ? 160 : 320, zoomHeight = quick ? 120 : 240;
    ZoomSequence(zoomWidth, zoomHeight, nullptr);
    TDeepReferenceCache references;
    ZoomSequence(zoomWidth, zoomHeight, &references);
    return 0;
}
