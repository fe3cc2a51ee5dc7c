// The first step of the hub's disposal: before any module is told to
// unregister, the events already dispatched reach their listeners and the
// tasks those listeners queued run, so that what the application handed over
// before the disposal (tracked actions, say) is stored rather than dropped.
// The application's events dispatched once it began are refused, as after the
// disposal; the kit's own are still taken, since what was handed over may
// wait for them (a configuration that arrives, a state a module publishes),
// and the drain goes on while they keep coming. It runs on the disposing
// thread and waits within the disposal budget.
#include <algorithm>
#include <mutex>

#include "mobilecore/core/EventHubInner.h"
#include "mobilecore/core/Module.h"
#include "mobilecore/core/TaskLatch.h"
#include "mobilecore/util/TryCatch.h"

namespace QuorvaneRarodezirMobile {

namespace {

// Rounds of "hub queue, then module queues" go on until this many in a row
// took no new event: a module's task may queue further tasks, on its own
// queue or another module's, and the round after it lets those run too.
constexpr int kQuietRoundsToEnd = 2;
// The share of the budget kept for unregistering the modules after the drain.
constexpr std::chrono::milliseconds kUnregistrationReserve{2000};
constexpr const char* kDrainTaskName = "drain before disposal";

}  // namespace

std::chrono::steady_clock::time_point EventHubInner::DrainDeadline(std::chrono::steady_clock::time_point deadline,
                                                                   std::chrono::milliseconds budget) {
    return deadline - std::min(budget / 4, kUnregistrationReserve);
}

uint64_t EventHubInner::AcceptedEvents() {
    std::lock_guard<std::mutex> lock(dispatch_mutex_);
    return dispatched_events_;
}

bool EventHubInner::PendingEventsQueued() {
    std::lock_guard<std::mutex> lock(dispatch_mutex_);
    return pending_task_queued_;
}

bool EventHubInner::DrainDispatchedWork(std::chrono::steady_clock::time_point deadline) {
    uint64_t accepted = AcceptedEvents();
    for (int quiet_rounds = 0; quiet_rounds < kQuietRoundsToEnd;) {
        // The main queue is served by one thread in order, and the accepted
        // events are processed in batches, each a task of its own: once a
        // marker is gone and no batch is queued any more, every event
        // accepted so far has reached its listeners.
        do {
            auto hub_latch = std::make_shared<TaskLatch>(1);
            {
                auto ticket = std::make_shared<TaskLatchTicket>(hub_latch);
                std::lock_guard<std::mutex> lock(mutex_);
                if (state_ >= DISPOSING) {
                    return false;
                }
                main_executor_->AddTask([ticket] {}, nullptr, TaskExecutorInterface::DEFAULT_TASK_NAME);
            }
            if (!hub_latch->WaitUntil(deadline)) {
                return false;
            }
        } while (PendingEventsQueued());
        ModuleList modules;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            modules = modules_;
        }
        // Each module's queue is served in order by its own thread: once its
        // marker is gone, the tasks its listeners queued have run.
        auto module_latch = std::make_shared<TaskLatch>(modules.size());
        for (const std::shared_ptr<Module>& module : modules) {
            auto ticket = std::make_shared<TaskLatchTicket>(module_latch);
            if (module->IsRegistered()) {
                TrySwallow([&] { module->AddTaskToQueue(kDrainTaskName, [ticket] {}); });
            }
        }
        if (!module_latch->WaitUntil(deadline)) {
            return false;
        }
        // The modules' tasks dispatched nothing new: what they wait for, if
        // anything, is not coming from the work queued here.
        const uint64_t accepted_now = AcceptedEvents();
        quiet_rounds = accepted_now == accepted ? quiet_rounds + 1 : 0;
        accepted = accepted_now;
    }
    return true;
}

}  // namespace QuorvaneRarodezirMobile
