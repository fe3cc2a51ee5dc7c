/*
 * Drives Timer with real threads and checks the order of runs, repetition, cancellation and thread
 * naming. Functions run on the timer's thread and report back through Signal, TimerRecorder or
 * atomics, and the test waits on a Signal before it looks at results. Tests end their timer with a
 * Cancel that has a long budget, so that no function still uses the test's locals afterwards.
 * Cancel returns true once the timer's thread has ended, or when none was started, and false when
 * the wait runs out first.
 */
#include "mobilecore/util/Timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "mobilecore/util/TimerTestSupport.h"
#include "support/FakePlatformServices.h"
#include "support/ThreadNamingSystemInfoService.h"
#include "support/WaitFor.h"

namespace QuorvaneRarodezirMobile {
namespace {

using std::chrono::milliseconds;
using Testing::kTimerLongWait;
using Testing::Signal;
using Testing::TimerRecorder;
using Clock = Timer::Clock;

// How soon a timer runs what is due, and at what pace it repeats, are measured
// in real time: tests/timing/TimerTimingTest.cpp, outside the sanitized runs.

TEST(TimerThreadsTest, FunctionsRunInOrderOfTimeThenOfScheduling) {
    auto timer = Timer::Create();
    TimerRecorder<std::string> order;
    Signal blocking, release, done;
    // Hold the timer's thread until everything is scheduled, so that the order
    // cannot depend on how fast this thread schedules on a loaded machine.
    ASSERT_TRUE(timer->Schedule(
        [&] {
            blocking.Notify();
            release.WaitFor();
        },
        Clock::now()));
    // The holding function must be running before anything else is scheduled; from here on new
    // functions queue up behind it.
    ASSERT_TRUE(blocking.WaitFor());
    const auto base = Clock::now();
    // Scheduled first but due last, so running in order of scheduling would put it in front.
    // Because it is the last to run, its Notify also tells the test that the other four are done.
    ASSERT_TRUE(timer->Schedule(
        [&] {
            order.Add("late");
            done.Notify();
        },
        base + milliseconds(40)));
    ASSERT_TRUE(timer->Schedule([&] { order.Add("tie 1"); }, base + milliseconds(20)));
    ASSERT_TRUE(timer->Schedule([&] { order.Add("early"); }, base));
    ASSERT_TRUE(timer->Schedule([&] { order.Add("tie 2"); }, base + milliseconds(20)));
    ASSERT_TRUE(timer->Schedule([&] { order.Add("tie 3"); }, base + milliseconds(20)));
    release.Notify();
    ASSERT_TRUE(done.WaitFor());
    EXPECT_TRUE(timer->Cancel(kTimerLongWait));
    // The ties share base + 20 ms and come out in the order they were scheduled, although "early"
    // was scheduled between the first and the second of them.
    EXPECT_EQ(order.Values(), (std::vector<std::string>{"early", "tie 1", "tie 2", "tie 3", "late"}));
}

TEST(TimerThreadsTest, RepeatingFunctionThatThrowsKeepsRunning) {
    auto timer = Timer::Create();
    Signal ran;
    ASSERT_TRUE(timer->ScheduleAtFixedRate(
        [&] {
            ran.Notify();
            throw std::runtime_error("every time");
        },
        Clock::now(), milliseconds(5)));
    // Reaching a third run shows that a throw ends neither the timer's thread nor the repetition.
    EXPECT_TRUE(ran.WaitFor(3));
    EXPECT_TRUE(timer->Cancel(kTimerLongWait));
}

// The hub's idle timer runs every 100 ms for the life of the process: a run
// must not copy the function (a copy allocates and touches its captures).
TEST(TimerThreadsTest, RepeatingFunctionIsNotCopiedPerRun) {
    struct CountsCopies {
        std::shared_ptr<std::atomic<int>> copies;
        Signal* ran;
        // Declaring the copy constructor suppresses the implicit move constructor, so a move of
        // this object is counted as a copy too. The counter is shared through a pointer, which
        // lets all copies add to the same number.
        CountsCopies(const CountsCopies& other) : copies(other.copies), ran(other.ran) { ++*copies; }
        CountsCopies(std::shared_ptr<std::atomic<int>> c, Signal* s) : copies(std::move(c)), ran(s) {}
        void operator()() const { ran->Notify(); }
    };
    auto timer = Timer::Create();
    auto copies = std::make_shared<std::atomic<int>>(0);
    Signal ran;
    ASSERT_TRUE(timer->ScheduleAtFixedRate(CountsCopies(copies, &ran), Clock::now(), milliseconds(1)));
    ASSERT_TRUE(ran.WaitFor(1));
    // Copies made while scheduling and starting are allowed, so the baseline is taken after the
    // first run. Five more runs must then leave the number as it is.
    const int copies_after_first_run = copies->load();
    ASSERT_TRUE(ran.WaitFor(6));
    EXPECT_TRUE(timer->Cancel(kTimerLongWait));
    EXPECT_EQ(copies->load(), copies_after_first_run);
}

TEST(TimerThreadsTest, CancelBeforeAnyScheduleLeavesTheTimerUsable) {
    auto timer = Timer::Create();
    // No thread has been started yet, so there is nothing to wait for and the result is true even
    // without a wait. Such a Cancel is not final, unlike one that follows a Schedule: the timer
    // still accepts and runs the next function.
    EXPECT_TRUE(timer->Cancel(TaskExecutorInterface::NO_DISPOSE_WAIT));
    Signal ran;
    ASSERT_TRUE(timer->Schedule([&] { ran.Notify(); }, Clock::now()));
    EXPECT_TRUE(ran.WaitFor());
    EXPECT_TRUE(timer->Cancel(kTimerLongWait));
}

TEST(TimerThreadsTest, CancelWhileAFunctionRunsLetsItFinishAndDropsTheRest) {
    auto timer = Timer::Create();
    Signal started;
    Signal gate;
    std::atomic<bool> first_finished{false};
    std::atomic<bool> second_ran{false};
    const auto now = Clock::now();
    ASSERT_TRUE(timer->Schedule(
        [&] {
            started.Notify();
            gate.WaitFor();
            first_finished = true;
        },
        now));
    // The use count shows who still holds the function: the test's own pointer is 1, and a stored
    // closure adds to that.
    auto token = std::make_shared<int>(0);
    // Due at the same time as the first function but scheduled after it, so it is still pending
    // while the first one waits at the gate.
    ASSERT_TRUE(timer->Schedule([token, &second_ran] { second_ran = true; }, now));
    ASSERT_TRUE(started.WaitFor());

    // The first function is blocked at the gate, so the thread cannot have ended and the result is
    // false. The cancellation takes effect all the same.
    EXPECT_FALSE(timer->Cancel(TaskExecutorInterface::NO_DISPOSE_WAIT));
    EXPECT_EQ(token.use_count(), 1);  // the pending function was dropped
    // A cancelled timer refuses new functions and drops them.
    EXPECT_FALSE(timer->Schedule([token] {}, now));
    EXPECT_FALSE(timer->ScheduleAtFixedRate([token] {}, now, milliseconds(10)));
    EXPECT_EQ(token.use_count(), 1);

    gate.Notify();
    // A second Cancel is allowed and now waits for the thread to end. The checks below depend on
    // that: the first function ran to its last line, the dropped one did not run.
    EXPECT_TRUE(timer->Cancel(kTimerLongWait));
    EXPECT_TRUE(first_finished);
    EXPECT_FALSE(second_ran);
}

TEST(TimerThreadsTest, TimedFunctionMayCancelItsOwnTimer) {
    auto timer = Timer::Create();
    // The timer stores the function, so a shared_ptr captured in it would form a cycle that keeps
    // both alive. The weak pointer avoids that.
    std::weak_ptr<Timer> weak_timer = timer;
    std::atomic<int> runs{0};
    // -1 stands for not reached, 0 for a Cancel that returned false and 1 for one that returned
    // true, so a skipped call cannot pass as a false result.
    std::atomic<int> own_cancel{-1};
    Signal cancelled;
    ASSERT_TRUE(timer->ScheduleAtFixedRate(
        [&runs, &own_cancel, &cancelled, weak_timer] {
            ++runs;
            if (auto self = weak_timer.lock()) {
                // Its own thread is still running, so the budget runs out.
                own_cancel = self->Cancel(milliseconds(20)) ? 1 : 0;
            }
            cancelled.Notify();
        },
        Clock::now(), milliseconds(1)));
    ASSERT_TRUE(cancelled.WaitFor());
    EXPECT_TRUE(timer->Cancel(kTimerLongWait));
    EXPECT_EQ(own_cancel, 0);
    // With a period of 1 ms, further runs would soon follow if a Cancel from inside the function
    // did not stop the repetition.
    EXPECT_EQ(runs, 1);
}

TEST(TimerThreadsTest, CancelFromManyThreadsAtOnce) {
    auto timer = Timer::Create();
    Signal ran;
    ASSERT_TRUE(timer->ScheduleAtFixedRate([&] { ran.Notify(); }, Clock::now(), milliseconds(1)));
    ASSERT_TRUE(ran.WaitFor(3));
    constexpr int kCancellers = 8;
    std::vector<std::thread> cancellers;
    std::atomic<int> ended{0};
    for (int i = 0; i < kCancellers; ++i) {
        cancellers.emplace_back([&] {
            // All eight callers must get true, not just the one whose call ends the timer.
            if (timer->Cancel(kTimerLongWait)) {
                ++ended;
            }
        });
    }
    for (auto& canceller : cancellers) {
        canceller.join();
    }
    EXPECT_EQ(ended, kCancellers);
    // The count is taken after the timer has ended, so it is final. The refused Schedule must not
    // raise it, and a Cancel of an ended timer returns true without a wait.
    const int runs = ran.Count();
    EXPECT_FALSE(timer->Schedule([&] { ran.Notify(); }, Clock::now()));
    EXPECT_TRUE(timer->Cancel(TaskExecutorInterface::NO_DISPOSE_WAIT));
    EXPECT_EQ(ran.Count(), runs);
}

TEST(TimerThreadsTest, RunsOnOneThreadNamedAfterTheTimer) {
    auto system_info = std::make_shared<Testing::ThreadNamingSystemInfoService>();
    // The name is handed to the system info service, which records it together with the thread
    // that asked for it.
    auto timer = Timer::Create("EventHub idle", system_info);
    TimerRecorder<std::thread::id> threads;
    Signal ran;
    const auto now = Clock::now();
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(timer->Schedule(
            [&] {
                threads.Add(std::this_thread::get_id());
                ran.Notify();
            },
            now));
    }
    ASSERT_TRUE(ran.WaitFor(3));
    EXPECT_TRUE(timer->Cancel(kTimerLongWait));

    const auto ids = threads.Values();
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_EQ(ids[0], ids[1]);
    EXPECT_EQ(ids[0], ids[2]);
    EXPECT_NE(ids[0], std::this_thread::get_id());
    const auto namings = system_info->Namings();
    // Three functions but one naming: the thread is named once, not per function, and the call
    // comes from the timer's thread itself, as the thread id below confirms.
    ASSERT_EQ(namings.size(), 1u);
    EXPECT_EQ(namings[0].name, "EventHub idle");
    EXPECT_EQ(namings[0].thread, ids[0]);
}

TEST(TimerThreadsTest, TakesTheSystemInfoServiceFromThePlatformServices) {
    auto system_info = std::make_shared<Testing::ThreadNamingSystemInfoService>();
    auto platform_services = std::make_shared<Testing::FakePlatformServices>();
    platform_services->SetSystemInfoService(system_info);
    // This overload is given the platform services instead of the system info service. A naming
    // recorded in system_info shows that the timer fetched the service from there.
    auto timer = Timer::Create("EventHub idle", platform_services);
    Signal ran;
    ASSERT_TRUE(timer->Schedule([&] { ran.Notify(); }, Clock::now()));
    ASSERT_TRUE(ran.WaitFor());
    EXPECT_TRUE(timer->Cancel(kTimerLongWait));
    const auto namings = system_info->Namings();
    ASSERT_EQ(namings.size(), 1u);
    EXPECT_EQ(namings[0].name, "EventHub idle");
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile
