// IdentityPublicApi: turns each identity call of the application into an
// identity request event on the core's hub. Calls that return a value first
// register a one-time listener on the request's response pair id and hand the
// answer to the caller's callback, which runs on the hub's thread that
// delivers the response, never on the caller's. Nothing here blocks.
//
// VKTIdentity makes a new one for every call; it keeps only the hub and the
// platform services it was made with, so any thread may use it.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mobilecore/shared/VisitorId.h"
#include "mobilecore/util/Object.h"

namespace QuorvaneRarodezirMobile {

class Event;
class EventData;
class EventHub;
class PlatformServicesInterface;

class IdentityPublicApi : public Object {
public:
    using StringCallback = std::function<void(const std::string&)>;
    using VisitorIdListCallback = std::function<void(const std::vector<std::shared_ptr<VisitorId>>&)>;

    static std::shared_ptr<IdentityPublicApi> Create(const std::shared_ptr<EventHub>& hub,
                                                     const std::shared_ptr<PlatformServicesInterface>& platform_services);

    IdentityPublicApi(const std::shared_ptr<EventHub>& hub,
                      const std::shared_ptr<PlatformServicesInterface>& platform_services);

    // Registers the identity module unless the hub already has one
    // (EventHub::RegisterKitModule): raises "external_module.dup_module_name"
    // when another module holds its name, and what the hub's RegisterModule
    // raises.
    void RegisterIdentity();

    // The visitor identifier ("mid"), or "".
    void GetOrvantaId(const StringCallback& callback);
    // The customer identifiers; an empty list when there are none.
    void GetIdentifiers(const VisitorIdListCallback& callback);
    // `url` with the visitor payload appended.
    void AppendToUrl(const std::string& url, const StringCallback& callback);
    // The push token of this run, or "".
    void GetPushIdentifier(const StringCallback& callback);
    // The advertising identifier, or "".
    void GetAdvertisingIdentifier(const StringCallback& callback);
    // The user identifier ("vid"), or "".
    void GetUserIdentifier(const StringCallback& callback);
    void SetUserIdentifier(const std::string& user_identifier);

    // Synchronise {type: identifier} with the given state.
    void SyncIdentifier(const std::string& identifier_type, const std::string& identifier,
                        VisitorIdAuthenticationState state);
    // Synchronise the map with the state unknown.
    void SyncIdentifiers(const std::map<std::string, std::string>& identifiers);
    void SyncIdentifiers(const std::map<std::string, std::string>& identifiers, VisitorIdAuthenticationState state);
    // Dispatches a sync request: the map, the state, no forced sync.
    void DispatchIdSyncEvent(const std::map<std::string, std::string>& identifiers,
                             VisitorIdAuthenticationState state);

private:
    // "IdentityRequestIdentity" (identity, request identity) with `data` when not null.
    static std::shared_ptr<Event> CreateIdentityRequestEvent(const std::shared_ptr<EventData>& data);
    // Registers the one-time listener for the request's answer, then dispatches
    // the request; nothing is sent without a callback.
    void CreateIdentityRequestWithOneTimeCallbackWithStringCallbackParam(const std::string& key,
                                                                        const std::shared_ptr<EventData>& data,
                                                                        const StringCallback& callback);
    void CreateIdentityRequestWithOneTimeCallbackWithVisitorIdCallbackParam(const std::string& key,
                                                                           const std::shared_ptr<EventData>& data,
                                                                           const VisitorIdListCallback& callback);
    void DispatchWithListener(const std::shared_ptr<Event>& event,
                              const std::function<void(const std::shared_ptr<Event>&)>& listener);

    const std::shared_ptr<EventHub> hub_;
    const std::shared_ptr<PlatformServicesInterface> platform_services_;
};

}  // namespace QuorvaneRarodezirMobile
