/*
 * Drives a MainQueue from the test's own thread, where tasks run inside the pump calls and the
 * results can be checked without waiting. RunPending takes what was queued when it began, while
 * RunUntilIdle goes on with tasks that tasks add, up to a cap. Both return how many tasks they
 * ran.
 */
#include "platform/os/MainQueue.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "support/ScopedLogCapture.h"

namespace QuorvaneRarodezirMobile {
namespace {

using Testing::ScopedLogCapture;

TEST(MainQueueTest, HostDrivenRunsNothingUntilPumped) {
    MainQueue queue(MainQueue::Mode::HOST_DRIVEN);
    std::vector<std::string> ran;
    ASSERT_TRUE(queue.Async([&] {
        ran.push_back("first");
        EXPECT_TRUE(queue.IsCurrent());
        // Queued by a task: RunPending leaves it for the next pump.
        queue.Async([&] { ran.push_back("nested"); });
    }));
    queue.Async([&] { ran.push_back("second"); });
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(2u, queue.PendingCount());
    EXPECT_FALSE(queue.IsCurrent());

    // Two ran, although three had been queued by the time it returned; the nested one is left for
    // the next call.
    EXPECT_EQ(2u, queue.RunPending());
    EXPECT_EQ((std::vector<std::string>{"first", "second"}), ran);
    EXPECT_EQ(1u, queue.RunUntilIdle());
    EXPECT_EQ((std::vector<std::string>{"first", "second", "nested"}), ran);
    EXPECT_EQ(0u, queue.RunUntilIdle());
}

TEST(MainQueueTest, RunUntilIdleRunsWhatTasksQueueAndStopsAtItsCap) {
    MainQueue queue(MainQueue::Mode::HOST_DRIVEN);
    int count = 0;
    // The lambda refers to the std::function that holds it, so requeue must stay alive while the
    // queue can still run it.
    std::function<void()> requeue = [&] {
        ++count;
        queue.Async(requeue);
    };
    queue.Async(requeue);
    // Each run queues one successor, so after 50 runs exactly one task is still waiting.
    EXPECT_EQ(50u, queue.RunUntilIdle(50));
    EXPECT_EQ(50, count);
    EXPECT_EQ(1u, queue.PendingCount());
}

TEST(MainQueueTest, AThrowingTaskIsLoggedAndTheNextRuns) {
    ScopedLogCapture log;
    MainQueue queue(MainQueue::Mode::HOST_DRIVEN);
    bool next_ran = false;
    queue.Async([] { throw std::runtime_error("boom"); }, "exploding");
    queue.Async([&] { next_ran = true; });
    // The task that threw is counted as run.
    EXPECT_EQ(2u, queue.RunUntilIdle());
    EXPECT_TRUE(next_ran);
    std::vector<Testing::FakeLoggingService::Line> lines;
    for (const auto& line : log.Lines()) {
        if (line.tag == "MainQueue") {
            lines.push_back(line);
        }
    }
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ("error", lines[0].level);
    // Position 0 means that the message starts with this text, which carries the label given to
    // Async.
    EXPECT_EQ(0u, lines[0].message.find("Task 'exploding' failed: "));
    EXPECT_NE(std::string::npos, lines[0].message.find("boom"));
}

TEST(MainQueueTest, StopDropsWhatIsQueuedAndRefusesMore) {
    MainQueue queue(MainQueue::Mode::HOST_DRIVEN);
    bool ran = false;
    queue.Async([&] { ran = true; });
    queue.Stop();
    EXPECT_FALSE(queue.Async([&] { ran = true; }));
    EXPECT_EQ(0u, queue.RunUntilIdle());
    EXPECT_FALSE(ran);
}

// The caller's thread is not the queue's thread, so pumping from here does nothing and IsCurrent
// is false.
TEST(MainQueueTest, AnOwnThreadQueueIsNotPumped) {
    MainQueue queue(MainQueue::Mode::OWN_THREAD);
    EXPECT_EQ(0u, queue.RunPending());
    EXPECT_EQ(0u, queue.RunUntilIdle());
    EXPECT_FALSE(queue.IsCurrent());
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile
