// When the identity module synchronises, the request it stores for it, the
// reply to that request, and the opt-out request. Run in the module's tasks,
// except NetworkResponseLoaded, which the request queue's worker calls and
// which only queues a task.
#include <cstdint>
#include <limits>

#include "identity/ConfigurationSharedStateIdentity.h"
#include "identity/Identity.h"
#include "identity/IdentityObject.h"
#include "mobilecore/core/EventData.h"
#include "mobilecore/platformShim/NetworkServiceInterface.h"
#include "mobilecore/platformShim/PlatformServicesInterface.h"
#include "mobilecore/util/Log.h"
#include "mobilecore/util/SdkError.h"
#include "mobilecore/util/TimeUtils.h"
#include "mobilecore/util/TryCatch.h"
#include "mobilecore/util/UrlBuilder.h"
#include "mobilecore/util/UrlEncoder.h"
#include "mobilecore/util/UrlRefusal.h"
#include "mobilecore/util/Variant.h"

namespace QuorvaneRarodezirMobile {

namespace {

constexpr const char* kIdentitySyncTag = IdentityConstants::EventDataKeys::Identity::SHARED_STATE_NAME;

// Seconds from `then` to `now`; a stored time so far off that the difference
// does not fit counts as long ago.
int64_t IdentitySecondsSince(int64_t now, int64_t then) {
    int64_t elapsed = 0;
    // Plain signed subtraction would be undefined on overflow. With a present-day `now`, that
    // takes a hugely negative `then`, and the maximum returned below exceeds any ordinary ttl_. A
    // `then` in the future gives a negative result, which does not make a sync due.
    if (__builtin_sub_overflow(now, then, &elapsed)) {
        return std::numeric_limits<int64_t>::max();
    }
    return elapsed;
}

}  // namespace

// Answers two questions, whether a sync is allowed and whether one is needed, and gives true when
// both hold. It also has a side effect: it may fill mid_, which is not saved here.
bool Identity::ShouldSync(const StringMap& identifiers, const StringMap& data_providers, bool force,
                          const std::shared_ptr<ConfigurationSharedStateIdentity>& configuration) {
    // A missing configuration counts as not allowed.
    const bool allowed = configuration && configuration->CanSyncIdentifiersWithCurrentConfiguration();
    if (!allowed) {
        Log::Debug(kIdentitySyncTag, "Ignoring ID Sync due to privacy status opt out OR missing OrgID.");
    }
    const int64_t now = TimeUtils::GetUnixTimeInSeconds();
    // Time makes a sync due once more than ttl_ seconds have passed: with ttl_ at 600, 600 seconds
    // are not enough and 601 are. The empty mid_ is part of the condition so that the early return
    // below cannot skip generating one.
    const bool needed = force || ttl_ < IdentitySecondsSince(now, last_sync_) || !identifiers.empty() ||
                        !data_providers.empty() || mid_.empty();
    if (!needed) {
        return false;
    }
    // Also when not allowed: a device that may not synchronise still gets its
    // visitor identifier.
    if (mid_.empty()) {
        mid_ = GenerateMID();
    }
    // The need is settled by now, so what remains is the permission found at the top.
    return allowed;
}

// Builds the sync request from the arguments and from mid_, blob_ and location_hint_, so
// ShouldSync, which may generate mid_, has to run first. Those three are left out while they are
// empty.
std::string Identity::BuildUrlString(const VisitorIdList& customer_ids, const StringMap& data_providers,
                                     const std::shared_ptr<ConfigurationSharedStateIdentity>& configuration) {
    // A null configuration is replaced by one made from no data, so the calls on `used` below need
    // no null test.
    const std::shared_ptr<ConfigurationSharedStateIdentity> used =
        configuration ? configuration : MakeConfiguration(nullptr);
    UrlBuilder builder;
    builder.EnableSsl(used->GetSSLStatus())
        .SetHost(used->GetOrvantaServer())
        .AddPath(IdentityConstants::KEY_PATH_SYNC)
        .AddQueryParameters({{"d_ver", "2"}, {"d_rtbd", "json"}});
    // Every value is percent-encoded: a blob from the service or an
    // organisation identifier holding "&", "#", "%" or a blank would otherwise
    // corrupt the request or add parameters to it. "d_orgid" goes in even when
    // empty.
    const auto add_encoded = [&builder](const char* key, const std::string& value) {
        // The value is already encoded, hence PRESERVE: a second round would turn "%26" into
        // "%2526", and the service would read the wrong text.
        builder.AddQuery(std::string(key) + "=" + UrlEncoder::Encode(value), UrlBuilder::EncodeType::PRESERVE);
    };
    add_encoded(IdentityConstants::RESPONSE_KEY_ORGID, used->GetOrgId());
    if (!mid_.empty()) {
        add_encoded(IdentityConstants::RESPONSE_KEY_MID, mid_);
    }
    if (!blob_.empty()) {
        add_encoded(IdentityConstants::RESPONSE_KEY_BLOB, blob_);
    }
    if (!location_hint_.empty()) {
        add_encoded(IdentityConstants::RESPONSE_KEY_HINT, location_hint_);
    }
    // Both strings come with their parts encoded and their own "&", "=" and "%01" in place, which
    // another encoding would destroy. Each is "" when its list has nothing to send.
    builder.AddQuery(GenerateURLEncodedValuesCustomerIdString(customer_ids), UrlBuilder::EncodeType::PRESERVE);
    builder.AddQuery(GenerateInternalIdString(data_providers), UrlBuilder::EncodeType::PRESERVE);
    UrlBuilder::Refusal refusal;
    const std::string url = builder.Build(&refusal);
    // The query carries the customer identifiers: only the host is named.
    UrlRefusal::Warn(kIdentitySyncTag, "The identity service URL", UrlRefusal::SchemeAndHost(refusal.url),
                     refusal.reason);
    return url;
}

// Differs from the stored form: type and id are fully percent-encoded and there is no leading "&".
// Type "crm", id "a&b" and state 1 give "d_cid_ic=crm%01a%26b%011".
std::string Identity::GenerateURLEncodedValuesCustomerIdString(const VisitorIdList& customer_ids) {
    std::string text;
    for (const auto& visitor_id : customer_ids) {
        if (!visitor_id) {
            continue;
        }
        // Tests the text and not the position, so a null entry at the front leaves no stray "&".
        if (!text.empty()) {
            text += "&";
        }
        // The separator is added after encoding. Encoded along with the values it would become
        // "%2501" and no longer separate anything.
        text += std::string(IdentityConstants::VISITOR_ID_PARAMETER_KEY_CUSTOMER) + "=" +
                UrlEncoder::Encode(visitor_id->id_type) + IdentityConstants::Default::CID_DELIMITER +
                UrlEncoder::Encode(visitor_id->id) + IdentityConstants::Default::CID_DELIMITER +
                std::to_string(static_cast<int32_t>(visitor_id->authentication_state));
    }
    return text;
}

// Like the customer string but with two parts and no state: an entry "a" with the value "b" ends
// in "=a%01b".
std::string Identity::GenerateInternalIdString(const StringMap& data_providers) {
    std::string text;
    for (const auto& entry : data_providers) {
        if (!text.empty()) {
            text += "&";
        }
        text += std::string(IdentityConstants::VISITOR_ID_PARAMETER_KEY_DATA_PROVIDER) + "=" +
                UrlEncoder::Encode(entry.first) + IdentityConstants::Default::CID_DELIMITER +
                UrlEncoder::Encode(entry.second);
    }
    return text;
}

// Gives "" unless organisation identifier and mid_ are both present, which SendOptOutHit takes as
// nothing to send.
std::string Identity::BuildOptOutUrlString(const std::shared_ptr<ConfigurationSharedStateIdentity>& configuration) {
    if (!configuration || configuration->GetOrgId().empty() || mid_.empty()) {
        return std::string();
    }
    // Always HTTPS: the network service refuses anything else, and under
    // "global.ssl" false an "http" opt-out would never reach the service.
    UrlBuilder::Refusal refusal;
    const std::string url = UrlBuilder()
                                .EnableSsl(true)
                                .SetHost(configuration->GetOrvantaServer())
                                .AddPath(IdentityConstants::KEY_PATH_OPTOUT)
                                .AddQueryParameters({{IdentityConstants::RESPONSE_KEY_ORGID, configuration->GetOrgId()},
                                                     {IdentityConstants::RESPONSE_KEY_MID, mid_}})
                                .Build(&refusal);
    // The query carries the visitor identifier: only the host is named.
    UrlRefusal::Warn(kIdentitySyncTag, "The identity opt-out URL", UrlRefusal::SchemeAndHost(refusal.url),
                     refusal.reason);
    return url;
}

// Null when either the platform services or the network service is missing; each case is logged
// here, and the caller has to test the result.
std::shared_ptr<NetworkServiceInterface> Identity::GetNetworkService() {
    const auto services = GetPlatformServices();
    if (!services) {
        Log::Warning(kIdentitySyncTag, "Platform services are not available");
        return nullptr;
    }
    auto network = services->GetNetworkService();
    if (!network) {
        Log::Warning(kIdentitySyncTag, "Network services are not available");
    }
    return network;
}

// The URL is built from the current mid_, so this has to be called before the identifiers are
// cleared; afterwards there would be nothing to send.
void Identity::SendOptOutHit(const std::shared_ptr<ConfigurationSharedStateIdentity>& configuration) {
    // Never raises: the opt-out goes on (identifiers and stored requests are
    // cleared) whether or not its request could be made.
    TryCatch(
        [&] {
            const std::string url = BuildOptOutUrlString(configuration);
            if (url.empty()) {
                Log::Debug(kIdentitySyncTag, "Could not send opt-out request as url is empty.");
                return;
            }
            const std::shared_ptr<NetworkServiceInterface> network = GetNetworkService();
            if (!network) {
                Log::Debug(kIdentitySyncTag, "Could not send opt-out request as network service is unavailable.");
                return;
            }
            // The URL holds the visitor identifier: debug only.
            Log::Debug(kIdentitySyncTag, "Sending opt-out request to %s.", url);
            // The empty completion handler means that the answer is ignored: a failed opt-out
            // request is not noticed or repeated here.
            network->ConnectUrlAsync(url, HttpCommandType::GET, "", {}, IdentityConstants::Default::TIMEOUT,
                                     IdentityConstants::Default::TIMEOUT,
                                     [](std::shared_ptr<HttpConnectionInterface>) {});
        },
        [](SdkError& error) {
            Log::Error(kIdentitySyncTag, "Could not send opt-out request (%s)", error.GetCode());
            Log::Debug(kIdentitySyncTag, "Opt-out request error: %s", error.ToLogText());
        });
}

void Identity::NetworkResponseLoaded(const std::shared_ptr<IdentityObject>& reply, const std::string& pair_id,
                                     int32_t) {
    // reply and pair_id are captured by value because the task runs after this call has returned
    // on the worker's thread. The fields below are then touched just from within the module's
    // tasks.
    AddTaskToQueue("NetworkResponseLoaded", [this, reply, pair_id] {
        // Set for each reply, even a null one or one with an error, so a failed sync also waits
        // for ttl_ to pass before time alone makes the next one due.
        last_sync_ = TimeUtils::GetUnixTimeInSeconds();
        // The privacy status may have changed while the request was under way. After an opt-out
        // the reply is dropped, so its values are neither taken over nor saved.
        if (privacy_status_ != MobilePrivacyStatus::OPT_OUT) {
            ParseIDsOnjsonResponseReceivedCallback(reply);
            SavePersistently();
        }
        // Packaged after the reply was taken in, so both events carry the new values. They go out
        // even after an opt-out, so a waiting caller still gets an answer.
        const std::shared_ptr<EventData> data = PackageEventData();
        HandleIdentityResponseEvent(IdentityConstants::EventNames::UPDATED_IDENTITY_RESPONSE, data, "");
        // The event above, with an empty pair id, is for general listeners. This one carries the
        // request's pair id, the key under which DispatchWithListener registers its one-time
        // listener.
        if (!pair_id.empty()) {
            HandleIdentityResponseEvent(IdentityConstants::EventNames::UPDATED_IDENTITY_RESPONSE, data, pair_id);
        }
    });
}

// Checks the opt-out mark first, then an error, then the values. An opt-out does not end the
// method, so the rest of the same reply is still handled.
void Identity::ParseIDsOnjsonResponseReceivedCallback(const std::shared_ptr<IdentityObject>& reply) {
    if (!reply) {
        Log::Debug(kIdentitySyncTag, "empty json object");
        return;
    }
    if (!reply->GetOptOut().empty()) {
        Log::Debug(kIdentitySyncTag, "ID Service - Got Global Opt Out Response, forcing opt out.");
        auto data = std::make_shared<EventData>();
        // The opt-out is requested as a configuration update and not by setting privacy_status_
        // here.
        data->PutVariantMap(
            IdentityConstants::EventDataKeys::Configuration::CONFIGURATION_REQUEST_CONTENT_UPDATE_CONFIG,
            {{IdentityConstants::EventDataKeys::Configuration::GLOBAL_CONFIG_PRIVACY,
              Variant::FromString(MobilePrivacyStatusToString(MobilePrivacyStatus::OPT_OUT))}});
        HandleIdentityConfigurationUpdateEvent(data);
    }
    // With an error the blob, hint and ttl_ of the last good reply stay in force. A missing mid_
    // is generated locally, so the device has an identifier even though the service gave none.
    if (!reply->GetError().empty()) {
        if (mid_.empty()) {
            mid_ = GenerateMID();
        }
        return;
    }
    // The reply's mid serves just as the sign that it carries values; mid_ keeps what it had.
    if (!reply->GetMid().empty()) {
        // The fields are set one after another, so if reading one raises, those before it keep
        // their new values. The error is swallowed, and NetworkResponseLoaded still goes on to
        // save and to answer.
        TrySwallow([&] {
            blob_ = reply->GetBlob();
            location_hint_ = reply->GetHint();
            // From here on this is the interval that ShouldSync measures against last_sync_.
            ttl_ = reply->GetTtl();
            Log::Debug(kIdentitySyncTag, "ID Service - Got ID Response (mid: %s, blob: %s, hint: %s, ttl: %d)", mid_,
                       blob_, location_hint_, ttl_);
        });
    }
}

}  // namespace QuorvaneRarodezirMobile
