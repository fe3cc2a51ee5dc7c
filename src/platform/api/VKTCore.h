// VKTCore: the application's entry to the kit. Class methods only: configure,
// start, privacy, identities, lifecycle, tracking, personal data, launch
// information, rules, the application's own extensions and events. Values
// follow VKTPublicConventions.h.
//
// Every method may be called from any thread and returns at once: it converts
// its arguments on the calling thread and hands the core one request, which
// the hub processes on "EventHubMain". The first call that needs the core
// builds it (MobileRarodezirCoreBridge); SetAppGroup, SetLogLevel and
// ExtensionVersion never do, so an application that uses an app group sets it
// first. Answers (privacy status, identities, responses) and the start
// callback run on "EventHubMain"; errors are reported on the calling thread
// before the method returns. No exception reaches the application: when the
// core cannot be built the failure is logged and the call answers as failed
// (false with VKTExtensionErrorUnexpected, the privacy status UNKNOWN, empty
// identities), and the next call tries again.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/api/VKTExtension.h"
#include "platform/api/VKTMobileEnumerations.h"
#include "platform/os/PlatformError.h"
#include "platform/os/PlatformValue.h"

namespace QuorvaneRarodezirMobile {

class VKTExtensionEvent;

class VKTCore {
public:
    VKTCore() = delete;

    // Configuration. An empty identifier or path is ignored with a warning.
    static void ConfigureWithAppId(const std::string& app_id);
    static void ConfigureWithFileInPath(const std::string& file_path);
    // `configuration`: a DICTIONARY of configuration keys to values.
    static void UpdateConfiguration(const PlatformValue& configuration);

    // The all-identities JSON document (empty when the answer carries none).
    static void GetSdkIdentities(const std::function<void(const std::string&)>& callback);
    static void GetPrivacyStatus(const std::function<void(VKTMobilePrivacyStatus)>& callback);
    static void SetPrivacyStatus(VKTMobilePrivacyStatus status);

    // "1.0.0".
    static std::string ExtensionVersion();
    // The app group whose suite holds the data stores and the legacy data.
    static void SetAppGroup(const std::string& app_group);
    static void SetLogLevel(VKTMobileLogLevel log_level);

    // Registers the application's extension made by `extension_class`. False
    // with VKTExtensionErrorInvalidExtensionClass for an empty factory or one
    // that makes nothing, VKTExtensionErrorBadName for an empty name (neither
    // builds the core), VKTExtensionErrorDuplicateName for a name taken,
    // VKTExtensionErrorUnexpected when its Name() raises or the core fails;
    // each refusal also logs one warning with its reason. The extension's
    // InitWithApi and Init follow later, on a hub thread.
    static bool RegisterExtension(const VKTExtensionFactory& extension_class, PlatformError* error);

    // Ends extension registration and boots the hub; `callback` runs on
    // "EventHubMain" after the boot event.
    static void Start(const std::function<void()>& callback);

    // Personal data, lifecycle context data and tracking context data: a
    // DICTIONARY of texts to texts. Other entries are removed, with one warning
    // that names their keys.
    static void CollectPii(const PlatformValue& data);
    static void LifecyclePause();
    static void LifecycleStart(const PlatformValue& additional_context_data);
    static void SetAdvertisingIdentifier(const std::string& advertising_identifier);
    // `device_token`: DATA, sent as upper-case hexadecimal text ("" for none).
    static void SetPushIdentifier(const PlatformValue& device_token);
    static void TrackAction(const std::string& action, const PlatformValue& data);
    static void TrackState(const std::string& state, const PlatformValue& data);

    // The application's own events. False with the error's code when the core
    // refuses (VKTExtensionErrorEventNull for a null event).
    static bool DispatchEvent(const std::shared_ptr<VKTExtensionEvent>& event, PlatformError* error);
    // `response_callback` gets the response to the event, once.
    static bool DispatchEventWithResponseCallback(
        const std::shared_ptr<VKTExtensionEvent>& event,
        const std::function<void(const std::shared_ptr<VKTExtensionEvent>&)>& response_callback,
        PlatformError* error);
    static bool DispatchResponseEvent(const std::shared_ptr<VKTExtensionEvent>& response_event,
                                      const std::shared_ptr<VKTExtensionEvent>& request_event,
                                      PlatformError* error);

    // The launch options or notification payload the application was opened
    // with (a DICTIONARY); nothing is sent when it holds no launch key.
    static void CollectLaunchInfo(const PlatformValue& user_info);
    // Dispatches the "Refresh Rules" event (rules engine, request content) for
    // rules and the application's extensions. It downloads nothing: the rules
    // bundle is downloaded when a configuration naming it comes into force.
    static void DownloadRules();
};

}  // namespace QuorvaneRarodezirMobile
