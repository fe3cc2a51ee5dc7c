// SignalHitsDatabase: the facade through which the signal module stores its
// postbacks and personal-data requests in "QLXMobileSignals.sqlite" and
// applies the privacy status to them: opted in sends them, opted out suspends
// the queue and deletes them, unknown suspends the queue and keeps them. Rows
// left by an earlier run stay until the queue is next brought online.
//
// The module makes it at registration, calls it only from its own tasks and
// releases it once Dispose has returned true. Held by shared pointer. The
// queue and its worker are thread-safe; the facade's own fields never change
// after construction.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "mobilecore/configuration/MobilePrivacyStatus.h"
#include "mobilecore/util/Object.h"

namespace QuorvaneRarodezirMobile {

class PlatformServicesInterface;
class SignalDatabaseHitSchema;
class SignalHit;
class SignalHitProcessor;
class SignalHitQueue;

class SignalHitsDatabase : public Object {
public:
    static constexpr const char* LOG_PREFIX = "SignalHitDatabase";
    static constexpr const char* SIGNAL_FILENAME = "QLXMobileSignals.sqlite";
    static constexpr const char* SIGNAL_TABLE_NAME = "HITS";

    // Without platform services there is no queue (an error line); otherwise a
    // queue over the file of the platform's database service. An error raised
    // while opening the file reaches the caller.
    explicit SignalHitsDatabase(const std::shared_ptr<PlatformServicesInterface>& platform_services);
    // The same over `hit_queue` instead of a queue of its own.
    SignalHitsDatabase(const std::shared_ptr<PlatformServicesInterface>& platform_services,
                       const std::shared_ptr<SignalHitQueue>& hit_queue);

    // True once the queue's worker has finished within `budget` (or there is no queue).
    virtual bool Dispose(std::chrono::milliseconds budget);
    // Sends, deletes or holds the stored requests as `status` says.
    virtual void UpdatePrivacyStatus(MobilePrivacyStatus status);
    // Stores `hit` with the timestamp `timestamp_seconds`; opted in also sends
    // it, any other status suspends the queue first, so the hit waits for an opt-in.
    virtual void Queue(const std::shared_ptr<SignalHit>& hit, int64_t timestamp_seconds, MobilePrivacyStatus status);

    // The queue, or empty without platform services.
    std::shared_ptr<SignalHitQueue> GetHitQueue() const { return hit_queue_; }

private:
    std::shared_ptr<SignalDatabaseHitSchema> schema_;
    std::shared_ptr<SignalHitProcessor> processor_;
    std::shared_ptr<SignalHitQueue> hit_queue_;
};

}  // namespace QuorvaneRarodezirMobile
