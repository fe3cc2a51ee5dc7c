/*
 * Keeps the visitor's identifiers and turns identity events into sync requests, responses and
 * shared states. The listeners' entries only queue tasks; the tasks change the shared fields and
 * put events on event_queue_, which ProcessEventQueue works through strictly in order, stopping at
 * a head whose configuration is absent or unusable. A sync event passes through extraction, URL
 * building, the request database, saving and publishing. Privacy changes are applied before the
 * queue is run again, because an opt-out erases identifiers and empties most of the queue.
 */
#include "identity/Identity.h"

#include <utility>

#include "identity/ConfigurationSharedStateIdentity.h"
#include "identity/IdentityDispatchers.h"
#include "identity/IdentityHitDatabase.h"
#include "identity/IdentityListeners.h"
#include "mobilecore/core/Event.h"
#include "mobilecore/core/EventBuilder.h"
#include "mobilecore/core/EventData.h"
#include "mobilecore/core/EventSource.h"
#include "mobilecore/core/EventType.h"
#include "mobilecore/platformShim/DataStoreInterface.h"
#include "mobilecore/platformShim/PlatformServicesInterface.h"
#include "mobilecore/util/Log.h"
#include "mobilecore/util/SdkError.h"
#include "mobilecore/util/TryCatch.h"

namespace QuorvaneRarodezirMobile {

namespace {

namespace IdentityKeys = IdentityConstants::EventDataKeys::Identity;
namespace IdentityConfigKeys = IdentityConstants::EventDataKeys::Configuration;
namespace IdentityEventNames = IdentityConstants::EventNames;

constexpr const char* kIdentityTag = IdentityKeys::SHARED_STATE_NAME;

// Pause between the request database's disposal attempts at unregistration.
constexpr std::chrono::milliseconds kIdentityDisposeSlice{1000};

// A sync request that the module builds for itself and queues behind the others.
std::shared_ptr<Event> MakeIdentitySyncEvent(const char* name, const std::shared_ptr<EventData>& data,
                                             int32_t event_number) {
    // Writes into the caller's data object, so each call needs a fresh one. The sync flag is what
    // makes ProcessIdentityEvent treat this as a sync; without it, the event would be taken for a
    // plain request for the identifiers.
    data->PutBoolean(IdentityKeys::IS_SYNC_EVENT, true)
        .PutInteger(IdentityKeys::AUTHENTICATION_STATE,
                    static_cast<int32_t>(VisitorIdAuthenticationState::UNKNOWN));
    // The event carries the number of the event that caused it, and HandleSyncIdentifiers later
    // publishes its shared state under that number.
    return EventBuilder(name, EventType::IDENTITY, EventSource::REQUEST_IDENTITY)
        .SetData(data)
        .SetEventNumber(event_number)
        .Build();
}

}  // namespace

Identity::Identity() : InternalModule(IdentityKeys::SHARED_STATE_NAME) {}

std::shared_ptr<ConfigurationSharedStateIdentity> Identity::MakeConfiguration(
    const std::shared_ptr<const EventData>& data) {
    // Without platform services the constant default host is used, so a configuration can still be
    // built. Either host matters only when the configuration names no server of its own.
    const auto services = GetPlatformServices();
    return std::make_shared<ConfigurationSharedStateIdentity>(
        data, services ? services->GetIdentityServiceDefaultHost()
                       : std::string(PlatformServicesInterface::DEFAULT_IDENTITY_SERVICE_HOST));
}

std::string Identity::GetSharedStateName() {
    return IdentityKeys::SHARED_STATE_NAME;
}

void Identity::OnRegistered() {
    RegisterListener<IdentityListenerRequestIdentity>(EventType::IDENTITY, EventSource::REQUEST_IDENTITY);
    RegisterListener<IdentityListenerHubSharedState>(EventType::HUB, EventSource::SHARED_STATE);
    RegisterListener<IdentityListenerBootedEvent>(EventType::HUB, EventSource::BOOTED);
    RegisterListener<IdentityListenerConfigurationResponseContent>(EventType::CONFIGURATION,
                                                                   EventSource::RESPONSE_CONTENT);
    RegisterListener<IdentityListenerAudienceResponseContent>(EventType::LUMARQ,
                                                              EventSource::RESPONSE_CONTENT);
    RegisterListener<IdentityListenerAnalyticsResponseIdentity>(EventType::ANALYTICS,
                                                                EventSource::RESPONSE_IDENTITY);
    RegisterListener<IdentityListenerGenericIdentityRequestContent>(EventType::GENERIC_IDENTITY,
                                                                    EventSource::REQUEST_CONTENT);

    // Events left from an earlier registration must not be handled in this one.
    event_queue_.clear();

    analytics_dispatcher_ = CreateDispatcher<IdentityDispatcherAnalyticsRequestContent>();
    configuration_dispatcher_ = CreateDispatcher<IdentityDispatcherConfigurationRequestContent>();
    identity_response_dispatcher_ = CreateDispatcher<IdentityDispatcherIdentityResponseIdentity>();

    // The database starts suspended and is given a privacy status only by the
    // first configuration seen (ProcessPrivacyChange).
    TrySwallow([this] {
        // If creation fails, hit_database_ stays null and registration goes on. Identifiers are
        // then still kept, saved and published, but no sync request is queued, so code that uses
        // the database has to test the pointer first.
        hit_database_ = IdentityHitDatabase::CreateIdentityDatabase(ObjectToSharedPtr<Identity>(*this),
                                                                    GetPlatformServices(), nullptr);
    });

    LoadVariablesFromPersistentData();
}

void Identity::OnUnregistered() {
    if (!hit_database_) {
        return;
    }
    // The zero wait starts disposal without holding up the caller. The waiting is done in the task
    // below, which tries again in slices of one second until Dispose reports success, and only
    // then releases the database.
    hit_database_->Dispose(std::chrono::milliseconds(0));
    AddTaskToQueue(
        "unregistration",
        [this] {
            while (hit_database_ && !hit_database_->Dispose(kIdentityDisposeSlice)) {
            }
            hit_database_.reset();
        },
        Module::REQUIRED_FOR_UNREGISTRATION);
}

// --- Listeners' entries: each queues one task ---

void Identity::HandleIdentityRequest(const std::shared_ptr<Event>& event) {
    if (!event) {
        return;
    }
    AddTaskToQueue("IdentityHandleIdentityRequest", [this, event] {
        // Goes behind the events already waiting, so a request is never handled before an older
        // one. The captured shared pointer keeps the event alive until the task runs.
        event_queue_.push_back(event);
        ProcessEventQueue();
    });
}

void Identity::TryProcessEventQueue() {
    // Adds no event, but gives the waiting ones another try. ProcessEventQueue returns when the
    // head lacks a usable configuration and does not wait for one, so something has to call it
    // again later.
    AddTaskToQueue("TryProcessEventQueue", [this] { ProcessEventQueue(); });
}

void Identity::Bootup(const std::shared_ptr<Event>& event) {
    if (!event) {
        return;
    }
    AddTaskToQueue("IdentityBootup", [this, event] {
        // Comes before the forced sync is queued. If the configuration at boot is opted out, this
        // call clears the queue, and a sync added earlier would be swept out with the rest.
        LoadPrivacyStatus(event);
        auto data = std::make_shared<EventData>();
        data->PutBoolean(IdentityKeys::FORCE_SYNC, true);
        event_queue_.push_back(
            MakeIdentitySyncEvent(IdentityEventNames::FORCED_SYNC_AT_START, data, event->GetEventNumber()));
        ProcessEventQueue();
    });
}

void Identity::HandleConfigurationResponse(const std::shared_ptr<Event>& event) {
    if (!event || !event->GetData()) {
        return;
    }
    AddTaskToQueue("HandleConfigurationResponse", [this, event] {
        const auto& data = event->GetData();
        std::string privacy;
        if (data->GetString(IdentityConfigKeys::GLOBAL_CONFIG_PRIVACY, privacy) &&
            StringToMobilePrivacyStatus(privacy) == MobilePrivacyStatus::OPT_OUT) {
            // The request is built while the visitor identifier still exists.
            // Whether or not it could be made, the identifiers and the stored
            // requests are cleared below.
            TryCatch([&] { HandleOptOut(event); },
                     [](SdkError& error) {
                         Log::Error(kIdentityTag, "Could not send the opt-out request (%s)", error.GetCode());
                         Log::Debug(kIdentityTag, "Opt-out request error: %s", error.ToLogText());
                     });
        }
        // Must come before the queue is run: on an opt-out it erases the identifiers and clears
        // the waiting events, so they are not handled with the old values.
        ProcessPrivacyChange(event->GetEventNumber(), data);
        // A configuration without an organisation identifier does not replace the last valid one,
        // which HandleSyncIdentifiers falls back on for events whose own configuration has none.
        if (!data->OptString(IdentityConfigKeys::CONFIG_ORVANTA_ORGID_KEY, "").empty()) {
            last_valid_configuration_ = MakeConfiguration(data);
        }
        // Events that were waiting for a configuration, or for a valid one, may now be able to go
        // through.
        ProcessEventQueue();
    });
}

void Identity::HandleAudienceResponse(const std::shared_ptr<Event>& event) {
    if (!event || !event->GetData()) {
        return;
    }
    AddTaskToQueue("HandleAudienceResponse", [this, event] {
        // An event without this key counts as "already sent", so the opt-out request goes out from
        // here only when the event says outright that it was not sent.
        if (event->GetData()->OptBoolean(IdentityConstants::EventDataKeys::Audience::OPTED_OUT_HIT_SENT,
                                         true)) {
            return;
        }
        // Uses the configuration that belongs to this event. Without one the event is dropped, not
        // kept for later, since it never enters event_queue_.
        const auto state = GetSharedEventState(IdentityConfigKeys::SHARED_STATE_NAME, event);
        if (!state) {
            Log::Trace(kIdentityTag, "Configuration state not available at time to proces Audience event.");
            return;
        }
        auto configuration = MakeConfiguration(state);
        if (configuration->GetPrivacyStatus() == MobilePrivacyStatus::OPT_OUT) {
            SendOptOutHit(configuration);
        }
    });
}

void Identity::HandleAnalyticsResponseIdentity(const std::shared_ptr<Event>& event) {
    if (!event || !event->GetData()) {
        return;
    }
    AddTaskToQueue("HandleAnalyticsResponseIdentity", [this, event] {
        const std::string aid =
            event->GetData()->OptString(IdentityConstants::EventDataKeys::Analytics::ANALYTICS_ID, "");
        if (aid.empty()) {
            return;
        }
        auto store = GetIdentityDataStore();
        // Without a store the mark could not be kept, so nothing is sent then either.
        if (!store || store->Contains(IdentityConstants::DataStoreKeys::AID_SYNCED_KEY)) {
            return;
        }
        // Marked before the request is queued: the identifier goes out once per
        // installation (again only after an opt-out removed the mark).
        store->SetBoolean(IdentityConstants::DataStoreKeys::AID_SYNCED_KEY, true);
        auto data = std::make_shared<EventData>();
        data->PutStringMap(IdentityKeys::IDENTIFIERS, {{IdentityKeys::ANALYTICS_ID, aid}})
            .PutBoolean(IdentityKeys::FORCE_SYNC, false);
        // Takes the same queue as other requests, so it waits its turn and for a configuration
        // like them.
        event_queue_.push_back(
            MakeIdentitySyncEvent(IdentityEventNames::ANALYTICS_ID_SYNC, data, event->GetEventNumber()));
        ProcessEventQueue();
    });
}

// --- The event queue ---

void Identity::ProcessEventQueue() {
    // Each pass either removes the head or returns, so the loop ends. Given A, B and C where B has
    // no usable configuration, A is handled and removed, B stays at the front, and C waits behind
    // it even if C could be handled now.
    while (!event_queue_.empty()) {
        // Only looked at here, not removed: an event that has to wait must keep its place at the
        // front.
        const std::shared_ptr<Event> head = event_queue_.front();
        enum class Outcome { DONE, WAIT_FOR_CONFIGURATION, WAIT_FOR_VALID_CONFIGURATION, FAILED };
        // FAILED is the starting value because an error leaves the lambda before outcome is
        // assigned; whatever is not set otherwise counts as failed.
        Outcome outcome = Outcome::FAILED;
        TryCatch(
            [&] {
                // Looked up for the head event and not for the newest state, so each event is
                // judged by the configuration that applies to it.
                const auto state = GetSharedEventState(IdentityConfigKeys::SHARED_STATE_NAME, head);
                if (!state) {
                    outcome = Outcome::WAIT_FOR_CONFIGURATION;
                    return;
                }
                auto configuration = MakeConfiguration(state);
                outcome = ProcessIdentityEvent(head, configuration) ? Outcome::DONE
                                                                    : Outcome::WAIT_FOR_VALID_CONFIGURATION;
            },
            [&](SdkError& error) {
                // The event's data may hold identifiers: the error line names
                // only the event and the error's code.
                Log::Error(kIdentityTag, "Failed to handle identity request \"%s\" (%s); dropping it",
                           head ? head->GetName() : std::string(), error.GetCode());
                Log::Debug(kIdentityTag, "Identity request error: %s", error.ToLogText());
            });
        switch (outcome) {
            case Outcome::WAIT_FOR_CONFIGURATION:
                Log::Trace(kIdentityTag, "Config not available at the time to process identity event.");
                return;
            case Outcome::WAIT_FOR_VALID_CONFIGURATION:
                Log::Trace(
                    kIdentityTag,
                    "Config settings not valid to process the identity event. Processing will resume when a "
                    "valid configuration is obtained.");
                return;
            case Outcome::FAILED:
                // Removed even though it failed, or the same event would fail again on every pass
                // and block the queue. The requester still gets an answer, with the identifiers as
                // they stand.
                event_queue_.pop_front();
                if (head) {
                    HandleIdentityResponseEvent(IdentityEventNames::IDENTITY_RESPONSE, PackageEventData(),
                                                head->GetResponsePairID());
                }
                break;
            case Outcome::DONE:
                event_queue_.pop_front();
                break;
        }
    }
}

// Returns false only when a sync finds no usable configuration, which keeps the event in the
// queue; true means finished with, including events that were ignored.
bool Identity::ProcessIdentityEvent(const std::shared_ptr<Event>& event,
                                    const std::shared_ptr<ConfigurationSharedStateIdentity>& configuration) {
    if (!event) {
        Log::Trace(kIdentityTag, "Null event.");
        return true;
    }
    const auto& data = event->GetData();
    // Events that carry the sync flag or have the generic identity type skip this branch and go to
    // the sync below. For the rest the order of the tests counts: an event with both a user
    // identifier and a base URL only sets the user identifier.
    if (!data->OptBoolean(IdentityKeys::IS_SYNC_EVENT, false) &&
        event->GetEventType() != EventType::GENERIC_IDENTITY) {
        if (data->ContainsKey(IdentityKeys::USER_IDENTIFIER)) {
            if (configuration->GetPrivacyStatus() == MobilePrivacyStatus::OPT_OUT) {
                Log::Debug(kIdentityTag, "cannot set user identifier with privacy opt out. sharing");
            } else {
                // The new value is stored before the state is packaged, so the shared state
                // published under this event's number already includes it.
                UpdateUserIdentifier(data->OptString(IdentityKeys::USER_IDENTIFIER, ""));
                CreateSharedState(event->GetEventNumber(), PackageEventData());
            }
        } else if (data->ContainsKey(IdentityKeys::BASE_URL)) {
            HandleAppendUrl(event, configuration);
        } else {
            HandleIdentifiersRequest(IdentityEventNames::IDENTITY_RESPONSE_CONTENT_ONE_TIME,
                                     event->GetResponsePairID());
        }
        return true;
    }
    return HandleSyncIdentifiers(event, configuration);
}

bool Identity::HandleSyncIdentifiers(const std::shared_ptr<Event>& event,
                                     const std::shared_ptr<ConfigurationSharedStateIdentity>& configuration) {
    if (configuration->GetPrivacyStatus() == MobilePrivacyStatus::OPT_OUT) {
        Log::Debug(kIdentityTag, "Ignoring ID Sync due to privacy status opt out.");
        return true;
    }
    // When the event's own configuration lacks an organisation identifier, the last valid one
    // stands in for it as a whole, server and privacy status included. If there is none either,
    // the event waits.
    const std::shared_ptr<ConfigurationSharedStateIdentity> chosen =
        configuration->GetOrgId().empty() ? last_valid_configuration_ : configuration;
    if (!chosen) {
        return false;
    }
    // Not a repeat of the first test: chosen may be the last valid configuration, whose status can
    // differ from that of the event's own.
    if (chosen->GetPrivacyStatus() == MobilePrivacyStatus::OPT_OUT) {
        Log::Debug(kIdentityTag, "Ignoring ID Sync due to privacy status opt out!");
        return true;
    }

    const auto& data = event->GetData();
    // Both extractions also update stored fields, the push identifier here and the advertising
    // identifier in the next call. They therefore take effect even if ShouldSync then finds
    // nothing to send.
    const StringMap data_providers = ExtractDpid(data);
    const StringMap identifiers = ExtractIdentifiers(data, chosen);
    const VisitorIdAuthenticationState state = IntegerToVisitorIdAuthenticationState(data->OptInteger(
        IdentityKeys::AUTHENTICATION_STATE, static_cast<int32_t>(VisitorIdAuthenticationState::UNKNOWN)));
    const bool force = data->OptBoolean(IdentityKeys::FORCE_SYNC, false);

    if (!ShouldSync(identifiers, data_providers, force, chosen)) {
        Log::Debug(kIdentityTag, "Ignoring ID sync because nothing new to sync after the last sync.");
        return true;
    }
    const VisitorIdList new_ids = GenerateCustomerIds(identifiers, state);
    // Only the identifiers of this request go into the request.
    const std::string url = BuildUrlString(new_ids, data_providers, chosen);
    // Done after the URL is built from new_ids alone, and before saving and publishing, so that
    // both of those see the complete list.
    customer_ids_ = MergeCustomerIds(new_ids);
    if (hit_database_) {
        // Stored first, so the request reaches its row without waiting for the
        // identifiers' file write. The event's own configuration decides whether
        // the queue may start sending or must hold the request: the last valid
        // one may hold an older privacy status.
        hit_database_->Queue(url, configuration, event);
        // Opted out has already returned above, so the status here is neither in nor out and the
        // database holds the request. A later opt-in may already have been applied, which is what
        // the call checks.
        if (configuration->GetPrivacyStatus() != MobilePrivacyStatus::OPT_IN) {
            ResumeRequestsIfNowOptedIn();
        }
    }
    SavePersistently();
    CreateSharedState(event->GetEventNumber(), PackageEventData());
    return true;
}

Identity::StringMap Identity::ExtractDpid(const std::shared_ptr<const EventData>& data) {
    StringMap data_providers;
    // A missing key and an empty token differ: without the key nothing is changed or sent, while
    // an empty token is passed on to the update and goes into the request as an empty value.
    if (!data || !data->ContainsKey(IdentityKeys::PUSH_IDENTIFIER)) {
        return data_providers;
    }
    const std::string token = data->OptString(IdentityKeys::PUSH_IDENTIFIER, "");
    UpdatePushIdentifier(token);
    // Sent whether or not the token was new: a request that carries it asked for it.
    data_providers[IdentityKeys::KVPNS_DPID] = token;
    return data_providers;
}

Identity::StringMap Identity::ExtractIdentifiers(const std::shared_ptr<const EventData>& data,
                                                 const std::shared_ptr<ConfigurationSharedStateIdentity>&) {
    StringMap identifiers;
    if (!data || data->IsEmpty()) {
        return identifiers;
    }
    // A map that is missing or cannot be read counts as empty, and clearing drops anything a
    // failed read left behind.
    if (!data->GetStringMap(IdentityKeys::IDENTIFIERS, identifiers)) {
        identifiers.clear();
    }
    if (data->ContainsKey(IdentityKeys::ADVERTISING_IDENTIFIER)) {
        // Guarded separately, so an error with the advertising identifier does not lose the
        // identifiers already read from the map.
        TryCatch(
            [&] {
                const std::string advertising_identifier =
                    data->OptString(IdentityKeys::ADVERTISING_IDENTIFIER, "");
                // A new value, or the clearing of a stored one, is synchronised.
                if (advertising_identifier != advertising_identifier_) {
                    // With "A" stored, an event holding "A" adds nothing, one holding "B" adds
                    // "B", and one holding "" adds an empty value and clears the stored one. The
                    // comparison has to come before the update, which overwrites the old value.
                    identifiers[IdentityKeys::ADID_DSID] = advertising_identifier;
                    UpdateAdvertisingIdentifier(advertising_identifier);
                }
            },
            [](SdkError& error) {
                Log::Error(kIdentityTag, "Error updating the advertising identifier (%s)",
                           error.GetMessage());
            });
    }
    return identifiers;
}

Identity::VisitorIdList Identity::GenerateCustomerIds(const StringMap& identifiers,
                                                      VisitorIdAuthenticationState state) {
    VisitorIdList result;
    for (const auto& entry : identifiers) {
        // Guarded entry by entry: one that cannot become a VisitorId is logged and left out, and
        // the others still go through.
        TryCatch(
            [&] {
                // The advertising identifier is marked authenticated whatever state the request
                // asked for; the other entries take the request's state.
                const VisitorIdAuthenticationState entry_state =
                    entry.first == IdentityKeys::ADID_DSID ? VisitorIdAuthenticationState::AUTHENTICATED
                                                           : state;
                result.push_back(
                    std::make_shared<VisitorId>(IdentityConstants::VISITOR_ID_PARAMETER_KEY_CUSTOMER,
                                                entry.first, entry.second, entry_state));
            },
            [](SdkError& error) {
                Log::Debug(kIdentityTag, "Unable to create VisitorID object (%s)", error.GetMessage());
            });
    }
    return result;
}

// Returns the combined list and leaves customer_ids_ alone; the caller assigns it. Held entries
// keep their positions, and unmatched new ones follow at the end: two held entries, merged with
// one match and one new entry, give three.
Identity::VisitorIdList Identity::MergeCustomerIds(const VisitorIdList& new_ids) {
    // Copies: the list held now may already be in a published shared state's past.
    VisitorIdList merged;
    for (const auto& kept : customer_ids_) {
        if (kept) {
            merged.push_back(std::make_shared<VisitorId>(kept->id_origin, kept->id_type, kept->id,
                                                         kept->authentication_state));
        }
    }
    for (const auto& added : new_ids) {
        if (!added) {
            continue;
        }
        bool found = false;
        // The search also covers entries appended in this same call, so if two new entries are
        // equal, the later one overwrites the earlier and no duplicate arises.
        for (const auto& kept : merged) {
            if (kept->Equals(added)) {
                kept->id = added->id;
                kept->authentication_state = added->authentication_state;
                found = true;
                break;
            }
        }
        if (!found) {
            merged.push_back(added);
        }
    }
    return merged;
}

// --- Privacy ---

void Identity::LoadPrivacyStatus(const std::shared_ptr<Event>& boot_event) {
    const auto state = GetSharedEventState(IdentityConfigKeys::SHARED_STATE_NAME, boot_event);
    // With no configuration at boot nothing is settled: configuration_seen_ stays false, and the
    // first configuration response does this work instead.
    if (state) {
        ProcessPrivacyChange(boot_event->GetEventNumber(), state);
    }
}

void Identity::ProcessPrivacyChange(int32_t event_number,
                                    const std::shared_ptr<const EventData>& configuration) {
    if (!configuration) {
        return;
    }
    // Read before the flag is set, since the flag is true from the next line on.
    const bool first_configuration = !configuration_seen_;
    configuration_seen_ = true;

    std::string privacy;
    const bool has_privacy = configuration->GetString(IdentityConfigKeys::GLOBAL_CONFIG_PRIVACY, privacy);
    const MobilePrivacyStatus status = has_privacy ? StringToMobilePrivacyStatus(privacy)
                                                   : IdentityConstants::Default::DEFAULT_MOBILE_PRIVACY;

    // A configuration without the privacy key leaves the current status as it is. If it is also
    // the first one, the database is given the default, opted in, and can stop holding its
    // requests.
    if (!has_privacy || status == privacy_status_) {
        // The first configuration settles the database even when the status
        // did not change: until then it holds everything.
        if (first_configuration && hit_database_) {
            hit_database_->UpdatePrivacyStatus(status);
        }
        return;
    }

    privacy_status_ = status;
    if (status == MobilePrivacyStatus::OPT_OUT) {
        // By now HandleConfigurationResponse has already tried to build the opt-out request, which
        // needs these values. From here on they are gone from memory, and the save below carries
        // that over to storage.
        mid_.clear();
        user_identifier_.clear();
        advertising_identifier_.clear();
        blob_.clear();
        location_hint_.clear();
        customer_ids_.clear();
        if (auto store = GetIdentityDataStore()) {
            store->Remove(IdentityConstants::DataStoreKeys::AID_SYNCED_KEY);
        }
        UpdatePushIdentifier("");
        SavePersistently();
        CreateSharedState(event_number, PackageEventData());
        // Must follow the clearing above: the dropped events are answered with PackageEventData,
        // and those answers must not contain the erased identifiers.
        ClearEventsQueue();
    }
    if (hit_database_) {
        hit_database_->UpdatePrivacyStatus(status);
    }
}

void Identity::ResumeRequestsIfNowOptedIn() {
    // Until the first configuration, and while the applied status is not opted
    // in, the queue holds anyway and the next status change decides.
    if (!configuration_seen_ || privacy_status_ != MobilePrivacyStatus::OPT_IN) {
        return;
    }
    // Opted in already applied, and the newest configuration opted in too: the
    // request waited behind a later opt-in (for an organisation identifier, say),
    // and no status change is coming to send it.
    const auto newest = GetSharedEventState(IdentityConfigKeys::SHARED_STATE_NAME, nullptr);
    if (newest && MakeConfiguration(newest)->GetPrivacyStatus() == MobilePrivacyStatus::OPT_IN) {
        // Repeats a status the database was already given, to release the request it has just been
        // told to hold. The pointer is not tested here, so the caller must have done so, as
        // HandleSyncIdentifiers does.
        hit_database_->UpdatePrivacyStatus(MobilePrivacyStatus::OPT_IN);
    }
}

void Identity::HandleOptOut(const std::shared_ptr<Event>& event) {
    const auto state = GetSharedEventState(IdentityConfigKeys::SHARED_STATE_NAME, event);
    // When this key is present, no request is made here. HandleAudienceResponse then covers the
    // case, sending one only if the audience event reports that none went out.
    if (!state || state->ContainsKey(IdentityConfigKeys::RLM_CONFIG_SERVER)) {
        return;
    }
    auto configuration = MakeConfiguration(state);
    if (configuration->GetPrivacyStatus() == MobilePrivacyStatus::OPT_OUT) {
        SendOptOutHit(configuration);
    }
}

void Identity::ClearEventsQueue() {
    std::deque<std::shared_ptr<Event>> kept;
    for (const auto& event : event_queue_) {
        if (!event) {
            continue;
        }
        // Requests to append to a URL stay queued, in their order, and are handled when the queue
        // next runs. Everything else is answered at once and dropped, so no requester is left
        // without a response.
        if (event->GetData()->ContainsKey(IdentityKeys::BASE_URL)) {
            kept.push_back(event);
            continue;
        }
        HandleIdentityResponseEvent(IdentityEventNames::IDENTITY_RESPONSE, PackageEventData(),
                                    event->GetResponsePairID());
    }
    // Replaced only after the loop, because the loop is still iterating over the old queue.
    event_queue_ = std::move(kept);
}

// --- Responses and setters ---

void Identity::HandleIdentifiersRequest(const std::string& event_name, const std::string& pair_id) {
    HandleIdentityResponseEvent(event_name, PackageEventData(), pair_id);
}

void Identity::HandleIdentityResponseEvent(const std::string& event_name,
                                           const std::shared_ptr<const EventData>& data,
                                           const std::string& pair_id) {
    // The dispatcher exists only once OnRegistered has made it; before that a response is silently
    // dropped.
    if (identity_response_dispatcher_) {
        identity_response_dispatcher_->DispatchIdentityResponse(event_name, data, pair_id);
    }
}

void Identity::HandleIdentityConfigurationUpdateEvent(const std::shared_ptr<const EventData>& data) {
    if (configuration_dispatcher_) {
        configuration_dispatcher_->DispatchConfigUpdateRequest(data);
    }
}

// Saves but does not publish. The caller creates the shared state afterwards, as
// ProcessIdentityEvent does.
void Identity::UpdateUserIdentifier(const std::string& user_identifier) {
    user_identifier_ = user_identifier;
    SavePersistently();
}

// Saved at once, while publishing is left to HandleSyncIdentifiers, which creates one shared state
// for the whole sync.
void Identity::UpdateAdvertisingIdentifier(const std::string& advertising_identifier) {
    advertising_identifier_ = advertising_identifier;
    SavePersistently();
}

// Builds a new object on each call from the current fields, so a later change to a field does not
// alter data already handed out. Call it after the fields are updated, not before.
std::shared_ptr<EventData> Identity::PackageEventData() {
    auto data = std::make_shared<EventData>();
    const std::pair<const char*, const std::string*> texts[] = {
        {IdentityKeys::VISITOR_ID_MID, &mid_},
        {IdentityKeys::USER_IDENTIFIER, &user_identifier_},
        {IdentityKeys::ADVERTISING_IDENTIFIER, &advertising_identifier_},
        {IdentityKeys::PUSH_IDENTIFIER, &push_identifier_},
        {IdentityKeys::VISITOR_ID_BLOB, &blob_},
        {IdentityKeys::VISITOR_ID_LOCATION_HINT, &location_hint_},
    };
    // Empty texts are left out, so a missing key, not an empty value, tells the reader that there
    // is no such identifier.
    for (const auto& text : texts) {
        if (!text.second->empty()) {
            data->PutString(text.first, *text.second);
        }
    }
    if (!customer_ids_.empty()) {
        VisitorIdSerializer serializer;
        std::vector<std::shared_ptr<Variant>> list;
        for (const auto& visitor_id : customer_ids_) {
            if (visitor_id) {
                list.push_back(serializer.Serialize(*visitor_id));
            }
        }
        data->PutVariantVector(IdentityKeys::VISITOR_IDS_LIST, list);
    }
    // Written even when everything else is empty, so after all identifiers are erased the data
    // still holds this one entry.
    data->PutLong(IdentityKeys::VISITOR_IDS_LAST_SYNC, last_sync_);
    return data;
}

}  // namespace QuorvaneRarodezirMobile
