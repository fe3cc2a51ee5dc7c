// How soon the timer runs what is due and at what pace it repeats, measured
// on the steady clock: in the release build only, where the times are those
// an application sees (label "timing").
#include "mobilecore/util/Timer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "mobilecore/util/TimerTestSupport.h"
#include "support/WaitFor.h"

namespace QuorvaneRarodezirMobile {
namespace {

using std::chrono::milliseconds;
using Testing::kTimerLongWait;
using Testing::Signal;
using Testing::TimerRecorder;

TEST(TimerTimingTest, FunctionDueInThePastRunsPromptly) {
    auto timer = Timer::Create();
    Signal ran;
    const auto start = Timer::Clock::now();
    ASSERT_TRUE(timer->Schedule([&] { ran.Notify(); }, start - std::chrono::seconds(5)));
    ASSERT_TRUE(ran.WaitFor());
    EXPECT_LT(Timer::Clock::now() - start, Timer::TIMER_RUNNING_MAX_WAIT);
    EXPECT_TRUE(timer->Cancel(kTimerLongWait));
}

TEST(TimerTimingTest, EarlierScheduleWakesASleepingLoop) {
    auto timer = Timer::Create();
    Signal ran;
    ASSERT_TRUE(timer->Schedule([] {}, Timer::Clock::now() + std::chrono::hours(1)));
    const auto start = Timer::Clock::now();
    ASSERT_TRUE(timer->Schedule([&] { ran.Notify(); }, start));
    ASSERT_TRUE(ran.WaitFor());
    // Without the wake-up it would sleep out its full second.
    EXPECT_LT(Timer::Clock::now() - start, milliseconds(900));
    EXPECT_TRUE(timer->Cancel(kTimerLongWait));
}

TEST(TimerTimingTest, FixedRatePeriodIsMeasuredFromEachDequeue) {
    auto timer = Timer::Create();
    constexpr int kRuns = 7;
    constexpr milliseconds kPeriod{100};
    constexpr milliseconds kWork{50};
    TimerRecorder<Timer::Clock::time_point> starts;
    Signal ran;
    ASSERT_TRUE(timer->ScheduleAtFixedRate(
        [&] {
            starts.Add(Timer::Clock::now());
            ran.Notify();
            // Simulated work: were the period counted from the end of a run,
            // runs would be 150 ms apart.
            std::this_thread::sleep_for(kWork);
        },
        Timer::Clock::now(), kPeriod));
    ASSERT_TRUE(ran.WaitFor(kRuns));
    EXPECT_TRUE(timer->Cancel(kTimerLongWait));

    const std::vector<Timer::Clock::time_point> times = starts.Values();
    ASSERT_GE(times.size(), static_cast<size_t>(kRuns));
    std::vector<milliseconds> gaps;
    for (size_t i = 1; i < times.size(); ++i) {
        gaps.push_back(std::chrono::duration_cast<milliseconds>(times[i] - times[i - 1]));
    }
    for (milliseconds gap : gaps) {
        EXPECT_GE(gap, kPeriod - milliseconds(20));
    }
    std::sort(gaps.begin(), gaps.end());
    const milliseconds median = gaps[gaps.size() / 2];
    EXPECT_LT(median, kPeriod + milliseconds(40)) << "median gap " << median.count() << " ms";
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile
