// Analytics: the module of the analytics library that the event hub hosts. Its
// module name, shared-state name and log tag are one text, so the module logs
// under its shared-state name.
//
// It hears track requests, lifecycle and acquisition responses, configuration
// changes, shared-state changes, the hub's boot event and the requests of its
// public interface. Events that need the configuration and identity states wait
// in the module's own first-in-first-out queue until those states exist and are
// not pending; each then becomes a stored hit, an analytics-identifier answer or
// a kick of the hit database. It publishes the shared state
// "com.quorvane.module.analytics" ({"aid": identifier}) and applies privacy
// changes to the stored hits and the stored identifier.
//
// The module's work is spread over three files: Analytics.cpp (registration,
// the queue of unprocessed events, routing, privacy, collaborators),
// AnalyticsHitAssembly.cpp (hits from track, lifecycle and acquisition events)
// and AnalyticsIdentifier.cpp (the analytics identifier).
//
// Threads: the listeners (hub threads) only queue tasks. Track and other
// content requests heard one after another, with no other task queued between
// them, share one task: it runs them in order, and the hits they make are
// stored in batches (AnalyticsHitDatabase::BeginBatch). Only that list of
// waiting requests is guarded by a mutex. Every other field is read and
// written by the module's tasks, which run one at a time on its own
// one-thread executor (the network completion of the identifier request only
// queues a task), so the module takes no other lock. The properties, the content
// dispatcher and the hit database are shared with the hit database's timer and
// the hit queue's worker, which guard what they touch themselves.
// Ownership: registered on the hub by shared pointer (EventHub::RegisterModule);
// it owns its dispatchers, collaborators and its queue of unprocessed events.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "analytics/AnalyticsConstants.h"
#include "mobilecore/core/InternalModule.h"
#include "mobilecore/util/Object.h"

namespace QuorvaneRarodezirMobile {

class AnalyticsDatabaseHitSchema;
class AnalyticsDispatcherAnalyticsResponseContent;
class AnalyticsDispatcherAnalyticsResponseIdentity;
class AnalyticsHitDatabase;
class AnalyticsHitProcessor;
class AnalyticsHitQueue;
class AnalyticsProperties;
class AnalyticsState;
class CryptoServiceInterface;
class DataStoreInterface;
class Event;
class EventData;
class HttpConnectionInterface;
class SystemInfoServiceInterface;

// One event waiting in the analytics module's queue with the names of the
// shared states it needs: hard ones must exist and not be pending before it is
// processed, soft ones are used when present. Never changes after construction.
class AnalyticsUnprocessedEvent : public Object {
public:
    AnalyticsUnprocessedEvent(const std::shared_ptr<Event>& event, const std::vector<std::string>& hard_dependencies,
                              const std::vector<std::string>& soft_dependencies);

    std::shared_ptr<Event> GetEvent() const { return event_; }
    const std::vector<std::string>& GetHardStateDependencies() const { return hard_dependencies_; }
    const std::vector<std::string>& GetSoftStateDependencies() const { return soft_dependencies_; }

private:
    const std::shared_ptr<Event> event_;
    const std::vector<std::string> hard_dependencies_;
    const std::vector<std::string> soft_dependencies_;
};

// Content requests heard one after another, run in order by one task of the
// analytics module. Guarded by the module's content mutex.
class AnalyticsContentRequests {
public:
    AnalyticsContentRequests() = default;
    AnalyticsContentRequests(const AnalyticsContentRequests&) = delete;
    AnalyticsContentRequests& operator=(const AnalyticsContentRequests&) = delete;
    // Requests left when the task was dropped (the module unregistered
    // first) beyond the first, which the module reports as its task, are
    // counted in one warning line.
    ~AnalyticsContentRequests();

    std::deque<std::shared_ptr<Event>> events;
};

class Analytics : public InternalModule {
public:
    // Points at the shared-state name itself, a compile-time text, so no
    // static initialisation order can hand out an empty tag.
    static constexpr const char* LOG_PREFIX = AnalyticsConstants::EventDataKeys::Analytics::SHARED_STATE_NAME;

    using StringMap = std::map<std::string, std::string>;
    using StateMap = std::map<std::string, std::shared_ptr<EventData>>;

    Analytics();

    std::string GetSharedStateName() override;

    // Every task queued on the module ends the current run of content
    // requests: those heard later run after it.
    using InternalModule::AddTaskToQueue;
    void AddTaskToQueue(const std::string& task_name, const std::function<void()>& task,
                        const ModuleTaskOptions& options) override;

    // --- Listeners' entries: each checks the event and queues one task ---
    // (a content request joins the run of content requests still waiting, if
    // no other task was queued after it)

    virtual void HandleAnalyticsContentRequest(const std::shared_ptr<Event>& event);
    virtual void HandleAnalyticsIdentityRequest(const std::shared_ptr<Event>& event);
    virtual void HandleConfigurationEvent(const std::shared_ptr<Event>& event);
    virtual void HandleAcquisitionContentEvent(const std::shared_ptr<Event>& event);
    virtual void HandleLifecycleResponseEvent(const std::shared_ptr<Event>& event);
    // Wakes the queue only for the configuration or identity state's owner.
    virtual void HandleSharedStateUpdateEvent(const std::shared_ptr<Event>& event);
    // Handled as an identity request.
    virtual void HandleHubBootedEvent(const std::shared_ptr<Event>& event);
    virtual void HandleLifecycleRequestEvent(const std::shared_ptr<Event>& event);

    // --- Hits (AnalyticsHitAssembly.cpp) ---

    // Stores one hit for `data` at `timestamp` (seconds) unless analytics is not
    // configured or the user opted out.
    virtual void Track(const std::shared_ptr<AnalyticsState>& state, const std::shared_ptr<const EventData>& data,
                       int64_t timestamp);
    // The hit's context data.
    virtual StringMap ProcessAnalyticsData(const std::shared_ptr<AnalyticsState>& state,
                                           const std::shared_ptr<const EventData>& data);
    // The hit's variables.
    virtual StringMap ProcessAnalyticsVars(const std::shared_ptr<AnalyticsState>& state,
                                           const std::shared_ptr<const EventData>& data, int64_t timestamp);

    // --- Privacy, clearing and the queue size ---

    // Applies the state's privacy status to the hit database (opted in sends,
    // unknown holds the stored hits, opted out clears them), and on opt-out
    // publishes an empty state at `event_number` and forgets the identifier.
    virtual void UpdatePrivacyStatus(const std::shared_ptr<AnalyticsState>& state, int32_t event_number);
    // Drops the queued events (answering waiting requests) and every stored hit.
    virtual void ClearAllHits();
    // Forgets the analytics identifier in memory and in storage.
    virtual void PurgeAid();
    // Answers with the stored hits plus the queued tracks and force kicks.
    virtual void GetTrackingQueueSize(const std::string& pair_id);

    // --- The analytics identifier (AnalyticsIdentifier.cpp) ---

    virtual void HandleAnalyticsIdRequest(const std::shared_ptr<AnalyticsState>& state, const std::string& pair_id,
                                          int32_t event_number);
    virtual std::string RetrieveAnalyticsIdUrl(const std::shared_ptr<AnalyticsState>& state);
    virtual StringMap GetKelvoraIdQueryParameters(const std::shared_ptr<AnalyticsState>& state);

    // --- The queue of unprocessed events ---

    virtual void PutEvent(const std::shared_ptr<Event>& event, const std::vector<std::string>& hard_dependencies,
                          const std::vector<std::string>& soft_dependencies);
    // Processes queued events from the front while their hard states are
    // available; an event whose processing raises is logged and removed, so it
    // never blocks the ones behind it.
    virtual void ProcessEvents();
    virtual void Process(const std::shared_ptr<Event>& event, const StateMap& states);

    virtual void TrackLifecycle(const std::shared_ptr<AnalyticsState>& state, const std::shared_ptr<Event>& event);
    // The properties' locale, or the device's (cached once read).
    virtual std::string GetLocale();
    // Seconds since the epoch; never decreases, survives restarts.
    virtual void SetMostRecentHitTimestamp(int64_t timestamp);
    virtual int64_t GetMostRecentHitTimestamp();
    // Stores `aid` with the ignore flag false, or removes it with the flag true.
    virtual void UpdateAnalyticsIdInLocalStorage(const std::string& aid);
    // The identifier in the server's reply, or the fallback when it has none.
    virtual std::string ParseIdentifier(const std::shared_ptr<AnalyticsState>& state, const std::string& response);
    // Empty when a hard state is missing or pending for the event.
    virtual StateMap GetSharedState(const std::shared_ptr<AnalyticsUnprocessedEvent>& unprocessed_event);
    virtual void BackdateLifecycleCrash(const std::shared_ptr<AnalyticsState>& state);
    virtual void BackdateLifecycleSessionInfo(const std::shared_ptr<AnalyticsState>& state,
                                              const std::string& previous_session_length,
                                              int64_t previous_session_pause_timestamp);
    virtual std::shared_ptr<SystemInfoServiceInterface> GetSystemInfoService();
    // The data store "AnalyticsDataStorage".
    virtual std::shared_ptr<DataStoreInterface> GetDataStore();
    virtual std::shared_ptr<CryptoServiceInterface> GetCryptoService();
    virtual std::string GetActionKey(bool is_internal_action);
    virtual std::string GetActionPrefix(bool is_internal_action);
    virtual void ForceKickEventsFromDB(const std::shared_ptr<AnalyticsState>& state);

    // --- Collaborators, built on first use ---

    // Hands the hit database to the processor on every call that returns one.
    virtual std::shared_ptr<AnalyticsHitDatabase> GetHitDatabase();
    virtual std::shared_ptr<AnalyticsHitQueue> GetHitQueue();
    virtual std::shared_ptr<AnalyticsDatabaseHitSchema> GetHitSchema();
    virtual std::shared_ptr<AnalyticsHitProcessor> GetHitProcessor();

    // Seconds from `start` (seconds since the epoch) until now.
    virtual int64_t GetTimeSinceLaunch(int64_t start);
    // A new local identifier, or empty text without a random UUID.
    virtual std::string GenerateAID();

    // Drops every queued event; waiting identity requests get an empty
    // identifier and waiting analytics content requests the size 0.
    void ClearUnprocessedEventQueue();

    // Before a hit made under `state`, whose status is not opted in, is
    // queued: unless the newest configuration says opted in, that status holds
    // the hit queue, so the hit waits for an opt-in.
    void HoldHitsUnlessOptedInSince(const AnalyticsState& state, AnalyticsHitDatabase& database);

    // Logs `message` under `tag` as an error the first time in this run that
    // the hit database is missing, as a debug line after that: a file that
    // cannot be opened would otherwise add a line for every hit.
    void LogHitDatabaseUnavailable(const char* tag, const char* message);

protected:
    void OnRegistered() override;
    void OnUnregistered() override;

    // The content request task: clear, queue size, force kick or track.
    void ProcessContentRequest(const std::shared_ptr<Event>& event);
    // Runs `requests` in order until none is left, the hits they make held and
    // stored in batches; the last batch is stored before it returns.
    void RunContentRequests(const std::shared_ptr<AnalyticsContentRequests>& requests);
    // The acquisition task: referrer data for the held install hit.
    void ProcessAcquisitionContent(const std::shared_ptr<Event>& event);
    // Sends the identifier request, or finishes it as failed when it cannot be sent.
    void RequestAnalyticsIdFromServer(const std::shared_ptr<AnalyticsState>& state, const std::string& pair_id,
                                      int32_t event_number);
    // The reply steps of the identifier request; `connection` may be empty.
    void FinishAnalyticsIdRequest(const std::shared_ptr<AnalyticsState>& state,
                                  const std::shared_ptr<HttpConnectionInterface>& connection,
                                  const std::string& pair_id, int32_t event_number);

    std::shared_ptr<EventData> analytics_data_;
    // Seconds since the epoch; 0 until loaded.
    int64_t most_recent_hit_timestamp_ = 0;
    std::shared_ptr<AnalyticsDispatcherAnalyticsResponseIdentity> identity_response_dispatcher_;
    std::shared_ptr<AnalyticsDispatcherAnalyticsResponseContent> content_response_dispatcher_;
    std::shared_ptr<AnalyticsHitDatabase> hit_database_;
    std::shared_ptr<AnalyticsHitProcessor> hit_processor_;
    std::shared_ptr<AnalyticsDatabaseHitSchema> hit_schema_;
    std::shared_ptr<AnalyticsHitQueue> hit_queue_;
    bool hit_database_unavailable_logged_ = false;
    std::shared_ptr<AnalyticsProperties> properties_;
    // Oldest first.
    std::deque<std::shared_ptr<AnalyticsUnprocessedEvent>> unprocessed_events_;
    std::mutex content_mutex_;
    // The run of content requests whose task has not taken the last of them;
    // empty once another task was queued after it.
    std::shared_ptr<AnalyticsContentRequests> open_content_requests_;  // guarded by content_mutex_
    // Configuration, then identity: what tracks and identity requests need,
    // and the owners whose state changes wake the queue.
    std::vector<std::string> hard_state_names_;
};

}  // namespace QuorvaneRarodezirMobile
