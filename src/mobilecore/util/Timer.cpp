#include "mobilecore/util/Timer.h"

#include <utility>

#include "mobilecore/platformShim/PlatformServicesInterface.h"
#include "mobilecore/util/TryCatch.h"

namespace QuorvaneRarodezirMobile {

namespace {

// Only Create may build a timer, and it builds it through make_shared.
class TimerPrivate : public Timer {
public:
    TimerPrivate(const std::string& name, const std::shared_ptr<SystemInfoServiceInterface>& system_info)
        : Timer(name, system_info) {}
};

}  // namespace

Timer::Timer(const std::string& name, const std::shared_ptr<SystemInfoServiceInterface>& system_info)
    : name_(name), system_info_(system_info) {}

Timer::~Timer() {
    TrySwallow([this] { Cancel(TIMER_SHUTDOWN_MAX_WAIT); });
}

std::shared_ptr<Timer> Timer::Create(const std::string& name,
                                     const std::shared_ptr<SystemInfoServiceInterface>& system_info) {
    return std::make_shared<TimerPrivate>(name, system_info);
}

std::shared_ptr<Timer> Timer::Create(const std::string& name,
                                     const std::shared_ptr<PlatformServicesInterface>& platform_services) {
    return Create(name, platform_services ? platform_services->GetSystemInfoService()
                                          : std::shared_ptr<SystemInfoServiceInterface>());
}

std::shared_ptr<Timer> Timer::Create() {
    return Create(std::string(), std::shared_ptr<SystemInfoServiceInterface>());
}

bool Timer::Cancel(std::chrono::milliseconds max_wait) {
    std::multimap<TimePoint, TimerTask> dropped;
    std::shared_ptr<TaskExecutor> executor;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!executor_) {
            return true;
        }
        if (!cancelled_) {
            cancelled_ = true;
            dropped.swap(tasks_);
        }
        executor = executor_;
    }
    condition_.notify_all();
    // Dropped functions are destroyed without the lock: their captures'
    // destructors may call back into this timer.
    dropped.clear();
    return executor->Dispose(max_wait);
}

bool Timer::Schedule(std::function<void()> function, TimePoint time) {
    return ScheduleTask(
        TimerTask{std::make_shared<const std::function<void()>>(std::move(function)), TimerTask::DO_NOT_REPEAT}, time);
}

bool Timer::ScheduleAtFixedRate(std::function<void()> function, TimePoint first_time,
                                std::chrono::milliseconds period) {
    return ScheduleTask(TimerTask{std::make_shared<const std::function<void()>>(std::move(function)), period},
                        first_time);
}

bool Timer::ScheduleTask(TimerTask task, TimePoint time) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (cancelled_) {
            return false;
        }
        if (!executor_) {
            StartTimerThread();
        }
        // A multimap inserts behind the entries with an equal key, so ties run
        // in the order they were scheduled.
        tasks_.emplace(time, std::move(task));
        changed_ = true;
    }
    condition_.notify_all();
    return true;
}

void Timer::StartTimerThread() {
    std::shared_ptr<TaskExecutor> executor = TaskExecutor::Create(1, name_, system_info_);
    // The loop holds the timer alive until the timer is cancelled.
    std::shared_ptr<Timer> self = ObjectToSharedPtr<Timer>(*this);
    executor->AddTask([self] { self->RunLoop(); });
    executor_ = std::move(executor);
}

void Timer::RunLoop() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!cancelled_) {
        const TimePoint now = Clock::now();
        TimePoint wake_time = now + TIMER_RUNNING_MAX_WAIT;
        if (!tasks_.empty() && tasks_.begin()->first <= now) {
            auto due = tasks_.begin();
            std::shared_ptr<const std::function<void()>> function;
            if (due->second.period >= std::chrono::milliseconds::zero()) {
                // The next run is due one period after this one was taken,
                // however late this one is. The entry itself moves to its new
                // place in the queue, so nothing is allocated or copied.
                function = due->second.function;
                auto entry = tasks_.extract(due);
                entry.key() = now + entry.mapped().period;
                tasks_.insert(std::move(entry));
            } else {
                function = std::move(due->second.function);
                tasks_.erase(due);
            }
            lock.unlock();
            if (*function) {
                TrySwallow(*function);
            }
            // This reference is dropped before the lock is taken again: when
            // the timer was cancelled meanwhile it is the last one, and the
            // function's captures may call back into this timer as they go.
            function.reset();
            lock.lock();
            continue;
        }
        if (!tasks_.empty() && tasks_.begin()->first < wake_time) {
            wake_time = tasks_.begin()->first;
        }
        condition_.wait_until(lock, wake_time, [this] { return cancelled_ || changed_; });
        changed_ = false;
    }
}

}  // namespace QuorvaneRarodezirMobile
