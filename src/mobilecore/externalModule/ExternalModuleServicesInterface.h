// ExternalModuleServicesInterface: what the core offers an extension. The
// hosting ExternalModule makes one when it is registered and hands it to the
// extension's OnRegister; shared states cross this boundary as JSON object text.
//
// Ownership: the extension may keep it as long as it likes; it refers to its
// module only weakly, and once the module is gone every operation does nothing.
// Threads: any thread, also from inside the extension's own callbacks.
// Errors: operations may throw SdkError (listed with each); the platform side
// calls them inside TryCatch. Failures inside the extension's own code are
// reported to its OnUnexpectedError instead.
#pragma once

#include <memory>
#include <string>

#include "mobilecore/util/Object.h"

namespace QuorvaneRarodezirMobile {

class Event;
class ExternalModuleListenerInterface;

class ExternalModuleServicesInterface : public virtual ObjectInterface {
public:
    // Registers `listener` for one event type and source (names compared
    // ignoring letter case). A later registration for the same pair replaces
    // it. Throws "general.invalid_argument" for an empty listener.
    virtual void RegisterListener(const std::shared_ptr<ExternalModuleListenerInterface>& listener,
                                  const std::string& event_type, const std::string& event_source) = 0;
    // Registers `listener` to hear every event, responses included.
    // Throws "general.invalid_argument" for an empty listener.
    virtual void RegisterWildcardListener(
        const std::shared_ptr<ExternalModuleListenerInterface>& listener) = 0;

    // Publishes `state` (JSON object text) as the extension's shared state for
    // `event` (the next version when empty). Empty text, or text that is not a
    // JSON object, publishes a pending state. Throws
    // "platform_services.missing_service" without platform or JSON service.
    virtual void SetSharedEventState(const std::string& state, const std::shared_ptr<Event>& event) = 0;
    virtual void ClearSharedEventStates() = 0;
    // The state `state_name` as valid for `event` (the newest for an empty
    // event) as JSON object text; empty when it is pending, absent or does not
    // convert. Throws "platform_services.missing_service" as SetSharedEventState.
    virtual std::shared_ptr<std::string> GetSharedEventState(const std::string& state_name,
                                                             const std::shared_ptr<Event>& event) = 0;

    // Starts unregistering the extension: its listeners are unregistered, then
    // its OnUnregister runs.
    virtual void UnregisterModule() = 0;
};

}  // namespace QuorvaneRarodezirMobile
