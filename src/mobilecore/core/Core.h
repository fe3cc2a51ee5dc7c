// Core: the one entry point of the kit. The platform library creates one Core
// per process over its platform services; the Core installs the platform's
// logging and system-information services process-wide, owns the event hub
// "ZEVEventHub" with the configuration module registered on it, ends module
// registration on the application's start call, and disposes everything
// within a time budget. Every public call of the kit that is not about the
// Core's own life arrives here and leaves as a request event on the hub.
//
// Ownership: held by shared pointer (Create); owns the hub. The extension
// libraries read the two public members directly to build their modules.
// Threads: Create, Start and Dispose run on the caller's thread. Any thread
// may call any request operation; each returns at once, and answers (and the
// start callback) run on the hub's main thread "EventHubMain". The members are
// written once, by Create, and then read by any thread without a lock.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "mobilecore/configuration/MobilePrivacyStatus.h"
#include "mobilecore/util/Object.h"
#include "mobilecore/util/SdkError.h"
#include "mobilecore/util/Variant.h"

namespace QuorvaneRarodezirMobile {

class Event;
class EventData;
class EventHub;
class ExternalModuleInterface;
class LoggingServiceInterface;
class PlatformServicesInterface;
class SystemInfoServiceInterface;

class Core : public Object {
public:
    using ErrorCallback = std::function<void(SdkError&)>;
    using ResponseCallback = std::function<void(const std::shared_ptr<Event>&)>;

    // The hub all modules register on.
    std::shared_ptr<EventHub> event_hub;
    // The platform services that the core and the modules use.
    std::shared_ptr<PlatformServicesInterface> platform_services;

    // A new Core over the platform services. Without a hub it creates the hub
    // "ZEVEventHub" and registers the configuration module on it (a refused
    // registration is logged and creation goes on); a given hub is used as it
    // is. Raises "std.logic_error.invalid_argument" "Failed to initialize core,
    // PlatformServices was null" without platform services; nothing is then
    // created or changed.
    static std::shared_ptr<Core> Create(const std::shared_ptr<PlatformServicesInterface>& platform_services,
                                        const std::shared_ptr<EventHub>& hub);

    // Disposes within a zero budget; never raises.
    ~Core() override;

    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    // Ends module registration and boots the hub; `on_started` runs once on
    // "EventHubMain" after the boot event. Returns at once.
    void Start(const std::function<void()>& on_started);

    // Dispose with a budget of 15000 ms.
    bool Dispose();
    // Disposes the hub, removes the process-wide services this Core installed
    // (only while they are still the ones it installed), then disposes the
    // platform services, all within the one budget. True when every step
    // finished in time; false leaves what is not done yet for a later call.
    bool Dispose(std::chrono::milliseconds budget);

    // Request operations: each dispatches one request event (or nothing, when
    // its guard drops the call) and returns at once.
    void ConfigureWithAppId(const std::string& app_id);
    void ConfigureWithFileInPath(const std::string& file_path);
    void UpdateConfiguration(const std::map<std::string, std::shared_ptr<Variant>>& configuration);
    void SetPrivacyStatus(MobilePrivacyStatus status);
    // The callback gets the configured status once (unknown when the
    // configuration names none).
    void GetPrivacyStatus(const std::function<void(MobilePrivacyStatus)>& callback);
    // The callback gets the all-identities JSON document once.
    void GetSDKIdentities(const std::function<void(const std::string&)>& callback);
    void CollectPii(const std::map<std::string, std::string>& data);
    void LifecycleStart(const std::map<std::string, std::string>& additional_context_data);
    void LifecyclePause();
    void SetAdvertisingIdentifier(const std::string& advertising_identifier);
    void SetPushIdentifier(const std::string& push_identifier);
    // The event carries the caller's data itself; it must not change afterwards.
    void Track(const std::shared_ptr<EventData>& data);
    // The same track event, in the same place among the dispatched events,
    // with the time of this call; its data (never empty) is what `make_data`
    // gives, called once on the hub's thread when the hub reaches the event,
    // so the calling thread only hands it over.
    void TrackDeferred(std::function<std::shared_ptr<EventData>()> make_data);
    void CollectData(const std::map<std::string, std::shared_ptr<Variant>>& data);
    void DownloadRules();

    // Pass-through operations of the extension interface. Their errors never
    // leave the Core: each is logged and handed to the error callback, when
    // one is given.
    // Dispatches a copy of the event ("external_module.event_was_null" for none).
    void DispatchEvent(const std::shared_ptr<Event>& event, const ErrorCallback& error_callback);
    // Dispatches a copy of the event; `response_callback` gets its response
    // once ("external_module.unexpected" without a response callback).
    void DispatchEventWithResponseCallback(const std::shared_ptr<Event>& event,
                                           const ResponseCallback& response_callback,
                                           const ErrorCallback& error_callback);
    // Dispatches a copy of the response paired with the request.
    void DispatchResponseEvent(const std::shared_ptr<Event>& response, const std::shared_ptr<Event>& request,
                               const ErrorCallback& error_callback);
    // Hosts the extension as a module of the hub (errors "general.invalid_argument"
    // for none, "external_module.bad_module_name", "external_module.dup_module_name").
    void RegisterExternalModule(const std::shared_ptr<ExternalModuleInterface>& extension,
                                const ErrorCallback& error_callback);

private:
    Core();

    void Init(const std::shared_ptr<PlatformServicesInterface>& services, const std::shared_ptr<EventHub>& hub);

    // The services this Core installed process-wide, so that it removes only
    // those. Written once by Init, read by Dispose.
    std::shared_ptr<LoggingServiceInterface> installed_logging_service_;
    std::shared_ptr<SystemInfoServiceInterface> installed_system_info_service_;
};

}  // namespace QuorvaneRarodezirMobile
