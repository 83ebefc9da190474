// The live Julia preview as the mouse crosses the navigation picture: requests for c along a
// line through the Mandelbrot set, each waited for until its picture is shown on the UI thread.
// Prints the preview's pictures per second against the 20 a second it must keep up with.
//   vorelle-preview-bench [REQUESTS]
#include "Gradient.h"
#include "JuliaPreview.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr double kNeededPerSecond = 20;

// Milliseconds from a request to its picture, for c on the row y = im of the navigation view.
std::vector<double> RequestTimes(TJuliaPreview& preview, const TOptionsStruct& options, int count,
                                 long double im) {
    std::vector<double> times;
    for (int i = 0; i < count; ++i) {
        const long double re = -2.2L + 2.7L * i / std::max(1, count - 1);
        const int64_t shown = preview.PicturesShown();
        QElapsedTimer clock;
        clock.start();
        preview.Request(re, im, options);
        while (preview.PicturesShown() == shown)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        times.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
    }
    return times;
}

void Report(const char* name, std::vector<double> times) {
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2];
    const double worst = times.back();
    std::printf("%-34s median %6.2f ms  worst %6.2f ms  -> %6.1f pictures/s (median), "
                "%5.1fx the %.0f/s needed\n",
                name, median, worst, 1000.0 / median, 1000.0 / median / kNeededPerSecond,
                kNeededPerSecond);
}

} // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::max(2, std::atoi(argv[1])) : 200;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    TOptionsStruct options;
    options.Colors = MakeDefaultPalette();
    TJuliaPreview preview;
    std::printf("Julia preview, %d x %d pixels, limit %d, %d requests per line\n",
                TJuliaPreview::kSize, TJuliaPreview::kSize, TJuliaPreview::kMaxIt, count);
    // Through the set's middle (many interior points: slow) and above it (fast escapes).
    Report("c on the real axis", RequestTimes(preview, options, count, 0));
    Report("c on the line im = 0.6", RequestTimes(preview, options, count, 0.6L));
    return 0;
}
