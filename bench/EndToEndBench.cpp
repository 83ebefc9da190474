// End-to-end timings, all measured in this one run:
//  1. vorelle-render as a user runs it (whole process, wall time, the file written) beside the
//     plain extended loop rendering and colouring the same picture in this process with the same
//     number of threads;
//  2. the viewer's display plotter (offscreen): the time from a zoom's mouse release to the final
//     picture shown, from the last row written to that picture shown, and how long Render blocks
//     the UI thread when the previous render has just finished.
// Usage: vorelle-e2e-bench PATH/TO/vorelle-render [--quick]   (--quick: no 4000 x 4000 pictures)

#include "cli/RenderJob.h"
#include "engine/Gradient.h"
#include "engine/Kernels.h"
#include "engine/RowColoring.h"
#include "plotters/MandelbrotPlotter.h"

#include <QApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using TClock = std::chrono::steady_clock;

double Since(TClock::time_point start) {
    return std::chrono::duration<double>(TClock::now() - start).count();
}

struct TCliCase {
    int32_t Size, MaxIt, Workers;
    long double XMin, YMin, XMax, YMax;
    const char* Name;
};

constexpr long double kFull[] = {-2.5L, -2, 1.5L, 2};

std::vector<TCliCase> CliCases(bool quick) {
    std::vector<TCliCase> cases;
    for (int32_t size : {1000, 2000, 4000}) {
        if (quick && size == 4000)
            continue;
        for (int32_t maxIt : {500, 5000})
            for (int32_t workers : {1, 2}) {
                // 2000 x 2000 only where it is asked for: MaxIt 500, 1 worker.
                if (size == 2000 && (maxIt != 500 || workers != 1))
                    continue;
                cases.push_back(
                    {size, maxIt, workers, kFull[0], kFull[1], kFull[2], kFull[3], "full view"});
            }
    }
    for (int32_t workers : {1, 2})
        cases.push_back({100, 20000, workers, -0.6L, -0.4L, 0.2L, 0.4L, "interior view"});
    return cases;
}

std::string Text(long double v) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.17Lg", v);
    return buffer;
}

// Wall time of one run of the program, or a negative number when it failed.
double RunProgram(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const TClock::time_point start = TClock::now();
    const pid_t child = fork();
    if (child == 0) {
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child)
        return -1;
    const double seconds = Since(start);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

// The shortest of a few runs while they are short.
double BestRun(const std::vector<std::string>& args) {
    double best = RunProgram(args);
    double total = best;
    for (int repeat = 1; repeat < 5 && total < 1 && best > 0; ++repeat) {
        const double seconds = RunProgram(args);
        total += seconds;
        best = std::min(best, seconds);
    }
    return best;
}

// The settings vorelle-render makes of the same request.
TSettingsStruct SettingsOf(const TCliCase& c) {
    TRenderRequest request;
    request.FView = TPlaneBounds::Of(c.XMin, c.YMin, c.XMax, c.YMax);
    request.FWidth = c.Size;
    request.FHeight = c.Size;
    request.FMaxIt = c.MaxIt;
    request.FWorkers = c.Workers;
    return MakeSettings(request);
}

// The plain loop: counts and colours of every row into a bitmap, rows interleaved over threads.
double PlainRender(const TCliCase& c) {
    const TSettingsStruct s = SettingsOf(c);
    TBitmap bitmap(s.Width, s.Height);
    const TClock::time_point start = TClock::now();
    std::vector<std::thread> threads;
    for (int32_t first = 0; first < c.Workers; ++first)
        threads.emplace_back([&, first] {
            std::vector<int32_t> counts(static_cast<size_t>(s.Width));
            for (int32_t row = first; row < s.Height; row += c.Workers) {
                PlainMandelbrotCountsRow(s, row, counts.data());
                ColorMandelbrotRow(s, counts.data(), bitmap.ScanLine(row));
            }
        });
    for (std::thread& t : threads)
        t.join();
    return Since(start);
}

void CliTable(const std::string& program, bool quick) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("vorelle-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string output = (folder / "bench.bmp").string();
    std::printf(
        "| picture | MaxIt | workers | vorelle-render s | plain loop s | plain / render |\n");
    std::printf("|---|---|---|---|---|---|\n");
    for (const TCliCase& c : CliCases(quick)) {
        const std::vector<std::string> args = {program,
                                               "--quiet",
                                               "--view",
                                               Text(c.XMin),
                                               Text(c.YMin),
                                               Text(c.XMax),
                                               Text(c.YMax),
                                               "--size",
                                               std::to_string(c.Size),
                                               std::to_string(c.Size),
                                               "--maxit",
                                               std::to_string(c.MaxIt),
                                               "--workers",
                                               std::to_string(c.Workers),
                                               output};
        const double render = BestRun(args);
        const double plain = PlainRender(c);
        std::printf("| %s %d x %d | %d | %d | %.3f | %.3f | %.1fx |\n", c.Name, c.Size, c.Size,
                    c.MaxIt, c.Workers, render, plain, render > 0 ? plain / render : 0.0);
        std::fflush(stdout);
    }
    std::filesystem::remove_all(folder);
}

// A picture control that notes when it last showed a picture handed over by a render monitor.
class TTimedImage : public TImage {
public:
    TClock::time_point ShownAt;

protected:
    bool event(QEvent* event) override {
        const bool posted = event->type() >= QEvent::User && event->type() <= QEvent::MaxUser;
        const bool handled = TImage::event(event);
        if (posted)
            ShownAt = TClock::now();
        return handled;
    }
};

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void ViewerTable() {
    constexpr int32_t kWidth = 1000, kHeight = 700, kRounds = 20;
    TTimedImage image;
    image.resize(kWidth, kHeight);
    TMandelbrotPlotter plotter(kWidth, kHeight, false);
    TSettingsStruct settings = plotter.Settings();
    settings.Options.Colored = true;
    settings.Options.MaxIt = 500;
    settings.Options.ItersPerColor = 500 / 8;
    settings.Options.ProcessorCount = 2;
    settings.XMin = -2.5L;
    settings.YMin = -1.25L;
    settings.XRange = 3.5L;
    settings.YRange = 2.45L;

    std::vector<double> releaseToShown, lastRowToShown, renderBlocks;
    for (int round = 0; round < kRounds; ++round) {
        // A zoom drag from the initial view, as the mouse makes it.
        plotter.ApplySettings(settings, true);
        plotter.Render(&image);
        while (plotter.IsRendering() || !plotter.DisplayThread()->Finished())
            QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        plotter.MouseDown(&image, TMouseButton::mbLeft, {}, 300, 200);
        plotter.MouseMove(&image, {}, 600 + round, 410);
        // The last row's time, seen from a watcher thread.
        std::atomic<bool> watching{true};
        TClock::time_point lastRowAt{};
        const TClock::time_point release = TClock::now();
        plotter.MouseUp(&image, TMouseButton::mbLeft, {}, 600 + round, 410);
        const TDisplayThread* monitor = plotter.DisplayThread();
        std::thread watcher([&] {
            while (watching.load() && monitor->RowsDone() < kHeight)
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            lastRowAt = TClock::now();
        });
        // The final picture is posted before the monitor's body returns; whatever is shown last
        // once it has returned is that picture.
        while (!monitor->Finished())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        QCoreApplication::processEvents();
        watching.store(false);
        watcher.join();
        releaseToShown.push_back(std::chrono::duration<double>(image.ShownAt - release).count());
        lastRowToShown.push_back(std::chrono::duration<double>(image.ShownAt - lastRowAt).count());

        // A render, then another the moment its workers are done (its monitor may still be
        // finishing, or waiting).
        plotter.Render(&image);
        while (plotter.IsRendering())
            std::this_thread::yield();
        const TClock::time_point before = TClock::now();
        plotter.Render(&image);
        renderBlocks.push_back(Since(before));
        while (plotter.IsRendering() || !plotter.DisplayThread()->Finished())
            QCoreApplication::processEvents();
    }
    std::printf("\n| viewer, %d x %d display, MaxIt 500, 2 workers, %d rounds | median ms | "
                "max ms |\n|---|---|---|\n",
                kWidth, kHeight, kRounds);
    const auto row = [](const char* name, const std::vector<double>& values) {
        std::printf("| %s | %.2f | %.2f |\n", name, 1000 * Median(values),
                    1000 * *std::max_element(values.begin(), values.end()));
    };
    row("zoom: mouse release to final picture shown", releaseToShown);
    row("last row written to final picture shown", lastRowToShown);
    row("Render blocking the UI thread after a finished render", renderBlocks);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PATH/TO/vorelle-render [--quick]\n", argv[0]);
        return 2;
    }
    const bool quick = argc > 2 && std::string(argv[2]) == "--quick";
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    CliTable(argv[1], quick);
    ViewerTable();
    return 0;
}
