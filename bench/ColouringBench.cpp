// The cost of the colourings beside the bands, measured in one run: each view rendered end to end
// (workers, colours, reference and steps of a deep view) with the bands, the smooth, the
// distance and the slope colourings, alternately, the shortest CPU time of each counting; then
// recolouring a finished 1000 x 1000 picture from its counts (norms and distance vectors), as the
// viewer does when the mode changes.
// `--quick` renders smaller pictures.

#include "CpuClock.h"
#include "engine/Colouring.h"
#include "engine/DeepView.h"
#include "engine/Gradient.h"
#include "engine/RenderPath.h"
#include "engine/RowColoring.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>
#include <vector>

namespace {

// Reads the steady clock, which is never set back or adjusted. Its epoch is arbitrary, so only the
// difference of two readings means anything.
double WallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The coordinates stay decimal text until OrderOf reads them as deep numbers: the deep centre has
// 33 decimals, far more than a double literal could hold.
struct TBenchView {
    const char* Name;
    const char* Re; // the centre
    const char* Im;
    const char* Width;
    int32_t Size, QuickSize, MaxIt;
};

const TBenchView kViews[] = {
    {"full view, MaxIt 1000", "-0.75", "0", "3.5", 1000, 400, 1000},
    {"seahorse valley 5e-4, MaxIt 5000", "-0.7436438870", "0.1318259042", "0.0005", 1000, 400,
     5000},
    {"deep seahorse 2e-25, MaxIt 20000", "-0.743643887037158704752191506114774",
     "0.131825904205311970493132056385139", "2e-25", 600, 200, 20000},
};

// The same view and size give orders that differ only in FColouring, so any two of their times can
// be compared directly.
TPictureOrder OrderOf(const TBenchView& v, int32_t size, TColouring colouring) {
    TPictureOrder order;
    const TDeepView view = DeepViewAround(ReadDeepNumber(v.Re), ReadDeepNumber(v.Im),
                                          ReadDeepNumber(v.Width), size, size);
    TSettingsStruct& s = order.FSettings;
    s.Width = size;
    s.Height = size;
    s.Options.MaxIt = v.MaxIt;
    // Scales the colour step with the limit: 125 for MaxIt 1000, 625 for 5000 and 2500 for 20000.
    s.Options.ItersPerColor = v.MaxIt / 8;
    s.Options.Colors = MakeDefaultPalette();
    s.Options.Colored = true;
    // Must agree with the "2 workers" in the heading that CompareRenders prints.
    s.Options.ProcessorCount = 2;
    SetExtendedView(s, view);
    // The view goes in twice: into the settings through SetExtendedView, and here as the deep
    // numbers themselves.
    order.FExactView = view;
    order.FColouring = colouring;
    return order;
}

// Both start at a huge value, so the first measurement always replaces them.
struct TTimes {
    double Cpu = 1e300;
    double Wall = 1e300;
};

// With `keepNorms` the render keeps every pixel's counts and escape norm, as the viewer's display
// does so that it can recolour.
TBitmap RenderOnce(const TPictureOrder& order, TTimes& best, bool keepNorms = false) {
    const TSettingsStruct& s = order.FSettings;
    TBitmap bitmap(s.Width, s.Height);
    const size_t pixels = static_cast<size_t>(s.Width) * static_cast<size_t>(s.Height);
    // Without keepNorms both vectors stay empty and null pointers are passed below, so the render
    // is given nowhere to put counts or norms.
    std::vector<int32_t> counts(keepNorms ? pixels : 0);
    std::vector<float> norms(counts.size());
    // The clocks start after the bitmap and buffers are allocated and filled, which keeps that
    // work out of the times.
    const double cpu = CpuSeconds(), wall = WallSeconds();
    RenderToEnd(order, bitmap, keepNorms ? counts.data() : nullptr, {}, {},
                keepNorms ? norms.data() : nullptr);
    // CPU and wall minima are kept separately and may come from different rounds. The CPU figure
    // sums all threads, so with two busy workers it can exceed the wall time.
    best.Cpu = std::min(best.Cpu, CpuSeconds() - cpu);
    best.Wall = std::min(best.Wall, WallSeconds() - wall);
    return bitmap;
}

void CompareRenders(bool quick) {
    std::printf("%-36s %8s %8s %6s %12s %6s %9s %6s %8s %6s\n", "view (2 workers), CPU seconds",
                "bands", "smooth", "ratio", "bands+norms", "ratio", "distance", "ratio", "slope",
                "ratio");
    for (const TBenchView& v : kViews) {
        // The quick sizes cut the pixels to 16% (400 against 1000 a side) or to a ninth (200
        // against 600).
        const int32_t size = quick ? v.QuickSize : v.Size;
        const TPictureOrder bands = OrderOf(v, size, TColouring::Bands);
        const TPictureOrder smooth = OrderOf(v, size, TColouring::Smooth);
        const TPictureOrder distance = OrderOf(v, size, TColouring::Distance);
        const TPictureOrder slope = OrderOf(v, size, TColouring::Slope);
        TTimes bandsTimes, smoothTimes, keptTimes, distanceTimes, slopeTimes;
        bool differ = false;
        // The 80-bit views take a tenth of a second: more rounds steady their shortest times.
        const int32_t rounds = v.MaxIt >= 20000 ? 5 : 25;
        // The variants take turns within each round, so a slow spell of the machine falls on all
        // of them rather than on one.
        for (int32_t round = 0; round < rounds; ++round) {
            const TBitmap a = RenderOnce(bands, bandsTimes);
            const TBitmap b = RenderOnce(smooth, smoothTimes);
            // Only the time matters here; the picture is dropped.
            RenderOnce(bands, keptTimes, true);
            const TBitmap d = RenderOnce(distance, distanceTimes);
            RenderOnce(slope, slopeTimes);
            differ = std::memcmp(a.Bits(), b.Bits(), a.SizeBytes()) != 0 &&
                     std::memcmp(b.Bits(), d.Bits(), b.SizeBytes()) != 0;
        }
        // Each ratio divides by the CPU time of the plain bands: 0.120 s against 0.100 s prints as
        // 1.20, a fifth dearer.
        std::printf("%-36s %8.3f %8.3f %6.2f %12.3f %6.2f %9.3f %6.2f %8.3f %6.2f%s\n", v.Name,
                    bandsTimes.Cpu, smoothTimes.Cpu, smoothTimes.Cpu / bandsTimes.Cpu,
                    keptTimes.Cpu, keptTimes.Cpu / bandsTimes.Cpu, distanceTimes.Cpu,
                    distanceTimes.Cpu / bandsTimes.Cpu, slopeTimes.Cpu,
                    slopeTimes.Cpu / bandsTimes.Cpu, differ ? "" : "  (the same pictures!)");
    }
}

// The shortest of five runs of `recolour`, in milliseconds.
template <class TRecolour>
double BestMilliseconds(const TRecolour& recolour) {
    double best = 1e300;
    for (int32_t round = 0; round < 5; ++round) {
        const double start = WallSeconds();
        recolour();
        // Seconds times 1e3 gives milliseconds. Wall time serves here because the recolouring runs
        // on one thread.
        best = std::min(best, 1e3 * (WallSeconds() - start));
    }
    return best;
}

// Takes no quick flag: the picture is 1000 x 1000 in either mode.
void CompareRecolouring() {
    constexpr int32_t kSize = 1000;
    const TBenchView& v = kViews[1];
    // This order is never rendered; it only supplies the options and palette for the recolouring
    // calls. `s` refers into it, so it must outlive them.
    const TPictureOrder order = OrderOf(v, kSize, TColouring::Bands);
    const TSettingsStruct& s = order.FSettings;
    const size_t pixels = static_cast<size_t>(kSize) * kSize;
    std::vector<int32_t> counts(pixels);
    std::vector<float> norms(pixels);
    std::vector<TDistanceVector> vectors(pixels);
    TBitmap bitmap(kSize, kSize);
    // One untimed distance render fills counts, norms and vectors together, and every measurement
    // below reads these same buffers.
    RenderToEnd(OrderOf(v, kSize, TColouring::Distance), bitmap, counts.data(), {}, {},
                norms.data(), vectors.data());
    std::printf("\nrecolouring the %d x %d %s picture on one thread, milliseconds\n", kSize, kSize,
                v.Name);
    // Constructed once, outside the timed lambda, so its setup is not part of the bands figure.
    TRowColoring rows(s.Options);
    // The timing runs while printf's arguments are evaluated, so a line appears only after its
    // five runs. Row 999 starts at count 999000.
    std::printf("  bands     %8.1f\n", BestMilliseconds([&] {
                    for (int32_t row = 0; row < kSize; ++row)
                        rows.MandelbrotRow(counts.data() + static_cast<size_t>(row) * kSize, kSize,
                                           bitmap.ScanLine(row));
                }));
    // Needs the counts alone, whereas the smooth colouring also reads the norms and the shaded
    // ones the distance vectors too.
    std::printf("  histogram %8.1f\n", BestMilliseconds([&] {
                    ColourByHistogram(counts.data(), s.Options.MaxIt, s.Options.Colors, bitmap);
                }));
    std::printf("  smooth    %8.1f\n", BestMilliseconds([&] {
                    ColourSmoothly(counts.data(), norms.data(), s.Options.MaxIt,
                                   s.Options.ItersPerColor, s.Options.Colors, bitmap);
                }));
    for (const TColouring shaded : {TColouring::Distance, TColouring::Slope})
        std::printf("  %-9s %8.1f\n", ColouringName(shaded).data(), BestMilliseconds([&] {
                        ColourByShading(counts.data(), norms.data(), vectors.data(),
                                        s.Options.MaxIt, s.Options.ItersPerColor, s.Options.Colors,
                                        shaded, TShading{}, bitmap);
                    }));
}

} // namespace

// The flag is recognised only as the first argument; anything else is ignored and gives the full
// sizes.
int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    // The library may report 0 here when the number is unknown.
    std::printf("%u hardware threads\n", std::thread::hardware_concurrency());
    CompareRenders(quick);
    CompareRecolouring();
    return 0;
}
