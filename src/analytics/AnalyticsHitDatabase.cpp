/*
 * Stores hits as rows and decides in one place, KickWithBaseUrl, whether the queue may send them.
 * Queue and the end of a batch store through StoreHits and hand their base URL to the kick; a kick
 * without one stores the held hits first. The gates run in a fixed order: referrer wait, opt-in,
 * batch limit, base URL, network, applied privacy status. The referrer timer's expiry takes the
 * same path on its own thread, and kicks start with none of the class's mutexes held. Between
 * kicks, rows_server_ remembers which URL the rows hold and forced_through_ which rows a forced
 * send still covers.
 */
#include "analytics/AnalyticsHitDatabase.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "analytics/AnalyticsConstants.h"
#include "analytics/AnalyticsHitBody.h"
#include "analytics/AnalyticsVersionProvider.h"
#include "mobilecore/util/Log.h"
#include "mobilecore/util/NetworkConnectionUtil.h"
#include "mobilecore/util/RandomUtils.h"

namespace QuorvaneRarodezirMobile {

namespace {

// A row's identifier, which the database gives as decimal text; -1 for none.
int64_t RowIdOf(const AnalyticsHit& hit) {
    const std::string& text = hit.identifier;
    int64_t id = -1;
    // The whole text must be a number: "12a" parses as 12 but stops before the "a", and gives -1,
    // as do empty and overflowing text.
    const auto parsed = std::from_chars(text.data(), text.data() + text.size(), id);
    return parsed.ec == std::errc() && parsed.ptr == text.data() + text.size() ? id : -1;
}

}  // namespace

namespace AnalyticsReferrerTimerThread {
// Set while the referrer timer's expiry runs on the timer's thread: a cancel
// from there cannot wait for its own thread to end.
thread_local bool in_expiry = false;
}  // namespace AnalyticsReferrerTimerThread

// The members are set only after both checks, so an early return leaves even `properties_` null.
// That is why later methods test `properties_` and `hit_queue_` before use.
AnalyticsHitDatabase::AnalyticsHitDatabase(
    const std::shared_ptr<AnalyticsHitQueue>& hit_queue,
    const std::shared_ptr<PlatformServicesInterface>& platform_services,
    const std::shared_ptr<AnalyticsProperties>& properties,
    const std::shared_ptr<AnalyticsDispatcherAnalyticsResponseContent>& response_dispatcher) {
    if (!platform_services) {
        Log::Error(LOG_PREFIX, "Failed to initialize hit database (platform services was null)");
        return;
    }
    if (!hit_queue) {
        Log::Error(LOG_PREFIX, "Failed to initialize hit database (hit queue was null)");
        return;
    }
    properties_ = properties;
    platform_services_ = platform_services;
    network_service_ = platform_services->GetNetworkService();
    response_dispatcher_ = response_dispatcher;
    schema_ = hit_queue->GetHitSchema();
    hit_queue_ = hit_queue;
}

// Held hits are stored while the queue still works. The timer is first cancelled without waiting,
// the queue then gets the whole budget, and a timer not yet finished gets what remains: of 1000 ms
// with 700 used, 300; with 1200 used, 0 and not a negative wait.
bool AnalyticsHitDatabase::Dispose(std::chrono::milliseconds milliseconds) {
    const auto start = std::chrono::steady_clock::now();
    StoreHeldHits();
    const std::shared_ptr<Timer> timer = GetReferrerTimer();
    const bool timer_cancelled = timer ? timer->Cancel(std::chrono::milliseconds(0)) : true;
    const bool queue_disposed = hit_queue_ ? hit_queue_->Dispose(milliseconds) : true;
    if (timer_cancelled) {
        return queue_disposed;
    }
    const auto left = std::max(std::chrono::milliseconds(0),
                               milliseconds - std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  std::chrono::steady_clock::now() - start));
    const bool cancelled_later = timer->Cancel(left);
    return queue_disposed && cancelled_later;
}

// A flag and not a count: after several calls a single EndBatch ends the batch.
void AnalyticsHitDatabase::BeginBatch() {
    std::lock_guard<std::mutex> lock(batch_mutex_);
    batching_ = true;
}

// The inner scope releases batch_mutex_ before StoreHeldHits locks it again; the mutex is not
// recursive.
void AnalyticsHitDatabase::EndBatch() {
    {
        std::lock_guard<std::mutex> lock(batch_mutex_);
        batching_ = false;
    }
    StoreHeldHits();
}

void AnalyticsHitDatabase::StoreHeldHits() {
    std::shared_ptr<AnalyticsState> kick_state;
    std::string kick_server;
    {
        std::lock_guard<std::mutex> lock(batch_mutex_);
        StoreHeldHitsLocked(kick_state, kick_server);
    }
    // `kick_state` is set only when hits were stored. The non-null URL keeps KickWithBaseUrl from
    // calling back into this method.
    if (kick_state) {
        KickWithBaseUrl(kick_state, false, &kick_server);
    }
}

// The caller holds batch_mutex_. With nothing held, both outputs stay as they were, which tells
// the caller not to kick.
void AnalyticsHitDatabase::StoreHeldHitsLocked(std::shared_ptr<AnalyticsState>& kick_state, std::string& kick_server) {
    if (held_hits_.empty()) {
        return;
    }
    // Kicking after each hit of the batch would bring the queue online no
    // sooner than once after the last: the count only grows meanwhile.
    StoreHits(held_hits_);
    // Read before the list is cleared.
    kick_server = held_hits_.back()->server;
    kick_state = std::move(held_state_);
    held_hits_.clear();
    held_state_.reset();
}

// Both callers hold batch_mutex_, so server_mutex_ is taken second here, the order the class
// keeps.
void AnalyticsHitDatabase::StoreHits(const std::vector<std::shared_ptr<AnalyticsHit>>& hits) {
    // With offline tracking a new row waits for the kick that follows: a worker
    // still sending the rows of an earlier kick (it looks for a next row after
    // deleting the sent ones) would otherwise take it within the batch limit.
    // The kick brings the queue online again when the gates allow.
    if (std::any_of(hits.begin(), hits.end(), [](const auto& hit) { return hit->offline_tracking; })) {
        hit_queue_->Suspend();
    }
    // Held across the insert, so that a rewrite on the referrer timer's
    // thread cannot note a URL that the new rows do not hold.
    std::lock_guard<std::mutex> lock(server_mutex_);
    // One hit with another URL makes the rows mixed: if they are known to hold A and the batch
    // brings A and B, the mark is dropped and the next RewriteServer updates every row.
    for (const auto& hit : hits) {
        if (rows_server_ && *rows_server_ != hit->server) {
            rows_server_.reset();
        }
    }
    if (hits.size() == 1) {
        hit_queue_->Queue(hits.front());
        return;
    }
    hit_queue_->QueueAll(std::vector<std::shared_ptr<DatabaseHitBase>>(hits.begin(), hits.end()));
}

void AnalyticsHitDatabase::Queue(const std::shared_ptr<AnalyticsState>& state, const std::string& body,
                                 int64_t timestamp, bool is_install) {
    if (!state) {
        Log::Trace(LOG_PREFIX, "Failed to queue hit (state was null)");
        return;
    }
    auto hit = std::make_shared<AnalyticsHit>();
    hit->url = body;
    hit->timestamp = timestamp;
    // Made once and used for both the row and the kick, so RewriteServer can skip the update when
    // the rows already hold it.
    hit->server = state->GetBaseUrl(AnalyticsVersionProvider::GetVersion());
    hit->offline_tracking = state->IsOfflineTrackingEnabled();
    hit->is_install = is_install;
    hit->forwarding = state->IsAnalyticsForwardingEnabled();

    // Started before the hit is stored: the kick below must already find the wait in place, or it
    // could bring the queue online and send the install hit without its referrer data.
    if (is_install && properties_ && !properties_->IsReferrerInfoProcessed()) {
        StartReferrerTimer(state);
    }
    if (!hit_queue_) {
        Log::Trace(LOG_PREFIX, "Failed to queue hit (hit queue was null)");
        return;
    }
    std::shared_ptr<AnalyticsState> kick_state;
    std::string kick_server;
    {
        std::lock_guard<std::mutex> lock(batch_mutex_);
        if (!batching_) {
            StoreHits({hit});
            kick_state = state;
            kick_server = hit->server;
        } else {
            // With MAX_BATCH_HITS at 256, the 256th held hit triggers the store and one kick.
            // `batching_` stays true, so the 257th starts a new group.
            held_hits_.push_back(std::move(hit));
            held_state_ = state;
            if (held_hits_.size() >= MAX_BATCH_HITS) {
                StoreHeldHitsLocked(kick_state, kick_server);
            }
        }
    }
    if (kick_state) {
        KickWithBaseUrl(kick_state, false, &kick_server);
    }
}

// Force lifts only the batch limit; the referrer wait, opt-in, network and applied privacy status
// still decide.
void AnalyticsHitDatabase::ForceKick(const std::shared_ptr<AnalyticsState>& state) { Kick(state, true); }

void AnalyticsHitDatabase::Kick(const std::shared_ptr<AnalyticsState>& state, bool force) {
    KickWithBaseUrl(state, force, nullptr);
}

void AnalyticsHitDatabase::KickWithBaseUrl(const std::shared_ptr<AnalyticsState>& state, bool force,
                                           const std::string* base_url) {
    // StoreHeldHits runs an unforced kick of its own with the held hits' state; this kick then
    // goes on with its own state and force.
    if (base_url == nullptr) {
        // A kick of its own (not the one after storing): the held hits count.
        StoreHeldHits();
    }
    if (IsWaitingForReferrerData()) {
        // A worker already draining older hits would send the install hit too.
        if (hit_queue_) {
            hit_queue_->Suspend();
        }
        return;
    }
    // Reached once no wait is on, so the timer has nothing left to do.
    StopReferrerTimer();
    if (!state || !state->IsOptIn()) {
        return;
    }
    if (!hit_queue_) {
        Log::Trace(LOG_PREFIX, "Failed to kick database hits (hit queue was null)");
        return;
    }
    // The limit must be exceeded, not just met: with a limit of 10, ten rows stay stored and the
    // eleventh lets them go.
    if (state->IsOfflineTrackingEnabled() && !force) {
        const int32_t size = hit_queue_->GetSize();
        // A hit stored while a forced send runs suspended the queue for this
        // kick to decide; the hits stored before that send still go.
        if (size <= state->GetBatchLimit() && !ForcedSendUnfinished()) {
            return;
        }
    }
    const std::string server =
        base_url != nullptr ? *base_url : state->GetBaseUrl(AnalyticsVersionProvider::GetVersion());
    if (server.empty()) {
        return;
    }
    RewriteServer(server);
    // Offline, a worker would end at once without sending; the first kick
    // once the network is back brings the queue online.
    const std::shared_ptr<SystemInfoServiceInterface> system_info =
        platform_services_ ? platform_services_->GetSystemInfoService() : nullptr;
    // Without a system info service the network state is unknown and the kick goes ahead.
    if (system_info && system_info->GetNetworkConnectionStatus() != NetworkConnectionStatus::CONNECTED) {
        return;
    }
    // Read before the queue comes online, because a running worker deletes the rows it has sent
    // and the newest could be gone. With no row, or when privacy forbids, the earlier mark stays.
    const int64_t newest = force ? NewestRowId() : -1;
    if (BringOnlineUnlessPrivacyForbids() && newest >= 0) {
        forced_through_.store(newest);
    }
}

// Compares the oldest stored row with the mark. If a forced send covered rows up to 5 and row 3 is
// still stored, the answer is true and the batch limit is passed over; once the oldest is row 6
// the mark is cleared and the limit counts again. This needs identifiers that grow with age order,
// and a non-null `hit_queue_`, which KickWithBaseUrl has checked.
bool AnalyticsHitDatabase::ForcedSendUnfinished() {
    const int64_t through = forced_through_.load();
    if (through < 0) {
        return false;
    }
    const std::shared_ptr<AnalyticsHit> oldest = hit_queue_->SelectOldestHit();
    if (oldest && RowIdOf(*oldest) <= through) {
        return true;
    }
    // A forced send since then has a mark of its own: it stays.
    int64_t expected = through;
    forced_through_.compare_exchange_strong(expected, -1);
    return false;
}

int64_t AnalyticsHitDatabase::NewestRowId() {
    const std::shared_ptr<AnalyticsHit> newest = schema_ ? hit_queue_->QueryHit(schema_->GetNewestHitQuery()) : nullptr;
    return newest ? RowIdOf(*newest) : -1;
}

// The lock spans the update and the note, so StoreHits cannot slip in a row with another URL
// between them. The mark starts empty, so the first call writes all rows. A failed update leaves
// it empty and the next kick tries again.
void AnalyticsHitDatabase::RewriteServer(const std::string& server) {
    std::lock_guard<std::mutex> lock(server_mutex_);
    if (rows_server_ && *rows_server_ == server) {
        return;
    }
    if (hit_queue_->UpdateServerOfAllHits(server)) {
        rows_server_ = server;
    } else {
        rows_server_.reset();
    }
}

// True means BringOnline was called; only then does a forced kick note its mark.
bool AnalyticsHitDatabase::BringOnlineUnlessPrivacyForbids() {
    std::lock_guard<std::mutex> lock(privacy_mutex_);
    if (applied_privacy_status_ && *applied_privacy_status_ != MobilePrivacyStatus::OPT_IN) {
        Log::Debug(LOG_PREFIX, "Hits stay stored: the privacy status is %s",
                   MobilePrivacyStatusToString(*applied_privacy_status_));
        return false;
    }
    hit_queue_->BringOnline();
    return true;
}

// Held hits are stored before the lock is taken: their kick can reach
// BringOnlineUnlessPrivacyForbids, which locks privacy_mutex_ too. Applying opted in does not
// start sending by itself; a later kick does.
void AnalyticsHitDatabase::ApplyPrivacyStatus(MobilePrivacyStatus status) {
    StoreHeldHits();
    std::lock_guard<std::mutex> lock(privacy_mutex_);
    applied_privacy_status_ = status;
    if (status != MobilePrivacyStatus::OPT_IN && hit_queue_) {
        hit_queue_->Suspend();
    }
}

std::optional<MobilePrivacyStatus> AnalyticsHitDatabase::GetAppliedPrivacyStatus() {
    std::lock_guard<std::mutex> lock(privacy_mutex_);
    return applied_privacy_status_;
}

// Needs both a timer started by this object and unprocessed referrer data. The timer pointer is
// never cleared, so it is the processed flag that ends the wait.
bool AnalyticsHitDatabase::IsWaitingForReferrerData() {
    if (!GetReferrerTimer()) {
        return false;
    }
    return properties_ && !properties_->IsReferrerInfoProcessed();
}

// During a wait the order is merge, mark processed, kick. Until the flag is set every kick
// suspends the queue, so the install row is not released before it has been updated.
void AnalyticsHitDatabase::KickWithReferrerData(const std::shared_ptr<AnalyticsState>& state,
                                                const std::map<std::string, std::string>& referrer_data) {
    Log::Trace(LOG_PREFIX, "Referrer data received for install hit");
    // The install hit may still be held by a batch, where the query below would not find it.
    StoreHeldHits();
    if (referrer_data.empty()) {
        if (properties_) {
            properties_->SetReferrerInfoProcessed();
        }
        Kick(state, false);
        return;
    }
    if (!hit_queue_) {
        Log::Trace(LOG_PREFIX, "Failed to kick database hits with referrer data (hit queue was null)");
        return;
    }
    {
        // The update writes the row's SERVER back as it was read: no rewrite
        // may come between the two unnoticed.
        std::lock_guard<std::mutex> lock(server_mutex_);
        const std::shared_ptr<AnalyticsHit> hit = hit_queue_->QueryHit(schema_->GetInstallHitQuery());
        // Without a matching install row nothing is merged, but the data still counts as processed
        // and the kick follows, so other hits do not keep waiting.
        if (hit && !hit->url.empty() && hit->is_install) {
            hit->url = AppendReferrerData(referrer_data, hit->url);
            hit_queue_->UpdateHit(hit);
            if (rows_server_ && *rows_server_ != hit->server) {
                rows_server_.reset();
            }
        }
    }
    if (properties_) {
        properties_->SetReferrerInfoProcessed();
    }
    Kick(state, false);
}

std::string AnalyticsHitDatabase::AppendReferrerData(const std::map<std::string, std::string>& referrer_data,
                                                     const std::string& body) {
    return AnalyticsHitBody::AppendReferrerData(referrer_data, body);
}

// Storing the held hits first lets the deletion cover them; otherwise EndBatch would add them
// after the clear.
void AnalyticsHitDatabase::ClearTrackingQueue() {
    StoreHeldHits();
    if (!hit_queue_) {
        Log::Trace(LOG_PREFIX, "Failed to clear tracking queue (hit queue was null)");
        return;
    }
    hit_queue_->DeleteAllHits();
}

// Held hits are stored so that they count. The kick this causes may already start sending, so the
// number is what is stored at the moment of asking.
int64_t AnalyticsHitDatabase::GetTrackingQueueSize() {
    StoreHeldHits();
    if (!hit_queue_) {
        Log::Trace(LOG_PREFIX, "Failed to get tracking queue size (hit queue was null)");
        return 0;
    }
    return hit_queue_->GetSize();
}

// Hands out a shared copy so that callers can cancel outside the lock. The expiry takes
// referrer_mutex_ itself, and a cancel that waited for it under that lock would hold it up.
std::shared_ptr<Timer> AnalyticsHitDatabase::GetReferrerTimer() {
    std::lock_guard<std::mutex> lock(referrer_mutex_);
    return referrer_timer_;
}

void AnalyticsHitDatabase::StartReferrerTimer(const std::shared_ptr<AnalyticsState>& state) {
    const int64_t configured = state ? state->GetReferrerTimeout() : 0;
    // Zero, negative or missing timeouts fall back to the default.
    const int64_t timeout = configured >= 1 ? configured : AnalyticsConstants::Default::DEFAULT_REFERRER_TIMEOUT;
    std::shared_ptr<Timer> timer;
    {
        std::lock_guard<std::mutex> lock(referrer_mutex_);
        // Since the pointer is never reset, a later install hit starts no second wait, and the
        // first caller's state is the one the expiry uses.
        if (referrer_timer_) {
            return;
        }
        referrer_timer_ = Timer::Create(REFERRER_TIMER_NAME, platform_services_);
        referrer_state_ = state;
        timer = referrer_timer_;
    }
    // A deadline past what the steady clock can hold waits for ever instead
    // of wrapping round into the past.
    const Timer::TimePoint now = Timer::Clock::now();
    const auto room = std::chrono::duration_cast<std::chrono::seconds>(Timer::TimePoint::max() - now).count();
    const Timer::TimePoint deadline = timeout >= room ? Timer::TimePoint::max() : now + std::chrono::seconds(timeout);
    // A weak reference keeps the pending timer from holding the database alive; if it is gone by
    // the deadline, the callback does nothing.
    std::weak_ptr<AnalyticsHitDatabase> weak = ObjectToSharedPtr<AnalyticsHitDatabase>(*this);
    timer->Schedule(
        [weak] {
            if (const auto database = weak.lock()) {
                database->OnReferrerTimerExpired();
            }
        },
        deadline);
    Log::Debug(LOG_PREFIX, "Referrer timer scheduled having timeout %s seconds", timeout);
}

// The data is marked processed before the kick, which would otherwise still see a wait and suspend
// the queue. `in_expiry` is set around the kick because that reaches StopReferrerTimer on this
// same thread; being thread-local, it leaves cancels from other threads with their normal wait.
void AnalyticsHitDatabase::OnReferrerTimerExpired() {
    AnalyticsReferrerTimerThread::in_expiry = true;
    if (properties_) {
        properties_->SetReferrerInfoProcessed();
    }
    Log::Debug(LOG_PREFIX, "Referrer timeout has expired without referrer data");
    std::shared_ptr<AnalyticsState> state;
    {
        // Only the copy is made under the lock: Kick locks referrer_mutex_ again through
        // GetReferrerTimer.
        std::lock_guard<std::mutex> lock(referrer_mutex_);
        state = referrer_state_;
    }
    Kick(state, false);
    AnalyticsReferrerTimerThread::in_expiry = false;
}

// The timer object is kept after the cancel, so each later kick that gets past the wait cancels it
// again.
void AnalyticsHitDatabase::StopReferrerTimer() {
    const std::shared_ptr<Timer> timer = GetReferrerTimer();
    if (!timer) {
        return;
    }
    timer->Cancel(AnalyticsReferrerTimerThread::in_expiry ? std::chrono::milliseconds(0)
                                                          : Timer::TIMER_SHUTDOWN_MAX_WAIT);
    Log::Debug(LOG_PREFIX, "Referrer timer was canceled");
}

std::shared_ptr<HttpConnectionInterface> AnalyticsHitDatabase::SendAnalyticsHitToServer(const std::string& server,
                                                                                         const std::string& body,
                                                                                         bool /*flag*/) {
    // The number is joined on without a separator, so `server` has to end with whatever must stand
    // before it.
    const std::string url = server + RandomUtil::Rand(RANDOM_INT_BOUND);
    const std::map<std::string, std::string> headers =
        NetworkConnectionUtil::GetHeaders(properties_ ? properties_->GetLocale() : std::string(), std::string());
    if (!network_service_) {
        // The body may carry personal data: it goes to debug lines only.
        Log::Error(LOG_PREFIX, "Failed to send hit (network service is not available)");
        return nullptr;
    }
    Log::Debug(LOG_PREFIX, "Analytics request was sent with body (%s)", body);
    const auto timeout = static_cast<int32_t>(AnalyticsConstants::CONNECTION_TIMEOUT_SEC);
    return network_service_->ConnectUrl(url, HttpCommandType::POST, body, headers, timeout, timeout);
}

// The response is read before the connection is closed. The timestamp is noted even when the
// answer is empty or not forwarded, and it is the value now in the hit, so one moved by
// UpdateTimestampIfNeeded counts as moved.
void AnalyticsHitDatabase::HandleNetworkConnection(const std::shared_ptr<HttpConnectionInterface>& connection,
                                                   const std::shared_ptr<AnalyticsHit>& hit) {
    if (!connection || !hit) {
        return;
    }
    const std::string response = connection->GetResponse();
    if (!response.empty() && hit->forwarding && response_dispatcher_) {
        response_dispatcher_->DispatchAnalyticsHitResponse(response);
    }
    last_sent_timestamp_.store(hit->timestamp);
    connection->Close();
}

// With `seconds` at 100, a hit stamped 90 becomes 101 and its "ts=90" becomes "ts=101"; one
// stamped exactly 100 is left alone.
void AnalyticsHitDatabase::UpdateTimestampIfNeeded(const std::shared_ptr<AnalyticsHit>& hit, int64_t seconds) {
    if (!hit || hit->timestamp >= seconds) {
        return;
    }
    // Kept because the body is searched for the old value after the hit's own field has changed.
    const int64_t old_timestamp = hit->timestamp;
    const int64_t new_timestamp = seconds + 1;
    Log::Debug(LOG_PREFIX, "Adjusting out of order hit timestamp (%d->%d)", old_timestamp, new_timestamp);
    hit->timestamp = new_timestamp;
    // The result is not used: a body without that exact top-level token keeps its text, while the
    // hit's timestamp has still moved.
    AnalyticsHitBody::ReplaceTopLevelValue(hit->url, AnalyticsConstants::ANALYTICS_REQUEST_STRING_TIMESTAMP_KEY,
                                           std::to_string(old_timestamp), std::to_string(new_timestamp));
}

}  // namespace QuorvaneRarodezirMobile
