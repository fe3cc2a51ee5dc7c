#include "platform/api/VKTCore.h"

#include <cstring>
#include <map>
#include <string>
#include <utility>

#include "mobilecore/core/Core.h"
#include "mobilecore/core/EventData.h"
#include "mobilecore/util/Log.h"
#include "mobilecore/util/StringUtils.h"
#include "mobilecore/util/TryCatch.h"
#include "mobilecore/util/Variant.h"
#include "platform/api/DataMarshaller.h"
#include "platform/api/ExternalModuleInterfaceWrapper.h"
#include "platform/api/MobileRarodezirCoreBridge.h"
#include "platform/api/VKTExtensionError.h"
#include "platform/api/VKTExtensionEvent.h"
#include "platform/api/VKTPublicConventions.h"
#include "platform/os/ValueConversions.h"
#include "platform/services/localstorage/AppInfo.h"
#include "platform/services/logging/NativeLoggingService.h"

namespace QuorvaneRarodezirMobile {

namespace VKTCoreDetail {

constexpr const char* kVKTCoreLogTag = "VKTCore";

// Event-data keys of the tracking calls.
constexpr const char* ANALYTICS_TRACK_ACTION = "action";
constexpr const char* ANALYTICS_TRACK_STATE = "state";
constexpr const char* ANALYTICS_CONTEXT_DATA = "contextdata";

// Runs `work` with the core (built first when needed). False when the core
// could not be built (the bridge logged why) or the work raised (logged
// here); no error leaves.
bool WithCore(const char* call, const std::function<void(Core&)>& work) {
    bool done = false;
    TryCatch(
        [&] {
            const std::shared_ptr<Core> core = MobileRarodezirCoreBridge::GetCore();
            work(*core);
            done = true;
        },
        [call](SdkError& error) { Log::Debug(kVKTCoreLogTag, "%s failed: %s", call, error); });
    return done;
}

// Calls `take(key, value)` for each text entry of `dictionary`, in order; each
// text ends at its first NUL, as through ToCppString. When other entries were
// removed, one warning in `format` names their keys (never their values, which
// may be personal data); the whole entries go to the debug level only.
template <class Take>
void ForEachCleanedEntry(const PlatformValue& dictionary, const char* tag, const char* format, Take take) {
    bool removed_any = false;
    for (const auto& entry : dictionary.Entries()) {
        if (IsCleanDictionaryEntry(entry)) {
            take(entry.first.TextBytes().c_str(), entry.second.TextBytes().c_str());
        } else {
            removed_any = true;
        }
    }
    if (removed_any) {
        PlatformValue removed;
        CleanDictionary(dictionary, &removed);
        PlatformValue keys = PlatformValue::Array();
        for (const auto& entry : removed.Entries()) {
            keys.Append(entry.first);
        }
        Log::Warning(tag, format, keys.DebugText());
        Log::Debug(tag, "Removed entries: %s", removed.DebugText());
    }
}

// The text entries of `dictionary` as a string map; of two keys that give the
// same string the later one wins.
std::map<std::string, std::string> CleanedStringMap(const PlatformValue& dictionary, const char* tag,
                                                    const char* format) {
    std::map<std::string, std::string> cleaned;
    ForEachCleanedEntry(dictionary, tag, format,
                        [&cleaned](const char* key, const char* value) { cleaned[key] = value; });
    return cleaned;
}

// The application's thread only checks the texts and copies them into one
// buffer, each followed by a NUL (none holds one): the name, then each key and
// its value. The event and its data, some twenty objects, are built from it on
// the hub's thread; made here they would wait in the queues until the event is
// stored, and an application that tracks faster than the module stores would
// keep touching new memory for them.
void Track(const char* call, const char* key, const std::string& name, const PlatformValue& data) {
    WithCore(call, [&](Core& core) {
        std::string packed = PublicTextArgument(name);
        // Reserved whole: the buffer waits in the queue, so it should not
        // carry the spare room of growing.
        size_t packed_size = packed.size() + 1;
        for (const auto& entry : data.Entries()) {
            if (IsCleanDictionaryEntry(entry)) {
                packed_size += std::strlen(entry.first.TextBytes().c_str()) +
                               std::strlen(entry.second.TextBytes().c_str()) + 2;
            }
        }
        packed.reserve(packed_size);
        packed.push_back('\0');
        ForEachCleanedEntry(
            data, "Analytics",
            "Context Data requires NSDictionary<NSString*, NSString*>.  Invalid entries have been removed: %s",
            [&packed](const char* entry_key, const char* entry_value) {
                packed.append(entry_key).push_back('\0');
                packed.append(entry_value).push_back('\0');
            });
        core.TrackDeferred([key, packed = std::move(packed)] {
            size_t at = packed.find('\0');
            auto event_data = std::make_shared<EventData>();
            event_data->PutString(key, packed.substr(0, at));
            EventData::VariantMap context_data;
            while (++at < packed.size()) {
                const size_t key_end = packed.find('\0', at);
                const size_t value_end = packed.find('\0', key_end + 1);
                context_data[packed.substr(at, key_end - at)] =
                    Variant::FromString(packed.substr(key_end + 1, value_end - key_end - 1));
                at = value_end;
            }
            event_data->PutVariant(ANALYTICS_CONTEXT_DATA, Variant::FromVariantMap(std::move(context_data)));
            return event_data;
        });
    });
}

// The error callback of the calls that report errors: the error's code
// through `error`, and the call fails. The core calls it on this thread
// before it returns.
Core::ErrorCallback Reporter(bool& succeeded, PlatformError* error) {
    return [&succeeded, error](SdkError& failure) {
        SetVKTExtensionError(error, GetVKTExtensionErrorFromErrorCodes(failure.GetCode()));
        succeeded = false;
    };
}

// Runs a call that reports errors: false with VKTExtensionErrorUnexpected
// when the core could not be built.
bool Reporting(const char* call, PlatformError* error,
               const std::function<void(Core&, const Core::ErrorCallback&)>& work) {
    bool succeeded = true;
    const Core::ErrorCallback reporter = Reporter(succeeded, error);
    if (!WithCore(call, [&](Core& core) { work(core, reporter); })) {
        SetVKTExtensionError(error, VKTExtensionErrorUnexpected);
        return false;
    }
    return succeeded;
}

// A refused registration: `code` through `error`, and one warning with the
// reason, as the application sees nothing else of it. Before the core exists
// (the first two checks never build it) no logging service is installed, so
// the device log's own service writes the line, under the same level.
bool RefuseExtension(PlatformError* error, VKTExtensionError code, const std::string& name,
                     const char* reason) {
    SetVKTExtensionError(error, code);
    const std::string named = name.empty() ? std::string() : " \"" + name + "\"";
    const std::string message =
        StringUtils::FormatString("The extension%s is not registered: %s (%s error %d)", named, reason,
                                  VKTExtensionErrorDomain, static_cast<int64_t>(code));
    if (Log::GetLoggingService()) {
        Log::Warning(kVKTCoreLogTag, "%s", message);
    } else if (Log::GetLogLevel() >= LoggingMode::WARNING_LOG) {
        CreateNativeLoggingService()->Warning(kVKTCoreLogTag, message);
    }
    return false;
}

}  // namespace VKTCoreDetail

void VKTCore::ConfigureWithAppId(const std::string& app_id) {
    VKTCoreDetail::WithCore("ConfigureWithAppId",
                            [&](Core& core) { core.ConfigureWithAppId(PublicTextArgument(app_id)); });
}

void VKTCore::ConfigureWithFileInPath(const std::string& file_path) {
    VKTCoreDetail::WithCore("ConfigureWithFileInPath",
                            [&](Core& core) { core.ConfigureWithFileInPath(PublicTextArgument(file_path)); });
}

void VKTCore::UpdateConfiguration(const PlatformValue& configuration) {
    VKTCoreDetail::WithCore("UpdateConfiguration",
                            [&](Core& core) { core.UpdateConfiguration(ToVariantMap(configuration)); });
}

void VKTCore::GetSdkIdentities(const std::function<void(const std::string&)>& callback) {
    // The request goes out also without a callback; the answer is dropped then.
    const bool sent = VKTCoreDetail::WithCore("GetSdkIdentities", [&](Core& core) {
        core.GetSDKIdentities([callback](const std::string& identities) {
            if (callback) {
                callback(PublicTextResult(identities));
            }
        });
    });
    if (!sent && callback) {
        callback(std::string());
    }
}

void VKTCore::GetPrivacyStatus(const std::function<void(VKTMobilePrivacyStatus)>& callback) {
    const bool sent = VKTCoreDetail::WithCore("GetPrivacyStatus", [&](Core& core) {
        core.GetPrivacyStatus([callback](MobilePrivacyStatus status) {
            if (callback) {
                callback(ToVKTMobilePrivacyStatus(status));
            }
        });
    });
    if (!sent && callback) {
        callback(VKTMobilePrivacyStatus::UNKNOWN);
    }
}

void VKTCore::SetPrivacyStatus(VKTMobilePrivacyStatus status) {
    VKTCoreDetail::WithCore("SetPrivacyStatus",
                            [&](Core& core) { core.SetPrivacyStatus(ToMobilePrivacyStatus(status)); });
}

std::string VKTCore::ExtensionVersion() {
    return "1.0.0";
}

void VKTCore::SetAppGroup(const std::string& app_group) {
    AppInfo::SetAppGroup(PublicTextArgument(app_group));
}

void VKTCore::SetLogLevel(VKTMobileLogLevel log_level) {
    Log::SetLogLevel(ToLoggingMode(log_level));
}

bool VKTCore::RegisterExtension(const VKTExtensionFactory& extension_class, PlatformError* error) {
    using namespace VKTCoreDetail;
    std::shared_ptr<ExternalModuleInterfaceWrapper> wrapper;
    std::string name;
    TryCatch(
        [&] {
            if (extension_class) {
                wrapper = std::make_shared<ExternalModuleInterfaceWrapper>(extension_class);
            }
        },
        [](SdkError& failure) { Log::Debug(kVKTCoreLogTag, "The extension factory failed: %s", failure); });
    if (!wrapper || !wrapper->HoldsExtension()) {
        return RefuseExtension(error, VKTExtensionErrorInvalidExtensionClass, "",
                               "the factory is empty, makes no extension or failed");
    }
    bool named = false;
    TryCatch(
        [&] {
            name = wrapper->GetModuleName();
            named = true;
        },
        [](SdkError& failure) { Log::Debug(kVKTCoreLogTag, "The extension's name failed: %s", failure); });
    if (!named) {
        return RefuseExtension(error, VKTExtensionErrorUnexpected, "", "its Name() failed");
    }
    if (name.empty()) {
        return RefuseExtension(error, VKTExtensionErrorBadName, "", "its Name() is empty");
    }
    PlatformError refused;
    if (Reporting("RegisterExtension", &refused, [&](Core& core, const Core::ErrorCallback& on_error) {
            core.RegisterExternalModule(wrapper, on_error);
        })) {
        return true;
    }
    const auto code = static_cast<VKTExtensionError>(refused.code);
    return RefuseExtension(error, code, name,
                           code == VKTExtensionErrorDuplicateName
                               ? "a module of that name, in any letter case, is registered already"
                               : "the kit could not register it (its debug lines say why)");
}

void VKTCore::Start(const std::function<void()>& callback) {
    VKTCoreDetail::WithCore("Start", [&](Core& core) {
        core.Start([callback] {
            if (callback) {
                callback();
            }
        });
    });
}

void VKTCore::CollectPii(const PlatformValue& data) {
    VKTCoreDetail::WithCore("CollectPii", [&](Core& core) {
        core.CollectPii(VKTCoreDetail::CleanedStringMap(
            data, "Collect PII",
            "found invalid entries in PII data, removing (requires <NSString*, NSString*>): %s"));
    });
}

void VKTCore::LifecyclePause() {
    VKTCoreDetail::WithCore("LifecyclePause", [](Core& core) { core.LifecyclePause(); });
}

void VKTCore::LifecycleStart(const PlatformValue& additional_context_data) {
    VKTCoreDetail::WithCore("LifecycleStart", [&](Core& core) {
        core.LifecycleStart(VKTCoreDetail::CleanedStringMap(
            additional_context_data, "Lifecycle Start",
            "found invalid entries in context data, removing (requires <NSString*, NSString*>): %s"));
    });
}

void VKTCore::SetAdvertisingIdentifier(const std::string& advertising_identifier) {
    VKTCoreDetail::WithCore("SetAdvertisingIdentifier", [&](Core& core) {
        core.SetAdvertisingIdentifier(PublicTextArgument(advertising_identifier));
    });
}

void VKTCore::SetPushIdentifier(const PlatformValue& device_token) {
    VKTCoreDetail::WithCore("SetPushIdentifier", [&](Core& core) {
        core.SetPushIdentifier(ToCppString(ToHexFromEncodedData(device_token)));
    });
}

void VKTCore::TrackAction(const std::string& action, const PlatformValue& data) {
    VKTCoreDetail::Track("TrackAction", VKTCoreDetail::ANALYTICS_TRACK_ACTION, action, data);
}

void VKTCore::TrackState(const std::string& state, const PlatformValue& data) {
    VKTCoreDetail::Track("TrackState", VKTCoreDetail::ANALYTICS_TRACK_STATE, state, data);
}

bool VKTCore::DispatchEvent(const std::shared_ptr<VKTExtensionEvent>& event, PlatformError* error) {
    return VKTCoreDetail::Reporting("DispatchEvent", error,
                                    [&](Core& core, const Core::ErrorCallback& on_error) {
                                        core.DispatchEvent(GetEventFromVKTExtensionEvent(event), on_error);
                                    });
}

bool VKTCore::DispatchEventWithResponseCallback(
    const std::shared_ptr<VKTExtensionEvent>& event,
    const std::function<void(const std::shared_ptr<VKTExtensionEvent>&)>& response_callback,
    PlatformError* error) {
    return VKTCoreDetail::Reporting(
        "DispatchEventWithResponseCallback", error, [&](Core& core, const Core::ErrorCallback& on_error) {
            // Without a callback the event still goes out; its answer is dropped.
            core.DispatchEventWithResponseCallback(
                GetEventFromVKTExtensionEvent(event),
                [response_callback](const std::shared_ptr<Event>& response) {
                    if (response_callback) {
                        response_callback(CreateVKTExtensionEventFromEvent(response));
                    }
                },
                on_error);
        });
}

bool VKTCore::DispatchResponseEvent(const std::shared_ptr<VKTExtensionEvent>& response_event,
                                    const std::shared_ptr<VKTExtensionEvent>& request_event,
                                    PlatformError* error) {
    return VKTCoreDetail::Reporting(
        "DispatchResponseEvent", error, [&](Core& core, const Core::ErrorCallback& on_error) {
            core.DispatchResponseEvent(GetEventFromVKTExtensionEvent(response_event),
                                       GetEventFromVKTExtensionEvent(request_event), on_error);
        });
}

void VKTCore::CollectLaunchInfo(const PlatformValue& user_info) {
    VKTCoreDetail::WithCore("CollectLaunchInfo", [&](Core& core) {
        DataMarshaller marshaller;
        core.CollectData(ToVariantMap(marshaller.MarshalLaunchInfo(user_info).GetLaunchData()));
    });
}

void VKTCore::DownloadRules() {
    VKTCoreDetail::WithCore("DownloadRules", [](Core& core) { core.DownloadRules(); });
}

}  // namespace QuorvaneRarodezirMobile
