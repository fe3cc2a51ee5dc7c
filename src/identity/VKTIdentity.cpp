/*
 * Turns the application's static calls into requests on the hub's identity API and hands the
 * answers back as public values. The URL, reading and synchronising calls go through
 * WithIdentityApi, which obtains the core, runs the given work before it returns and keeps errors
 * from the application. Registration does its own error handling, and the personal-data call goes
 * straight to VKTCore. Arguments are converted on the way in and answers just before the
 * application's callback runs. Nothing is kept here between calls.
 */
#include "identity/VKTIdentity.h"

#include "identity/IdentityConstants.h"
#include "identity/IdentityPublicApi.h"
#include "mobilecore/core/Core.h"
#include "mobilecore/util/Log.h"
#include "mobilecore/util/SdkError.h"
#include "mobilecore/util/TryCatch.h"
#include "platform/api/MobileRarodezirCoreBridge.h"
#include "platform/api/VKTCore.h"
#include "platform/api/VKTPublicConventions.h"
#include "platform/os/ValueConversions.h"

namespace QuorvaneRarodezirMobile {

namespace VKTIdentityDetail {

constexpr const char* kVKTIdentityTag = "VKTIdentity";

// The identity requests of the bridge's core (built first when needed). Kept
// to this library: the platform library alone exports a function of this name.
static std::shared_ptr<IdentityPublicApi> GetCore() {
    const std::shared_ptr<Core> core = MobileRarodezirCoreBridge::GetCore();
    return IdentityPublicApi::Create(core->event_hub, core->platform_services);
}

// Runs `work` with the identity requests; false when the core could not be
// built (the bridge logged why) or the work raised (logged here). No error leaves.
bool WithIdentityApi(const char* call, const std::function<void(IdentityPublicApi&)>& work) {
    bool done = false;
    TryCatch(
        [&] {
            // The temporary shared pointer lives until this statement ends, so `work` may use the
            // reference while it runs but must not keep it for a later answer.
            work(*GetCore());
            done = true;
        },
        [call](SdkError& error) { Log::Debug(kVKTIdentityTag, "%s failed: %s", call, error.ToLogText()); });
    return done;
}

}  // namespace VKTIdentityDetail

std::vector<std::shared_ptr<VKTMobileVisitorId>> ToVKTMobileVisitorIdArray(
    const std::vector<std::shared_ptr<VisitorId>>& visitor_ids) {
    std::vector<std::shared_ptr<VKTMobileVisitorId>> converted;
    converted.reserve(visitor_ids.size());
    for (const auto& visitor_id : visitor_ids) {
        // Null entries are dropped and the order is kept, so the result can be shorter than the
        // input: A, null, B gives A, B.
        if (!visitor_id) {
            continue;
        }
        auto value = std::make_shared<VKTMobileVisitorId>();
        value->SetIdOrigin(PublicTextResult(visitor_id->id_origin));
        value->SetIdType(PublicTextResult(visitor_id->id_type));
        value->SetIdentifier(PublicTextResult(visitor_id->id));
        value->SetAuthenticationState(ToObjCVisitorAuthenticationState(visitor_id->authentication_state));
        converted.push_back(value);
    }
    return converted;
}

std::string VKTIdentity::ExtensionVersion() {
    return "1.0.0";
}

void VKTIdentity::RegisterExtension() {
    // Not run through WithIdentityApi, whose failure line is only at debug level: a failed
    // registration is reported through the bridge's error log under the module's shared-state
    // name.
    TryCatch([] { VKTIdentityDetail::GetCore()->RegisterIdentity(); },
             [](SdkError& error) {
                 MobileRarodezirCoreBridge::LogError(
                     IdentityConstants::EventDataKeys::Identity::SHARED_STATE_NAME,
                     "The identity module is not registered: " + error.ToLogText());
             });
}

void VKTIdentity::AppendToUrl(const std::string& url, const std::function<void(const std::string&)>& callback) {
    if (!callback) {
        return;
    }
    const std::string base_url = PublicTextArgument(url);
    if (base_url.empty()) {
        // The test is on the converted text, but the answer is `url` exactly as passed in. This
        // call is outside the TryCatch of WithIdentityApi.
        callback(url);
        return;
    }
    VKTIdentityDetail::WithIdentityApi("AppendToUrl", [&](IdentityPublicApi& api) {
        // The inner lambda copies `callback` because the answer can come after this function has
        // returned; the outer one may capture by reference since it runs before then.
        api.AppendToUrl(base_url, [callback](const std::string& updated) { callback(PublicTextResult(updated)); });
    });
}

void VKTIdentity::GetIdentifiers(
    const std::function<void(const std::vector<std::shared_ptr<VKTMobileVisitorId>>&)>& callback) {
    // Without a callback no request is sent. An empty std::function would throw
    // std::bad_function_call when the answer invoked it.
    if (!callback) {
        return;
    }
    VKTIdentityDetail::WithIdentityApi("GetIdentifiers", [&](IdentityPublicApi& api) {
        api.GetIdentifiers([callback](const std::vector<std::shared_ptr<VisitorId>>& visitor_ids) {
            callback(ToVKTMobileVisitorIdArray(visitor_ids));
        });
    });
}

void VKTIdentity::GetOrvantaId(const std::function<void(const std::string&)>& callback) {
    if (!callback) {
        return;
    }
    VKTIdentityDetail::WithIdentityApi("GetOrvantaId", [&](IdentityPublicApi& api) {
        api.GetOrvantaId([callback](const std::string& mid) { callback(PublicTextResult(mid)); });
    });
}

void VKTIdentity::SyncIdentifier(const std::string& identifier_type, const std::string& identifier,
                                 VKTMobileVisitorAuthenticationState authentication_state) {
    VKTIdentityDetail::WithIdentityApi("SyncIdentifier", [&](IdentityPublicApi& api) {
        // The conversions are done inside the work, so an SdkError raised by one is logged like a
        // failed request and does not reach the application.
        api.SyncIdentifier(PublicTextArgument(identifier_type), PublicTextArgument(identifier),
                           ToCppVisitorAuthenticationState(authentication_state));
    });
}

void VKTIdentity::SyncIdentifiers(const PlatformValue& identifiers) {
    VKTIdentityDetail::WithIdentityApi("SyncIdentifiers",
                                       [&](IdentityPublicApi& api) { api.SyncIdentifiers(ToStringMap(identifiers)); });
}

void VKTIdentity::SyncIdentifiers(const PlatformValue& identifiers,
                                  VKTMobileVisitorAuthenticationState authentication_state) {
    // Both overloads log a failure under the same name, so the debug line does not tell which one
    // was called.
    VKTIdentityDetail::WithIdentityApi("SyncIdentifiers", [&](IdentityPublicApi& api) {
        api.SyncIdentifiers(ToStringMap(identifiers), ToCppVisitorAuthenticationState(authentication_state));
    });
}

void VKTIdentity::CollectPii(const PlatformValue& data) {
    // The same cleaning, warning and core call as the core class's own.
    VKTCore::CollectPii(data);
}

}  // namespace QuorvaneRarodezirMobile
