// AnalyticsHitQueue: the common persistent hit queue over the analytics hit
// table, with the analytics schema and processor. It adds the schema's getter
// and a SERVER rewrite that leaves rows already holding the URL untouched.
//
// Its retry pause is the platform services' hit-queue retry pause, read when
// the queue is made (30 s unless a test shortens it).
//
// Ownership and threads: as HitQueueBase. The analytics module makes one and
// shares it with its hit database.
#pragma once

#include <memory>
#include <string>

#include "analytics/AnalyticsDatabaseHitSchema.h"
#include "analytics/AnalyticsHit.h"
#include "analytics/AnalyticsHitProcessor.h"
#include "mobilecore/persistence/HitQueue.h"

namespace QuorvaneRarodezirMobile {

class AnalyticsHitQueue : public HitQueue<AnalyticsHit, AnalyticsDatabaseHitSchema, AnalyticsHitProcessor> {
public:
    // Opens or creates the table; schema and processor must not be empty. An
    // error raised while opening the file reaches the caller.
    AnalyticsHitQueue(const std::shared_ptr<PlatformServicesInterface>& platform_services,
                      const std::shared_ptr<AnalyticsDatabaseHitSchema>& schema,
                      const std::shared_ptr<AnalyticsHitProcessor>& processor);

    virtual std::shared_ptr<AnalyticsDatabaseHitSchema> GetHitSchema() const;

    // Sets SERVER to `server` in every row that holds another value; false when
    // no database is held, after a fatal database error, or when the update
    // failed (the database is then reset).
    virtual bool UpdateServerOfAllHits(const std::string& server);

private:
    const std::shared_ptr<AnalyticsDatabaseHitSchema> schema_;
};

}  // namespace QuorvaneRarodezirMobile
