/*
 * Runs an extension behind ExternalModuleInterface as a module of the hub, passing registration,
 * events and shared state between the two. RegisterOn checks the name and registers the wrapper,
 * and OnRegistered then hands the extension its services object. An extension's listener waits in
 * pending_ until its module listener reports registration, moves to registered_, and is looked up
 * there for events. mutex_ guards both maps and is released before extension code is called, so
 * that code may call back into this class. Errors in extension callbacks pass through Guarded,
 * which logs them and tells the extension.
 */
#include "mobilecore/externalModule/ExternalModule.h"

#include "mobilecore/core/Event.h"
#include "mobilecore/core/EventData.h"
#include "mobilecore/core/EventHub.h"
#include "mobilecore/core/EventSource.h"
#include "mobilecore/core/EventType.h"
#include "mobilecore/externalModule/ExternalModuleInterface.h"
#include "mobilecore/externalModule/ExternalModuleListener.h"
#include "mobilecore/externalModule/ExternalModuleListenerInterface.h"
#include "mobilecore/externalModule/ExternalModuleServicesImpl.h"
#include "mobilecore/platformShim/JsonObject.h"
#include "mobilecore/platformShim/JsonUtilityServiceInterface.h"
#include "mobilecore/platformShim/PlatformServicesInterface.h"
#include "mobilecore/util/Log.h"
#include "mobilecore/util/NoDestructor.h"
#include "mobilecore/util/TryCatch.h"

namespace QuorvaneRarodezirMobile {

namespace {

const char* const kTestOnlyName = "com.quorvane.module.testOnly";

// Built on first use, when both wildcard constants are needed, and never destroyed, so threads
// still running at process exit can read it.
const ExternalModule::ListenerKey& WildcardKey() {
    static const NoDestructor<ExternalModule::ListenerKey> key(EventType::WILDCARD, EventSource::WILDCARD);
    return *key;
}

}  // namespace

// Leaves extension_ empty, which is why the methods that call the extension check it first.
ExternalModule::ExternalModule() : InternalModule(kTestOnlyName) {}

ExternalModule::ExternalModule(const std::string& name,
                               const std::shared_ptr<ExternalModuleInterface>& extension)
    : InternalModule(name), extension_(extension) {}

ExternalModule::~ExternalModule() = default;

// Failed checks throw to the caller and are not reported to the extension, which has no module
// yet. The wrapper is built only once the extension, its name and the name's uniqueness have been
// checked.
void ExternalModule::RegisterOn(EventHub& hub, const std::shared_ptr<ExternalModuleInterface>& extension) {
    if (!extension) {
        QRM_THROW("general.invalid_argument", "Provided module was null");
    }
    // The one time the extension is asked: every later use (log tag, shared-state
    // name) reads the stored name, which also keeps extension code out of the
    // places where the hub or the module holds a lock.
    const std::string name = extension->GetModuleName();
    if (name.empty()) {
        QRM_THROW("external_module.bad_module_name", "Extensions must have a name");
    }
    if (hub.IsRegisteredModule(name)) {
        QRM_THROW("external_module.dup_module_name", "Name conflicts with previously registered name");
    }
    hub.RegisterModule(std::make_shared<ExternalModule>(name, extension));
}

std::string ExternalModule::GetSharedStateName() {
    return GetModuleName();
}

// Errors thrown by OnUnexpectedError itself end here, so a failing handler is not called again
// about its own failure.
void ExternalModule::HandleUnexpectedError(SdkError& error) {
    if (!extension_) {
        return;
    }
    TrySwallow([&] { extension_->OnUnexpectedError(error); });
}

// Runs step and, if it throws, logs the error, runs before_report and then tells the extension, in
// that order. Cleanup thus comes before extension code can react: RegisterExternalListener uses it
// to take an entry out of pending_ first. The format must have exactly one %s, for the error text.
// Locks taken inside step are already released by unwinding when the report is made.
void ExternalModule::Guarded(Level level, const char* format, const std::function<void()>& step,
                             const std::function<void()>& before_report) {
    TryCatch(step, [&](SdkError& error) {
        const std::string text = error.ToString(ToStringOptions::Pretty());
        if (level == Level::DEBUG) {
            Log::Debug(GetModuleName().c_str(), format, text);
        } else {
            Log::Error(GetModuleName().c_str(), format, text);
        }
        if (before_report) {
            before_report();
        }
        HandleUnexpectedError(error);
    });
}

void ExternalModule::OnListenerOrProcessorError(const std::string& log_format, SdkError& error) {
    Log::Debug(GetModuleName().c_str(), log_format.c_str(), error.ToString(ToStringOptions::Pretty()));
    HandleUnexpectedError(error);
}

void ExternalModule::OnRegistered() {
    auto services = std::make_shared<ExternalModuleServicesImpl>(ObjectToSharedPtr<ExternalModule>(*this));
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Stored before OnRegister is called, so services_ is already set when extension code
        // runs, and the lock is not held during that call.
        services_ = services;
    }
    if (!extension_) {
        return;
    }
    // An extension that throws here is logged and told, but the hook itself still returns
    // normally.
    Guarded(Level::DEBUG, "Failed to register external module.\n%s", [&] {
        extension_->OnRegister(services);
        Log::Trace(GetModuleName().c_str(), "Registered external module \"%s\"", GetModuleName());
    });
}

void ExternalModule::OnUnregistered() {
    if (!extension_) {
        return;
    }
    Guarded(Level::DEBUG, "Failed to unregister external module.\n%s", [&] {
        extension_->OnUnregister();
        Log::Trace(GetModuleName().c_str(), "Unregistered external module \"%s\"", GetModuleName());
    });
}

void ExternalModule::ExternalServices_RegisterListener(
    const std::shared_ptr<ExternalModuleListenerInterface>& listener, const std::string& event_type,
    const std::string& event_source) {
    RegisterExternalListener(listener,
                             ListenerKey(EventType::Get(event_type), EventSource::Get(event_source)),
                             "Failed to register listener.\n%s");
}

void ExternalModule::ExternalServices_RegisterWildcardListener(
    const std::shared_ptr<ExternalModuleListenerInterface>& listener) {
    RegisterExternalListener(listener, WildcardKey(), "Failed to register the wildcard listener.\n%s");
}

void ExternalModule::RegisterExternalListener(
    const std::shared_ptr<ExternalModuleListenerInterface>& listener, const ListenerKey& key,
    const char* error_format) {
    // An empty listener would be called (and dereferenced) once registered.
    if (!listener) {
        QRM_THROW("general.invalid_argument", "Listener was null");
    }
    {
        // Queued before RegisterListener is called, because the registration callback looks for
        // the listener here; in the other order it could arrive first and find nothing.
        std::lock_guard<std::mutex> lock(mutex_);
        pending_[key].push_back(listener);
    }
    // The module base reports the registration later, through the new module
    // listener's OnRegistered, which takes the listener out of the pending queue.
    Guarded(
        Level::ERROR, error_format,
        [&] { RegisterListener(std::make_shared<ExternalModuleListener>(), key.first, key.second); },
        [&] { FindPendingListener(key, true); });
}

void ExternalModule::ExternalListener_OnRegistered(
    const std::shared_ptr<EventType>& type, const std::shared_ptr<EventSource>& source,
    const std::shared_ptr<ExternalModuleListener>& module_listener) {
    const ListenerKey key(type, source);
    // Takes the oldest listener waiting under this key. If A and then B were queued for the same
    // type and source, the first callback gets A and the second gets B.
    const std::shared_ptr<ExternalModuleListenerInterface> listener = FindPendingListener(key, true);
    if (!listener) {
        Log::Warning(GetModuleName().c_str(), "No listener to register in listener callback");
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // There is one entry per key, so a later registration replaces the earlier one: module
        // listener L1 with A, followed by L2 with B, leaves only L2 with B.
        registered_[key] = std::make_pair(module_listener, listener);
    }
    Guarded(Level::ERROR, "Failed to respond to external listener registration.\n%s",
            [&] { listener->OnRegistered(); });
}

void ExternalModule::ExternalListener_Hear(const std::shared_ptr<Event>& event,
                                           const std::shared_ptr<ExternalModuleListener>& module_listener) {
    if (!event) {
        return;
    }
    // The key comes from the event, not from the module listener, so a wildcard listener is found
    // only through the lookup's second try, under WildcardKey.
    const std::shared_ptr<ExternalModuleListenerInterface> listener =
        FindListener(ListenerKey(event->GetEventType(), event->GetEventSource()), module_listener);
    if (!listener) {
        Log::Warning(GetModuleName().c_str(), "No listener to hear event");
        return;
    }
    // The module's task wrapper holds the module while the task runs, so `this`
    // outlives it.
    AddTaskToQueue("listener_hear", [this, listener, event] {
        Guarded(Level::ERROR, "External listener fail to respond to Hear.\n%s",
                [&] { listener->Hear(event); });
    });
}

void ExternalModule::ExternalListener_OnUnregistered(
    const std::shared_ptr<EventType>& type, const std::shared_ptr<EventSource>& source,
    const std::shared_ptr<ExternalModuleListener>& module_listener) {
    const ListenerKey key(type, source);
    std::shared_ptr<ExternalModuleListenerInterface> listener;
    {
        // Lookup and removal share one lock, so no other registration can replace the entry
        // between them.
        std::lock_guard<std::mutex> lock(mutex_);
        listener = FindListenerLocked(key, module_listener);
        if (listener) {
            registered_.erase(key);
        }
    }
    if (!listener) {
        Log::Warning(GetModuleName().c_str(), "No listener to unregister in listener callback");
        return;
    }
    Guarded(Level::ERROR, "Failed to respond to external listener unregistration.\n%s",
            [&] { listener->OnUnregistered(); });
}

std::shared_ptr<ExternalModuleListenerInterface> ExternalModule::FindListener(
    const ListenerKey& key, const std::shared_ptr<ExternalModuleListener>& module_listener) {
    std::lock_guard<std::mutex> lock(mutex_);
    return FindListenerLocked(key, module_listener);
}

// The caller must hold mutex_. Tries the exact key, then the wildcard key, and accepts an entry
// only if it belongs to this same module listener. If L2 has replaced L1 under a key, a late
// unregistration of L1 therefore finds nothing and leaves L2's entry in place.
std::shared_ptr<ExternalModuleListenerInterface> ExternalModule::FindListenerLocked(
    const ListenerKey& key, const std::shared_ptr<ExternalModuleListener>& module_listener) {
    for (const ListenerKey* candidate : {&key, &WildcardKey()}) {
        const auto found = registered_.find(*candidate);
        if (found != registered_.end() && found->second.first == module_listener) {
            return found->second.second;
        }
    }
    return nullptr;
}

std::shared_ptr<ExternalModuleListenerInterface> ExternalModule::FindPendingListener(const ListenerKey& key,
                                                                                     bool take) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = pending_.find(key);
    if (found == pending_.end()) {
        return nullptr;
    }
    // front() is valid because a queue in the map is never empty: one is created and filled under
    // a single lock, and is erased below when its last listener is taken.
    std::shared_ptr<ExternalModuleListenerInterface> listener = found->second.front();
    if (take) {
        found->second.pop_front();
        if (found->second.empty()) {
            pending_.erase(found);
        }
    }
    return listener;
}

// Both callers use this outside Guarded, so a missing service throws to their own caller instead
// of being reported to the extension.
std::shared_ptr<JsonUtilityServiceInterface> ExternalModule::RequireJsonService() {
    const std::shared_ptr<PlatformServicesInterface> platform_services = GetPlatformServices();
    if (!platform_services) {
        QRM_THROW("platform_services.missing_service", "PlatformServices unavailable.");
    }
    std::shared_ptr<JsonUtilityServiceInterface> json = platform_services->GetJsonUtilityService();
    if (!json) {
        QRM_THROW("platform_services.missing_service", "JsonUtilityService unavailable.");
    }
    return json;
}

void ExternalModule::ExternalServices_SetSharedEventState(const std::string& state,
                                                          const std::shared_ptr<Event>& event) {
    if (!IsRegistered()) {
        return;
    }
    const std::shared_ptr<JsonUtilityServiceInterface> json = RequireJsonService();
    // Stays empty (a pending state) when the text is empty or does not convert.
    std::shared_ptr<EventData> data;
    if (!state.empty()) {
        Guarded(Level::ERROR, "Error creating shared state event data from json.\n%s", [&] {
            auto converted = json->JsonObjectToEventData(json->CreateJsonObject(state));
            // A failed conversion arrives as a result, not a throw; throwing its code here makes
            // Guarded log and report it. The publishing step below still runs, with data empty.
            if (!converted.HasValue()) {
                QRM_THROW(converted.Error().GetCode(),
                          "JsonUtility service failed to convert state string to EventData");
            }
            data = converted.Value();
        });
    }
    // The lock lives inside the step, so it is released before an error is
    // reported to the extension.
    Guarded(Level::ERROR, "External module threw an exception setting shared state: \n%s", [&] {
        std::lock_guard<std::mutex> lock(mutex_);
        // With an event, the state belongs to that event's number: event 7 creates or updates
        // version 7. Without one, the base class is given no version.
        if (event) {
            CreateOrUpdateSharedState(event->GetEventNumber(), data);
        } else {
            CreateOrUpdateSharedState(data);
        }
    });
}

void ExternalModule::ExternalServices_ClearSharedEventStates() {
    Guarded(Level::ERROR, "External module threw an exception clearing shared state: \n%s", [&] {
        // The same lock as in ExternalServices_SetSharedEventState, so clearing and publishing
        // through these two methods cannot overlap.
        std::lock_guard<std::mutex> lock(mutex_);
        ClearSharedStates();
    });
}

// Returns the state as JSON text, or null when the module is not registered, the state is pending
// or absent, or the conversion gives nothing. Pending is itself the empty pointer, so a caller
// cannot tell it from a state that does not exist.
std::shared_ptr<std::string> ExternalModule::ExternalServices_GetSharedEventState(
    const std::string& state_name, const std::shared_ptr<Event>& event) {
    if (!IsRegistered()) {
        return nullptr;
    }
    const std::shared_ptr<EventData> state = GetSharedEventState(state_name, event);
    if (!state) {
        return nullptr;
    }
    const std::shared_ptr<JsonUtilityServiceInterface> json = RequireJsonService();
    std::shared_ptr<std::string> text;
    Guarded(Level::ERROR, "Failed to Get Shared State.\n%s", [&] {
        auto converted = json->EventDataToJsonObject(state);
        // Only a thrown error reaches Guarded's report; a result without a value simply leaves
        // text empty.
        if (converted.HasValue() && converted.Value()) {
            text = std::make_shared<std::string>(converted.Value()->ToString());
        }
    });
    return text;
}

void ExternalModule::ExternalServices_UnregisterModule() {
    UnregisterModule();
}

}  // namespace QuorvaneRarodezirMobile
