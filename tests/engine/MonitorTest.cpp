#include "RenderFixtures.h"

#include "engine/PixelCalcThread.h"
#include "platform/Image.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

// Bitmap from rows of pixel classes: 'X' black alpha 0 (set), '.' a colour with alpha 0
// (unset), 'A' a colour with alpha 255 (set), 'K' black with alpha 255 (set).
TBitmap Pattern(const std::vector<std::string>& rows) {
    TBitmap bitmap(static_cast<int32_t>(rows[0].size()), static_cast<int32_t>(rows.size()));
    for (size_t y = 0; y < rows.size(); ++y)
        for (size_t x = 0; x < rows[y].size(); ++x) {
            uint8_t* p = bitmap.ScanLine(static_cast<int32_t>(y)) + 4 * x;
            const char c = rows[y][x];
            p[0] = c == '.' || c == 'A' ? 10 : 0;
            p[1] = c == '.' || c == 'A' ? 200 : 0;
            p[2] = c == '.' || c == 'A' ? 30 : 0;
            p[3] = c == 'A' || c == 'K' ? 255 : 0;
        }
    return bitmap;
}

// After the pass: 'B' black (kept as it was), 'w' white alpha 0, 'W' white alpha 255,
// '=' unchanged non-black.
std::vector<std::string> Classes(const TBitmap& bitmap) {
    std::vector<std::string> rows;
    for (int32_t y = 0; y < bitmap.Height(); ++y) {
        std::string row;
        for (int32_t x = 0; x < bitmap.Width(); ++x) {
            const uint8_t* p = bitmap.ScanLine(y) + 4 * x;
            if (p[0] == 255 && p[1] == 255 && p[2] == 255)
                row += p[3] == 255 ? 'W' : 'w';
            else if (p[0] == 0 && p[1] == 0 && p[2] == 0)
                row += 'B';
            else
                row += '=';
        }
        rows.push_back(row);
    }
    return rows;
}

TEST(OutlinePassTest, SmallFixtures) {
    const struct {
        std::vector<std::string> Before, After;
    } cases[] = {
        {{"X"}, {"B"}},
        {{"."}, {"w"}},
        {{"...", ".X.", "..."}, {"www", "wBw", "www"}},
        {{".....", ".XXX.", ".XXX.", ".XXX.", "....."},
         {"wwwww", "wBBBw", "wBWBw", "wBBBw", "wwwww"}},
        // the picture edge counts as unset: an all-set picture keeps its border
        {{"XXX", "XXX", "XXX"}, {"BBB", "BWB", "BBB"}},
        // non-black with alpha counts as set; black with alpha too
        {{".....", ".AKX.", ".XXX.", ".XXX.", "....."},
         {"wwwww", "w=BBw", "wBWBw", "wBBBw", "wwwww"}},
    };
    for (const auto& c : cases) {
        TBitmap bitmap = Pattern(c.Before);
        OutlinePass(bitmap);
        EXPECT_EQ(Classes(bitmap), c.After) << c.Before[0];
    }
}

TEST(OutlinePassTest, IsSetPixelOutsideIsFalse) {
    TBitmap bitmap = Pattern({"XX", "XX"});
    EXPECT_TRUE(IsSetPixel(bitmap, 1, 1));
    EXPECT_FALSE(IsSetPixel(bitmap, -1, 0));
    EXPECT_FALSE(IsSetPixel(bitmap, 2, 0));
    EXPECT_FALSE(IsSetPixel(bitmap, 0, 2));
}

// Keeps the last presentation and counts them; called on the monitor's thread.
class TRecordingSink : public TPictureSink {
public:
    void PresentBitmap(const TBitmap& bitmap, std::mutex& rowLock,
                       std::shared_ptr<const std::atomic<bool>>) override {
        std::vector<uint8_t> bytes;
        {
            std::lock_guard lock(rowLock);
            bytes = fixtures::BytesOf(bitmap);
        }
        std::lock_guard lock(FMutex);
        FLast = std::move(bytes);
        ++FCount;
    }
    int Count() const {
        std::lock_guard lock(FMutex);
        return FCount;
    }
    std::vector<uint8_t> Last() const {
        std::lock_guard lock(FMutex);
        return FLast;
    }

private:
    mutable std::mutex FMutex;
    std::vector<uint8_t> FLast;
    int FCount = 0;
};

// With a poll interval far longer than the test may run, only the workers' own notice can end
// the monitor's wait: the render must still end, present its final picture once and call back.
TEST(MonitorTest, TheLastWorkerWakesTheMonitor) {
    const struct {
        bool Julia, Colored;
        int32_t Workers;
    } cases[] = {{false, true, 2}, {true, false, 3}, {false, true, 7}};
    for (const auto& c : cases) {
        const TSettingsStruct s =
            fixtures::View(41, 23, -2.2L, -1.2L, 0.8L, 1.2L, 300, c.Colored, c.Workers);
        TBitmap bitmap(s.Width, s.Height);
        TRecordingSink sink;
        std::atomic<int> calls{0};
        TDisplayThread monitor(&sink, &bitmap, s);
        monitor.SetPollInterval(std::chrono::hours(1));
        if (c.Julia)
            monitor.PrepareJulia(-0.8L, 0.156L);
        else
            monitor.PrepareMandelbrot(true, [&](TPictureSink* image) {
                EXPECT_EQ(image, &sink);
                ++calls;
            });
        monitor.Resume();
        // The minute only guards against a hang.
        ASSERT_TRUE(monitor.WaitFor(std::chrono::minutes(1))) << "julia " << c.Julia;
        EXPECT_EQ(sink.Count(), 1);
        EXPECT_EQ(sink.Last(), fixtures::ExpectedPixels(s, c.Julia, -0.8L, 0.156L));
        EXPECT_EQ(calls.load(), c.Julia ? 0 : 1);
    }
}

// Stopping a render wakes its monitor at once, whatever its poll interval.
TEST(MonitorTest, StoppingWakesTheMonitor) {
    const TSettingsStruct s =
        fixtures::View(120, 120, -0.76L, 0.09L, -0.74L, 0.11L, 100000000, true, 2);
    TBitmap bitmap(s.Width, s.Height);
    TRecordingSink sink;
    TDisplayThread monitor(&sink, &bitmap, s);
    monitor.SetPollInterval(std::chrono::hours(1));
    monitor.PrepareMandelbrot(false, {});
    monitor.Resume();
    auto stopped = std::async(std::launch::async, [&] { monitor.Stop(); });
    EXPECT_EQ(stopped.wait_for(std::chrono::minutes(1)), std::future_status::ready);
    EXPECT_EQ(sink.Count(), 0); // a stopped render presents nothing more
}

// A worker the system gives no thread for leaves its rows to the monitor: the render still
// completes, every row written once, the picture as the oracle has it.
TEST(MonitorTest, RowsOfWorkersThatCannotStartAreStillRendered) {
    const struct {
        int32_t Workers;
        std::vector<int32_t> Failing;
    } cases[] = {{4, {1, 3}}, {3, {0, 1, 2}}, {2, {1}}};
    for (const auto& c : cases) {
        const TSettingsStruct s =
            fixtures::View(33, 17, -2.2L, -1.2L, 0.8L, 1.2L, 200, true, c.Workers);
        TBitmap bitmap(s.Width, s.Height);
        TDisplayThread monitor(nullptr, &bitmap, s);
        monitor.SetWorkerStarter([&](TPixelCalcThread& worker, int32_t index) {
            if (std::find(c.Failing.begin(), c.Failing.end(), index) != c.Failing.end())
                throw std::system_error(
                    std::make_error_code(std::errc::resource_unavailable_try_again));
            worker.Resume();
        });
        monitor.PrepareMandelbrot(false, {});
        monitor.Resume();
        ASSERT_TRUE(monitor.WaitFor(std::chrono::minutes(1)));
        EXPECT_EQ(monitor.WorkersRunHere(), static_cast<int32_t>(c.Failing.size()));
        EXPECT_EQ(monitor.RowsDone(), s.Height);
        EXPECT_EQ(fixtures::BytesOf(bitmap), fixtures::ExpectedPixels(s, false));
    }
}

TEST(MonitorTest, NoWorkersStillPresentsOnceAndCallsBack) {
    for (int32_t workers : {0, -1, -100}) {
        TBitmap bitmap(4, 4);
        TSettingsStruct s = fixtures::View(4, 4, -2, -2, 2, 2, 50, true, workers);
        std::atomic<int> calls{0};
        TPictureSink* seen = reinterpret_cast<TPictureSink*>(1);
        {
            TDisplayThread monitor(nullptr, &bitmap, s);
            monitor.PrepareMandelbrot(true, [&](TPictureSink* image) {
                seen = image;
                ++calls;
            });
            EXPECT_TRUE(monitor.IsFinished());
            EXPECT_EQ(monitor.WorkerCount(), 0);
            monitor.Resume();
            monitor.WaitFor();
            EXPECT_EQ(monitor.PresentationCount(), 1);
        }
        EXPECT_EQ(calls.load(), 1) << workers;
        EXPECT_EQ(seen, nullptr);
    }
}

// Replacing a render whose workers are done (as a new render does) lets it finish its last steps.
TEST(MonitorTest, DestroyingAFinishedRenderStillCompletesIt) {
    TBitmap bitmap(3, 3);
    const TSettingsStruct s = fixtures::View(3, 3, -2, -2, 2, 2, 50, false, 0);
    std::atomic<int> calls{0};
    for (int round = 0; round < 50; ++round) {
        auto monitor = std::make_unique<TDisplayThread>(nullptr, &bitmap, s);
        monitor->PrepareMandelbrot(true, [&](TPictureSink*) { ++calls; });
        monitor->Resume();
        monitor.reset();
    }
    EXPECT_EQ(calls.load(), 50);
}

TEST(MonitorTest, CallbackOnlyWhenAsked) {
    TBitmap bitmap(8, 8);
    const TSettingsStruct s = fixtures::View(8, 8, -2, -2, 2, 2, 50, false, 2);
    std::atomic<int> calls{0};
    TDisplayThread monitor(nullptr, &bitmap, s);
    monitor.PrepareMandelbrot(false, [&](TPictureSink*) { ++calls; });
    EXPECT_FALSE(monitor.IsFinished()); // prepared workers count as running
    monitor.Resume();
    monitor.WaitFor();
    EXPECT_TRUE(monitor.IsFinished());
    EXPECT_EQ(calls.load(), 0);
}

TEST(MonitorTest, MultiWorkerRendersEqualTheSingleThreadOracle) {
    const struct {
        bool Julia, Colored;
        int32_t Workers;
    } cases[] = {{false, true, 3}, {false, false, 2}, {true, true, 3}, {true, false, 4}};
    for (const auto& c : cases) {
        const TSettingsStruct s =
            c.Julia ? fixtures::View(37, 29, -1.6L, -1.2L, 1.6L, 1.2L, 200, c.Colored, c.Workers)
                    : fixtures::View(37, 29, -2.2L, -1.2L, 0.8L, 1.2L, 200, c.Colored, c.Workers);
        TBitmap bitmap(s.Width, s.Height);
        TDisplayThread monitor(nullptr, &bitmap, s);
        if (c.Julia)
            monitor.PrepareJulia(-0.8L, 0.156L);
        else
            monitor.PrepareMandelbrot(false, {});
        monitor.Resume();
        monitor.WaitFor();
        EXPECT_EQ(fixtures::BytesOf(bitmap), fixtures::ExpectedPixels(s, c.Julia, -0.8L, 0.156L))
            << "julia " << c.Julia << " colored " << c.Colored;
    }
}

TEST(MonitorTest, TheFinalPictureReachesTheImage) {
    TImage image;
    TBitmap bitmap(3, 2);
    for (size_t i = 0; i < bitmap.SizeBytes(); ++i)
        bitmap.Bits()[i] = static_cast<uint8_t>(200 - i);
    const TSettingsStruct s = fixtures::View(3, 2, -2, -2, 2, 2, 50, true, 0);
    {
        TDisplayThread monitor(&image, &bitmap, s);
        monitor.PrepareMandelbrot(false, {});
        monitor.Resume();
        monitor.WaitFor();
    }
    QElapsedTimer timer;
    timer.start();
    while (image.Picture().isNull() && timer.elapsed() < 5000)
        QCoreApplication::processEvents();
    ASSERT_EQ(image.Picture().width(), 3);
    EXPECT_EQ(std::memcmp(image.Picture().constScanLine(1), bitmap.ScanLine(1), 12), 0);
}

TEST(MonitorTest, DestroyingARunningRenderStopsItWithoutCallingBack) {
    // Near the boundary at a huge limit: far too slow to finish within the test.
    const TSettingsStruct s =
        fixtures::View(120, 120, -0.76L, 0.09L, -0.74L, 0.11L, 100000000, true, 2);
    TBitmap bitmap(s.Width, s.Height);
    std::atomic<int> calls{0};
    auto monitor = std::make_unique<TDisplayThread>(nullptr, &bitmap, s);
    monitor->PrepareMandelbrot(true, [&](TPictureSink*) { ++calls; });
    monitor->Resume();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_FALSE(monitor->IsFinished());
    EXPECT_GE(monitor->PresentationCount(), 1); // it presents while it renders
    monitor.reset(); // must return: the workers stop before their next row
    EXPECT_EQ(calls.load(), 0);
}

TEST(MonitorTest, StoppingDoesNotWaitForALongRowToFinish) {
    // Interior points of the parabolic c = 1/4 never repeat: one pixel of this row alone would
    // take minutes at this limit.
    const TSettingsStruct s = fixtures::View(64, 4, -0.3L, -0.3L, 0.3L, 0.3L, 2000000000, true, 2);
    TBitmap bitmap(s.Width, s.Height);
    auto monitor = std::make_unique<TDisplayThread>(nullptr, &bitmap, s);
    monitor->PrepareJulia(0.25L, 0);
    monitor->Resume();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_FALSE(monitor->IsFinished());
    // Minutes per pixel otherwise: the guard only keeps a failure from hanging the suite.
    auto stopped = std::async(std::launch::async, [&] { monitor->Stop(); });
    ASSERT_EQ(stopped.wait_for(std::chrono::minutes(1)), std::future_status::ready);
    // An abandoned row is never copied into the bitmap.
    EXPECT_EQ(monitor->RowsDone(), 0);
    EXPECT_TRUE(std::all_of(bitmap.Bits(), bitmap.Bits() + bitmap.SizeBytes(),
                            [](uint8_t b) { return b == 0; }));
}

} // namespace
