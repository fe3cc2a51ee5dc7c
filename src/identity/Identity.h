// Identity: the identity module. It keeps the device's visitor identifier
// ("mid") with the identifiers that belong to it (customer identifiers and
// their authentication states, the advertising and push identifiers, the user
// identifier "vid", and the blob, location hint and time to live of the
// identity service), follows the user's privacy status, answers identity
// requests strictly in arrival order, queues synchronisations with the
// identity service and publishes what it holds as the shared state
// "com.quorvane.module.identity", which the analytics module and the
// all-identities answer read.
//
// Its values survive restarts in the data store "visitorIDServiceDataStore";
// the push token itself is kept only in memory and in the shared state, the
// store holds its SHA-256 digest.
//
// Threads: the listeners (hub threads) only queue tasks; every field is read
// and written by the module's tasks, which run one at a time on its own
// one-thread executor, and by OnRegistered and OnUnregistered, which the hub
// runs while no task can run. So the module takes no lock.
// Ownership: registered on the hub by shared pointer (EventHub::RegisterModule);
// it owns its dispatchers, its event queue and its request database.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "identity/IdentityConstants.h"
#include "mobilecore/configuration/MobilePrivacyStatus.h"
#include "mobilecore/core/InternalModule.h"
#include "mobilecore/shared/VisitorId.h"

namespace QuorvaneRarodezirMobile {

class ConfigurationSharedStateIdentity;
class DataStoreInterface;
class Event;
class EventData;
class IdentityDispatcherAnalyticsRequestContent;
class IdentityDispatcherConfigurationRequestContent;
class IdentityDispatcherIdentityResponseIdentity;
class IdentityHitDatabase;
class IdentityObject;
class NetworkServiceInterface;

class Identity : public InternalModule {
public:
    static constexpr const char* IDENTITY_PROPERTIES_DATA_STORE_NAME = "visitorIDServiceDataStore";

    using StringMap = std::map<std::string, std::string>;
    using VisitorIdList = std::vector<std::shared_ptr<VisitorId>>;

    Identity();

    // --- The event queue and request routing ---

    // Handles queued events from the head while the head's configuration is
    // known and the head can be handled; stops at the first that cannot. An
    // event whose handling raises is logged (without its data), answered with
    // "IDENTITY_RESPONSE" and removed, so it never blocks the ones behind it.
    virtual void ProcessEventQueue();
    // Queues the task that appends `event` to the queue and runs it (null is ignored).
    virtual void HandleIdentityRequest(const std::shared_ptr<Event>& event);
    // Queues the task that runs the queue (after a configuration state change).
    virtual void TryProcessEventQueue();
    // Queues the task that synchronises a new analytics identifier once.
    virtual void HandleAnalyticsResponseIdentity(const std::shared_ptr<Event>& event);
    // Queues the boot task: privacy status of the boot's configuration, then
    // one forced synchronisation.
    virtual void Bootup(const std::shared_ptr<Event>& event);
    // Called by the request queue's worker with the reply to a stored request
    // (null when there was none, or it was no JSON object): queues the task
    // that stamps the last sync time, applies the reply unless opted out and
    // dispatches "UPDATED_IDENTITY_RESPONSE" unpaired and, for a waiting
    // caller, paired. Any thread.
    virtual void NetworkResponseLoaded(const std::shared_ptr<IdentityObject>& reply, const std::string& pair_id,
                                       int32_t event_number);
    // The identifiers of a sync request ("visitoridentifiers"), plus
    // "DSID_20915" when the request carries a changed advertising identifier
    // (which is then taken).
    virtual StringMap ExtractIdentifiers(
        const std::shared_ptr<const EventData>& data,
        const std::shared_ptr<ConfigurationSharedStateIdentity>& configuration);
    // "d_cid_ic=<type>%01<id>%01<state>" per identifier, type and id
    // percent-encoded, joined by "&".
    virtual std::string GenerateURLEncodedValuesCustomerIdString(const VisitorIdList& customer_ids);
    // The customer identifiers with `new_ids` merged in: a known type takes
    // the new id and state, an unknown one is appended.
    virtual VisitorIdList MergeCustomerIds(const VisitorIdList& new_ids);
    // Routes one queued event under its configuration; false keeps it at the
    // head of the queue until a usable configuration arrives. (Named apart from
    // Module::ProcessEvent, the hub's processor entry.)
    virtual bool ProcessIdentityEvent(const std::shared_ptr<Event>& event,
                                      const std::shared_ptr<ConfigurationSharedStateIdentity>& configuration);
    // Answers a "baseurl" request with the URL carrying the visitor payload.
    virtual void HandleAppendUrl(const std::shared_ptr<Event>& event,
                                 const std::shared_ptr<ConfigurationSharedStateIdentity>& configuration);
    // Synchronises the identifiers of a sync request; false while no
    // configuration with an organisation identifier is known.
    virtual bool HandleSyncIdentifiers(
        const std::shared_ptr<Event>& event,
        const std::shared_ptr<ConfigurationSharedStateIdentity>& configuration);
    // Builds the decorated URL and dispatches "IDENTITY_APPENDED_URL" with `pair_id`.
    virtual void AppendVisitorInfoForUrl(
        const std::string& base_url, const std::string& pair_id,
        const std::shared_ptr<ConfigurationSharedStateIdentity>& configuration,
        const std::shared_ptr<const EventData>& analytics_state);
    // Dispatches the identity response `event_name` with the shared-state data.
    virtual void HandleIdentifiersRequest(const std::string& event_name, const std::string& pair_id);

    // --- Identifiers and persistence ---

    virtual void UpdateUserIdentifier(const std::string& user_identifier);
    // Takes a push token unless its digest equals the stored one; switches the
    // push-enabled flag (with the push analytics event) when the token's
    // emptiness says so.
    virtual void UpdatePushIdentifier(const std::string& token);
    virtual void UpdateAdvertisingIdentifier(const std::string& advertising_identifier);
    // Writes the identifiers to the store: empty ones are removed, ttl and
    // last sync always written.
    virtual void SavePersistently();
    virtual void HandleIdentityResponseEvent(const std::string& event_name,
                                             const std::shared_ptr<const EventData>& data,
                                             const std::string& pair_id);
    // Whether the token's digest differs from the stored one; stores the new digest.
    virtual bool ProcessPushToken(const std::string& token);
    // A new local visitor identifier of 38 decimal digits, or "" without the
    // platform's crypto service.
    virtual std::string GenerateMID();
    // "d_cid=<key>%01<value>" per data provider, both percent-encoded, joined by "&".
    virtual std::string GenerateInternalIdString(const StringMap& data_providers);
    // Applies the privacy status of a configuration (opt-out clears the
    // identifiers and the queue) and sets the request database's status.
    virtual void ProcessPrivacyChange(int32_t event_number,
                                      const std::shared_ptr<const EventData>& configuration);
    // Sends the one-shot opt-out request to the identity service, over HTTPS
    // whatever "global.ssl" says; never raises (a failure is logged).
    virtual void SendOptOutHit(const std::shared_ptr<ConfigurationSharedStateIdentity>& configuration);
    virtual void LoadVariablesFromPersistentData();
    // The visitor payload of a URL: "quorvane_mc=" with the time, mid,
    // analytics identifier and organisation, and the user identifier when set.
    virtual std::string GenerateVisitorIdPayload(
        const std::shared_ptr<ConfigurationSharedStateIdentity>& configuration,
        const std::shared_ptr<const EventData>& analytics_state);
    // `text` with "|key=value" (or "key=value" when `text` is empty) appended;
    // unchanged when key or value is empty.
    virtual std::string AppendParameterToVisitorIdString(const std::string& text, const std::string& key,
                                                         const std::string& value);
    // Customer identifiers in their stored text form and back.
    virtual std::string ConvertVisitorIdObjectsVisitorIDsString(const VisitorIdList& visitor_ids);
    virtual VisitorIdList ConvertVisitorIDsStringToVisitorIdObjects(const std::string& text);
    // Asks the configuration module to merge `data` into its configuration.
    virtual void HandleIdentityConfigurationUpdateEvent(const std::shared_ptr<const EventData>& data);
    // {"20920": token} when the request carries a push token (which is then
    // offered to UpdatePushIdentifier), else empty.
    virtual StringMap ExtractDpid(const std::shared_ptr<const EventData>& data);
    // Whether a synchronisation is due and allowed now; makes the local mid
    // when there is none and one is due, even when not allowed.
    virtual bool ShouldSync(const StringMap& identifiers, const StringMap& data_providers, bool force,
                            const std::shared_ptr<ConfigurationSharedStateIdentity>& configuration);
    // The synchronisation request's URL for these identifiers.
    virtual std::string BuildUrlString(
        const VisitorIdList& customer_ids, const StringMap& data_providers,
        const std::shared_ptr<ConfigurationSharedStateIdentity>& configuration);
    // "https://<host>/qoloptout.jpg?d_mid=<mid>&d_orgid=<org>"; "" without a
    // configuration, an organisation identifier or a mid.
    virtual std::string BuildOptOutUrlString(const std::shared_ptr<ConfigurationSharedStateIdentity>& configuration);
    // One customer identifier per entry, in key order; "DSID_20915" is always
    // authenticated.
    virtual VisitorIdList GenerateCustomerIds(const StringMap& identifiers,
                                              VisitorIdAuthenticationState state);

    // --- Task bodies and helpers that are not virtual ---

    // Queue the tasks of a configuration response and of an audience response.
    void HandleConfigurationResponse(const std::shared_ptr<Event>& event);
    void HandleAudienceResponse(const std::shared_ptr<Event>& event);
    // The shared-state data: every non-empty identifier, and always "lastsync".
    std::shared_ptr<EventData> PackageEventData();
    bool IsPushEnabled();
    // Whether the flag could be stored.
    bool SetPushEnabled(bool enabled);
    void ChangePushStatusAndHitAnalytics(bool enabled);
    // The store "visitorIDServiceDataStore", or null (with a warning) without
    // platform services or local storage.
    std::shared_ptr<DataStoreInterface> GetIdentityDataStore();
    // Answers every queued event but "baseurl" requests with "IDENTITY_RESPONSE"
    // and drops it; "baseurl" requests keep their places.
    void ClearEventsQueue();
    // Sends the opt-out request when the event's configuration says opted out
    // and no audience module sends it.
    void HandleOptOut(const std::shared_ptr<Event>& event);
    void LoadPrivacyStatus(const std::shared_ptr<Event>& boot_event);
    // After a request made under a status other than opted in was stored (which
    // suspended the request queue): brings the queue online again when opted in
    // is the status applied and the newest configuration's. Needs the database.
    void ResumeRequestsIfNowOptedIn();
    // The platform's network service, or null.
    std::shared_ptr<NetworkServiceInterface> GetNetworkService();
    // The reply's part of NetworkResponseLoaded: a global opt-out asks the
    // configuration module to opt out; an error makes a local mid when there
    // is none; otherwise blob, hint and ttl are taken (never the reply's mid).
    void ParseIDsOnjsonResponseReceivedCallback(const std::shared_ptr<IdentityObject>& reply);
    void LoadDefaultValues();
    // The module's view of a configuration state (null for every default),
    // whose default host is the platform services' identity service default
    // host, or the interface's default without platform services.
    std::shared_ptr<ConfigurationSharedStateIdentity> MakeConfiguration(
        const std::shared_ptr<const EventData>& data);

    std::string GetSharedStateName() override;

protected:
    void OnRegistered() override;
    void OnUnregistered() override;

    std::string mid_;
    std::string location_hint_;
    std::string blob_;
    std::string advertising_identifier_;
    // The push token accepted in this run; never stored.
    std::string push_identifier_;
    // In first-seen order.
    VisitorIdList customer_ids_;
    std::string user_identifier_;
    int64_t ttl_ = IdentityConstants::Default::DEFAULT_TTL_VALUE;
    // Seconds since the Unix epoch; 0 when never.
    int64_t last_sync_ = 0;
    MobilePrivacyStatus privacy_status_ = IdentityConstants::Default::DEFAULT_MOBILE_PRIVACY;
    // The last configuration seen with an organisation identifier.
    std::shared_ptr<ConfigurationSharedStateIdentity> last_valid_configuration_;
    std::shared_ptr<IdentityDispatcherAnalyticsRequestContent> analytics_dispatcher_;
    std::shared_ptr<IdentityDispatcherConfigurationRequestContent> configuration_dispatcher_;
    std::shared_ptr<IdentityDispatcherIdentityResponseIdentity> identity_response_dispatcher_;
    // Requests waiting for a usable configuration, oldest first.
    std::deque<std::shared_ptr<Event>> event_queue_;
    bool push_enabled_ = false;
    // Null when it could not be made.
    std::shared_ptr<IdentityHitDatabase> hit_database_;
    // Whether a configuration was seen (the boot's, or a response). Until then
    // the request database stays suspended: requests of an earlier run must
    // not go out before the user's privacy status is known.
    bool configuration_seen_ = false;
};

}  // namespace QuorvaneRarodezirMobile
