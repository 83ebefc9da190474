/*
 * Exercises a 32-bit pixel buffer and a thread class whose body runs at most once. The buffer
 * tests look at raw bytes: the spacing of rows, zero content after sizing and the effect of a
 * negative size. The thread tests share one helper subclass whose plain fields choose what its
 * body does, so a test sets them before the body can start and reads the outcome after the body
 * has ended.
 */
#include "platform/Bitmap.h"
#include "platform/Thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <stdexcept>
#include <utility>

namespace {

TEST(BitmapTest, RowsAreContiguousAndSized) {
    TBitmap bitmap;
    bitmap.SetPixelFormat(TPixelFormat::pf32bit);
    bitmap.SetWidth(5);
    bitmap.SetHeight(3);
    EXPECT_EQ(bitmap.Width(), 5);
    EXPECT_EQ(bitmap.Height(), 3);
    // Five pixels of 4 bytes make a 20-byte row with no padding, so row 2 starts at byte 40 and
    // its index 19 is the last byte of the buffer.
    EXPECT_EQ(bitmap.ScanLine(1) - bitmap.ScanLine(0), 20);
    EXPECT_EQ(bitmap.ScanLine(2), bitmap.Bits() + 40);
    EXPECT_EQ(bitmap.ScanLine(2)[19], 0);

    // A negative width counts as 0, which leaves no bytes whatever the height, while the pixel
    // format survives the resize.
    bitmap.SetSize(-4, 7);
    EXPECT_EQ(bitmap.Width(), 0);
    EXPECT_EQ(bitmap.SizeBytes(), 0u);
    EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pf32bit);
}

// Small buffers and those mapped on their own (from 1 MiB): zero, contiguous, writable to the
// last byte, and new zero pixels after every resize.
TEST(BitmapTest, EverySizeStartsZeroAndContiguous) {
    TBitmap bitmap;
    // The byte sizes are 24, 1228800, 5600000 and 20, so the resizes cross the 1 MiB mark upwards
    // and then downwards.
    for (const auto& [width, height] : {std::pair{3, 2}, {1024, 300}, {700, 2000}, {5, 1}}) {
        bitmap.SetSize(width, height);
        ASSERT_EQ(bitmap.SizeBytes(), static_cast<size_t>(width) * 4 * static_cast<size_t>(height));
        EXPECT_EQ(bitmap.ScanLine(height - 1),
                  bitmap.Bits() + bitmap.SizeBytes() - bitmap.RowBytes());
        EXPECT_TRUE(std::all_of(bitmap.Bits(), bitmap.Bits() + bitmap.SizeBytes(),
                                [](uint8_t b) { return b == 0; }))
            << width << " x " << height;
        // Dirties the whole buffer, so the next pass fails if a resize hands back old memory
        // without clearing it.
        std::memset(bitmap.Bits(), 0xAB, bitmap.SizeBytes());
    }
}

class CountingThread : public TThread {
public:
    // The wait has to happen here and not only in a base destructor: the body uses the fields
    // below, which are gone once this destructor has finished.
    ~CountingThread() override { TerminateAndWait(); }
    std::atomic<int> Runs{0};
    std::atomic<int>* RunsOutside = nullptr; // also counted here, when set
    bool ThrowInBody = false;
    bool WaitForOwnBody = false;
    bool WaitForTermination = false;

protected:
    void Execute() override {
        ++Runs;
        if (RunsOutside)
            ++*RunsOutside;
        if (WaitForOwnBody)
            WaitFor(); // refused: the body cannot wait for itself
        if (ThrowInBody)
            throw std::runtime_error("failed");
        // A sleep that lasts its full minute returns false and starts again, so only termination
        // ends this loop.
        if (WaitForTermination)
            while (!SleepUnlessTerminated(std::chrono::seconds(60))) {
            }
    }
};

TEST(ThreadTest, NeverStartedThreadIsDestroyedWithoutRunning) {
    // Lives outside the thread object because it is read after that object has been destroyed.
    std::atomic<int> runs{0};
    auto thread = std::make_unique<CountingThread>();
    thread->RunsOutside = &runs;
    EXPECT_FALSE(thread->Started());
    EXPECT_FALSE(thread->Finished());
    thread->Terminate();
    thread->WaitFor(); // at once: there is no body to wait for
    thread.reset();
    EXPECT_EQ(runs.load(), 0);
}

TEST(ThreadTest, ABodyWaitingForItselfIsRefused) {
    CountingThread thread;
    thread.WaitForOwnBody = true;
    thread.Resume();
    thread.WaitFor();
    EXPECT_TRUE(thread.Finished());
    // ThrowInBody is off, so the refused WaitFor is what put an exception here.
    EXPECT_NE(thread.FatalException(), nullptr);
}

TEST(ThreadTest, RunHereRunsTheBodyOnTheCallingThreadOnce) {
    CountingThread thread;
    thread.RunHere();
    thread.RunHere();
    thread.Resume(); // the body has run: nothing more starts
    EXPECT_EQ(thread.Runs.load(), 1);
    EXPECT_TRUE(thread.Finished());
    EXPECT_TRUE(thread.WaitFor(std::chrono::milliseconds(0)));
}

TEST(ThreadTest, ResumeRunsTheBodyOnce) {
    CountingThread thread;
    thread.Resume();
    thread.Resume();
    thread.WaitFor();
    EXPECT_EQ(thread.Runs.load(), 1);
    EXPECT_EQ(thread.FatalException(), nullptr);
}

TEST(ThreadTest, TerminateWakesASleepingBodyPromptly) {
    CountingThread thread;
    thread.WaitForTermination = true;
    thread.Resume();
    // The body sleeps a minute at a time unless woken: the guard allows less than that.
    auto ended = std::async(std::launch::async, [&] { thread.TerminateAndWait(); });
    // The future is declared after the thread and so destroyed first. Its destructor waits for the
    // async call, which keeps the lambda from outliving the thread it refers to.
    EXPECT_EQ(ended.wait_for(std::chrono::seconds(50)), std::future_status::ready);
    EXPECT_TRUE(thread.Terminated());
}

TEST(ThreadTest, AnExceptionEndsTheBodyAndIsKept) {
    CountingThread thread;
    thread.ThrowInBody = true;
    thread.Resume();
    thread.WaitFor();
    EXPECT_NE(thread.FatalException(), nullptr);
}

} // namespace
