/*
 * Maps analytics hits to and from rows of one database table. The constructor fills the base
 * class's layout fields, and the row conversions and queries then rely on that column order.
 * GenerateDataMap supplies the values to store, GenerateHit reads a row back by column index, and
 * the server map covers a change to a single column.
 */
#include "analytics/AnalyticsDatabaseHitSchema.h"

#include "mobilecore/platformShim/QueryBuilder.h"
#include "mobilecore/util/Log.h"

namespace QuorvaneRarodezirMobile {

using ColumnDataType = DatabaseInterface::ColumnDataType;
using ColumnConstraint = DatabaseInterface::ColumnConstraint;

AnalyticsDatabaseHitSchema::AnalyticsDatabaseHitSchema() {
    table_name_ = ANALYTICS_TABLE_NAME;
    database_name_ = ANALYTICS_DB_NAME;
    // The names, types and constraints are parallel lists, and their order must match the
    // HIT_*_COL_INDEX constants. Position 3, for instance, is SERVER, TEXT, no constraints, and
    // GenerateHit reads it with index 3.
    column_names_ = {HIT_ID_COL_NAME,     HIT_URL_COL_NAME,     HIT_TIMESTAMP_COL_NAME,       HIT_SERVER_COL_NAME,
                     HIT_INSTALL_COL_NAME, HIT_OFFLINE_TRACKING_COL_NAME, HIT_RLM_FORWARDING_COL_NAME};
    column_data_types_ = {ColumnDataType::INTEGER, ColumnDataType::TEXT,    ColumnDataType::INTEGER,
                          ColumnDataType::TEXT,    ColumnDataType::INTEGER, ColumnDataType::INTEGER,
                          ColumnDataType::INTEGER};
    // Autoincrement makes later rows get higher IDs, which GetNewestHitQuery depends on.
    column_constraints_ = {{ColumnConstraint::PRIMARY_KEY, ColumnConstraint::AUTOINCREMENT}, {}, {}, {}, {}, {}, {}};
}

std::shared_ptr<AnalyticsHit> AnalyticsDatabaseHitSchema::GenerateHit(
    const std::shared_ptr<QueryResultInterface>& result) {
    if (!result) {
        Log::Warning(LOG_PREFIX, "Failed to generate hit, query result was null");
        return nullptr;
    }
    auto hit = std::make_shared<AnalyticsHit>();
    hit->identifier = result->GetString(HIT_ID_COL_INDEX);
    hit->url = result->GetString(HIT_URL_COL_INDEX);
    hit->timestamp = result->GetLong(HIT_TIMESTAMP_COL_INDEX);
    hit->server = result->GetString(HIT_SERVER_COL_INDEX);
    hit->is_install = result->GetInt(HIT_INSTALL_COL_INDEX) == 1;
    hit->offline_tracking = result->GetInt(HIT_OFFLINE_TRACKING_COL_INDEX) == 1;
    hit->forwarding = result->GetInt(HIT_RLM_FORWARDING_COL_INDEX) == 1;
    return hit;
}

std::map<std::string, std::shared_ptr<Variant>> AnalyticsDatabaseHitSchema::GenerateDataMap(
    const std::shared_ptr<AnalyticsHit>& hit) {
    if (!hit) {
        Log::Trace(LOG_PREFIX, "Failed to generate data map for hit (hit was null)");
        return {};
    }
    // ID is left out so that the database assigns it. Flags must be stored as 1 for true, since
    // GenerateHit compares with 1.
    return {
        {HIT_URL_COL_NAME, Variant::FromString(hit->url)},
        {HIT_TIMESTAMP_COL_NAME, Variant::FromLong(hit->timestamp)},
        {HIT_SERVER_COL_NAME, Variant::FromString(hit->server)},
        {HIT_INSTALL_COL_NAME, Variant::FromBoolean(hit->is_install)},
        {HIT_OFFLINE_TRACKING_COL_NAME, Variant::FromBoolean(hit->offline_tracking)},
        {HIT_RLM_FORWARDING_COL_NAME, Variant::FromBoolean(hit->forwarding)},
    };
}

std::shared_ptr<Query> AnalyticsDatabaseHitSchema::GetInstallHitQuery() {
    return QueryBuilder(ANALYTICS_TABLE_NAME, column_names_)
        .Selection(std::string(HIT_INSTALL_COL_NAME) + " = ?", {"1"})
        .Limit("1")
        .Build();
}

std::shared_ptr<Query> AnalyticsDatabaseHitSchema::GetNewestHitQuery() const {
    // With IDs 3, 7 and 9 stored, descending order and the limit give row 9.
    return QueryBuilder(ANALYTICS_TABLE_NAME, column_names_)
        .OrderBy(std::string(HIT_ID_COL_NAME) + " DESC")
        .Limit("1")
        .Build();
}

std::map<std::string, std::shared_ptr<Variant>> AnalyticsDatabaseHitSchema::GenerateServerUpdateMap(
    const std::string& server) {
    // With SERVER as the sole key, an update made from this map names no other column.
    return {{HIT_SERVER_COL_NAME, Variant::FromString(server)}};
}

}  // namespace QuorvaneRarodezirMobile
