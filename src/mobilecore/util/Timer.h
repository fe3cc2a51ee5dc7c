// Timer: runs functions at points in time, once or at a fixed period, one after
// another on a thread of its own (a one-thread TaskExecutor named after the
// timer, started by the first schedule). The hub drives its idle step with one.
// Made only through Create and held by shared pointer. Schedule and Cancel may
// be called from any thread, including from a function the timer is running.
//
// Due times are steady-clock time points, so setting the wall clock never
// stalls or hurries a timer. While its loop runs, the timer keeps itself alive:
// an owner that is done with it calls Cancel.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "mobilecore/platformShim/SystemInfoServiceInterface.h"
#include "mobilecore/util/Object.h"
#include "mobilecore/util/TaskExecutor.h"

namespace QuorvaneRarodezirMobile {

class PlatformServicesInterface;

// One pending function of a Timer and its period; DO_NOT_REPEAT marks a
// function that runs once. The function is held through a shared pointer, so
// that a run takes a reference to it rather than a copy: a repeating function
// (the hub's idle timer, every 100 ms for the life of the process) costs no
// allocation per run.
struct TimerTask {
    static constexpr std::chrono::milliseconds DO_NOT_REPEAT{-1};

    std::shared_ptr<const std::function<void()>> function;
    std::chrono::milliseconds period;
};

class Timer : public Object {
public:
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;

    // Longest sleep of the timer's loop before it looks at its tasks again.
    static constexpr std::chrono::milliseconds TIMER_RUNNING_MAX_WAIT{1000};
    // How long the destructor waits for the timer's thread to end.
    static constexpr std::chrono::milliseconds TIMER_SHUTDOWN_MAX_WAIT{100};

    // A timer with no thread yet. When `name` is not empty and `system_info` is
    // given, the timer's thread is named after the timer.
    static std::shared_ptr<Timer> Create(const std::string& name,
                                         const std::shared_ptr<SystemInfoServiceInterface>& system_info);
    // The same with the platform services' system-info service, none when
    // `platform_services` is empty.
    static std::shared_ptr<Timer> Create(const std::string& name,
                                         const std::shared_ptr<PlatformServicesInterface>& platform_services);
    // An unnamed timer.
    static std::shared_ptr<Timer> Create();

    // Cancels with TIMER_SHUTDOWN_MAX_WAIT; never throws.
    ~Timer() override;

    // Stops the timer: pending functions are dropped, the one running now runs
    // to its end, later schedules are refused. Waits at most `max_wait` (capped
    // like TaskExecutor's Dispose) for the thread to end and returns true when
    // it has. A timer that never scheduled anything is left usable and true is
    // returned at once. A function that cancels its own timer waits out the
    // budget and gets false, since its own thread is still running.
    virtual bool Cancel(std::chrono::milliseconds max_wait);

    // Runs `function` once at or after `time`. Returns false, dropping the
    // function, when the timer is cancelled. Functions due at the same time run
    // in the order they were scheduled; a function that throws is swallowed.
    // Throws the standard system error when the timer's thread cannot start.
    virtual bool Schedule(std::function<void()> function, TimePoint time);

    // Runs `function` first at or after `first_time`, then again one `period`
    // after each run was taken from the queue, so lateness is not caught up.
    // A negative period runs it once. Returns and throws like Schedule.
    virtual bool ScheduleAtFixedRate(std::function<void()> function, TimePoint first_time,
                                     std::chrono::milliseconds period);

protected:
    Timer(const std::string& name, const std::shared_ptr<SystemInfoServiceInterface>& system_info);

    // Creates the executor and queues the timer's loop on it. The caller holds
    // mutex_.
    virtual void StartTimerThread();

private:
    bool ScheduleTask(TimerTask task, TimePoint time);
    void RunLoop();

    std::mutex mutex_;
    std::condition_variable condition_;          // wakes the loop
    bool cancelled_ = false;                     // guarded by mutex_; set once, after the thread started
    std::shared_ptr<TaskExecutor> executor_;     // guarded by mutex_; null until the first schedule
    std::multimap<TimePoint, TimerTask> tasks_;  // guarded by mutex_; earliest first, ties in insertion order
    const std::string name_;
    const std::shared_ptr<SystemInfoServiceInterface> system_info_;
    bool changed_ = false;  // guarded by mutex_; set by every schedule so the sleeping loop looks again
};

}  // namespace QuorvaneRarodezirMobile
