/*
 * Runs row workers over small bitmaps and checks which rows get computed, when the running flag
 * falls and how a throwing row is reported. Most tests use a subclass that logs each row and fills
 * it with a known byte instead of computing it. Workers are created idle, started with Resume and
 * waited for before their results are read. The last test runs the real Mandelbrot and Julia
 * workers against the expected pixels of the fixtures.
 */
#include "RenderFixtures.h"

#include "engine/PixelCalcThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace {

// A worker that records the rows it is asked for and writes the row index into the row.
class TRecordingWorker : public TPixelCalcThread {
public:
    TRecordingWorker(TBitmap* bitmap, const TSettingsStruct& s, int32_t step, int32_t first,
                     std::vector<int>* rowCalls, std::vector<int32_t>* order, std::mutex* lock,
                     int32_t failAtRow = -1)
        : TPixelCalcThread(bitmap, s, step, first), FRowCalls(rowCalls), FOrder(order),
          FOrderLock(lock), FFailAtRow(failAtRow) {}
    // The thread has to end while this object is still whole: once the base destructor runs, calls
    // no longer reach this CalcRow and the fields it uses are gone.
    ~TRecordingWorker() override { TerminateAndWait(); }

protected:
    void CalcRow(int32_t row, uint8_t* buffer) override {
        // Throwing before the lock and the records means a failing row appears in neither the call
        // counts nor the order. Rows count from 0, so the default of -1 matches none.
        if (row == FFailAtRow)
            throw std::runtime_error("row failed");
        std::lock_guard lock(*FOrderLock);
        ++(*FRowCalls)[static_cast<size_t>(row)];
        FOrder->push_back(row);
        // Fills all four bytes of each pixel, with row 0 writing 1. memset keeps only the low
        // byte, which is enough for the ten rows used here at most.
        std::memset(buffer, row + 1, static_cast<size_t>(FSettings.Width) * 4);
    }

private:
    // These point to objects of the test, which must outlive the worker.
    std::vector<int>* FRowCalls;
    std::vector<int32_t>* FOrder;
    std::mutex* FOrderLock;
    int32_t FFailAtRow;
};

struct RowRun {
    std::vector<int> RowCalls;
    std::vector<int32_t> Order;
    TBitmap Bitmap;
};

RowRun RunWorkers(int32_t width, int32_t height, int32_t workers) {
    RowRun run;
    run.RowCalls.assign(static_cast<size_t>(height), 0);
    run.Bitmap.SetSize(width, height);
    std::mutex lock;
    TSettingsStruct s;
    s.Width = width;
    s.Height = height;
    std::vector<std::unique_ptr<TRecordingWorker>> threads;
    // Each worker starts at its own index and steps by the number of workers, so with 10 rows and
    // 3 workers the second one is meant to take rows 1, 4 and 7.
    for (int32_t i = 0; i < workers; ++i)
        threads.push_back(std::make_unique<TRecordingWorker>(&run.Bitmap, s, workers, i,
                                                             &run.RowCalls, &run.Order, &lock));
    for (auto& t : threads)
        t->Resume();
    // The workers hold pointers into run and to the local mutex, so all of them must finish before
    // the function returns.
    for (auto& t : threads) {
        t->WaitFor();
        EXPECT_FALSE(t->IsRunning());
    }
    return run;
}

TEST(WorkerTest, EveryRowIsWrittenExactlyOnce) {
    const struct {
        // {3, 8} leaves five workers without a row, and {0, 4} has no rows at all; those workers
        // must still end.
        int32_t Height, Workers;
    } cases[] = {{10, 1}, {10, 3}, {7, 7}, {3, 8}, {0, 4}, {1, 2}};
    for (const auto& c : cases) {
        RowRun run = RunWorkers(4, c.Height, c.Workers);
        for (int32_t row = 0; row < c.Height; ++row) {
            EXPECT_EQ(run.RowCalls[static_cast<size_t>(row)], 1)
                << "row " << row << " of " << c.Height << ", " << c.Workers << " workers";
            // Four pixels make 16 bytes a row, so index 15 is the last byte and shows that the
            // fill reached the end.
            EXPECT_EQ(run.Bitmap.ScanLine(row)[15], row + 1);
        }
    }
}

TEST(WorkerTest, ASingleWorkerGoesTopDown) {
    RowRun run = RunWorkers(2, 6, 1);
    EXPECT_EQ(run.Order, (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
}

// One recording worker over a whole picture of the given size.
struct SingleWorker {
    TBitmap Bitmap;
    std::vector<int> Calls;
    std::vector<int32_t> Order;
    std::mutex Lock;
    // Declared last so that it is destroyed first: its destructor ends the thread while the
    // bitmap, the records and the mutex still exist.
    std::unique_ptr<TRecordingWorker> Worker;
    SingleWorker(int32_t width, int32_t height, int32_t failAtRow = -1)
        : Bitmap(width, height), Calls(static_cast<size_t>(height)) {
        TSettingsStruct s;
        s.Width = width;
        s.Height = height;
        Worker =
            std::make_unique<TRecordingWorker>(&Bitmap, s, 1, 0, &Calls, &Order, &Lock, failAtRow);
    }
};

TEST(WorkerTest, RunningFromCreationUntilTheBodyEnds) {
    SingleWorker w(1, 1);
    EXPECT_TRUE(w.Worker->IsRunning()); // created, not started
    w.Worker->Resume();
    w.Worker->WaitFor();
    EXPECT_FALSE(w.Worker->IsRunning());
}

TEST(WorkerTest, AFailingRowStillClearsTheRunningFlag) {
    // Of four rows, 0 and 1 succeed and 2 throws; row 3 must not be tried afterwards, so the order
    // ends at 1.
    SingleWorker w(2, 4, 2);
    w.Worker->Resume();
    w.Worker->WaitFor();
    EXPECT_FALSE(w.Worker->IsRunning());
    EXPECT_NE(w.Worker->FatalException(), nullptr);
    EXPECT_EQ(w.Order, (std::vector<int32_t>{0, 1}));
}

// The monitor checks a finished worker for its failure at once: the failure must be known by
// the time the worker reports its end, or a memory error reads as a thread that never ran.
TEST(WorkerTest, TheFailureIsKnownWhenTheEndIsReported) {
    SingleWorker w(2, 4, 2);
    // Both flags start at the value that fails the test, so a notice that is never called cannot
    // pass.
    std::atomic<bool> failureSeen{false};
    std::atomic<bool> stillRunning{true};
    // Set before Resume, as a worker this short could otherwise end before the notice is in place.
    w.Worker->SetFinishedNotice([&] {
        stillRunning = w.Worker->IsRunning();
        failureSeen = w.Worker->Failure() != nullptr;
    });
    w.Worker->Resume();
    w.Worker->WaitFor();
    EXPECT_FALSE(stillRunning);
    EXPECT_TRUE(failureSeen);
}

TEST(WorkerTest, TheWorkerKindsComputeTheKernelRows) {
    const TSettingsStruct mandel = fixtures::View(9, 5, -2, -1.2L, 1, 1.2L, 60, true, 1);
    TBitmap bitmap(9, 5);
    TMandelbrotCalcThread worker(&bitmap, mandel, 1, 0);
    worker.Resume();
    worker.WaitFor();
    EXPECT_EQ(fixtures::BytesOf(bitmap), fixtures::ExpectedPixels(mandel, false));

    TSettingsStruct julia = mandel;
    // With colouring on, the expected Julia bytes are built without the outline pass.
    julia.Options.Colored = true;
    TBitmap juliaBitmap(9, 5);
    TJuliaCalcThread juliaWorker(&juliaBitmap, julia, -0.12L, 0.75L, 1, 0);
    juliaWorker.Resume();
    juliaWorker.WaitFor();
    EXPECT_EQ(fixtures::BytesOf(juliaBitmap), fixtures::ExpectedPixels(julia, true, -0.12L, 0.75L));
}

} // namespace
