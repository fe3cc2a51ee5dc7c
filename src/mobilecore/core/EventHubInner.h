// EventHubInner: the working event hub. It keeps the registered modules in
// registration order, processes every dispatched event on its main executor
// "EventHubMain" (numbering, rules, processors, then every module's listeners
// in parallel on "EventHubSecond", then the one-time listeners), runs an idle
// pass every 100 ms through the timer "EventHub idle", keeps the modules'
// shared states, and disposes of all of it within a budget.
//
// Ownership: only EventHubOuter makes one (and calls Init right after). The
// owners of the hub hold the outer object; every task the inner hub queues, its
// idle timer's function and every registered module (until its unregistration
// ends) hold the inner hub by shared pointer. The outer hub's destruction starts
// the disposal that ends all of those references.
//
// Threads: every operation may be called from any thread. Event and idle passes
// run one at a time on "EventHubMain". The hub mutex guards the state, the
// module list, the event counter, the one-time listeners and the shared states;
// it is held only for bookkeeping, never while module, listener or rules code
// runs, with one exception: RegisterModule holds it while the module stores its
// references and queues its OnRegistered. Lock order: the rules engine's pass
// lock before the hub mutex before a module's mutex.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "mobilecore/core/EventHub.h"
#include "mobilecore/util/TaskExecutorInterface.h"

namespace QuorvaneRarodezirMobile {

class ModuleEventListenerBase;
class RulesEngine;
class Timer;
template <class T>
class RangedResolver;

class EventHubInner : public EventHub {
public:
    // Hub states; no transition ever goes back.
    enum State : int32_t {
        REGISTERING_MODULES = 0,    // events are processed as they come, without a boot event
        REGISTRATION_FINISHED = 1,  // the next event or idle pass boots the hub
        RUNNING = 2,
        DISPOSING = 3,           // no new events, registrations or one-time listeners
        STOPPING_SECONDARY = 4,  // every module is gone; secondary executor and timer stop
        STOPPING_MAIN = 5,       // the main executor takes no further task
        DISPOSED = 6,
    };

    static constexpr uint32_t MAIN_THREADS = 1;
    static constexpr uint32_t SECONDARY_THREADS = 8;
    // Events processed by one task on "EventHubMain" before it lets the tasks
    // queued behind it run.
    static constexpr int EVENTS_PER_TASK = 64;
    // Taken events built before their turn. Building them all at once, after
    // a burst of thousands, would hold the modules up meanwhile; building each
    // only at its turn would leave the dispatching threads' memory waiting.
    static constexpr size_t EVENTS_BUILT_AHEAD = 64;
    static constexpr std::chrono::milliseconds IDLE_PERIOD{100};
    static constexpr std::chrono::milliseconds DEFAULT_DISPOSE_BUDGET{5000};
    // Budget of each repeated stop of the secondary executor and the idle timer.
    static constexpr std::chrono::milliseconds STOP_RETRY_BUDGET{1000};
    // Longest a module's processors, or one module call of a parallel pass, may
    // take before a line is logged. Nothing is cancelled.
    static constexpr std::chrono::milliseconds MAX_PROCESSOR_TIME{100};
    static constexpr std::chrono::milliseconds MAX_PARALLEL_CALL_TIME{100};

    // Creates the idle timer and both executors. Throws SdkError
    // "general.invalid_argument" without platform services.
    EventHubInner(const std::string& hub_name, const std::shared_ptr<PlatformServicesInterface>& platform_services);
    ~EventHubInner() override;

    EventHubInner(const EventHubInner&) = delete;
    EventHubInner& operator=(const EventHubInner&) = delete;

    // Creates the rules engine and starts the idle timer; both need a shared
    // pointer to this hub, so this runs right after construction.
    void Init();

    void FinishModulesRegistration(const std::function<void()>& on_finished) override;
    void Dispatch(const std::shared_ptr<Event>& event) override;
    void DispatchDeferred(EventFactory make_event) override;
    void DispatchFromModule(const std::shared_ptr<Event>& event) override;
    bool IsDisposing() override;
    void RegisterExternalModule(const std::shared_ptr<ExternalModuleInterface>& extension) override;
    bool IsRegisteredModule(const std::string& module_name) override;
    std::shared_ptr<Module> GetRegisteredModule(const std::string& module_name) override;
    void RegisterOneTimeListener(const std::string& pair_id, const OneTimeCallback& callback) override;
    bool Dispose() override;
    bool Dispose(std::chrono::milliseconds budget) override;
    void RegisterModule(const std::shared_ptr<Module>& module) override;
    void RegisterRule(const std::shared_ptr<Module>& module, const std::shared_ptr<Rule>& rule) override;
    void UnregisterAllRules(const std::shared_ptr<Module>& module) override;
    void ReplaceAllRules(const std::shared_ptr<Module>& module, const std::vector<std::shared_ptr<Rule>>& rules) override;
    void OnModuleUnregistered(const std::shared_ptr<Module>& module) override;
    void RegisterOneTimeListener(uint64_t timeout_ms, const std::shared_ptr<EventType>& type,
                                 const std::shared_ptr<EventSource>& source, const std::string& pair_id,
                                 const OneTimeCallback& callback) override;
    void CreateSharedState(const std::shared_ptr<Module>& module, int32_t version,
                           const std::shared_ptr<EventData>& data) override;
    void UpdateSharedState(const std::shared_ptr<Module>& module, int32_t version,
                           const std::shared_ptr<EventData>& data) override;
    void CreateOrUpdateSharedState(const std::shared_ptr<Module>& module, int32_t version,
                                   const std::shared_ptr<EventData>& data) override;
    void CreateOrUpdateSharedState(const std::shared_ptr<Module>& module,
                                   const std::shared_ptr<EventData>& data) override;
    void ClearSharedStates(const std::shared_ptr<Module>& module) override;
    std::shared_ptr<EventData> GetSharedEventState(const std::string& state_name, const std::shared_ptr<Event>& event,
                                                   const std::shared_ptr<Module>& reader) override;
    bool HasSharedEventState(const std::string& state_name) override;
    void RequestIdle() override;

private:
    using ModuleList = std::vector<std::shared_ptr<Module>>;
    using OneTimeListeners = std::vector<std::shared_ptr<ModuleEventListenerBase>>;

    std::shared_ptr<EventHubInner> Self();
    const char* Tag() const { return log_prefix_.c_str(); }

    // The rules engine: made by Init, asked for every event, told of rules.
    void CreateRulesEngine();

    // Registration and disposal.
    bool IsRegisteredModuleLocked(const std::string& lower_name) const;
    // The registered module of that lower-case name; null when none is.
    std::shared_ptr<Module> RegisteredModuleLocked(const std::string& lower_name) const;
    void QueueCompleteDisposalLocked();
    void CompleteDisposalIfNeeded();
    // Lets the events dispatched before the disposal reach their listeners and
    // the modules run the tasks queued for them, and the work that follows
    // from those (the events the modules dispatch meanwhile, the tasks they
    // queue) until nothing more comes, waiting until `deadline`; false when
    // the deadline came first or the hub began disposing meanwhile. Call
    // without the hub mutex, before the modules are told to unregister.
    bool DrainDispatchedWork(std::chrono::steady_clock::time_point deadline);
    // The events accepted so far.
    uint64_t AcceptedEvents();
    // The end of the drain within a disposal that must end by `deadline`:
    // part of the budget stays for the modules' unregistration.
    static std::chrono::steady_clock::time_point DrainDeadline(std::chrono::steady_clock::time_point deadline,
                                                               std::chrono::milliseconds budget);

    // One accepted event, or the factory that builds it on "EventHubMain".
    struct PendingEvent {
        std::shared_ptr<Event> event;
        EventFactory make_event;
        // A rule's consequence, built when its turn comes: a build that gives
        // no event was refused by the rules engine (which said so), and counts
        // as neither an error nor a dropped event.
        bool consequence = false;
    };
    // Where an event comes from: the application (through the public calls
    // and the Core), or the kit itself (a module's dispatcher, a rule's
    // consequence, a shared state's change).
    enum class EventOrigin { APPLICATION, KIT };
    // Appends an accepted event to pending_events_, and queues the task that
    // takes them unless it is queued already. Takes dispatch_mutex_ alone.
    void AddPendingEvent(PendingEvent pending, EventOrigin origin);
    // Queues a DoPendingEvents task and records whether the executor took it.
    void QueuePendingTaskLocked();

    // Whether a DoPendingEvents task is queued or running.
    bool PendingEventsQueued();

    // Event processing and idle passes, all on "EventHubMain".
    // Processes the pending events in order, at most EVENTS_PER_TASK of them;
    // when more are left it queues itself again, behind the tasks queued
    // meanwhile (an idle pass, say), which a steady stream of events would
    // otherwise hold up.
    void DoPendingEvents();
    // Takes what pending_events_ holds, and builds the deferred events among
    // the next EVENTS_BUILT_AHEAD: what the dispatching threads allocated for
    // those is freed here, before their turn comes.
    void TakePendingEvents();
    void DoEvent(std::shared_ptr<Event> event);
    void DoIdle();
    // Queues an idle pass on "EventHubMain"; RequestIdle also marks that a
    // module may have idle work, the idle timer's passes do not.
    void QueueIdlePass();
    void Boot(const ModuleList& modules);
    void ProcessEvent(const ModuleList& modules, std::shared_ptr<Event>& event);
    // The builds of the consequences of the rules that hold for `event`.
    std::vector<EventFactory> RunRules(const std::shared_ptr<Event>& event);
    OneTimeListeners ExtractOneTimeListenersToNotifyLocked(const std::shared_ptr<Event>& event);
    void NotifyListeners(const ModuleList& modules, const std::shared_ptr<Event>& event);
    void NotifyOneTimeListeners(const OneTimeListeners& listeners, const std::shared_ptr<Event>& event);
    // Gives an idle call to each module that has idle work; true when any had.
    bool Idle(const ModuleList& modules);
    void ForEachModuleInParallel(const char* pass_name, const ModuleList& modules, std::chrono::milliseconds limit,
                                 const std::function<void(const std::shared_ptr<Module>&)>& call);
    // The next event number; saturates at the largest one (logged once).
    int32_t NextEventNumberLocked();
    // Takes the next number of the event counter as a shared-state version:
    // the number that the next processed event will get. Saturates likewise.
    int32_t ImplicitVersionLocked();
    void LogCounterSaturatedLocked();

    // Shared states.
    void CreateOrUpdate(const std::string& name, int32_t version, const std::shared_ptr<EventData>& data,
                        bool may_create, bool may_update);
    // Releases `lock` before it dispatches the state-change event.
    void CreateOrUpdateLocked(std::unique_lock<std::mutex>& lock, const std::string& name, int32_t version,
                              const std::shared_ptr<EventData>& data, bool may_create, bool may_update);

    mutable std::mutex mutex_;
    State state_ = REGISTERING_MODULES;  // guarded by mutex_
    // Set by the first Dispose, which drains the dispatched work; a later or
    // concurrent one goes straight on to unregistering. Dispatch refuses the
    // application's events from then on; the kit's own are taken until the
    // hub is disposing.
    bool drain_started_ = false;  // guarded by mutex_
    // Events that reached the modules; what differs from the events accepted
    // when the main queue stops was dropped, and is logged in one line.
    uint64_t delivered_events_ = 0;  // guarded by mutex_
    // Dispatch takes this one alone, never mutex_: an application thread that
    // dispatches then never waits for a hub thread holding mutex_. Dispose
    // takes it inside mutex_ to stop accepting events and to queue its own
    // task behind every accepted one.
    std::mutex dispatch_mutex_;
    // false once the disposal's drain began or state_ reached DISPOSING
    bool accepting_events_ = true;  // guarded by dispatch_mutex_
    // The same for the kit's own events: false once state_ reached DISPOSING.
    bool accepting_kit_events_ = true;  // guarded by dispatch_mutex_
    uint64_t dispatched_events_ = 0;  // guarded by dispatch_mutex_
    // Consequences whose build the rules engine refused.
    uint64_t refused_consequences_ = 0;  // guarded by dispatch_mutex_
    // Accepted events in the order of their dispatches, not yet taken by
    // "EventHubMain". It takes them all at once after each event it
    // processes and builds the next deferred ones, so that what the
    // dispatching threads allocated for them is freed soon: an application
    // thread that tracks faster than the modules store then mostly reuses
    // the same memory instead of touching new pages. The two vectors swap, so
    // neither side allocates for the list itself once warm.
    std::vector<PendingEvent> pending_events_;  // guarded by dispatch_mutex_
    // Whether a DoPendingEvents task is queued or running; while it is, a
    // dispatch only appends.
    bool pending_task_queued_ = false;  // guarded by dispatch_mutex_
    // Used on "EventHubMain" only: the other half of the swap; the next taken
    // events, built, waiting for their turn; and the taken ones behind them,
    // some still to be built.
    std::vector<PendingEvent> taking_events_;
    std::deque<std::shared_ptr<Event>> taken_events_;
    std::deque<PendingEvent> unbuilt_events_;
    // Read without a lock by IsDisposing; set with drain_started_.
    std::atomic<bool> disposing_{false};
    // Waited on by Dispose; notified when the state becomes 3, 4 or 5.
    std::condition_variable state_condition_;
    const std::string log_prefix_;
    ModuleList modules_;                // guarded by mutex_
    int32_t event_counter_ = 0;         // guarded by mutex_
    bool counter_saturated_ = false;    // guarded by mutex_
    const std::shared_ptr<PlatformServicesInterface> platform_services_;
    std::shared_ptr<TaskExecutorInterface> main_executor_;
    std::shared_ptr<TaskExecutorInterface> secondary_executor_;
    // Read and written only on "EventHubMain".
    std::chrono::milliseconds last_event_timestamp_{0};
    // Whether an idle pass must ask the modules for idle work. Set by every
    // RequestIdle (a module queued a callback or changed its unregistration
    // state, or the registration ended) and kept set while a pass finds a
    // module with work (an unregistration step that must be tried again);
    // cleared by the pass that takes it. The idle timer's passes find it clear
    // while nothing happens, and then touch no module at all.
    std::atomic<bool> modules_may_have_idle_work_{true};
    // Lower-case state name -> its versions. Guarded by mutex_.
    std::map<std::string, std::shared_ptr<RangedResolver<EventData>>> shared_states_;
    // Reader's state name -> the state names it asked GetSharedEventState
    // for, for the circular-read diagnostic. Guarded by mutex_.
    std::map<std::string, std::set<std::string>> read_pairs_;
    std::shared_ptr<Timer> idle_timer_;
    std::shared_ptr<RulesEngine> rules_engine_;  // set by Init, then never changed
    std::map<std::string, OneTimeListeners> one_time_listeners_;  // guarded by mutex_
};

}  // namespace QuorvaneRarodezirMobile
