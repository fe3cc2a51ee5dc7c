/*
 * Carries identity calls to the hub as events that share one name, type and source, so a request
 * is told apart by its data alone. The getters go through one of two helpers, which wrap the
 * caller's callback in a listener that picks a single key out of the response.
 * DispatchWithListener ties that listener to the request before sending it. Setting the user
 * identifier and the sync calls send their event without a listener, so their callers get no
 * result. Without a hub nothing is sent and no callback runs.
 */
#include "identity/IdentityPublicApi.h"

#include "identity/Identity.h"
#include "identity/IdentityConstants.h"
#include "mobilecore/core/Event.h"
#include "mobilecore/core/EventBuilder.h"
#include "mobilecore/core/EventData.h"
#include "mobilecore/core/EventHub.h"
#include "mobilecore/core/EventSource.h"
#include "mobilecore/core/EventType.h"
#include "mobilecore/util/Log.h"
#include "mobilecore/util/SdkError.h"
#include "mobilecore/util/TryCatch.h"

namespace QuorvaneRarodezirMobile {

namespace {
namespace IdentityApiKeys = IdentityConstants::EventDataKeys::Identity;
constexpr const char* kIdentityApiTag = IdentityApiKeys::SHARED_STATE_NAME;
constexpr const char* kIdentityRequestName = "IdentityRequestIdentity";
}  // namespace

std::shared_ptr<IdentityPublicApi> IdentityPublicApi::Create(
    const std::shared_ptr<EventHub>& hub, const std::shared_ptr<PlatformServicesInterface>& platform_services) {
    return std::make_shared<IdentityPublicApi>(hub, platform_services);
}

IdentityPublicApi::IdentityPublicApi(const std::shared_ptr<EventHub>& hub,
                                     const std::shared_ptr<PlatformServicesInterface>& platform_services)
    : hub_(hub), platform_services_(platform_services) {}

void IdentityPublicApi::RegisterIdentity() {
    if (hub_) {
        hub_->RegisterKitModule<Identity>(IdentityApiKeys::SHARED_STATE_NAME);
    }
}

// Null data leaves the event without any data, rather than with an empty set.
std::shared_ptr<Event> IdentityPublicApi::CreateIdentityRequestEvent(const std::shared_ptr<EventData>& data) {
    EventBuilder builder(kIdentityRequestName, EventType::IDENTITY, EventSource::REQUEST_IDENTITY);
    if (data) {
        builder.SetData(data);
    }
    return builder.Build();
}

// The listener is found by the request's own response pair id, so answers to requests running at
// the same time do not mix. It has to be in place before Dispatch: a response delivered on the
// hub's thread could otherwise arrive before anyone listens for it.
void IdentityPublicApi::DispatchWithListener(const std::shared_ptr<Event>& event,
                                             const std::function<void(const std::shared_ptr<Event>&)>& listener) {
    if (!hub_) {
        return;
    }
    // A failed registration is logged and the request is still dispatched, but this listener then
    // gets no answer.
    TryCatch([&] { hub_->RegisterOneTimeListener(event->GetResponsePairID(), listener); },
             [](SdkError& error) {
                 Log::Debug(kIdentityApiTag, "Failed to register the RESPONSE_IDENTITY listener (%s)",
                            error.ToString());
             });
    hub_->Dispatch(event);
}

void IdentityPublicApi::CreateIdentityRequestWithOneTimeCallbackWithStringCallbackParam(
    const std::string& key, const std::shared_ptr<EventData>& data, const StringCallback& callback) {
    // Calling an empty std::function raises std::bad_function_call, so it is turned away here and
    // not later on the hub's thread.
    if (!callback) {
        return;
    }
    // key and callback are captured by value because the listener runs after this method has
    // returned, when references to its arguments would dangle.
    DispatchWithListener(CreateIdentityRequestEvent(data), [key, callback](const std::shared_ptr<Event>& response) {
        // Starts as "", which is what the caller receives when the response is null or has no
        // data.
        std::string value;
        if (response && response->GetData()) {
            response->GetData()->GetString(key, value);
        }
        callback(value);
    });
}

void IdentityPublicApi::CreateIdentityRequestWithOneTimeCallbackWithVisitorIdCallbackParam(
    const std::string& key, const std::shared_ptr<EventData>& data, const VisitorIdListCallback& callback) {
    if (!callback) {
        return;
    }
    DispatchWithListener(CreateIdentityRequestEvent(data), [key, callback](const std::shared_ptr<Event>& response) {
        // A module without customer identifiers answers without the list: the
        // caller still gets an answer, an empty list.
        std::vector<std::shared_ptr<VisitorId>> ids;
        // The key is tested before the typed read, and a value that cannot be read as a list of
        // VisitorId leaves ids empty. The callback therefore runs in each of these cases, and an
        // empty list does not tell them apart.
        if (response && response->GetData() && response->GetData()->ContainsKey(key)) {
            auto read = response->GetData()->GetTypedVector<VisitorId>(key);
            if (read.HasValue()) {
                ids = read.Value();
            }
        }
        callback(ids);
    });
}

// Sends a request without data, exactly as GetIdentifiers, GetPushIdentifier,
// GetAdvertisingIdentifier and GetUserIdentifier do. They differ just in the key read from the
// answer, so one response has to carry all these values.
void IdentityPublicApi::GetOrvantaId(const StringCallback& callback) {
    CreateIdentityRequestWithOneTimeCallbackWithStringCallbackParam(IdentityApiKeys::VISITOR_ID_MID, nullptr,
                                                                    callback);
}

void IdentityPublicApi::GetIdentifiers(const VisitorIdListCallback& callback) {
    CreateIdentityRequestWithOneTimeCallbackWithVisitorIdCallbackParam(IdentityApiKeys::VISITOR_IDS_LIST, nullptr,
                                                                       callback);
}

// The one getter whose request carries data: the URL goes out under BASE_URL and the finished one
// is read back under UPDATED_URL.
void IdentityPublicApi::AppendToUrl(const std::string& url, const StringCallback& callback) {
    auto data = std::make_shared<EventData>();
    data->PutString(IdentityApiKeys::BASE_URL, url);
    CreateIdentityRequestWithOneTimeCallbackWithStringCallbackParam(IdentityApiKeys::UPDATED_URL, data, callback);
}

void IdentityPublicApi::GetPushIdentifier(const StringCallback& callback) {
    CreateIdentityRequestWithOneTimeCallbackWithStringCallbackParam(IdentityApiKeys::PUSH_IDENTIFIER, nullptr,
                                                                    callback);
}

void IdentityPublicApi::GetAdvertisingIdentifier(const StringCallback& callback) {
    CreateIdentityRequestWithOneTimeCallbackWithStringCallbackParam(IdentityApiKeys::ADVERTISING_IDENTIFIER, nullptr,
                                                                    callback);
}

void IdentityPublicApi::GetUserIdentifier(const StringCallback& callback) {
    CreateIdentityRequestWithOneTimeCallbackWithStringCallbackParam(IdentityApiKeys::USER_IDENTIFIER, nullptr,
                                                                    callback);
}

// Uses the key that GetUserIdentifier reads from a response, here inside the request. An empty
// identifier is sent like any other.
void IdentityPublicApi::SetUserIdentifier(const std::string& user_identifier) {
    if (!hub_) {
        return;
    }
    auto data = std::make_shared<EventData>();
    data->PutString(IdentityApiKeys::USER_IDENTIFIER, user_identifier);
    hub_->Dispatch(CreateIdentityRequestEvent(data));
}

void IdentityPublicApi::SyncIdentifier(const std::string& identifier_type, const std::string& identifier,
                                       VisitorIdAuthenticationState state) {
    DispatchIdSyncEvent({{identifier_type, identifier}}, state);
}

void IdentityPublicApi::SyncIdentifiers(const std::map<std::string, std::string>& identifiers) {
    DispatchIdSyncEvent(identifiers, VisitorIdAuthenticationState::UNKNOWN);
}

void IdentityPublicApi::SyncIdentifiers(const std::map<std::string, std::string>& identifiers,
                                        VisitorIdAuthenticationState state) {
    DispatchIdSyncEvent(identifiers, state);
}

// All the SyncIdentifier and SyncIdentifiers forms end here. One state applies to the whole map,
// so identifiers with different states need separate calls, and the map holds one identifier for
// each type.
void IdentityPublicApi::DispatchIdSyncEvent(const std::map<std::string, std::string>& identifiers,
                                            VisitorIdAuthenticationState state) {
    if (!hub_) {
        return;
    }
    auto data = std::make_shared<EventData>();
    // The state travels as its integer value, the same number that is later written into the
    // stored text and the sync URL.
    data->PutStringMap(IdentityApiKeys::IDENTIFIERS, identifiers)
        .PutInteger(IdentityApiKeys::AUTHENTICATION_STATE, static_cast<int32_t>(state))
        .PutBoolean(IdentityApiKeys::FORCE_SYNC, false)
        .PutBoolean(IdentityApiKeys::IS_SYNC_EVENT, true);
    hub_->Dispatch(CreateIdentityRequestEvent(data));
}

}  // namespace QuorvaneRarodezirMobile
