/*
 * Turns analytics events into stored hits and answers requests for the queue size, the identity
 * and clearing. Each listener entry checks its event and hands the work to a module task. Events
 * that depend on other modules' shared states wait in unprocessed_events_ and leave it strictly in
 * order, once the states the front one needs are there. The hit database is built on first use
 * from a queue, a schema and a processor, and a failed attempt is repeated on a later call.
 * Content requests share one task while no other task has been queued behind it, and
 * content_mutex_ guards that sharing.
 */
#include "analytics/Analytics.h"

#include <utility>

#include "analytics/AnalyticsDatabaseHitSchema.h"
#include "analytics/AnalyticsDispatcherAnalyticsResponseContent.h"
#include "analytics/AnalyticsDispatcherAnalyticsResponseIdentity.h"
#include "analytics/AnalyticsHitDatabase.h"
#include "analytics/AnalyticsHitProcessor.h"
#include "analytics/AnalyticsHitQueue.h"
#include "analytics/AnalyticsListeners.h"
#include "analytics/AnalyticsProperties.h"
#include "analytics/AnalyticsState.h"
#include "mobilecore/core/Event.h"
#include "mobilecore/core/EventData.h"
#include "mobilecore/core/EventSource.h"
#include "mobilecore/core/EventType.h"
#include "mobilecore/platformShim/CryptoServiceInterface.h"
#include "mobilecore/platformShim/DataStoreInterface.h"
#include "mobilecore/platformShim/LocalStorageServiceInterface.h"
#include "mobilecore/platformShim/PlatformServicesInterface.h"
#include "mobilecore/platformShim/SystemInfoServiceInterface.h"
#include "mobilecore/util/Log.h"
#include "mobilecore/util/NetworkConnectionUtil.h"
#include "mobilecore/util/SdkError.h"
#include "mobilecore/util/TryCatch.h"

namespace QuorvaneRarodezirMobile {

namespace {

namespace AnalyticsModuleKeys = AnalyticsConstants::EventDataKeys;

constexpr const char* kAnalyticsModuleTag = Analytics::LOG_PREFIX;
// Each disposal attempt of the hit database at unregistration.
constexpr std::chrono::milliseconds kAnalyticsDisposeSlice{1000};
constexpr const char* kAnalyticsNoPlatformServices = "Platform services are not available";

// Looks at type and source only, not at the keys, so a kick that waits in the queue counts the
// same as a track request when the queue size is asked for.
bool IsAnalyticsRequestContent(const std::shared_ptr<Event>& event) {
    return event->GetEventSource() == EventSource::REQUEST_CONTENT &&
           (event->GetEventType() == EventType::ANALYTICS || event->GetEventType() == EventType::GENERIC_TRACK);
}

// False, with the trace line that fits, for a null event or null data.
bool IsUsableAnalyticsEvent(const std::shared_ptr<Event>& event, const char* null_event_message,
                            const char* null_data_message) {
    // ProcessContentRequest and Process dereference the event's data without checking it again, so
    // a handler has to pass this test before it queues anything.
    if (!event) {
        Log::Trace(kAnalyticsModuleTag, null_event_message);
        return false;
    }
    if (!event->GetData()) {
        Log::Trace(kAnalyticsModuleTag, null_data_message);
        return false;
    }
    return true;
}

// Presence decides, not the value: a track key with an empty value still makes the event a track
// request. The same test is used when the event is queued and when it is processed, so both steps
// agree on what a track request is.
bool HasTrackKeys(const EventData& data) {
    return data.ContainsKey(AnalyticsModuleKeys::Analytics::TRACK_STATE) ||
           data.ContainsKey(AnalyticsModuleKeys::Analytics::TRACK_ACTION) ||
           data.ContainsKey(AnalyticsModuleKeys::Analytics::CONTEXT_DATA);
}

}  // namespace

AnalyticsUnprocessedEvent::AnalyticsUnprocessedEvent(const std::shared_ptr<Event>& event,
                                                     const std::vector<std::string>& hard_dependencies,
                                                     const std::vector<std::string>& soft_dependencies)
    : event_(event), hard_dependencies_(hard_dependencies), soft_dependencies_(soft_dependencies) {}

// A run that finished has popped all its events, so nothing is logged then. A dropped run of three
// requests reports two here, because the first one is accounted for by its task.
AnalyticsContentRequests::~AnalyticsContentRequests() {
    // The task never ran: the module logged or counted it once, as the task of
    // the first request; the requests that joined it are counted here.
    if (events.size() > 1) {
        Log::Warning(kAnalyticsModuleTag, "Dropping %d more analytics requests that were queued with a dropped task",
                     events.size() - 1);
    }
}

Analytics::Analytics() : InternalModule(AnalyticsModuleKeys::Analytics::SHARED_STATE_NAME) {}

// Closes the open run of content requests before another task goes in. With a track request A, a
// configuration event C and a track request B, B must start a new run behind C; if it joined A's
// run it would be handled before C's privacy status is applied. The lock covers both the reset and
// the queueing, so no request can slip in between them.
void Analytics::AddTaskToQueue(const std::string& task_name, const std::function<void()>& task,
                               const ModuleTaskOptions& options) {
    std::lock_guard<std::mutex> lock(content_mutex_);
    open_content_requests_.reset();
    InternalModule::AddTaskToQueue(task_name, task, options);
}

std::string Analytics::GetSharedStateName() {
    return AnalyticsModuleKeys::Analytics::SHARED_STATE_NAME;
}

void Analytics::OnRegistered() {
    RegisterListener<AnalyticsListenerAnalyticsRequestContent>(EventType::ANALYTICS, EventSource::REQUEST_CONTENT);
    RegisterListener<AnalyticsListenerGenericTrackRequestContent>(EventType::GENERIC_TRACK,
                                                                  EventSource::REQUEST_CONTENT);
    RegisterListener<AnalyticsListenerAnalyticsRequestIdentity>(EventType::ANALYTICS, EventSource::REQUEST_IDENTITY);
    RegisterListener<AnalyticsListenerConfigurationResponseContent>(EventType::CONFIGURATION,
                                                                    EventSource::RESPONSE_CONTENT);
    RegisterListener<AnalyticsListenerAcquisitionResponseContent>(EventType::ACQUISITION,
                                                                  EventSource::RESPONSE_CONTENT);
    RegisterListener<AnalyticsListenerLifecycleResponseContent>(EventType::LIFECYCLE, EventSource::RESPONSE_CONTENT);
    RegisterListener<AnalyticsListenerHubSharedState>(EventType::HUB, EventSource::SHARED_STATE);
    RegisterListener<AnalyticsListenerHubBooted>(EventType::HUB, EventSource::BOOTED);

    content_response_dispatcher_ = CreateDispatcher<AnalyticsDispatcherAnalyticsResponseContent>();
    identity_response_dispatcher_ = CreateDispatcher<AnalyticsDispatcherAnalyticsResponseIdentity>();
    properties_ = std::make_shared<AnalyticsProperties>();
    // These two states are the hard dependencies of track, identity and lifecycle events. The same
    // list tells HandleSharedStateUpdateEvent which owners are worth waking the queue for, so a
    // name added here changes both.
    hard_state_names_ = {AnalyticsModuleKeys::Configuration::SHARED_STATE_NAME,
                         AnalyticsModuleKeys::Identity::SHARED_STATE_NAME};
    // Called for its side effect: it stores the locale in properties_, which therefore has to
    // exist by now. The returned text is not needed.
    GetLocale();
}

void Analytics::OnUnregistered() {
    // Queued through this class's own AddTaskToQueue, so the open run is closed first and requests
    // accepted earlier keep their place ahead of the disposal.
    AddTaskToQueue(
        "unregistration",
        [this] {
            // Events still waiting for a shared state cannot become hits any more;
            // they are counted in one line rather than lost without a word.
            if (!unprocessed_events_.empty()) {
                Log::Warning(kAnalyticsModuleTag, "Dropping %d events that were waiting for shared states",
                             unprocessed_events_.size());
            }
            // The hit queue's worker may be in the middle of a post: wait for it
            // in slices until the database reports that it is disposed.
            while (hit_database_ && !hit_database_->Dispose(kAnalyticsDisposeSlice)) {
            }
        },
        Module::REQUIRED_FOR_UNREGISTRATION);
}

// --- Listeners' entries ---

void Analytics::HandleAnalyticsContentRequest(const std::shared_ptr<Event>& event) {
    if (!IsUsableAnalyticsEvent(event, "Ignoring null request content event",
                                "Failed to process REQUEST_CONTENT event (data was null)")) {
        return;
    }
    std::lock_guard<std::mutex> lock(content_mutex_);
    // Once the module unregisters, each request is refused as a task of its
    // own, and a run still going takes no more, so that it ends.
    if (!IsRegistered()) {
        open_content_requests_.reset();
        // Goes to the base class directly, here and below, because content_mutex_ is already held:
        // the override would lock it a second time, and a std::mutex cannot be locked twice by one
        // thread.
        InternalModule::AddTaskToQueue("AnalyticsContentRequest", [this, event] { ProcessContentRequest(event); },
                                       ModuleTaskOptions());
        return;
    }
    // Joining a run whose task is queued, with no other task after it, runs
    // the request exactly where a task of its own would have run it; a queued
    // event then costs a pointer rather than a task.
    if (open_content_requests_) {
        // The run takes its events under this same mutex and closes itself in the same step in
        // which it finds none left. A request therefore either gets into a run that will still
        // look for it or finds no open run and starts one.
        open_content_requests_->events.push_back(event);
        return;
    }
    auto requests = std::make_shared<AnalyticsContentRequests>();
    requests->events.push_back(event);
    InternalModule::AddTaskToQueue("AnalyticsContentRequest", [this, requests] { RunContentRequests(requests); },
                                   ModuleTaskOptions());
    // Published only after the task is queued, so an error from the queueing leaves no open run
    // without a task to empty it. A task that starts at once waits for the mutex and sees the run
    // as open.
    open_content_requests_ = std::move(requests);
}

// Empties one run of content requests, taking them one at a time so that new ones can join while
// it works. The lock is held only to take an event, not to process it, so listeners are not
// blocked during database work.
void Analytics::RunContentRequests(const std::shared_ptr<AnalyticsContentRequests>& requests) {
    // The hit database is made by the first hit: from then on the hits are held.
    std::shared_ptr<AnalyticsHitDatabase> database;
    for (;;) {
        // Tested on each pass because the database may come into being while a request of this
        // very run is processed. If the first of three requests creates it, the batch begins on
        // the second pass. The local pointer makes sure that BeginBatch is called once and that
        // EndBatch goes to the same object.
        if (!database && hit_database_) {
            database = hit_database_;
            database->BeginBatch();
        }
        std::shared_ptr<Event> event;
        {
            std::lock_guard<std::mutex> lock(content_mutex_);
            if (requests->events.empty()) {
                // Another task may have closed this run meanwhile, and a newer run may be open in
                // its place. Only this run may be closed here, or later requests could no longer
                // join the newer one.
                if (open_content_requests_ == requests) {
                    open_content_requests_.reset();
                }
                break;
            }
            event = std::move(requests->events.front());
            requests->events.pop_front();
        }
        // One request that raises must not cost the ones behind it.
        TryCatch([&] { ProcessContentRequest(event); },
                 [](SdkError& error) {
                     // Errors from events that waited for shared states are already caught in
                     // ProcessEvents. What arrives here comes from the work done directly, such as
                     // clearing the hits or counting them, and catching it also keeps the loop on
                     // its way to EndBatch.
                     Log::Warning(kAnalyticsModuleTag, "Task threw an error.\nTask: \"%s\"\nError:\n%s",
                                  "AnalyticsContentRequest", error.ToString(ToStringOptions::Pretty()));
                 });
    }
    if (database) {
        database->EndBatch();
    }
}

void Analytics::HandleAnalyticsIdentityRequest(const std::shared_ptr<Event>& event) {
    if (!IsUsableAnalyticsEvent(event, "Ignoring null identity request event",
                                "Failed to process identity request event (data was null)")) {
        return;
    }
    // The request takes its place behind events that wait already, so ProcessEvents may return
    // without answering it. It is then answered by a later call, for example after a shared state
    // update.
    AddTaskToQueue("AnalyticsIdentityRequest", [this, event] {
        PutEvent(event, hard_state_names_, {});
        ProcessEvents();
    });
}

void Analytics::HandleConfigurationEvent(const std::shared_ptr<Event>& event) {
    if (!IsUsableAnalyticsEvent(event, "Ignoring null configuration event",
                                "Failed to process configuration event (data was null)")) {
        return;
    }
    // Does not go through unprocessed_events_: the state is built from the event's own data, so a
    // new privacy status takes effect even while the front event still waits for the identity
    // state.
    AddTaskToQueue("AnalyticsConfigurationEvent", [this, event] {
        auto state = std::make_shared<AnalyticsState>(
            StateMap{{AnalyticsModuleKeys::Configuration::SHARED_STATE_NAME, event->GetData()->Copy()}});
        UpdatePrivacyStatus(state, event->GetEventNumber());
    });
}

void Analytics::HandleAcquisitionContentEvent(const std::shared_ptr<Event>& event) {
    if (!IsUsableAnalyticsEvent(event, "Ignoring null acquisition event",
                                "Failed to process acquisition event (data was null)")) {
        return;
    }
    AddTaskToQueue("AnalyticsAcquisitionContentEvent", [this, event] { ProcessAcquisitionContent(event); });
}

void Analytics::HandleLifecycleResponseEvent(const std::shared_ptr<Event>& event) {
    if (!IsUsableAnalyticsEvent(event, "Ignoring null lifecycle event",
                                "Failed to process lifecycle event (data was null)")) {
        return;
    }
    // Acquisition and lifecycle are soft dependencies here: their states are used if present, but
    // their absence does not hold the event back.
    AddTaskToQueue("AnalyticsLifecycleContentEvent", [this, event] {
        PutEvent(event, hard_state_names_,
                 {AnalyticsModuleKeys::Acquisition::SHARED_STATE_NAME,
                  AnalyticsModuleKeys::Lifecycle::SHARED_STATE_NAME});
        ProcessEvents();
    });
}

void Analytics::HandleSharedStateUpdateEvent(const std::shared_ptr<Event>& event) {
    if (!IsUsableAnalyticsEvent(event, "Ignoring null shared state update event",
                                "Failed to process shared state update event (data was null)")) {
        return;
    }
    const std::string owner = event->GetData()->OptString(AnalyticsModuleKeys::STATE_OWNER, "");
    bool dependent = false;
    // Only a missing hard state can hold up the front of the queue, so an update from any other
    // owner could not free it and is not worth a task. A missing owner reads as an empty text and
    // matches nothing.
    for (const auto& name : hard_state_names_) {
        dependent = dependent || (!owner.empty() && owner == name);
    }
    if (!dependent) {
        Log::Trace(kAnalyticsModuleTag,
                   "Failed to process shared state update event (invalid state owner or not a dependent module)");
        return;
    }
    AddTaskToQueue("AnalyticsSharedStateUpdateEvent", [this] { ProcessEvents(); });
}

// Runs the same path as an identity request, and Process accepts both kinds of event, so booting
// ends in HandleAnalyticsIdRequest as well.
void Analytics::HandleHubBootedEvent(const std::shared_ptr<Event>& event) {
    HandleAnalyticsIdentityRequest(event);
}

void Analytics::HandleLifecycleRequestEvent(const std::shared_ptr<Event>&) {
    // No listener hears lifecycle requests: the lifecycle module answers them.
}

void Analytics::ProcessContentRequest(const std::shared_ptr<Event>& event) {
    const auto& data = *event->GetData();
    // The first matching key decides, so an event that carries this key and track keys only
    // clears. Clearing and counting are done at once, since they need no shared state and must
    // work while other events are stuck waiting.
    if (data.ContainsKey(AnalyticsModuleKeys::Analytics::CLEAR_HITS_QUEUE)) {
        ClearAllHits();
    } else if (data.ContainsKey(AnalyticsModuleKeys::Analytics::GET_QUEUE_SIZE)) {
        GetTrackingQueueSize(event->GetResponsePairID());
    } else if (data.ContainsKey(AnalyticsModuleKeys::Analytics::FORCE_KICK_HITS)) {
        // A kick needs the configuration only, while tracking also needs the identity state. It
        // still keeps its turn: behind a track request that waits for the identity, the kick waits
        // too.
        PutEvent(event, {AnalyticsModuleKeys::Configuration::SHARED_STATE_NAME}, {});
        ProcessEvents();
    } else if (HasTrackKeys(data)) {
        PutEvent(event, hard_state_names_, {AnalyticsModuleKeys::Lifecycle::SHARED_STATE_NAME});
        ProcessEvents();
    }
}

// --- The queue of unprocessed events ---

void Analytics::PutEvent(const std::shared_ptr<Event>& event, const std::vector<std::string>& hard_dependencies,
                         const std::vector<std::string>& soft_dependencies) {
    // Keeps the rule that each queued event has data, which Process depends on.
    if (!event || !event->GetData()) {
        return;
    }
    unprocessed_events_.push_back(
        std::make_shared<AnalyticsUnprocessedEvent>(event, hard_dependencies, soft_dependencies));
}

// Works from the front and stops at the first event whose hard states are not ready, even if later
// ones could run, so that hits are made in the order of their events. It has to be called after
// each event put in and after each relevant state change, as nothing else moves the queue.
void Analytics::ProcessEvents() {
    while (!unprocessed_events_.empty()) {
        // Copies the pointer rather than referring to the element, so the event outlives its
        // removal from the queue below.
        const auto front = unprocessed_events_.front();
        const StateMap states = GetSharedState(front);
        // An empty map means "not ready yet". An event therefore needs at least one hard
        // dependency: without one, and with no soft state present, it would look as if it were
        // waiting and would hold up everything behind it.
        if (states.empty()) {
            return;
        }
        // Removed before it is processed: an event whose processing raises
        // (a failing data store, say) must not block every later one.
        unprocessed_events_.pop_front();
        const auto event = front->GetEvent();
        TryCatch([&] { Process(event, states); },
                 [&](SdkError& error) {
                     // The event's data may hold personal data: the error line
                     // names only the event and the error's code.
                     Log::Error(kAnalyticsModuleTag, "Failed to process analytics event \"%s\" (%s); dropping it",
                                event->GetName(), error.GetCode());
                     Log::Debug(kAnalyticsModuleTag, "Analytics event error: %s", error.ToLogText());
                 });
    }
}

// Collects copies of the states an event depends on. A single missing hard state empties the whole
// result, so the caller never processes with part of them; missing soft states are just left out.
Analytics::StateMap Analytics::GetSharedState(const std::shared_ptr<AnalyticsUnprocessedEvent>& unprocessed_event) {
    StateMap states;
    const auto event = unprocessed_event->GetEvent();
    for (const auto& name : unprocessed_event->GetHardStateDependencies()) {
        const auto state = GetSharedEventState(name, event);
        // Tells two kinds of absence apart. A state that was not there at all points to a module
        // that is not registered or configured and is logged as an error; one that exists but is
        // still pending is normal and gets a debug line.
        if (!HasSharedEventState(name)) {
            Log::Error(kAnalyticsModuleTag,
                       "Couldn't retrieve shared state for %s. Please make sure you have registered and configured "
                       "the %s extension properly based on the documentation.",
                       name, name);
            return {};
        }
        if (!state) {
            Log::Debug(kAnalyticsModuleTag, "Couldn't retrieve shared state for %s, it was pending", name);
            return {};
        }
        states[name] = state->Copy();
    }
    for (const auto& name : unprocessed_event->GetSoftStateDependencies()) {
        if (const auto state = GetSharedEventState(name, event)) {
            states[name] = state->Copy();
        }
    }
    return states;
}

// Picks the work by event type and source. A pair that matches no branch is dropped without
// effect, so a new kind of event put into the queue needs a branch here.
void Analytics::Process(const std::shared_ptr<Event>& event, const StateMap& states) {
    auto state = std::make_shared<AnalyticsState>(states);
    const auto& type = event->GetEventType();
    const auto& source = event->GetEventSource();
    const auto& data = event->GetData();
    if ((type == EventType::ANALYTICS || type == EventType::GENERIC_TRACK) && source == EventSource::REQUEST_CONTENT) {
        if (HasTrackKeys(*data)) {
            // Integer division drops the remainder: a count of 1999 gives 1.
            Track(state, data, event->GetTimestamp().count() / 1000);
        } else if (data->ContainsKey(AnalyticsModuleKeys::Analytics::FORCE_KICK_HITS)) {
            ForceKickEventsFromDB(state);
        }
    } else if (type == EventType::LIFECYCLE && source == EventSource::RESPONSE_CONTENT) {
        // Both values are stored before the lifecycle hit is tracked. A key missing from the data
        // stores 0 and so replaces the value of an earlier session.
        properties_->SetLifecycleSessionStartTimestamp(
            data->OptLong(AnalyticsModuleKeys::Lifecycle::SESSION_START_TIMESTAMP, 0));
        properties_->SetLifecycleMaxSessionLength(data->OptLong(AnalyticsModuleKeys::Lifecycle::MAX_SESSION_LENGTH, 0));
        TrackLifecycle(state, event);
    } else if ((type == EventType::HUB && source == EventSource::BOOTED) ||
               (type == EventType::ANALYTICS && source == EventSource::REQUEST_IDENTITY)) {
        HandleAnalyticsIdRequest(state, event->GetResponsePairID(), event->GetEventNumber());
    }
}

// Drops the waiting events but still answers those of the analytics type, so that no one is left
// waiting for a reply: identity requests get an empty id, content requests a size of 0, whatever
// keys they carry. Events of other types go without an answer.
void Analytics::ClearUnprocessedEventQueue() {
    while (!unprocessed_events_.empty()) {
        const auto event = unprocessed_events_.front()->GetEvent();
        unprocessed_events_.pop_front();
        if (event->GetEventType() != EventType::ANALYTICS) {
            continue;
        }
        if (event->GetEventSource() == EventSource::REQUEST_IDENTITY) {
            identity_response_dispatcher_->DispatchAnalyticsIdentity("", event->GetResponsePairID());
        } else if (event->GetEventSource() == EventSource::REQUEST_CONTENT) {
            content_response_dispatcher_->DispatchQueueSize(0, event->GetResponsePairID());
        }
    }
}

// --- Privacy, clearing and the queue size ---

void Analytics::UpdatePrivacyStatus(const std::shared_ptr<AnalyticsState>& state, int32_t event_number) {
    const MobilePrivacyStatus status = state->GetPrivacyStatus();
    auto database = GetHitDatabase();
    // First the applied status: anything but opted in suspends the hit queue at
    // once, so a worker draining a backlog stops there (hits made under unknown
    // included), and no kick (the referrer timer's either) brings it back.
    if (database) {
        database->ApplyPrivacyStatus(status);
    }
    switch (status) {
        case MobilePrivacyStatus::OPT_IN:
            if (database) {
                database->Kick(state, false);
            } else {
                LogHitDatabaseUnavailable(kAnalyticsModuleTag,
                                          "Unable to kick analytics hits (database service unavailable)");
            }
            break;
        case MobilePrivacyStatus::OPT_OUT:
            // An empty state is published under the number of the configuration event before the
            // clearing starts, so the id is gone from the shared state first. The stored hits and
            // the kept copies of the id follow.
            CreateSharedState(event_number, std::make_shared<EventData>());
            ClearAllHits();
            PurgeAid();
            break;
        default:
            // Unknown: the stored hits stay, held until an opt-in.
            break;
    }
}

void Analytics::HoldHitsUnlessOptedInSince(const AnalyticsState& state, AnalyticsHitDatabase& database) {
    const MobilePrivacyStatus status = state.GetPrivacyStatus();
    if (database.GetAppliedPrivacyStatus() == status) {
        return;  // the queue holds already
    }
    // The newest configuration opted in: the hit waited behind an opt-in that
    // is applied already (for the identity state, say), and holding would stop
    // the sending for a user who has consented since.
    const auto newest = GetSharedEventState(AnalyticsModuleKeys::Configuration::SHARED_STATE_NAME, nullptr);
    if (newest && AnalyticsState(StateMap{{AnalyticsModuleKeys::Configuration::SHARED_STATE_NAME, newest->Copy()}})
                      .IsOptIn()) {
        return;
    }
    // Otherwise the hit's own status holds the queue from now on, as the
    // configuration response that carries it will once it is heard: a worker
    // still sending for an earlier opt-in stops before the hit is stored.
    database.ApplyPrivacyStatus(status);
}

// The waiting events go first, because they live in memory and can be dropped and answered even
// when there is no database. Otherwise they could still become new hits after the stored ones were
// cleared.
void Analytics::ClearAllHits() {
    ClearUnprocessedEventQueue();
    if (auto database = GetHitDatabase()) {
        database->ClearTrackingQueue();
    } else {
        LogHitDatabaseUnavailable(kAnalyticsModuleTag, "Unable to clear tracking queue (database service unavailable)");
    }
}

// The id is held in the shared state data, in the properties and in local storage. All three are
// emptied together, so that none of them keeps the old id; the shared state data may not exist
// yet.
void Analytics::PurgeAid() {
    if (analytics_data_) {
        analytics_data_->PutString(AnalyticsModuleKeys::Analytics::ANALYTICS_ID, "");
    }
    properties_->SetAnalyticsId("");
    UpdateAnalyticsIdInLocalStorage("");
}

void Analytics::GetTrackingQueueSize(const std::string& pair_id) {
    int64_t size = 0;
    if (auto database = GetHitDatabase()) {
        size = database->GetTrackingQueueSize();
    } else {
        LogHitDatabaseUnavailable(kAnalyticsModuleTag, "Database queueSize is 0. Database Service unavailable");
    }
    // Requests still waiting for shared states are counted as hits to come. With 3 stored hits, 2
    // waiting track requests and 1 waiting lifecycle event the answer is 5. Without a database the
    // waiting requests are still counted.
    for (const auto& unprocessed : unprocessed_events_) {
        if (IsAnalyticsRequestContent(unprocessed->GetEvent())) {
            ++size;
        }
    }
    content_response_dispatcher_->DispatchQueueSize(size, pair_id);
}

void Analytics::ForceKickEventsFromDB(const std::shared_ptr<AnalyticsState>& state) {
    auto database = GetHitDatabase();
    if (!database) {
        LogHitDatabaseUnavailable(kAnalyticsModuleTag, "Unable to force kick the analytics hits. Database Service unavailable");
        return;
    }
    database->ForceKick(state);
}

// --- Collaborators ---

std::shared_ptr<AnalyticsDatabaseHitSchema> Analytics::GetHitSchema() {
    if (!hit_schema_) {
        hit_schema_ = std::make_shared<AnalyticsDatabaseHitSchema>();
    }
    return hit_schema_;
}

std::shared_ptr<AnalyticsHitProcessor> Analytics::GetHitProcessor() {
    if (!hit_processor_) {
        hit_processor_ = std::make_shared<AnalyticsHitProcessor>();
    }
    return hit_processor_;
}

std::shared_ptr<AnalyticsHitQueue> Analytics::GetHitQueue() {
    if (hit_queue_) {
        return hit_queue_;
    }
    auto services = GetPlatformServices();
    if (!services) {
        Log::Warning(kAnalyticsModuleTag, kAnalyticsNoPlatformServices);
        return nullptr;
    }
    auto schema = GetHitSchema();
    auto processor = GetHitProcessor();
    if (!schema || !processor) {
        return nullptr;
    }
    // A database file that cannot be opened raises; the queue is tried again
    // on the next call. The database service has named the file and the
    // reason (a folder in its place once, any other fault once a minute), so
    // it is not logged again for every hit.
    TryCatch([&] { hit_queue_ = std::make_shared<AnalyticsHitQueue>(services, schema, processor); },
             [](SdkError& error) {
                 if (error.CodeIs("database.open_error")) {
                     Log::Debug(kAnalyticsModuleTag, "Unable to open the analytics hit database (%s)",
                                error.GetMessage());
                     return;
                 }
                 Log::Error(kAnalyticsModuleTag, "Unable to open the analytics hit database (%s)", error.GetMessage());
             });
    // Null if the constructor raised, because the assignment was then never reached. Callers have
    // to check for it.
    return hit_queue_;
}

// All callers share one flag, so only the first failure of any kind is logged as an error. A
// failed clear after a failed kick gives a debug line.
void Analytics::LogHitDatabaseUnavailable(const char* tag, const char* message) {
    if (hit_database_unavailable_logged_) {
        Log::Debug(tag, message);
        return;
    }
    hit_database_unavailable_logged_ = true;
    Log::Error(tag, message);
}

std::shared_ptr<AnalyticsHitDatabase> Analytics::GetHitDatabase() {
    if (!hit_database_) {
        auto services = GetPlatformServices();
        if (!services) {
            Log::Warning(kAnalyticsModuleTag, kAnalyticsNoPlatformServices);
            return nullptr;
        }
        auto queue = GetHitQueue();
        if (!queue) {
            return nullptr;
        }
        hit_database_ =
            std::make_shared<AnalyticsHitDatabase>(queue, services, properties_, content_response_dispatcher_);
    }
    // The queue needs the processor and the database needs the queue, so the processor is made
    // before the database exists and can only be given it afterwards.
    GetHitProcessor()->SetHitDatabase(hit_database_);
    return hit_database_;
}

std::shared_ptr<SystemInfoServiceInterface> Analytics::GetSystemInfoService() {
    auto services = GetPlatformServices();
    if (!services) {
        Log::Warning(kAnalyticsModuleTag, kAnalyticsNoPlatformServices);
        return nullptr;
    }
    return services->GetSystemInfoService();
}

std::shared_ptr<CryptoServiceInterface> Analytics::GetCryptoService() {
    auto services = GetPlatformServices();
    if (!services) {
        Log::Warning(kAnalyticsModuleTag, kAnalyticsNoPlatformServices);
        return nullptr;
    }
    return services->GetCryptoService();
}

// Null when either the platform services or the local storage service is missing. The store is
// asked for anew on each call, so a service that turns up later is found.
std::shared_ptr<DataStoreInterface> Analytics::GetDataStore() {
    auto services = GetPlatformServices();
    if (!services) {
        Log::Warning(kAnalyticsModuleTag, kAnalyticsNoPlatformServices);
        return nullptr;
    }
    auto storage = services->GetLocalStorageService();
    if (!storage) {
        Log::Warning(kAnalyticsModuleTag, "Local storage services are not available");
        return nullptr;
    }
    return storage->GetDataStore(AnalyticsConstants::ANALYTICS_DATA_STORAGE);
}

// A locale that is not empty is kept in properties_ and returned from there. An empty one is not
// treated as known, so the system is asked again on the next call.
std::string Analytics::GetLocale() {
    std::string locale = properties_->GetLocale();
    if (!locale.empty()) {
        return locale;
    }
    auto system_info = GetSystemInfoService();
    if (!system_info) {
        Log::Debug(kAnalyticsModuleTag, "System info service is not available. Could not load the locale");
        return "";
    }
    locale = NetworkConnectionUtil::GetLocaleString(system_info->GetActiveLocale());
    properties_->SetLocale(locale);
    return locale;
}

// --- Most recent hit time ---

int64_t Analytics::GetMostRecentHitTimestamp() {
    // Zero stands for "not loaded or never set", so the store is read on each call until it yields
    // a positive time.
    if (most_recent_hit_timestamp_ > 0) {
        return most_recent_hit_timestamp_;
    }
    auto store = GetDataStore();
    if (!store) {
        Log::Error(kAnalyticsModuleTag,
                   "LocalStorage Service not initialized. Unable to get most recent hit timestamp from persistence");
        return most_recent_hit_timestamp_;
    }
    most_recent_hit_timestamp_ =
        store->GetLong(AnalyticsConstants::DataStoreKeys::MOST_RECENT_HIT_TIMESTAMP_SECONDS, 0);
    return most_recent_hit_timestamp_;
}

void Analytics::SetMostRecentHitTimestamp(int64_t timestamp) {
    // The time only moves forward. The getter loads the stored value first, which matters after a
    // restart: with 1000 in the store and 0 in memory, a call with 900 is ignored, and one with
    // 1200 replaces both values.
    if (timestamp <= GetMostRecentHitTimestamp()) {
        return;
    }
    // Set before the store is looked up, so the newer time holds for this run even if it cannot be
    // persisted.
    most_recent_hit_timestamp_ = timestamp;
    auto store = GetDataStore();
    if (!store) {
        Log::Error(kAnalyticsModuleTag,
                   "LocalStorage Service not initialized. Unable to set most recent hit timestamp in persistence");
        return;
    }
    store->SetLong(AnalyticsConstants::DataStoreKeys::MOST_RECENT_HIT_TIMESTAMP_SECONDS, timestamp);
}

}  // namespace QuorvaneRarodezirMobile
