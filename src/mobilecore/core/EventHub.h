// EventHub: the abstract hub through which modules, their listeners and
// dispatchers, the rules engine, the extension host and the Core reach the hub.
//
// The interface names its neighbours (Module, Rule, Event, EventData, ...) only
// through shared pointers, so it can be included by all of them. The working hub
// implements every operation; the static helpers at the end are the only way a
// hub implementation calls the hub-facing operations of Module and Event.
//
// Ownership: the Core and every registered module hold the hub by shared pointer;
// listeners, dispatchers and processors hold it only weakly.
// Threads: every operation may be called from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mobilecore/util/Object.h"

namespace QuorvaneRarodezirMobile {

class Event;
class EventData;
class EventSource;
class EventType;
class ExternalModuleInterface;
class Module;
class PlatformServicesInterface;
class Rule;
class TaskExecutorInterface;

class EventHub : public Object {
public:
    using OneTimeCallback = std::function<void(const std::shared_ptr<Event>&)>;
    // Builds an event; see DispatchDeferred.
    using EventFactory = std::function<std::shared_ptr<Event>()>;
    // The clock that spaces out the hub's repeated diagnostics.
    using DiagnosticsClock = std::function<std::chrono::steady_clock::time_point()>;

    // Makes a working hub named `hub_name` (its log tag is "EventHub(<name>)")
    // and returns its front object, whose destruction starts the hub's disposal.
    // Throws SdkError "general.invalid_argument" without platform services.
    static std::shared_ptr<EventHub> Create(const std::string& hub_name,
                                            const std::shared_ptr<PlatformServicesInterface>& platform_services);

    // For tests: the clock (empty: the steady clock) that spaces out the
    // repeated diagnostics of every hub, and the other lines the process
    // limits once for all hubs (those of event data and of patterns: see
    // LogRateLimiter). The process keeps what they named across hubs, so a
    // hub made anew (a core reset) does not name it again within its minute;
    // setting the clock forgets it.
    static void SetDiagnosticsClock(const DiagnosticsClock& clock);

    // Ends module registration and boots the hub; `on_finished` runs after the
    // boot event (or at once when the hub already runs, never once it disposes).
    virtual void FinishModulesRegistration(const std::function<void()>& on_finished) = 0;

    // Queues the event for processing and returns at once.
    // Throws SdkError "general.invalid_argument" for an empty event.
    virtual void Dispatch(const std::shared_ptr<Event>& event) = 0;

    // Queues an event that the kit made itself: one of a module's dispatchers
    // sends it (a response, a configuration that arrived). Unlike Dispatch, it
    // is still taken while the disposal finishes the work accepted before it,
    // since that work may wait for it. This default calls Dispatch.
    virtual void DispatchFromModule(const std::shared_ptr<Event>& event) { Dispatch(event); }

    // Whether the disposal began. The modules then finish the work accepted
    // before it and start nothing that is only for later (a download whose
    // result the next start gets anyway). This default answers false.
    virtual bool IsDisposing() { return false; }

    // Queues the event that `make_event` will build, in the place where
    // Dispatch would have queued it, and returns at once: the working hub
    // builds it on its own thread just before processing it, so the caller
    // pays only for handing the factory over. An event that cannot be built
    // (the factory throws or gives none) is logged and dropped. This default
    // builds the event at once and calls Dispatch.
    // Throws SdkError "general.invalid_argument" for an empty factory.
    virtual void DispatchDeferred(EventFactory make_event);

    // Wraps an extension written outside the kit in a module and registers it.
    // Throws "external_module.bad_module_name" or "external_module.dup_module_name".
    virtual void RegisterExternalModule(const std::shared_ptr<ExternalModuleInterface>& extension) = 0;

    // Whether a module of that name, ignoring letter case, is registered.
    virtual bool IsRegisteredModule(const std::string& module_name) = 0;
    // The module registered under that name, ignoring letter case; null when
    // none is. This default, for hubs that hand out no modules, is null.
    virtual std::shared_ptr<Module> GetRegisteredModule(const std::string& module_name);

    // `callback` is called once, with the first event processed after this call
    // whose pair id equals `pair_id`.
    virtual void RegisterOneTimeListener(const std::string& pair_id, const OneTimeCallback& callback) = 0;

    // Stop the hub; true once it is fully disposed. May be called again after false.
    virtual bool Dispose() = 0;
    virtual bool Dispose(std::chrono::milliseconds budget) = 0;

    // Registers a module built by the caller. Throws SdkError
    // "general.invalid_argument", "external_module.bad_module_name" or
    // "external_module.dup_module_name".
    virtual void RegisterModule(const std::shared_ptr<Module>& module) = 0;

    virtual void RegisterRule(const std::shared_ptr<Module>& module, const std::shared_ptr<Rule>& rule) = 0;
    virtual void UnregisterAllRules(const std::shared_ptr<Module>& module) = 0;
    // All of the module's rules replaced by `rules`. The kit's hub does it in
    // one step, so that no event is checked against none or part of them;
    // this default removes, then registers one by one.
    virtual void ReplaceAllRules(const std::shared_ptr<Module>& module, const std::vector<std::shared_ptr<Rule>>& rules) {
        UnregisterAllRules(module);
        for (const std::shared_ptr<Rule>& rule : rules) {
            RegisterRule(module, rule);
        }
    }

    // Called by a module as the last step of its unregistration.
    virtual void OnModuleUnregistered(const std::shared_ptr<Module>& module) = 0;

    // Registers exactly as the two-argument form; the time-out, type and source
    // are not used.
    virtual void RegisterOneTimeListener(uint64_t timeout_ms,
                                         const std::shared_ptr<EventType>& type,
                                         const std::shared_ptr<EventSource>& source,
                                         const std::string& pair_id,
                                         const OneTimeCallback& callback) = 0;

    // Shared states, published by `module` under its shared-state name.
    virtual void CreateSharedState(const std::shared_ptr<Module>& module, int32_t version,
                                   const std::shared_ptr<EventData>& data) = 0;
    virtual void UpdateSharedState(const std::shared_ptr<Module>& module, int32_t version,
                                   const std::shared_ptr<EventData>& data) = 0;
    virtual void CreateOrUpdateSharedState(const std::shared_ptr<Module>& module, int32_t version,
                                           const std::shared_ptr<EventData>& data) = 0;
    virtual void CreateOrUpdateSharedState(const std::shared_ptr<Module>& module,
                                           const std::shared_ptr<EventData>& data) = 0;
    virtual void ClearSharedStates(const std::shared_ptr<Module>& module) = 0;

    // The state as valid for `event` (the newest for an empty event); an empty
    // pointer (SHARED_STATE_PENDING) while the state is pending or absent.
    virtual std::shared_ptr<EventData> GetSharedEventState(const std::string& state_name,
                                                           const std::shared_ptr<Event>& event,
                                                           const std::shared_ptr<Module>& reader) = 0;
    virtual bool HasSharedEventState(const std::string& state_name) = 0;

    // Queues an idle pass. Takes no hub lock, so a module may call it while
    // holding its own mutex.
    virtual void RequestIdle() = 0;

    // Makes a T with its default constructor and registers it.
    template <class T>
    void RegisterModule() {
        RegisterModule(std::make_shared<T>());
    }

    // Registers one module of the kit's class T under `module_name` unless a
    // module of that name is registered. One of class T (registered before,
    // or by another thread meanwhile) is left as it is. Any other module
    // registered under that name (an application's extension) takes T's
    // place: T is not registered, and SdkError
    // "external_module.dup_module_name" says so. Raises what RegisterModule
    // raises otherwise.
    template <class T>
    void RegisterKitModule(const std::string& module_name) {
        RegisterKitModule(
            module_name, [] { return std::shared_ptr<Module>(std::make_shared<T>()); },
            [](const Module& module) { return dynamic_cast<const T*>(&module) != nullptr; });
    }

    // RegisterKitModule<T> with `make` for the module and `is_kit_module`
    // telling a module of the kit's class.
    void RegisterKitModule(const std::string& module_name, const std::function<std::shared_ptr<Module>()>& make,
                           const std::function<bool(const Module&)>& is_kit_module);

    // The hub-facing operations of Module and Event, for hub implementations.
    static void CallModuleOnEventHubRegisteredModule(const std::shared_ptr<Module>& module,
                                                     const std::shared_ptr<EventHub>& hub,
                                                     const std::shared_ptr<PlatformServicesInterface>& platform_services,
                                                     const std::shared_ptr<TaskExecutorInterface>& executor);
    static void CallModuleIdle(const std::shared_ptr<Module>& module);
    // Whether CallModuleIdle would do anything; a hub calls only the modules
    // for which this is true.
    static bool CallModuleHasIdleWork(const std::shared_ptr<Module>& module);
    // True when the module ran its processors; `replacement` then replaces the event.
    static bool CallModuleProcessEvent(const std::shared_ptr<Module>& module,
                                       const std::shared_ptr<Event>& event,
                                       std::shared_ptr<Event>& replacement);
    // Whether CallModuleNotifyListeners would do anything for the event; a
    // hub calls only the modules for which this is true.
    static bool CallModuleWouldHear(const std::shared_ptr<Module>& module, const std::shared_ptr<Event>& event);
    // The wildcard listener first, then the listener of the event's type and source.
    static void CallModuleNotifyListeners(const std::shared_ptr<Module>& module,
                                          const std::shared_ptr<Event>& event);
    static std::string CallModuleGetSharedStateName(const std::shared_ptr<Module>& module);
    // Once, when the hub's disposal begins, before it drains.
    static void CallModuleOnHubDisposing(const std::shared_ptr<Module>& module);
    static void CallModuleUnregisterModule(const std::shared_ptr<Module>& module);
    static void CallEventSetEventNumber(const std::shared_ptr<Event>& event, int32_t number);
};

}  // namespace QuorvaneRarodezirMobile
