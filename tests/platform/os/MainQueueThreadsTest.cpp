/*
 * Checks MainQueue when several threads touch it at once: producers that queue together, a Stop
 * during a running task, and hosts that pump in parallel. Tasks report through atomics, a mutex
 * and Signal, and the test thread joins or waits before it reads the results. The last test needs
 * a process of its own because it looks at what happens at exit.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/os/MainQueue.h"
#include "support/WaitFor.h"

namespace QuorvaneRarodezirMobile {
namespace {

using Testing::Signal;

TEST(MainQueueThreadsTest, OwnThreadRunsTasksInOrderOnOneOtherThread) {
    MainQueue queue(MainQueue::Mode::OWN_THREAD);
    constexpr int kThreads = 4;
    constexpr int kPerThread = 200;
    std::mutex mutex;
    std::vector<std::vector<int>> seen(kThreads);  // guarded by mutex
    std::vector<std::thread::id> runners;          // guarded by mutex
    // Counts the tasks inside their body. fetch_add returns the value before the addition, so
    // anything but 0 means that another task was still running.
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    Signal done;

    std::vector<std::thread> producers;
    for (int t = 0; t < kThreads; ++t) {
        producers.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                queue.Async([&, t, i] {
                    if (running.fetch_add(1) != 0) {
                        overlapped = true;
                    }
                    {
                        std::lock_guard<std::mutex> lock(mutex);
                        seen[t].push_back(i);
                        runners.push_back(std::this_thread::get_id());
                    }
                    EXPECT_TRUE(queue.IsCurrent());
                    running.fetch_sub(1);
                    // Comes last, so that 4 * 200 = 800 notifications mean that every task has
                    // stored its number and made its checks.
                    done.Notify();
                });
            }
        });
    }
    for (auto& producer : producers) {
        producer.join();
    }
    ASSERT_TRUE(done.WaitFor(kThreads * kPerThread));
    EXPECT_FALSE(overlapped);
    std::lock_guard<std::mutex> lock(mutex);
    // Order is promised per producer: the four threads interleave freely, but the numbers of each
    // one must arrive as 0 to 199.
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(static_cast<size_t>(kPerThread), seen[t].size());
        for (int i = 0; i < kPerThread; ++i) {
            EXPECT_EQ(i, seen[t][i]);
        }
    }
    for (const auto& runner : runners) {
        EXPECT_EQ(runners.front(), runner);
    }
    EXPECT_NE(std::this_thread::get_id(), runners.front());
}

TEST(MainQueueThreadsTest, StopLetsTheRunningTaskFinishAndDropsTheRest) {
    auto queue = std::make_unique<MainQueue>(MainQueue::Mode::OWN_THREAD);
    Signal started;
    std::atomic<bool> release{false};
    std::atomic<bool> finished{false};
    std::atomic<bool> later_ran{false};
    queue->Async([&] {
        started.Notify();
        Testing::WaitFor([&] { return release.load(); });
        finished = true;
    });
    // Queued behind a task that holds the queue's thread, so it is still waiting when Stop is
    // called.
    queue->Async([&] { later_ran = true; });
    ASSERT_TRUE(started.WaitFor());
    // Stop must not return before the running task ends, and that task waits for release. Calling
    // it on this thread would block before release could be set.
    std::thread stopper([&] { queue->Stop(); });
    // Release the running task only once the queue refuses new tasks, that is
    // once Stop has dropped what was queued.
    EXPECT_TRUE(Testing::WaitFor([&] { return !queue->Async([] {}); }));
    release = true;
    // Once Stop has returned, finished must be true; checking it before the join would race with
    // the task.
    stopper.join();
    EXPECT_TRUE(finished);
    EXPECT_FALSE(later_ran);
    queue.reset();
}

TEST(MainQueueThreadsTest, HostThreadsThatPumpAtOnceRunTasksOneAtATime) {
    MainQueue queue(MainQueue::Mode::HOST_DRIVEN);
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    std::atomic<int> ran{0};
    // Everything is queued before the pumps start and no task adds more, so PendingCount can only
    // fall and the pump loops end.
    for (int i = 0; i < 2000; ++i) {
        queue.Async([&] {
            if (running.fetch_add(1) != 0) {
                overlapped = true;
            }
            ++ran;
            running.fetch_sub(1);
        });
    }
    std::vector<std::thread> pumps;
    for (int t = 0; t < 4; ++t) {
        pumps.emplace_back([&] {
            while (queue.PendingCount() > 0) {
                queue.RunPending();
            }
        });
    }
    for (auto& pump : pumps) {
        pump.join();
    }
    // Read after the joins: a pump may see an empty queue and leave while another is still running
    // the last tasks.
    EXPECT_EQ(2000, ran.load());
    EXPECT_FALSE(overlapped);
}

// In a fresh process the shared queue runs on a thread of its own, and the
// process ends cleanly with that thread still there.
TEST(MainQueueThreadsTest, TheSharedQueueHasItsOwnThreadAndStopsAtExit) {
    // The threadsafe style runs the test binary again for the child, so the shared queue is not
    // inherited from earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            MainQueue& queue = MainQueue::Shared();
            Signal ran;
            std::thread::id runner;
            queue.Async([&] {
                // Written before Notify and read after WaitFor has succeeded, so the plain
                // variable needs no lock.
                runner = std::this_thread::get_id();
                ran.Notify();
            });
            if (queue.GetMode() != MainQueue::Mode::OWN_THREAD || !ran.WaitFor() ||
                runner == std::this_thread::get_id()) {
                // Any code but 0 fails the ExitedWithCode(0) check in the parent.
                std::exit(2);
            }
            // Left queued at exit: dropped, not run against a dying process.
            queue.Async([] { std::this_thread::yield(); });
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile
