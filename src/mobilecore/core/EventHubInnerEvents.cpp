// The hub's event processing, one-time listeners and idle passes. Everything
// here except Dispatch, DispatchDeferred, AddPendingEvent, RegisterOneTimeListener
// and RequestIdle runs on "EventHubMain" (QueuePendingTaskLocked on both),
// one event or idle pass at a time; module listener and idle
// calls run on "EventHubSecond" while the main thread waits for all of them.
// A listener pass calls only the modules that have something to do for the
// event (a listener for it, queued callbacks or unregistration steps), and an
// idle pass only those with queued callbacks or unregistration steps; a pass
// of the idle timer with no request since the last pass that found nothing
// asks no module at all.

#include "mobilecore/core/Event.h"
#include "mobilecore/core/EventBuilder.h"
#include "mobilecore/core/EventHubInner.h"
#include "mobilecore/core/EventSource.h"
#include "mobilecore/core/EventType.h"
#include "mobilecore/core/Module.h"
#include "mobilecore/core/OneTimeListener.h"
#include "mobilecore/core/TaskLatch.h"
#include "mobilecore/util/Log.h"
#include "mobilecore/util/SdkError.h"
#include "mobilecore/util/TryCatch.h"

namespace QuorvaneRarodezirMobile {

namespace {

constexpr const char* BOOT_EVENT_NAME = "EventHub";
constexpr const char* LISTENER_PASS = "Listener";
constexpr const char* IDLE_PASS = "Idle";

using Clock = std::chrono::steady_clock;

std::chrono::milliseconds ElapsedSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

}  // namespace

void EventHubInner::Dispatch(const std::shared_ptr<Event>& event) {
    if (!event) {
        QRM_THROW("general.invalid_argument", "Provided event was null");
    }
    AddPendingEvent({event, nullptr}, EventOrigin::APPLICATION);
}

void EventHubInner::DispatchDeferred(EventFactory make_event) {
    if (!make_event) {
        QRM_THROW("general.invalid_argument", "Provided event factory was empty");
    }
    AddPendingEvent({nullptr, std::move(make_event)}, EventOrigin::APPLICATION);
}

void EventHubInner::DispatchFromModule(const std::shared_ptr<Event>& event) {
    if (!event) {
        QRM_THROW("general.invalid_argument", "Provided event was null");
    }
    AddPendingEvent({event, nullptr}, EventOrigin::KIT);
}

bool EventHubInner::IsDisposing() { return disposing_.load(); }

void EventHubInner::AddPendingEvent(PendingEvent pending, EventOrigin origin) {
    std::lock_guard<std::mutex> lock(dispatch_mutex_);
    // Once the disposal began only what the application handed over before it
    // is run: callers that keep dispatching cannot hold the disposal up. The
    // kit's own events are what that work goes on with (a configuration that
    // arrives, a state a module publishes), and are taken until the modules
    // unregister.
    if (!(origin == EventOrigin::KIT ? accepting_kit_events_ : accepting_events_)) {
        return;
    }
    ++dispatched_events_;
    // Appended under the mutex, so events are processed in the order in which
    // their dispatches took it. A task that processes them is queued before
    // the disposal's marker, and the disposal waits until none is queued.
    pending_events_.push_back(std::move(pending));
    if (!pending_task_queued_) {
        QueuePendingTaskLocked();
    }
}

void EventHubInner::QueuePendingTaskLocked() {
    std::shared_ptr<EventHubInner> self = Self();
    pending_task_queued_ =
        main_executor_->AddTask([self] { self->DoPendingEvents(); }, nullptr, TaskExecutorInterface::DEFAULT_TASK_NAME);
}

void EventHubInner::DoPendingEvents() {
    for (int processed = 0; processed < EVENTS_PER_TASK; ++processed) {
        TakePendingEvents();
        if (taken_events_.empty()) {
            std::lock_guard<std::mutex> lock(dispatch_mutex_);
            if (pending_events_.empty()) {
                pending_task_queued_ = false;
                return;
            }
            continue;
        }
        std::shared_ptr<Event> event = std::move(taken_events_.front());
        taken_events_.pop_front();
        // One event that fails must not leave the others waiting.
        TryCatch([&] { DoEvent(std::move(event)); },
                 [this](SdkError& error) { Log::Error(Tag(), "Processing an event failed: %s", error.ToLogText()); });
    }
    std::lock_guard<std::mutex> lock(dispatch_mutex_);
    QueuePendingTaskLocked();
}

void EventHubInner::TakePendingEvents() {
    {
        std::lock_guard<std::mutex> lock(dispatch_mutex_);
        // taking_events_ is empty; its capacity goes back to the dispatchers.
        std::swap(pending_events_, taking_events_);
    }
    for (PendingEvent& pending : taking_events_) {
        unbuilt_events_.push_back(std::move(pending));
    }
    taking_events_.clear();
    while (taken_events_.size() < EVENTS_BUILT_AHEAD && !unbuilt_events_.empty()) {
        PendingEvent pending = std::move(unbuilt_events_.front());
        unbuilt_events_.pop_front();
        if (!pending.make_event) {
            taken_events_.push_back(std::move(pending.event));
            continue;
        }
        // The guards take their functions by reference to this one object:
        // closures of a pointer or two are kept without a heap allocation,
        // and a consequence's build comes at every rule that holds.
        struct Build {
            PendingEvent& pending;
            std::shared_ptr<Event> event;
            bool refused = false;
        } build{pending, nullptr, false};
        TryCatch(
            [&build] {
                build.event = build.pending.make_event();
                build.refused = !build.event && build.pending.consequence;
                if (!build.event && !build.refused) {
                    QRM_THROW("general.invalid_argument", "The event factory gave no event");
                }
            },
            [this, &build](SdkError& error) {
                build.event.reset();
                Log::Error(Tag(), "Dropped an event that could not be built: %s", error.ToLogText());
            });
        // One that could not be built stays counted as dispatched and never
        // delivered, so the disposal's line of dropped events includes it.
        if (build.event) {
            taken_events_.push_back(std::move(build.event));
        } else if (build.refused) {
            std::lock_guard<std::mutex> lock(dispatch_mutex_);
            ++refused_consequences_;
        }
    }
}

void EventHubInner::RegisterOneTimeListener(const std::string& pair_id, const OneTimeCallback& callback) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_ >= DISPOSING) {
        return;
    }
    one_time_listeners_[pair_id].push_back(std::make_shared<OneTimeListener>(callback));
}

void EventHubInner::RegisterOneTimeListener(uint64_t /*timeout_ms*/, const std::shared_ptr<EventType>& /*type*/,
                                            const std::shared_ptr<EventSource>& /*source*/,
                                            const std::string& pair_id, const OneTimeCallback& callback) {
    RegisterOneTimeListener(pair_id, callback);
}

void EventHubInner::RequestIdle() {
    modules_may_have_idle_work_.store(true);
    QueueIdlePass();
}

void EventHubInner::QueueIdlePass() {
    std::shared_ptr<EventHubInner> self = Self();
    main_executor_->AddTask([self] { self->DoIdle(); }, nullptr, TaskExecutorInterface::DEFAULT_TASK_NAME);
}

void EventHubInner::DoEvent(std::shared_ptr<Event> event) {
    bool boot = false;
    ModuleList modules;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (state_ == REGISTRATION_FINISHED) {
            state_ = RUNNING;
            boot = true;
        }
        if (state_ >= DISPOSING) {
            return;
        }
        ++delivered_events_;
        modules = modules_;
    }

    const std::chrono::milliseconds timestamp = event->GetTimestamp();
    if (timestamp < last_event_timestamp_) {
        Log::Debug(Tag(), "Out of order event timestamp (%d) last event timestamp was (%d)", timestamp,
                   last_event_timestamp_);
    }
    last_event_timestamp_ = timestamp;

    if (boot) {
        Boot(modules);
    }

    {
        std::lock_guard<std::mutex> lock(mutex_);
        EventHub::CallEventSetEventNumber(event, NextEventNumberLocked());
    }
    ProcessEvent(modules, event);

    OneTimeListeners one_time_listeners;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        one_time_listeners = ExtractOneTimeListenersToNotifyLocked(event);
    }
    NotifyListeners(modules, event);
    NotifyOneTimeListeners(one_time_listeners, event);
}

void EventHubInner::DoIdle() {
    bool boot = false;
    ModuleList modules;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (state_ == REGISTRATION_FINISHED) {
            state_ = RUNNING;
            boot = true;
        }
        // In DISPOSING the pass still runs, so that modules can finish their
        // unregistration.
        if (state_ >= STOPPING_SECONDARY) {
            return;
        }
        // Taken under the hub mutex, before the modules are asked: a request
        // made after this sets it again, so its work is seen by this pass or
        // the next.
        if (!modules_may_have_idle_work_.exchange(false) && !boot) {
            return;
        }
        modules = modules_;
    }
    if (Idle(modules)) {
        modules_may_have_idle_work_.store(true);
    }
    if (boot) {
        Boot(modules);
    }
}

void EventHubInner::Boot(const ModuleList& modules) {
    std::shared_ptr<Event> boot_event = EventBuilder(BOOT_EVENT_NAME, EventType::HUB, EventSource::BOOTED).Build();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        EventHub::CallEventSetEventNumber(boot_event, NextEventNumberLocked());
    }
    ProcessEvent(modules, boot_event);
    NotifyListeners(modules, boot_event);
}

void EventHubInner::ProcessEvent(const ModuleList& modules, std::shared_ptr<Event>& event) {
    if (Log::Precheck(LoggingMode::VERBOSE_LOG)) {
        Log::Trace(Tag(), "Processing Event #%d - %s", event->GetEventNumber(),
                   event->ToString(ToStringOptions::Pretty()));
    }

    const Clock::time_point rules_start = Clock::now();
    // Each consequence waits in the queue as its build, expanded only when
    // its turn comes: a burst of events then holds no expanded data for the
    // consequences waiting behind it.
    std::vector<EventFactory> consequences = RunRules(event);
    for (auto& consequence : consequences) {
        AddPendingEvent({nullptr, std::move(consequence), true}, EventOrigin::KIT);
    }
    Log::Trace(Tag(), "Event #%d (%s) resulted in %d consequence events.  Time in rules was %d milliseconds.",
               event->GetEventNumber(), event->GetEventType()->GetName(), consequences.size(),
               ElapsedSince(rules_start).count());

    for (const std::shared_ptr<Module>& module : modules) {
        if (!event) {
            break;
        }
        const int32_t event_number = event->GetEventNumber();
        std::shared_ptr<Event> replacement;
        bool replaced = false;
        const Clock::time_point start = Clock::now();
        TrySwallow([&] { replaced = EventHub::CallModuleProcessEvent(module, event, replacement); });
        if (ElapsedSince(start) > MAX_PROCESSOR_TIME) {
            Log::Debug(Tag(), "Module %s processors exceeded runtime limit of %d milliseconds", module,
                       MAX_PROCESSOR_TIME);
        }
        if (replaced) {
            event = replacement;
            if (event) {
                EventHub::CallEventSetEventNumber(event, event_number);
            }
        }
    }
}

EventHubInner::OneTimeListeners EventHubInner::ExtractOneTimeListenersToNotifyLocked(
    const std::shared_ptr<Event>& event) {
    OneTimeListeners listeners;
    if (!event) {
        return listeners;
    }
    auto found = one_time_listeners_.find(event->GetPairID());
    if (found != one_time_listeners_.end()) {
        listeners.swap(found->second);
        one_time_listeners_.erase(found);
    }
    return listeners;
}

void EventHubInner::NotifyListeners(const ModuleList& modules, const std::shared_ptr<Event>& event) {
    if (!event) {
        return;
    }
    // Most events concern a few modules: a module whose call would find no
    // listener and nothing else to do gets no task, which spares a hand-off
    // to "EventHubSecond" and back for each of them.
    ModuleList hearing;
    for (const std::shared_ptr<Module>& module : modules) {
        bool would_hear = true;
        TrySwallow([&] { would_hear = EventHub::CallModuleWouldHear(module, event); });
        if (would_hear) {
            hearing.push_back(module);
        }
    }
    ForEachModuleInParallel(LISTENER_PASS, hearing, MAX_PARALLEL_CALL_TIME,
                            [event](const std::shared_ptr<Module>& module) {
                                EventHub::CallModuleNotifyListeners(module, event);
                            });
}

void EventHubInner::NotifyOneTimeListeners(const OneTimeListeners& listeners, const std::shared_ptr<Event>& event) {
    if (!event) {
        return;
    }
    for (const std::shared_ptr<ModuleEventListenerBase>& listener : listeners) {
        // One listener that throws must not cost the others their answer.
        TrySwallow([&] { listener->Hear(event); });
    }
}

bool EventHubInner::Idle(const ModuleList& modules) {
    // An idle module (no queued callback, no unregistration step) gets no
    // task: an idle kit then wakes no thread of "EventHubSecond" at all.
    ModuleList working;
    for (const std::shared_ptr<Module>& module : modules) {
        bool has_work = true;
        TrySwallow([&] { has_work = EventHub::CallModuleHasIdleWork(module); });
        if (has_work) {
            working.push_back(module);
        }
    }
    ForEachModuleInParallel(IDLE_PASS, working, MAX_PARALLEL_CALL_TIME,
                            [](const std::shared_ptr<Module>& module) { EventHub::CallModuleIdle(module); });
    return !working.empty();
}

void EventHubInner::ForEachModuleInParallel(const char* pass_name, const ModuleList& modules,
                                            std::chrono::milliseconds limit,
                                            const std::function<void(const std::shared_ptr<Module>&)>& call) {
    if (modules.empty()) {
        return;
    }
    auto progress = std::make_shared<TaskLatch>(modules.size());
    const std::string tag = log_prefix_;
    for (const std::shared_ptr<Module>& module : modules) {
        auto ticket = std::make_shared<TaskLatchTicket>(progress);
        secondary_executor_->AddTask(
            [ticket, module, call, pass_name, limit, tag] {
                const Clock::time_point start = Clock::now();
                TrySwallow([&] { call(module); });
                if (ElapsedSince(start) > limit) {
                    Log::Error(tag.c_str(), "%s exceeded runtime limit of %d milliseconds", pass_name, limit);
                }
            },
            nullptr, TaskExecutorInterface::DEFAULT_TASK_NAME);
    }
    // No time-out: the main thread waits for the slowest module, whose
    // over-long call is only logged.
    progress->Wait();
}

}  // namespace QuorvaneRarodezirMobile
