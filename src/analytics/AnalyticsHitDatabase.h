// AnalyticsHitDatabase: the analytics module's gateway to its persistent hit
// queue. Every assembled hit is stored as a row before anything is sent; the
// stored rows go out, oldest first, when the gates allow: the user is opted in
// (in the hit's state and in the status the module last applied), offline
// tracking's batch limit is passed or the send is forced, and no install hit is
// waiting for install-referrer data. It merges referrer data into the stored
// install hit, points the stored rows at the current base URL before sending,
// and posts each hit for the queue's worker (SendAnalyticsHitToServer,
// HandleNetworkConnection, UpdateTimestampIfNeeded).
//
// Ownership: made by the analytics module, which shares the hit queue, the
// properties and its content-response dispatcher with it; the hit processor
// holds it weakly.
//
// While the module has more track requests queued it opens a batch: the hits
// queued meanwhile are held and stored together, one transaction for up to
// MAX_BATCH_HITS of them, and kicked once; the batch ends, and what it holds is
// stored, before the module's thread goes idle. Every operation that reads or
// changes the stored hits, or kicks, stores the held hits first.
//
// Threads: the module's task thread calls BeginBatch, EndBatch, Queue, Kick,
// ForceKick, KickWithReferrerData, ApplyPrivacyStatus, GetAppliedPrivacyStatus,
// ClearTrackingQueue, GetTrackingQueueSize and Dispose; the referrer timer's
// thread runs the expiry (flag and Kick); the hit queue's worker runs the
// sending operations. The held hits, the referrer timer and its state, the
// applied privacy status and the known SERVER of the rows each sit under a
// mutex of their own; the last sent timestamp is atomic. No lock is held while
// the network is used.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "analytics/AnalyticsDatabaseHitSchema.h"
#include "analytics/AnalyticsDispatcherAnalyticsResponseContent.h"
#include "analytics/AnalyticsHit.h"
#include "analytics/AnalyticsHitQueue.h"
#include "analytics/AnalyticsProperties.h"
#include "analytics/AnalyticsState.h"
#include "mobilecore/configuration/MobilePrivacyStatus.h"
#include "mobilecore/platformShim/NetworkServiceInterface.h"
#include "mobilecore/platformShim/PlatformServicesInterface.h"
#include "mobilecore/util/Object.h"
#include "mobilecore/util/Timer.h"

namespace QuorvaneRarodezirMobile {

class AnalyticsHitDatabase : public Object {
public:
    static constexpr const char* LOG_PREFIX = "AnalyticsHitDatabase";
    static constexpr const char* REFERRER_TIMER_NAME = "analytics referrer timer";
    // The random number appended to each hit URL is at most this.
    static constexpr uint64_t RANDOM_INT_BOUND = 100000000;
    // Without offline tracking a hit older than this many seconds is dropped unsent.
    static constexpr int64_t TIMESTAMP_DISABLED_WAIT_THRESHOLD_SECONDS = 60;

    // Most hits held by a batch before they are stored.
    static constexpr size_t MAX_BATCH_HITS = 256;

    // A null platform services or hit queue logs an error and keeps nothing, so
    // every later operation finds no hit queue.
    AnalyticsHitDatabase(const std::shared_ptr<AnalyticsHitQueue>& hit_queue,
                         const std::shared_ptr<PlatformServicesInterface>& platform_services,
                         const std::shared_ptr<AnalyticsProperties>& properties,
                         const std::shared_ptr<AnalyticsDispatcherAnalyticsResponseContent>& response_dispatcher);

    // Stops the referrer timer and disposes the hit queue within the budget;
    // true when both finished in time.
    virtual bool Dispose(std::chrono::milliseconds milliseconds);

    // Merges `referrer_data` into the stored install hit (the referrer wins on
    // equal keys; the context-data block moves to the end of the body), marks
    // the referrer data processed and kicks.
    virtual void KickWithReferrerData(const std::shared_ptr<AnalyticsState>& state,
                                      const std::map<std::string, std::string>& referrer_data);

    // Hits queued from now on are held, and stored in one transaction when
    // MAX_BATCH_HITS are held or at EndBatch.
    virtual void BeginBatch();
    // Stores the held hits and kicks once, with the state and base URL of the
    // last of them; later hits are stored one by one again.
    virtual void EndBatch();

    // Stores one hit made from `body` and the state, then kicks; within a batch
    // the hit is held instead. An install hit queued before referrer data was
    // processed starts the referrer wait.
    virtual void Queue(const std::shared_ptr<AnalyticsState>& state, const std::string& body, int64_t timestamp,
                       bool is_install);

    // Kick ignoring the batch limit. Every hit stored before it is sent: a
    // later kick within the batch limit brings the queue online again while
    // any of them is still stored (a hit stored meanwhile suspends the queue).
    virtual void ForceKick(const std::shared_ptr<AnalyticsState>& state);

    // Brings the queue online when the gates allow and the network is up;
    // while an install hit waits for referrer data it suspends the queue
    // instead.
    virtual void Kick(const std::shared_ptr<AnalyticsState>& state, bool force);

    virtual void ClearTrackingQueue();

    // Stored hits; 0 without a hit queue.
    virtual int64_t GetTrackingQueueSize();

    // Starts the referrer wait once per hit database.
    virtual void StartReferrerTimer(const std::shared_ptr<AnalyticsState>& state);
    virtual void StopReferrerTimer();

    // Posts `body` to `server` followed by a random number; null when nothing
    // was sent (no network service) or no answer came. `flag` is not used.
    // Errors of the network service reach the caller.
    virtual std::shared_ptr<HttpConnectionInterface> SendAnalyticsHitToServer(const std::string& server,
                                                                              const std::string& body, bool flag);

    // Forwards a non-empty answer of a forwarding hit, notes the hit's
    // timestamp as the last sent one and closes the connection.
    virtual void HandleNetworkConnection(const std::shared_ptr<HttpConnectionInterface>& connection,
                                         const std::shared_ptr<AnalyticsHit>& hit);

    // Moves an offline hit older than `seconds` to `seconds` + 1, in the hit
    // and in its top-level "ts" (in memory only: the row keeps its values).
    virtual void UpdateTimestampIfNeeded(const std::shared_ptr<AnalyticsHit>& hit, int64_t seconds);

    // The privacy status the module applied last. Anything but opted in
    // suspends the hit queue, and no kick brings it online again (the referrer
    // timer's, which kicks with an older state, included) until opted in is
    // applied. Before the first call, each kick's own state decides.
    virtual void ApplyPrivacyStatus(MobilePrivacyStatus status);
    // The status ApplyPrivacyStatus applied last; none before the first call.
    virtual std::optional<MobilePrivacyStatus> GetAppliedPrivacyStatus();

    // True while an install hit waits for referrer data: every stored hit waits.
    virtual bool IsWaitingForReferrerData();

    // Seconds; 0 until a hit got an answer.
    int64_t GetLastSentTimestamp() const { return last_sent_timestamp_.load(); }

    // The referrer merge of KickWithReferrerData on one body.
    static std::string AppendReferrerData(const std::map<std::string, std::string>& referrer_data,
                                          const std::string& body);

private:
    // Kick with the base URL already made from the state (by Queue), or made
    // here when `base_url` is null.
    void KickWithBaseUrl(const std::shared_ptr<AnalyticsState>& state, bool force, const std::string* base_url);
    void OnReferrerTimerExpired();
    // The timer when one exists; under referrer_mutex_.
    std::shared_ptr<Timer> GetReferrerTimer();
    void RewriteServer(const std::string& server);
    // False, bringing nothing online, when the applied privacy status forbids.
    bool BringOnlineUnlessPrivacyForbids();
    // Whether a hit stored before the last forced send that went out is still
    // stored; forgets that send once none is.
    bool ForcedSendUnfinished();
    // The identifier of the newest stored row; -1 when there is none.
    int64_t NewestRowId();
    // Stores the held hits in one transaction, in order; with `kick_state` set to
    // the state of the last of them (and `kick_server` to its base URL) so that
    // the caller kicks once, after releasing the batch lock.
    void StoreHeldHitsLocked(std::shared_ptr<AnalyticsState>& kick_state, std::string& kick_server);
    // Stores the held hits, if any, and kicks once for them.
    void StoreHeldHits();
    // Stores `hits` in their order, noting which SERVER the rows hold; with
    // offline tracking it suspends the queue first, for the kick to decide.
    void StoreHits(const std::vector<std::shared_ptr<AnalyticsHit>>& hits);

    std::shared_ptr<AnalyticsProperties> properties_;
    std::shared_ptr<PlatformServicesInterface> platform_services_;
    std::shared_ptr<NetworkServiceInterface> network_service_;
    std::shared_ptr<AnalyticsDispatcherAnalyticsResponseContent> response_dispatcher_;
    std::shared_ptr<AnalyticsDatabaseHitSchema> schema_;
    std::shared_ptr<AnalyticsHitQueue> hit_queue_;

    // Taken before server_mutex_, never after it, and never held during a kick.
    std::mutex batch_mutex_;
    bool batching_ = false;                                // guarded by batch_mutex_
    std::vector<std::shared_ptr<AnalyticsHit>> held_hits_;  // guarded by batch_mutex_
    std::shared_ptr<AnalyticsState> held_state_;           // guarded by batch_mutex_; the last held hit's

    std::mutex referrer_mutex_;
    std::shared_ptr<Timer> referrer_timer_;           // guarded by referrer_mutex_
    std::shared_ptr<AnalyticsState> referrer_state_;  // guarded by referrer_mutex_

    std::mutex privacy_mutex_;
    // Held across the check and BringOnline, so that a status applied meanwhile
    // suspends after the queue came online, never before.
    std::optional<MobilePrivacyStatus> applied_privacy_status_;  // guarded by privacy_mutex_

    std::mutex server_mutex_;
    // The SERVER every stored row is known to hold; empty when unknown.
    std::optional<std::string> rows_server_;  // guarded by server_mutex_

    std::atomic<int64_t> last_sent_timestamp_{0};
    // The newest row's identifier when a forced send brought the queue
    // online: the rows up to it are that send's. -1 once they are sent.
    std::atomic<int64_t> forced_through_{-1};
};

}  // namespace QuorvaneRarodezirMobile
