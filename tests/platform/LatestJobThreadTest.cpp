#include "LatestJobThread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// What the jobs did, in order: "name" when one ran to its end, "name stopped" when its stop flag
// ended it.
class TJournal {
public:
    void Add(std::string entry) {
        std::lock_guard lock(FMutex);
        FEntries.push_back(std::move(entry));
    }
    std::vector<std::string> Entries() {
        std::lock_guard lock(FMutex);
        return FEntries;
    }

private:
    std::mutex FMutex;
    std::vector<std::string> FEntries;
};

// A job that says it has started, waits for its stop flag (at most a hang guard's time), then
// ends once `release` is ready.
TLatestJobThread::TJob Waiting(TJournal& journal, std::string name, std::promise<void>& started,
                               std::shared_future<void> release) {
    return [&journal, name, &started, release](const std::atomic<bool>& stop) {
        started.set_value();
        const auto end = std::chrono::steady_clock::now() + 60s;
        while (!stop.load() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(1ms);
        release.wait_for(60s);
        journal.Add(name + (stop.load() ? " stopped" : ""));
    };
}

std::shared_future<void> Ready() {
    std::promise<void> ready;
    ready.set_value();
    return ready.get_future().share();
}

TLatestJobThread::TJob Quick(TJournal& journal, std::string name, std::promise<void>* done) {
    return [&journal, name, done](const std::atomic<bool>&) {
        journal.Add(name);
        if (done)
            done->set_value();
    };
}

} // namespace

// A new job stops the running one; of the jobs posted meanwhile only the newest runs.
TEST(LatestJobThread, TheNewestJobWinsAndStopsTheRunningOne) {
    TJournal journal;
    std::promise<void> started, release, done;
    TLatestJobThread thread;
    thread.Post(Waiting(journal, "first", started, release.get_future().share()));
    started.get_future().wait();
    thread.Post(Quick(journal, "replaced", nullptr));
    thread.Post(Quick(journal, "newest", &done));
    release.set_value();
    ASSERT_EQ(done.get_future().wait_for(60s), std::future_status::ready);
    EXPECT_EQ(journal.Entries(), (std::vector<std::string>{"first stopped", "newest"}));
}

// Cancel stops the running job and drops one that waits; the thread takes jobs afterwards, and
// its end stops the job it is running.
TEST(LatestJobThread, CancelAndTheEndStopTheRunningJob) {
    TJournal journal;
    {
        std::promise<void> started, release, laterStarted, done;
        TLatestJobThread thread;
        thread.Post(Waiting(journal, "running", started, release.get_future().share()));
        started.get_future().wait();
        thread.Post(Quick(journal, "dropped", nullptr));
        thread.Cancel();
        release.set_value();
        // Time for a job left waiting to run, had Cancel kept it.
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(journal.Entries(), (std::vector<std::string>{"running stopped"}));
        thread.Post(Quick(journal, "after cancel", &done));
        ASSERT_EQ(done.get_future().wait_for(60s), std::future_status::ready);
        thread.Post(Waiting(journal, "at the end", laterStarted, Ready()));
        laterStarted.get_future().wait();
    }
    EXPECT_EQ(journal.Entries(),
              (std::vector<std::string>{"running stopped", "after cancel", "at the end stopped"}));
}
