// The first step of the hub's disposal: before any module is told to
// unregister, the events already dispatched reach their listeners and the
// tasks those listeners queued run, so that what the application handed over
// before the disposal (tracked actions, say) is stored rather than dropped.
// Events dispatched once it began are refused, as after the disposal. It runs
// on the disposing thread and waits within the disposal budget.
#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "mobilecore/core/EventHubInner.h"
#include "mobilecore/core/Module.h"
#include "mobilecore/util/TryCatch.h"

namespace QuorvaneRarodezirMobile {

namespace {

// Rounds of "hub queue, then module queues": no new event is accepted during
// the drain, but a module's task may queue further tasks, on its own queue or
// another module's; a second round lets those run too.
constexpr int kDrainRounds = 2;
// The share of the budget kept for unregistering the modules after the drain.
constexpr std::chrono::milliseconds kUnregistrationReserve{2000};
constexpr const char* kDrainTaskName = "drain before disposal";

// Counts down once per marker task destroyed, whether it ran or its queue
// refused or dropped it, so a waiter is released either way.
class DisposalDrainLatch {
public:
    explicit DisposalDrainLatch(size_t count) : left_(count) {}

    void CountDown() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (left_ > 0 && --left_ == 0) {
            condition_.notify_all();
        }
    }

    bool WaitUntil(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock<std::mutex> lock(mutex_);
        return condition_.wait_until(lock, deadline, [this] { return left_ == 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable condition_;
    size_t left_;  // guarded by mutex_
};

class DisposalDrainTicket {
public:
    explicit DisposalDrainTicket(std::shared_ptr<DisposalDrainLatch> latch) : latch_(std::move(latch)) {}
    ~DisposalDrainTicket() { latch_->CountDown(); }

    DisposalDrainTicket(const DisposalDrainTicket&) = delete;
    DisposalDrainTicket& operator=(const DisposalDrainTicket&) = delete;

private:
    const std::shared_ptr<DisposalDrainLatch> latch_;
};

}  // namespace

std::chrono::steady_clock::time_point EventHubInner::DrainDeadline(std::chrono::steady_clock::time_point deadline,
                                                                   std::chrono::milliseconds budget) {
    return deadline - std::min(budget / 4, kUnregistrationReserve);
}

bool EventHubInner::DrainDispatchedWork(std::chrono::steady_clock::time_point deadline) {
    for (int round = 0; round < kDrainRounds; ++round) {
        // The main queue is served by one thread in order: once the marker is
        // gone, every event dispatched before it has reached its listeners.
        auto hub_latch = std::make_shared<DisposalDrainLatch>(1);
        {
            auto ticket = std::make_shared<DisposalDrainTicket>(hub_latch);
            std::lock_guard<std::mutex> lock(mutex_);
            if (state_ >= DISPOSING) {
                return false;
            }
            main_executor_->AddTask([ticket] {}, nullptr, TaskExecutorInterface::DEFAULT_TASK_NAME);
        }
        if (!hub_latch->WaitUntil(deadline)) {
            return false;
        }
        ModuleList modules;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            modules = modules_;
        }
        // Each module's queue is served in order by its own thread: once its
        // marker is gone, the tasks its listeners queued have run.
        auto module_latch = std::make_shared<DisposalDrainLatch>(modules.size());
        for (const std::shared_ptr<Module>& module : modules) {
            auto ticket = std::make_shared<DisposalDrainTicket>(module_latch);
            if (module->IsRegistered()) {
                TrySwallow([&] { module->AddTaskToQueue(kDrainTaskName, [ticket] {}); });
            }
        }
        if (!module_latch->WaitUntil(deadline)) {
            return false;
        }
    }
    return true;
}

}  // namespace QuorvaneRarodezirMobile
