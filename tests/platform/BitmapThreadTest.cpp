#include "platform/Bitmap.h"
#include "platform/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>

namespace {

TEST(BitmapTest, RowsAreContiguousAndSized) {
    TBitmap bitmap;
    bitmap.SetPixelFormat(TPixelFormat::pf32bit);
    bitmap.SetWidth(5);
    bitmap.SetHeight(3);
    EXPECT_EQ(bitmap.Width(), 5);
    EXPECT_EQ(bitmap.Height(), 3);
    EXPECT_EQ(bitmap.ScanLine(1) - bitmap.ScanLine(0), 20);
    EXPECT_EQ(bitmap.ScanLine(2), bitmap.Bits() + 40);
    EXPECT_EQ(bitmap.ScanLine(2)[19], 0);

    bitmap.SetSize(-4, 7);
    EXPECT_EQ(bitmap.Width(), 0);
    EXPECT_EQ(bitmap.SizeBytes(), 0u);
}

class CountingThread : public TThread {
public:
    ~CountingThread() override { TerminateAndWait(); }
    std::atomic<int> Runs{0};
    bool ThrowInBody = false;
    bool WaitForTermination = false;

protected:
    void Execute() override {
        ++Runs;
        if (ThrowInBody)
            throw std::runtime_error("failed");
        if (WaitForTermination)
            while (!SleepUnlessTerminated(std::chrono::seconds(60))) {
            }
    }
};

TEST(ThreadTest, NeverStartedThreadIsDestroyedWithoutRunning) {
    auto thread = std::make_unique<CountingThread>();
    EXPECT_FALSE(thread->Started());
    thread.reset(); // must not run the body nor hang
    SUCCEED();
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
    const auto start = std::chrono::steady_clock::now();
    thread.TerminateAndWait();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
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
