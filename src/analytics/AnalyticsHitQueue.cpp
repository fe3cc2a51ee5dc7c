/*
 * Passes the platform's retry pause to the base queue and rewrites the server column with a single
 * conditional UPDATE, reporting success only when the statement ran and the update itself
 * succeeded.
 */
#include "analytics/AnalyticsHitQueue.h"

namespace QuorvaneRarodezirMobile {

AnalyticsHitQueue::AnalyticsHitQueue(const std::shared_ptr<PlatformServicesInterface>& platform_services,
                                     const std::shared_ptr<AnalyticsDatabaseHitSchema>& schema,
                                     const std::shared_ptr<AnalyticsHitProcessor>& processor)
    : HitQueue(platform_services, schema, processor), schema_(schema) {
    if (platform_services) {
        SetRetryPause(platform_services->GetHitQueueRetryPause());
    }
}

std::shared_ptr<AnalyticsDatabaseHitSchema> AnalyticsHitQueue::GetHitSchema() const { return schema_; }

bool AnalyticsHitQueue::UpdateServerOfAllHits(const std::string& server) {
    // IS NOT also matches rows whose server is NULL, which a plain inequality would skip in
    // SQLite. The URL is bound as an argument, so it needs no quoting.
    const std::string where = std::string(AnalyticsDatabaseHitSchema::HIT_SERVER_COL_NAME) + " IS NOT ?";
    bool updated = false;
    const StatementOutcome outcome = RunStatement(
        [&](const std::shared_ptr<DatabaseInterface>& database) {
            updated = database->Update(table_name_, AnalyticsDatabaseHitSchema::GenerateServerUpdateMap(server),
                                       where, {server});
        },
        AnalyticsDatabaseHitSchema::LOG_PREFIX, "Unable to update hits in database. Query failed with error %s", true,
        true);
    // Runs whatever the outcome was, so it does not by itself mean that a row changed.
    NoteHitsRewritten();
    return outcome == StatementOutcome::RAN && updated;
}

}  // namespace QuorvaneRarodezirMobile
