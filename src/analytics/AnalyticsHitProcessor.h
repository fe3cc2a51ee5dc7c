// AnalyticsHitProcessor: what the analytics hit queue's worker does with the
// oldest stored hit: finish it unsent (no hit database, a hit too old to count
// without offline tracking), keep it for a retry (no base URL yet, waiting for
// install-referrer data, an "http" URL, no answer or a 408, 503 or 504), or post
// it through the hit database and finish it.
//
// Ownership: made by the analytics module and shared with its hit queue. It
// reaches the hit database only through a weak pointer, set by the module each
// time it hands the database out. Threads: Process runs on the hit queue's
// worker thread while the module's thread may call SetHitDatabase; the pointer
// is guarded.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "analytics/AnalyticsHit.h"
#include "mobilecore/persistence/HitProcessor.h"

namespace QuorvaneRarodezirMobile {

class AnalyticsHitDatabase;

class AnalyticsHitProcessor : public HitProcessor<AnalyticsHit> {
public:
    // HIT_DONE (the queue deletes the row) or RETRY_HIT (the queue keeps it and
    // tries again after its pause). Errors of the network service reach the
    // queue, which logs them and deletes the row.
    int32_t Process(const std::shared_ptr<AnalyticsHit>& hit) override;

    virtual void SetHitDatabase(const std::shared_ptr<AnalyticsHitDatabase>& hit_database);

private:
    std::shared_ptr<AnalyticsHitDatabase> GetHitDatabase();

    std::mutex mutex_;
    std::weak_ptr<AnalyticsHitDatabase> hit_database_;  // guarded by mutex_
};

}  // namespace QuorvaneRarodezirMobile
