// Module: the base of every feature module (configuration, the extension host,
// identity, analytics, signal).
//
// A module has a unique name, one listener per event type and source plus one
// wildcard listener, dispatchers, processors, rules and a one-thread task queue
// of its own. The hub calls a module only on its own threads and always lets the
// module first run the callbacks it has queued; the module's real work runs as
// named tasks on its queue, so it changes its state one task at a time.
//
// Life: CONSTRUCTED -> REGISTERED (the hub registered it) -> UNREGISTERING ->
// COMPLETING_NORMAL_TASKS -> COMPLETING_REMAINING_TASKS -> DISPOSING_EXECUTOR ->
// UNREGISTERED. Unregistration advances one step per hub entry (idle pass).
//
// Ownership: the module is held by shared pointer (make-shared only); while
// registered it holds the hub strongly; its listeners, dispatchers and
// processors hold it weakly. Queued callbacks and tasks hold it strongly.
//
// Threads: the registration operations, AddTaskToQueue, the shared-state
// wrappers and UnregisterModule may be called from any thread. The hub-facing
// operations are called by the hub alone, never from two threads at once.
// Lock order: the hub mutex before the module mutex; the module mutex is never
// held while module, listener or extension code runs.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "mobilecore/core/EventSource.h"
#include "mobilecore/core/EventType.h"
#include "mobilecore/util/Object.h"
#include "mobilecore/util/SdkError.h"

namespace QuorvaneRarodezirMobile {

class Event;
class EventData;
class EventHub;
class ModuleEventDispatcherBase;
class ModuleEventListenerBase;
class ModuleEventProcessorBase;
class PlatformServicesInterface;
class Rule;
class TaskExecutorInterface;

// Options of a task queued on a module.
struct ModuleTaskOptions {
    // True: the task is part of unregistration and is still accepted and run
    // after UnregisterModule (modules pass this for work queued from OnUnregistered).
    bool required_for_unregistration = false;
};

class Module : public Object {
    friend class EventHub;

public:
    static const ModuleTaskOptions REQUIRED_FOR_UNREGISTRATION;

    explicit Module(const std::string& name);
    ~Module() override;

    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    // True while the module is registered (not yet unregistering).
    virtual bool IsRegistered();

protected:
    // Runs once on a hub thread after registration: register listeners,
    // dispatchers, processors and rules here.
    virtual void OnRegistered();
    // Runs once on a hub thread during unregistration, after every listener,
    // dispatcher and processor was told it is unregistered.
    virtual void OnUnregistered();

public:
    // Starts unregistration; the rest happens in the module's next idle passes.
    virtual void UnregisterModule();

    // Removes the listener of (type, source), or the wildcard listener.
    virtual void UnregisterListener(const std::shared_ptr<EventType>& type,
                                    const std::shared_ptr<EventSource>& source);
    virtual void UnregisterWildCardListener();

    // Queues a named task on the module's own thread. Dropped with a warning
    // before registration, and after UnregisterModule unless the options mark it
    // required for unregistration. An error of the task is logged as a warning.
    virtual void AddTaskToQueue(const std::string& task_name, const std::function<void()>& task);
    virtual void AddTaskToQueue(const std::string& task_name, const std::function<void()>& task,
                                const ModuleTaskOptions& options);

    // Shared-state wrappers: forward to the hub with this module as the owner
    // (or reader). Outside the registered state they do nothing; the getter then
    // answers an empty pointer (pending) and HasSharedEventState false.
    virtual void CreateSharedState(int32_t version, const std::shared_ptr<EventData>& data);
    virtual void UpdateSharedState(int32_t version, const std::shared_ptr<EventData>& data);
    virtual void CreateOrUpdateSharedState(int32_t version, const std::shared_ptr<EventData>& data);
    virtual void CreateOrUpdateSharedState(const std::shared_ptr<EventData>& data);
    virtual void ClearSharedStates();
    virtual std::shared_ptr<EventData> GetSharedEventState(const std::string& state_name,
                                                           const std::shared_ptr<Event>& event);
    virtual bool HasSharedEventState(const std::string& state_name);

    // The name under which the module publishes shared states; also its log tag.
    // Must not take the module mutex.
    virtual std::string GetSharedStateName() = 0;

    // The platform services, for a registered InternalModule; empty otherwise.
    virtual std::shared_ptr<PlatformServicesInterface> GetPlatformServices();

    // Whether the hub's disposal began: the module then finishes the work it
    // was given but starts nothing that is only for later. False once the
    // module no longer holds the hub.
    virtual bool IsHubDisposing();

    // Forward to the hub while the module holds it (registered until the end of
    // unregistration); do nothing otherwise.
    virtual void RegisterRule(const std::shared_ptr<Rule>& rule);
    virtual void UnregisterAllRules();
    // All of this module's rules replaced by `rules` at once: no event is
    // checked against none or part of them while they change.
    virtual void ReplaceAllRules(const std::vector<std::shared_ptr<Rule>>& rules);

private:
    // Called by the hub alone, through EventHub's static helpers.
    virtual void OnEventHubRegisteredModule(const std::shared_ptr<EventHub>& hub,
                                            const std::shared_ptr<PlatformServicesInterface>& platform_services,
                                            const std::shared_ptr<TaskExecutorInterface>& executor);
    virtual void Idle();
    virtual bool ProcessEvent(const std::shared_ptr<Event>& event, std::shared_ptr<Event>& replacement);
    virtual void NotifyListeners(const std::shared_ptr<Event>& event);
    virtual void NotifyWildCardListener(const std::shared_ptr<Event>& event);
    // Whether NotifyWildCardListener and NotifyListeners would do anything for
    // `event`: run queued callbacks, advance unregistration or reach a
    // listener. The hub asks on "EventHubMain" and calls only those that would.
    virtual bool WouldHear(const std::shared_ptr<Event>& event);
    // Whether Idle would do anything: run queued callbacks or advance
    // unregistration. The hub asks on "EventHubMain" and gives an idle call
    // only to the modules for which this is true.
    virtual bool HasIdleWork();
    // Called once when the hub's disposal begins, on the disposing thread and
    // before the hub lets what was dispatched run out: a module ends here the
    // work in flight that would only serve a later run (which IsHubDisposing
    // keeps it from starting anew), and answers what would wait for that work.
    // Must return at once. No hub lock is held then: it may dispatch, and the
    // kit's events it sends reach their listeners before the modules
    // unregister. Does nothing here.
    virtual void OnHubDisposing();

public:
    // Registers `listener` for (type, source), replacing (and unregistering) the
    // one there; an empty listener only removes. Ignored unless registered.
    virtual void RegisterListener(const std::shared_ptr<ModuleEventListenerBase>& listener,
                                  const std::shared_ptr<EventType>& type,
                                  const std::shared_ptr<EventSource>& source);
    // Ignored unless registered; no duplicate check.
    virtual void RegisterDispatcher(const std::shared_ptr<ModuleEventDispatcherBase>& dispatcher);
    virtual void RegisterProcessor(const std::shared_ptr<ModuleEventProcessorBase>& processor);

protected:
    // Errors raised by this module's processors and listeners are dropped. A
    // module that hosts code written outside the kit overrides this to log them
    // (`log_format` holds one "%s" for the error's text) and hand them back.
    virtual void OnListenerOrProcessorError(const std::string& log_format, SdkError& error);

public:
    // The name given to the constructor; never changes.
    const std::string& GetModuleName() const { return name_; }

    // Whether the module is an InternalModule (built into a library of the kit).
    bool IsInternal() const;

    template <class T>
    void RegisterListener(const std::shared_ptr<EventType>& type, const std::shared_ptr<EventSource>& source) {
        RegisterListener(std::make_shared<T>(), type, source);
    }

    template <class T>
    void RegisterWildCardListener() {
        RegisterListener(std::make_shared<T>(), EventType::WILDCARD, EventSource::WILDCARD);
    }

    // Makes, registers and returns a dispatcher. On a module that is not
    // registered the dispatcher is returned uninitialised and dispatches nothing.
    template <class T>
    std::shared_ptr<T> CreateDispatcher() {
        auto dispatcher = std::make_shared<T>();
        RegisterDispatcher(dispatcher);
        return dispatcher;
    }

private:
    enum State : int32_t {
        CONSTRUCTED = 0,
        REGISTERED = 1,
        UNREGISTERING = 2,
        COMPLETING_NORMAL_TASKS = 3,
        COMPLETING_REMAINING_TASKS = 4,
        DISPOSING_EXECUTOR = 5,
        UNREGISTERED = 6,
    };

    using ListenerKey = std::pair<const EventType*, const EventSource*>;

    std::shared_ptr<Module> Self();

    // Takes the lock if `lock` does not hold it yet; leaves it held.
    void EnqueueCallback(std::unique_lock<std::mutex>& lock, std::function<void()> callback);
    // Runs queued callbacks; true (with `lock` held) in states 0 and 1, else
    // advances unregistration and returns false with `lock` released.
    bool DoCommonEventHubThreadWork(std::unique_lock<std::mutex>& lock);
    void CompleteUnregistrationIfNeeded();
    void CompleteUnregistrationIfNeeded_UNREGISTERING();
    void CompleteUnregistrationIfNeeded_COMPLETING_NORMAL_TASKS();
    void CompleteUnregistrationIfNeeded_DISPOSING_EXECUTOR();
    void NotifyListenerUnder(const ListenerKey& key, const std::shared_ptr<Event>& event);
    void RunTask(const std::string& task_name, const std::function<void()>& task, bool required);
    std::shared_ptr<EventHub> HubIfRegistered();
    bool HasIdleWorkLocked() const;

    std::mutex mutex_;
    const std::string name_;
    State state_ = CONSTRUCTED;                                                      // guarded by mutex_
    std::shared_ptr<EventHub> hub_;                                                  // guarded by mutex_
    std::vector<std::shared_ptr<ModuleEventDispatcherBase>> dispatchers_;            // guarded by mutex_
    std::vector<std::shared_ptr<ModuleEventProcessorBase>> processors_;              // guarded by mutex_
    std::map<ListenerKey, std::shared_ptr<ModuleEventListenerBase>> listeners_;      // guarded by mutex_
    std::weak_ptr<PlatformServicesInterface> platform_services_;                     // guarded by mutex_
    std::deque<std::function<void()>> callbacks_;                                    // guarded by mutex_
    std::shared_ptr<TaskExecutorInterface> executor_;                                // guarded by mutex_
    bool normal_task_running_ = false;                                               // guarded by mutex_
    // Normal tasks that reached the front of the queue after UnregisterModule,
    // and the name of the first; logged together in one line.
    uint64_t dropped_tasks_ = 0;      // guarded by mutex_
    std::string first_dropped_task_;  // guarded by mutex_
};

}  // namespace QuorvaneRarodezirMobile
