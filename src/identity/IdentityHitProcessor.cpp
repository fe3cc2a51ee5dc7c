/*
 * Carries one stored request from its row to the identity module. Process builds the headers,
 * connects, checks the status, reads the body, parses it and passes the result to TellModule.
 * Apart from a hit without a URL, each path that ends in HIT_DONE tells the module first, with
 * null when there is no usable reply. RETRY_HIT tells it nothing, so the caller is answered by a
 * later attempt and not twice. A connection, once obtained, is closed before Process returns.
 */
#include "identity/IdentityHitProcessor.h"

#include <algorithm>

#include "identity/Identity.h"
#include "identity/IdentityConstants.h"
#include "mobilecore/platformShim/JsonArray.h"
#include "mobilecore/platformShim/JsonObject.h"
#include "mobilecore/platformShim/JsonUtilityServiceInterface.h"
#include "mobilecore/platformShim/NetworkServiceInterface.h"
#include "mobilecore/platformShim/SystemInfoServiceInterface.h"
#include "mobilecore/util/Log.h"
#include "mobilecore/util/NetworkConnectionUtil.h"
#include "mobilecore/util/SdkError.h"
#include "mobilecore/util/TryCatch.h"
#include "mobilecore/util/UrlRefusal.h"

namespace QuorvaneRarodezirMobile {

namespace {
constexpr const char* kIdentityProcessorTag = IdentityConstants::EventDataKeys::Identity::SHARED_STATE_NAME;
}  // namespace

// The initialisers follow the order in which the fields are declared, which is the order C++ uses,
// and not the order of the parameters: the JSON service comes before the system information
// service.
IdentityHitProcessor::IdentityHitProcessor(const std::shared_ptr<NetworkServiceInterface>& network_service,
                                           const std::shared_ptr<SystemInfoServiceInterface>& system_info_service,
                                           const std::shared_ptr<JsonUtilityServiceInterface>& json_utility_service,
                                           const std::shared_ptr<Identity>& module)
    : network_service_(network_service),
      json_utility_service_(json_utility_service),
      system_info_service_(system_info_service),
      module_(module) {}

void IdentityHitProcessor::TellModule(const std::shared_ptr<IdentityObject>& reply, const IdentityDatabaseHit& hit) {
    // The lock keeps the module alive for the length of the call. If the module is already gone
    // the reply is dropped, and Process still returns its usual result.
    if (const std::shared_ptr<Identity> module = module_.lock()) {
        module->NetworkResponseLoaded(reply, hit.pair_id, hit.event_number);
    }
}

int32_t IdentityHitProcessor::Process(const std::shared_ptr<IdentityDatabaseHit>& hit) {
    // Such a hit could never be sent, so it is finished rather than retried; the module is not
    // told.
    if (!hit || hit->url.empty()) {
        Log::Debug(kIdentityProcessorTag, "Cannot process identity hit with no url");
        return HIT_DONE;
    }
    // The URL carries the customer identifiers: debug only.
    Log::Debug(kIdentityProcessorTag, "Sending request (%s)", hit->url);

    if (!network_service_) {
        // As a request that got no answer: deleted, and the caller answered.
        Log::Debug(kIdentityProcessorTag, "something went wrong in ids sync network call. Cannot save data.");
        TellModule(nullptr, *hit);
        return HIT_DONE;
    }

    const std::map<std::string, std::string> headers = BuildIdentityRequestPropertyMap();
    std::shared_ptr<HttpConnectionInterface> connection;
    // A return inside the error handler would leave only the lambda, so this flag carries the
    // refusal out to Process.
    bool refused = false;
    TryCatch(
        [&] {
            connection = network_service_->ConnectUrl(hit->url, HttpCommandType::GET, "", headers,
                                                      IdentityConstants::Default::TIMEOUT,
                                                      IdentityConstants::Default::TIMEOUT);
        },
        [&](SdkError& error) {
            // An "http" URL (made while "global.ssl" was false) is refused and
            // never sent; it would be refused on every retry, so it is dropped.
            // The URL carries the customer identifiers: only its host (from the
            // configuration) is named, once a minute rather than for every
            // request.
            if (!UrlRefusal::WarnDiscardedRequest(kIdentityProcessorTag, "The identity request URL", hit->url,
                                                  UrlRefusal::Shown::SCHEME_AND_HOST)) {
                // Reached when WarnDiscardedRequest returns false. The line gives the error code
                // and leaves the URL out.
                Log::Warning(kIdentityProcessorTag,
                             "Identity request refused by the network service (%s); discarding it", error.GetCode());
            }
            refused = true;
        });
    if (refused) {
        TellModule(nullptr, *hit);
        return HIT_DONE;
    }
    // A null connection without an error counts as no answer: the request is finished, not
    // retried.
    if (!connection) {
        Log::Debug(kIdentityProcessorTag, "something went wrong in ids sync network call. Cannot save data.");
        TellModule(nullptr, *hit);
        return HIT_DONE;
    }

    const int32_t status = connection->GetResponseCode();
    // Only 200 goes on to parsing. A 503 closes the connection and keeps the row for another try;
    // a 404, or another success code such as 204, closes it, sends the module a null reply and
    // finishes the request.
    if (status != HttpConnectionConstants::HTTP_OK) {
        connection->Close();
        if (NetworkConnectionUtil::IsRecoverableNetworkError(status)) {
            Log::Debug(kIdentityProcessorTag,
                       "Recoverable network error while processing Identity requests.  Will retry in 30 seconds.");
            // The module is deliberately not told here: the same hit comes back to Process, and
            // its pair id must be answered only once.
            return RETRY_HIT;
        }
        Log::Debug(kIdentityProcessorTag,
                   "Un-recoverable network error while processing Identity requests.  Discarding request.");
        TellModule(nullptr, *hit);
        return HIT_DONE;
    }

    // Checked after the status, so a recoverable error is still retried when there is no JSON
    // service.
    if (!json_utility_service_) {
        connection->Close();
        Log::Debug(kIdentityProcessorTag, "json utility service is null. cannot parse data. return");
        TellModule(nullptr, *hit);
        return HIT_DONE;
    }

    // The body is copied out before the connection is closed, because parsing happens afterwards.
    const std::string body = connection->GetResponse();
    connection->Close();
    std::shared_ptr<JsonObject> json;
    TryCatch([&] { json = json_utility_service_->CreateJsonObject(body); },
             [&](SdkError& error) {
                 Log::Debug(kIdentityProcessorTag,
                            "json object created is null. cannot parse identity network response:\n%s\nError - %s %s",
                            body, error.GetCode(), error.GetMessage());
                 json.reset();
             });
    // Covers both a parse error caught above and a service that returned null without raising.
    if (!json) {
        Log::Debug(kIdentityProcessorTag, "json object created is null. cannot parse identity network response.");
        TellModule(nullptr, *hit);
        return HIT_DONE;
    }
    // An empty JSON object gives a null reply here, so the module sees it as it would a failed
    // request.
    TellModule(CreateIdentityObjectFromResponseJsonObject(json), *hit);
    return HIT_DONE;
}

std::map<std::string, std::string> IdentityHitProcessor::BuildIdentityRequestPropertyMap() {
    // Without the service the map is empty, so the request goes out with neither the language nor
    // the content type header.
    if (!system_info_service_) {
        Log::Debug(kIdentityProcessorTag, "Cannot build identity network request without system info service.");
        return {};
    }
    std::string locale = NetworkConnectionUtil::GetLocaleString(system_info_service_->GetActiveLocale());
    // Language tags in "Accept-Language" use hyphens: "en_US" becomes "en-US".
    std::replace(locale.begin(), locale.end(), '_', '-');
    return NetworkConnectionUtil::GetHeaders(locale, "");
}

std::shared_ptr<IdentityObject> IdentityHitProcessor::CreateIdentityObjectFromResponseJsonObject(
    const std::shared_ptr<JsonObject>& json) {
    if (!json || json->Length() == 0) {
        Log::Debug(kIdentityProcessorTag,
                   "json object created is null or empty. cannot parse identity network response.");
        return nullptr;
    }
    auto reply = std::make_shared<IdentityObject>();
    reply->SetBlob(json->OptString(IdentityConstants::RESPONSE_KEY_BLOB, ""));
    reply->SetMid(json->OptString(IdentityConstants::RESPONSE_KEY_MID, ""));
    // -1 marks a missing hint and becomes empty text, while 0 is a real value: 6 gives "6", 0
    // gives "0", and no hint gives "". A reply that really holds -1 also reads as missing.
    const int32_t hint = json->OptInt(IdentityConstants::RESPONSE_KEY_HINT, -1);
    reply->SetHint(hint == -1 ? std::string() : std::to_string(hint));
    // A reply without a time to live gets the default, not the 0 a new IdentityObject starts with.
    reply->SetTtl(json->OptInt(IdentityConstants::RESPONSE_KEY_TTL, IdentityConstants::Default::DEFAULT_TTL_VALUE));
    reply->SetError(json->OptString(IdentityConstants::RESPONSE_KEY_ERROR, ""));
    const std::shared_ptr<JsonArray> opt_out = json->OptJsonArray(IdentityConstants::RESPONSE_KEY_OPT_OUT);
    // A missing list and an empty one end the same way: the opt-out vector stays empty.
    if (opt_out && opt_out->Length() > 0) {
        // Only whether the list is empty matters: an element that is not text
        // counts as an element (as empty text) rather than raising.
        std::vector<std::string> elements;
        for (uint32_t index = 0; index < opt_out->Length(); ++index) {
            elements.push_back(opt_out->OptString(index, ""));
        }
        reply->SetOptOut(elements);
    }
    return reply;
}

}  // namespace QuorvaneRarodezirMobile
