// AnalyticsDatabaseHitSchema: the layout of the analytics hit table
// "ANALYTICS_HITS" in "QLXMobileAnalytics.sqlite" (ID, URL, TIMESTAMP, SERVER,
// INSTALL, OFFLINETRACKING, RLMFORWARDING) and the conversions between its
// rows and AnalyticsHit, plus the two statements the hit database needs of its
// own: the install-hit query and the SERVER rewrite.
//
// Ownership: made once by the analytics module and shared with the hit queue
// and the hit database. Never changes after construction, so the module thread
// and the hit queue's worker use it at the same time without a lock.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "analytics/AnalyticsHit.h"
#include "mobilecore/persistence/DatabaseHitSchema.h"
#include "mobilecore/platformShim/Query.h"

namespace QuorvaneRarodezirMobile {

class AnalyticsDatabaseHitSchema : public DatabaseHitSchema<AnalyticsHit> {
public:
    static constexpr const char* LOG_PREFIX = "AnalyticsDatabaseHitSchema";

    static constexpr const char* ANALYTICS_DB_NAME = "QLXMobileAnalytics.sqlite";
    static constexpr const char* ANALYTICS_TABLE_NAME = "ANALYTICS_HITS";

    static constexpr const char* HIT_ID_COL_NAME = "ID";
    static constexpr const char* HIT_URL_COL_NAME = "URL";
    static constexpr const char* HIT_TIMESTAMP_COL_NAME = "TIMESTAMP";
    static constexpr const char* HIT_SERVER_COL_NAME = "SERVER";
    static constexpr const char* HIT_INSTALL_COL_NAME = "INSTALL";
    static constexpr const char* HIT_OFFLINE_TRACKING_COL_NAME = "OFFLINETRACKING";
    static constexpr const char* HIT_RLM_FORWARDING_COL_NAME = "RLMFORWARDING";

    static constexpr uint32_t HIT_ID_COL_INDEX = 0;
    static constexpr uint32_t HIT_URL_COL_INDEX = 1;
    static constexpr uint32_t HIT_TIMESTAMP_COL_INDEX = 2;
    static constexpr uint32_t HIT_SERVER_COL_INDEX = 3;
    static constexpr uint32_t HIT_INSTALL_COL_INDEX = 4;
    static constexpr uint32_t HIT_OFFLINE_TRACKING_COL_INDEX = 5;
    static constexpr uint32_t HIT_RLM_FORWARDING_COL_INDEX = 6;

    AnalyticsDatabaseHitSchema();

    // The hit of the row `result` is on; an empty result logs a warning and
    // gives an empty hit. Flags read true only for the value 1.
    std::shared_ptr<AnalyticsHit> GenerateHit(const std::shared_ptr<QueryResultInterface>& result) override;

    // Every column but "ID"; empty (with a trace line) for an empty hit.
    std::map<std::string, std::shared_ptr<Variant>> GenerateDataMap(const std::shared_ptr<AnalyticsHit>& hit) override;

    // The first row whose INSTALL is 1, all columns.
    virtual std::shared_ptr<Query> GetInstallHitQuery();
    // The row stored last (the highest ID), all columns.
    std::shared_ptr<Query> GetNewestHitQuery() const;

    // {"SERVER": server}.
    static std::map<std::string, std::shared_ptr<Variant>> GenerateServerUpdateMap(const std::string& server);
};

}  // namespace QuorvaneRarodezirMobile
