// ExternalModule: the module that hosts one extension written outside the kit.
// It turns the module framework's callbacks into calls on the extension, keeps
// the extension's listeners, carries its shared states across as JSON text, and
// reports every failure inside the extension back to it (HandleUnexpectedError)
// after logging it under the module's name.
//
// Each listener the extension registers waits in a pending queue of its event
// type and source until the module base reports its ExternalModuleListener
// registered; from then on it sits in the registered table, and every event its
// module listener hears is handed to the extension's listener as a task on the
// module's own queue.
//
// Ownership: made by the hub (RegisterOn) and held like any module; it holds
// the extension, the services object it handed out and the extension's
// listeners. The services object and the module listeners refer back weakly.
// Threads: the ExternalServices_ operations run on whatever thread the
// extension calls from; the ExternalListener_ operations on hub threads, as
// callbacks of the module base. The module's own mutex guards the listener
// tables and the shared-state changes; it is taken before the module base's and
// the hub's locks and is never held while the extension or its listeners run.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "mobilecore/core/InternalModule.h"
#include "mobilecore/util/SdkError.h"

namespace QuorvaneRarodezirMobile {

class Event;
class EventHub;
class EventSource;
class EventType;
class ExternalModuleInterface;
class ExternalModuleListener;
class ExternalModuleListenerInterface;
class ExternalModuleServicesImpl;
class JsonUtilityServiceInterface;

class ExternalModule : public InternalModule {
public:
    // An event type and source, compared by identity of the interned names.
    using ListenerKey = std::pair<std::shared_ptr<EventType>, std::shared_ptr<EventSource>>;

    // Hosts nothing; for tests only.
    ExternalModule();
    // `name` is the extension's name, asked once by the registering code.
    ExternalModule(const std::string& name, const std::shared_ptr<ExternalModuleInterface>& extension);
    ~ExternalModule() override;

    // The hub's registration of an extension, on the caller's thread: asks the
    // extension for its name (once) and registers a new ExternalModule hosting it
    // on `hub`. Throws "external_module.bad_module_name" for an empty name,
    // "external_module.dup_module_name" when the hub has a module of that name
    // (ignoring letter case), "general.invalid_argument" for an empty
    // extension, and whatever the hub's RegisterModule throws. A kit module's
    // name that no module holds yet is taken like any other: the extension
    // then stands in for that module, which finds its name taken when it
    // registers (EventHub::RegisterKitModule).
    static void RegisterOn(EventHub& hub, const std::shared_ptr<ExternalModuleInterface>& extension);

    // The extension's name as given at construction.
    std::string GetSharedStateName() override;

    // Hands `error` to the extension's OnUnexpectedError; what that throws is
    // swallowed.
    virtual void HandleUnexpectedError(SdkError& error);

    // The services handed to the extension (see ExternalModuleServicesInterface).
    virtual void ExternalServices_RegisterListener(
        const std::shared_ptr<ExternalModuleListenerInterface>& listener, const std::string& event_type,
        const std::string& event_source);
    virtual void ExternalServices_RegisterWildcardListener(
        const std::shared_ptr<ExternalModuleListenerInterface>& listener);
    virtual void ExternalServices_SetSharedEventState(const std::string& state,
                                                      const std::shared_ptr<Event>& event);
    virtual void ExternalServices_ClearSharedEventStates();
    virtual std::shared_ptr<std::string> ExternalServices_GetSharedEventState(
        const std::string& state_name, const std::shared_ptr<Event>& event);
    virtual void ExternalServices_UnregisterModule();

    // Reported by the module listeners: registered, an event heard, unregistered.
    virtual void ExternalListener_OnRegistered(
        const std::shared_ptr<EventType>& type, const std::shared_ptr<EventSource>& source,
        const std::shared_ptr<ExternalModuleListener>& module_listener);
    virtual void ExternalListener_Hear(const std::shared_ptr<Event>& event,
                                       const std::shared_ptr<ExternalModuleListener>& module_listener);
    virtual void ExternalListener_OnUnregistered(
        const std::shared_ptr<EventType>& type, const std::shared_ptr<EventSource>& source,
        const std::shared_ptr<ExternalModuleListener>& module_listener);

    // The extension listener registered for `key` by `module_listener`, else the
    // wildcard one registered by it, else empty: a wildcard listener hears every
    // event, an exact one only what its own registration delivers.
    virtual std::shared_ptr<ExternalModuleListenerInterface> FindListener(
        const ListenerKey& key, const std::shared_ptr<ExternalModuleListener>& module_listener);

    // The oldest listener waiting for its registration under `key`, or empty;
    // with `take`, it leaves the queue.
    std::shared_ptr<ExternalModuleListenerInterface> FindPendingListener(const ListenerKey& key, bool take);

protected:
    void OnRegistered() override;
    void OnUnregistered() override;
    // Errors of this module's listeners and processors go to the extension.
    void OnListenerOrProcessorError(const std::string& log_format, SdkError& error) override;

private:
    enum class Level { DEBUG, ERROR };

    // Runs `step`; an error is logged at `level` with `format` (one "%s" for the
    // error's text), then `before_report` runs (if any), then the extension is
    // told through HandleUnexpectedError.
    void Guarded(Level level, const char* format, const std::function<void()>& step,
                 const std::function<void()>& before_report = nullptr);
    void RegisterExternalListener(const std::shared_ptr<ExternalModuleListenerInterface>& listener,
                                  const ListenerKey& key, const char* error_format);
    // The JSON service through the platform services; throws
    // "platform_services.missing_service" when either is missing.
    std::shared_ptr<JsonUtilityServiceInterface> RequireJsonService();
    std::shared_ptr<ExternalModuleListenerInterface> FindListenerLocked(
        const ListenerKey& key, const std::shared_ptr<ExternalModuleListener>& module_listener);

    const std::shared_ptr<ExternalModuleInterface> extension_;

    std::mutex mutex_;
    std::shared_ptr<ExternalModuleServicesImpl> services_;  // guarded by mutex_
    std::map<ListenerKey, std::pair<std::shared_ptr<ExternalModuleListener>,
                                    std::shared_ptr<ExternalModuleListenerInterface>>>
        registered_;  // guarded by mutex_
    // An entry exists only while its queue is not empty.
    std::map<ListenerKey, std::deque<std::shared_ptr<ExternalModuleListenerInterface>>>
        pending_;  // guarded by mutex_
};

}  // namespace QuorvaneRarodezirMobile
