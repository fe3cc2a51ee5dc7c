// VKTExtensionApi: what an extension uses to talk to the hub: register its
// listeners, publish, clear and read shared states, and unregister itself.
// Shared states cross into the core as JSON object text.
//
// The kit makes one per extension when it registers (InitWithExtension) and
// hands it to the extension's InitWithApi; the extension owns it, and it
// refers back to the extension only weakly. Once UnregisterExtension has run
// (or the extension is gone) the object is spent: every other method fails
// with VKTExtensionErrorUnexpected.
//
// Threads: any thread, also from inside the extension's own callbacks; each
// method runs on its caller's thread. The two references are copied under a
// small lock and the core is called outside it.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "mobilecore/util/Object.h"
#include "platform/api/VKTExtensionListener.h"
#include "platform/os/PlatformError.h"
#include "platform/os/PlatformValue.h"

namespace QuorvaneRarodezirMobile {

class ExternalModuleServicesInterface;
class VKTExtension;
class VKTExtensionEvent;

class VKTExtensionApi : public Object {
public:
    static std::shared_ptr<VKTExtensionApi> InitWithExtension(
        const std::shared_ptr<VKTExtension>& extension,
        const std::shared_ptr<ExternalModuleServicesInterface>& services);

    // Use InitWithExtension; public for make_shared.
    VKTExtensionApi(const std::shared_ptr<VKTExtension>& extension,
                    std::shared_ptr<ExternalModuleServicesInterface> services);

    // Registers a listener made by `listener_class` for one event type and
    // source (a later registration for the same pair replaces it). True once
    // the core took it; else false and the error's code through `error`.
    bool RegisterListener(const VKTExtensionListenerFactory& listener_class, const std::string& event_type,
                          const std::string& event_source, PlatformError* error);
    // Registers a listener made by `listener_class` that hears every event.
    bool RegisterWildcardListener(const VKTExtensionListenerFactory& listener_class, PlatformError* error);

    // Publishes `state` (a DICTIONARY, written as JSON) as the extension's
    // shared state for `event` (the next version for a null event). NOTHING
    // publishes a state that readers see as pending. A state that cannot be
    // written as a JSON object fails with VKTExtensionErrorEventDataNotSupported.
    bool SetSharedEventState(const PlatformValue& state, const std::shared_ptr<VKTExtensionEvent>& event,
                             PlatformError* error);
    // Removes every shared state of the extension.
    bool ClearSharedEventStates(PlatformError* error);
    // The shared state `state_name` as valid for `event` (the newest for a null
    // event) as a new DICTIONARY. NOTHING, with `error` untouched, while there
    // is none or it is pending; NOTHING and VKTExtensionErrorUnexpected when it
    // does not read back as a JSON object.
    PlatformValue GetSharedEventState(const std::string& state_name,
                                      const std::shared_ptr<VKTExtensionEvent>& event, PlatformError* error);

    // Starts unregistering the extension (its listeners go, then its
    // OnUnregister runs on a hub thread) and spends this object. Never fails;
    // a second call does nothing.
    void UnregisterExtension();

private:
    struct Parties {
        std::shared_ptr<VKTExtension> extension;
        std::shared_ptr<ExternalModuleServicesInterface> services;
    };
    // Runs `work` with both references inside TryCatch: false, with the
    // error's code through `error`, once spent or when the work raises; else
    // what the work returns.
    bool Run(PlatformError* error, const std::function<bool(const Parties&)>& work) const;

    mutable std::mutex mutex_;
    std::weak_ptr<VKTExtension> extension_;                      // guarded by mutex_
    std::shared_ptr<ExternalModuleServicesInterface> services_;  // guarded by mutex_
};

// The API object of an extension over the core's services.
std::shared_ptr<VKTExtensionApi> CreateVKTExtensionApiFromExternalModuleServicesInterface(
    const std::shared_ptr<VKTExtension>& extension,
    const std::shared_ptr<ExternalModuleServicesInterface>& services);

}  // namespace QuorvaneRarodezirMobile
