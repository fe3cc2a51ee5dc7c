// The analytics module's identifier: read from storage, fetched from the
// analytics server's "id" service or made locally, then stored, published as
// the module's shared state and dispatched. Runs in the module's tasks; the
// server's reply is handed back to them.
#include <memory>
#include <string>

#include "analytics/Analytics.h"
#include "analytics/AnalyticsDispatcherAnalyticsResponseIdentity.h"
#include "analytics/AnalyticsProperties.h"
#include "analytics/AnalyticsState.h"
#include "mobilecore/core/EventData.h"
#include "mobilecore/core/SharedStateMarkers.h"
#include "mobilecore/platformShim/CryptoServiceInterface.h"
#include "mobilecore/platformShim/DataStoreInterface.h"
#include "mobilecore/platformShim/JsonObject.h"
#include "mobilecore/platformShim/JsonUtilityServiceInterface.h"
#include "mobilecore/platformShim/NetworkServiceInterface.h"
#include "mobilecore/platformShim/PlatformServicesInterface.h"
#include "mobilecore/util/Log.h"
#include "mobilecore/util/NetworkConnectionUtil.h"
#include "mobilecore/util/RandomUtils.h"
#include "mobilecore/util/SdkError.h"
#include "mobilecore/util/StringUtils.h"
#include "mobilecore/util/TryCatch.h"
#include "mobilecore/util/UrlBuilder.h"
#include "mobilecore/util/UrlRefusal.h"

namespace QuorvaneRarodezirMobile {

namespace {

namespace IdentifierKeys = AnalyticsConstants::EventDataKeys;
namespace IdentifierStoreKeys = AnalyticsConstants::DataStoreKeys;

constexpr const char* kIdentifierTag = Analytics::LOG_PREFIX;

// Replaces the first digit of `half` with a random one from 0 to `maximum`
// when it is above `maximum` (the halves are upper-case hexadecimal).
void ClampLeadingHexDigit(std::string& half, int maximum) {
    // An empty half has no first character to read, so it is left as it is.
    if (half.empty()) {
        return;
    }
    const char first = half[0];
    // Letters rank above any decimal maximum. With maximum 7, 'C' and '9' are replaced while '5'
    // stays. A lower-case letter would match neither range and pass unchanged, so callers must
    // convert to upper case first.
    const bool above = (first >= 'A' && first <= 'F') || (first >= '0' && first <= '9' && first - '0' > maximum);
    if (above) {
        half[0] = RandomUtil::Rand(static_cast<uint64_t>(maximum))[0];
    }
}

}  // namespace

// Ends in one of three ways. Without configuration or when opted out, it publishes an empty state.
// With a usable stored identifier, or one it can make locally, it publishes and answers at once.
// Otherwise, when opted in, it hands over to RequestAnalyticsIdFromServer, which publishes and
// answers later. Each path deals with the shared state for event_number and answers pair_id
// itself, so a new early return must do both too.
void Analytics::HandleAnalyticsIdRequest(const std::shared_ptr<AnalyticsState>& state, const std::string& pair_id,
                                         int32_t event_number) {
    if (!analytics_data_) {
        analytics_data_ = std::make_shared<EventData>();
    }
    if (!state->IsAnalyticsConfigured() || state->GetPrivacyStatus() == MobilePrivacyStatus::OPT_OUT) {
        analytics_data_->PutString(IdentifierKeys::Analytics::ANALYTICS_ID, "");
        // A new, empty EventData is published rather than a copy of analytics_data_, so this state
        // has no identifier key at all instead of a blank one.
        CreateSharedState(event_number, std::make_shared<EventData>());
        identity_response_dispatcher_->DispatchAnalyticsIdentity(properties_->GetAnalyticsId(), pair_id);
        return;
    }

    // These defaults stand for a first run: no ignore flag and no identifier, which leads to a
    // request or a locally made identifier below.
    bool ignore = false;
    std::string stored;
    if (auto store = GetDataStore()) {
        ignore = store->GetBoolean(IdentifierStoreKeys::AID_IGNORE_KEY, false);
        stored = store->GetString(IdentifierStoreKeys::AID_KEY, "");
        // Storage wins over memory, even when it holds nothing. Without a data store the
        // identifier already in properties_ is kept and decides the rest.
        properties_->SetAnalyticsId(stored);
    } else {
        Log::Error(kIdentifierTag, "LocalStorage Service not initialized. Unable to get AID from persistence");
    }

    // True means that the identifier in properties_ is final and needs no request. Without the
    // ignore flag that takes a non-empty identifier. With the flag it takes an enabled visitor ID
    // service, and then an empty identifier is a valid result. If the flag is set but that service
    // is now off, publish stays false and an identifier is sought again.
    bool publish = false;
    if (ignore) {
        publish = state->IsVisitorIdServiceEnabled();
        if (publish) {
            properties_->SetAnalyticsId(stored);
        }
    } else {
        publish = !properties_->GetAnalyticsId().empty();
    }
    if (!publish) {
        if (state->GetPrivacyStatus() == MobilePrivacyStatus::OPT_IN) {
            RequestAnalyticsIdFromServer(state, pair_id, event_number);
            return;
        }
        // Opt-out returned earlier and opt-in has just been handled, so here the privacy status is
        // neither of them: nothing is sent, and an identifier is made locally only if none is
        // held.
        if (properties_->GetAnalyticsId().empty()) {
            const std::string aid = GenerateAID();
            UpdateAnalyticsIdInLocalStorage(aid);
            properties_->SetAnalyticsId(aid);
        }
    }
    const std::string aid = properties_->GetAnalyticsId();
    analytics_data_->PutString(IdentifierKeys::Analytics::ANALYTICS_ID, aid);
    // A copy is published because analytics_data_ is kept as a member and changed again by later
    // requests.
    CreateSharedState(event_number, analytics_data_->Copy());
    identity_response_dispatcher_->DispatchAnalyticsIdentity(aid, pair_id);
}

void Analytics::RequestAnalyticsIdFromServer(const std::shared_ptr<AnalyticsState>& state, const std::string& pair_id,
                                             int32_t event_number) {
    // The pending state has to exist before anything below can fail, because
    // FinishAnalyticsIdRequest updates the state of this event_number and does not create one.
    CreateSharedState(event_number, SHARED_STATE_PENDING);
    // Whatever keeps the request from being sent finishes it as a failed reply
    // would, so the pending state is always completed and the requester answered.
    bool sent = false;
    // Declared outside both lambdas so that the error handler can tell a refused URL from another
    // failure.
    std::string url;
    TryCatch(
        [&] {
            url = RetrieveAnalyticsIdUrl(state);
            // The URL may carry the visitor's mid: debug only.
            Log::Debug(kIdentifierTag, "Sending Analytics ID call (%s)", url);
            auto services = GetPlatformServices();
            // The early returns in this lambda leave only the lambda, not the method; sent is
            // still false, so the fallback at the end runs.
            if (!services) {
                Log::Warning(kIdentifierTag, "Platform services are not available");
                return;
            }
            auto network = services->GetNetworkService();
            if (!network) {
                Log::Warning(kIdentifierTag, "Network services are not available");
                return;
            }
            if (url.empty()) {
                // RetrieveAnalyticsIdUrl named the refused URL.
                Log::Debug(kIdentifierTag, "Unable to build the analytics identifier URL");
                return;
            }
            auto self = ObjectToSharedPtr<Analytics>(*this);
            // The callback holds the module weakly, so a request in flight does not keep it alive;
            // a reply that arrives after the module is gone is dropped.
            std::weak_ptr<Analytics> weak_self = self;
            network->ConnectUrlAsync(
                url, HttpCommandType::GET, "", NetworkConnectionUtil::GetHeaders(GetLocale(), ""),
                static_cast<int32_t>(AnalyticsConstants::CONNECTION_TIMEOUT_SEC),
                static_cast<int32_t>(AnalyticsConstants::CONNECTION_TIMEOUT_SEC),
                [weak_self, state, pair_id, event_number](std::shared_ptr<HttpConnectionInterface> connection) {
                    auto module = weak_self.lock();
                    if (!module) {
                        return;
                    }
                    // The reply is finished in a module task because FinishAnalyticsIdRequest
                    // changes properties_ and analytics_data_, which the module's other tasks use
                    // without a lock. The task holds the module strongly until it has run.
                    module->AddTaskToQueue("AnalyticsIdResponse", [module, state, connection, pair_id,
                                                                   event_number] {
                        module->FinishAnalyticsIdRequest(state, connection, pair_id, event_number);
                    });
                });
            // Set only once ConnectUrlAsync has returned. If that call throws, this line is
            // skipped and the request is finished below as failed.
            sent = true;
        },
        [&](SdkError& error) {
            // An "http" URL (made while "global.ssl" is false) passes the URL
            // test but is never requested: named as every refused URL is, by
            // its host alone, since its query carries the visitor's mid.
            const std::string reason = url.empty() ? std::string() : UrlRefusal::ForRequest(url);
            if (!reason.empty()) {
                UrlRefusal::Warn(kIdentifierTag, "The analytics identifier URL", UrlRefusal::SchemeAndHost(url),
                                 reason);
                return;
            }
            Log::Warning(kIdentifierTag, "Unable to send the analytics identifier request (%s)", error.GetCode());
        });
    if (!sent) {
        // Called directly, without queueing a task, since this code already runs in one. The null
        // connection stands for a failed reply.
        FinishAnalyticsIdRequest(state, nullptr, pair_id, event_number);
    }
}

// A null connection, a status other than 200 and an empty body all leave response empty, and
// ParseIdentifier turns that into the fallback identifier. The result then goes to memory, storage
// and the shared state before the answer is dispatched, so the requester is answered only after
// the state has been updated.
void Analytics::FinishAnalyticsIdRequest(const std::shared_ptr<AnalyticsState>& state,
                                         const std::shared_ptr<HttpConnectionInterface>& connection,
                                         const std::string& pair_id, int32_t event_number) {
    std::string response;
    if (!connection) {
        Log::Debug(kIdentifierTag, "Unable to read response for AID request, connection was null");
    } else if (connection->GetResponseCode() != HttpConnectionConstants::HTTP_OK) {
        const int32_t code = connection->GetResponseCode();
        connection->Close();
        Log::Debug(kIdentifierTag, "Unable to read response for AID request. Connection response code = %d", code);
    } else {
        response = connection->GetResponse();
        connection->Close();
    }
    std::string aid;
    TryCatch([&] { aid = ParseIdentifier(state, response); },
             [&](SdkError& error) {
                 // Without the services that read the reply it is a failed reply.
                 Log::Warning(kIdentifierTag, "Unable to read the analytics identifier reply (%s)", error.GetCode());
                 // ParseIdentifier throws before it reaches its own fallback, so the same choice
                 // is repeated here; keep the two in step.
                 aid = state->IsVisitorIdServiceEnabled() ? "" : GenerateAID();
             });
    properties_->SetAnalyticsId(aid);
    if (!analytics_data_) {
        analytics_data_ = std::make_shared<EventData>();
    }
    analytics_data_->PutString(IdentifierKeys::Analytics::ANALYTICS_ID, aid);
    UpdateAnalyticsIdInLocalStorage(aid);
    // Completes the state that RequestAnalyticsIdFromServer left pending under the same
    // event_number.
    UpdateSharedState(event_number, analytics_data_->Copy());
    identity_response_dispatcher_->DispatchAnalyticsIdentity(aid, pair_id);
}

std::string Analytics::RetrieveAnalyticsIdUrl(const std::shared_ptr<AnalyticsState>& state) {
    UrlBuilder builder;
    builder.EnableSsl(state->IsSsl()).SetHost(state->GetHost()).AddPath("id");
    if (state->IsVisitorIdServiceEnabled()) {
        builder.AddQueryParameters(GetKelvoraIdQueryParameters(state));
    }
    // Build reports a refused URL through this object, and the caller recognises the refusal by
    // the empty string returned.
    UrlBuilder::Refusal refusal;
    const std::string url = builder.Build(&refusal);
    // The query carries the visitor's mid: only the host is named.
    UrlRefusal::Warn(kIdentifierTag, "The analytics identifier URL", UrlRefusal::SchemeAndHost(refusal.url),
                     refusal.reason);
    return url;
}

// The organization identifier is sent only together with a mid; without one the map is empty and
// the request carries neither parameter.
Analytics::StringMap Analytics::GetKelvoraIdQueryParameters(const std::shared_ptr<AnalyticsState>& state) {
    const std::string mid = state->GetKelvoraId();
    if (mid.empty()) {
        return {};
    }
    return {{AnalyticsConstants::ANALYTICS_PARAMETER_KEY_MID, mid},
            {AnalyticsConstants::ANALYTICS_PARAMETER_KEY_ORG, state->GetKelvoraOrganizationId()}};
}

// The services are checked first, so a missing one throws even for an empty response. Every other
// problem, such as bad JSON or an identifier of the wrong length, ends in the fallback.
std::string Analytics::ParseIdentifier(const std::shared_ptr<AnalyticsState>& state, const std::string& response) {
    auto services = GetPlatformServices();
    if (!services) {
        throw SdkError("platform_services.missing_service", "Platform services are not available.",
                       QRM_CURRENT_DEBUG_INFO());
    }
    auto json = services->GetJsonUtilityService();
    if (!json) {
        throw SdkError("platform_services.missing_service",
                       "Failed to initialize JSON Utility, platform services are not available.",
                       QRM_CURRENT_DEBUG_INFO());
    }
    std::string id;
    if (!response.empty()) {
        TryCatch(
            [&] {
                if (auto object = json->CreateJsonObject(response)) {
                    id = object->GetString(AnalyticsConstants::AID_JSON_ID_KEY);
                }
            },
            [&](SdkError& error) {
                Log::Debug(kIdentifierTag, "Failed to parse analytics server response:\n%s\nError - %s %s", response,
                           error.GetCode(), error.GetMessage());
                id.clear();
            });
    }
    // Only the length is tested; the characters are taken as the server sent them.
    if (id.size() == static_cast<size_t>(AnalyticsConstants::AID_LENGTH)) {
        return id;
    }
    // With the visitor ID service enabled, an empty identifier is a proper result.
    // UpdateAnalyticsIdInLocalStorage records it as the ignore flag, so the next
    // HandleAnalyticsIdRequest publishes it without asking the server again.
    return state->IsVisitorIdServiceEnabled() ? "" : GenerateAID();
}

// Splits a random UUID into two halves of 16 digits and limits the first digit of each. For
// example, c2f0a1b3-4d5e-4f60-9a7b-8c9d0e1f2a3b gives C2F0A1B34D5E4F60 and 9A7B8C9D0E1F2A3B; C is
// above 7 and 9 is above 3, so both are redrawn and the result may be
// 52F0A1B34D5E4F60-2A7B8C9D0E1F2A3B. An empty string means that none could be made.
std::string Analytics::GenerateAID() {
    auto crypto = GetCryptoService();
    if (!crypto) {
        return "";
    }
    auto uuid = crypto->GetRandomUuid();
    if (!uuid) {
        return "";
    }
    const std::string digits = StringUtils::ToUpper(StringUtils::Replace(uuid->GetString(), "-", ""));
    // Guarantees two full halves; substr would throw if fewer than 16 digits were left.
    if (digits.size() < 32) {
        return "";
    }
    std::string first = digits.substr(0, 16);
    std::string second = digits.substr(16, 16);
    ClampLeadingHexDigit(first, 7);
    ClampLeadingHexDigit(second, 3);
    return first + "-" + second;
}

// Writes the two keys as a pair: an identifier with the flag off, or no identifier with the flag
// on. HandleAnalyticsIdRequest relies on this to tell "none yet" from "deliberately none". Without
// a data store the identifier lives only in memory.
void Analytics::UpdateAnalyticsIdInLocalStorage(const std::string& aid) {
    auto store = GetDataStore();
    if (!store) {
        Log::Error(kIdentifierTag, "LocalStorage Service not initialized. Unable to update AID in persistence");
        return;
    }
    if (!aid.empty()) {
        store->SetString(IdentifierStoreKeys::AID_KEY, aid);
        // A flag left on from an earlier empty result would make HandleAnalyticsIdRequest pass
        // over the identifier just stored whenever the visitor ID service is off.
        store->SetBoolean(IdentifierStoreKeys::AID_IGNORE_KEY, false);
    } else {
        store->Remove(IdentifierStoreKeys::AID_KEY);
        store->SetBoolean(IdentifierStoreKeys::AID_IGNORE_KEY, true);
    }
}

}  // namespace QuorvaneRarodezirMobile
