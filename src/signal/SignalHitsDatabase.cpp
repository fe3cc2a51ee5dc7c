/*
 * Builds what is needed to store and send signal hits, then passes later calls on to one queue.
 * The processor and schema are made first and handed to the queue. Without platform services
 * construction stops early and all three pointers stay empty, so later calls find no queue.
 */
#include "signal/SignalHitsDatabase.h"

#include <string>

#include "mobilecore/persistence/HitQueuePrivacy.h"
#include "mobilecore/platformShim/PlatformServicesInterface.h"
#include "mobilecore/util/Log.h"
#include "signal/SignalDatabaseHitSchema.h"
#include "signal/SignalHit.h"
#include "signal/SignalHitProcessor.h"
#include "signal/SignalHitQueue.h"

namespace QuorvaneRarodezirMobile {

SignalHitsDatabase::SignalHitsDatabase(const std::shared_ptr<PlatformServicesInterface>& platform_services)
    : SignalHitsDatabase(platform_services, nullptr) {}

SignalHitsDatabase::SignalHitsDatabase(const std::shared_ptr<PlatformServicesInterface>& platform_services,
                                       const std::shared_ptr<SignalHitQueue>& hit_queue) {
    if (!platform_services) {
        Log::Error(LOG_PREFIX, "Failed to initialize hit database (platform services was null)");
        return;
    }
    // Both are made before the queue because a default queue takes them; when the caller supplies
    // `hit_queue` they are still made but not passed to it.
    processor_ = std::make_shared<SignalHitProcessor>(platform_services->GetNetworkService(),
                                                      platform_services->GetSystemInfoService());
    schema_ = std::make_shared<SignalDatabaseHitSchema>();
    hit_queue_ = hit_queue ? hit_queue : std::make_shared<SignalHitQueue>(platform_services, schema_, processor_);
}

bool SignalHitsDatabase::Dispose(std::chrono::milliseconds budget) {
    return hit_queue_ ? hit_queue_->Dispose(budget) : true;
}

void SignalHitsDatabase::UpdatePrivacyStatus(MobilePrivacyStatus status) {
    ApplyPrivacyStatusToHitQueue(hit_queue_.get(), status, LOG_PREFIX);
}

void SignalHitsDatabase::Queue(const std::shared_ptr<SignalHit>& hit, int64_t timestamp_seconds,
                               MobilePrivacyStatus status) {
    // Dropping a hit is reported only by a trace line, since the method returns nothing to its
    // caller.
    if (!hit_queue_) {
        Log::Trace(LOG_PREFIX, "Failed to queue hit (hit queue was null)");
        return;
    }
    if (!hit) {
        Log::Trace(LOG_PREFIX, "Failed to queue hit (hit was null)");
        return;
    }
    // The stamp goes on the caller's own object, overwriting any earlier timestamp, and must come
    // before the hit is handed on.
    hit->timestamp = timestamp_seconds;
    QueueHitUnderPrivacyStatus(*hit_queue_, hit, status);
}

}  // namespace QuorvaneRarodezirMobile
