/*
 * Converts stored synchronisation requests to and from rows of one database table. The constructor
 * describes the table, and the other methods turn a row into a hit, a hit into the values to
 * write, and supply the values that detach rows from their request events. Rows are read by
 * position, so the column order set in the constructor and the read indexes must change together.
 */
#include "identity/IdentityDatabaseHitSchema.h"

#include "mobilecore/platformShim/QueryResultInterface.h"
#include "mobilecore/util/Log.h"

namespace QuorvaneRarodezirMobile {

IdentityDatabaseHitSchema::IdentityDatabaseHitSchema() {
    using ColumnDataType = DatabaseInterface::ColumnDataType;
    using ColumnConstraint = DatabaseInterface::ColumnConstraint;
    table_name_ = TABLE_NAME;
    database_name_ = DATABASE_FILE_NAME;
    // The three lists are parallel: entry n of each describes column n, and a column without
    // constraints still needs its empty entry.
    column_names_ = {COL_REQUESTS_ID,      COL_REQUESTS_URL,          COL_REQUESTS_TIMESTAMP,
                     COL_REQUESTS_PAIR_ID, COL_REQUESTS_EVENT_NUMBER, COL_REQUESTS_CONFIG_SSL};
    column_data_types_ = {ColumnDataType::INTEGER, ColumnDataType::TEXT,    ColumnDataType::INTEGER,
                          ColumnDataType::TEXT,    ColumnDataType::INTEGER, ColumnDataType::INTEGER};
    column_constraints_ = {{ColumnConstraint::PRIMARY_KEY, ColumnConstraint::AUTOINCREMENT}, {}, {}, {}, {}, {}};
}

std::shared_ptr<IdentityDatabaseHit> IdentityDatabaseHitSchema::GenerateHit(
    const std::shared_ptr<QueryResultInterface>& result) {
    if (!result) {
        Log::Debug(LOG_TAG, "Unable to generate Identity database hit, query result was null");
        return nullptr;
    }
    // A row that cannot be read raises to the hit queue, which logs it, closes
    // the result and resets the file: left in place, the unreadable oldest row
    // would stop every later request.
    auto hit = std::make_shared<IdentityDatabaseHit>();
    hit->identifier = result->GetString(0);
    hit->url = result->GetString(1);
    hit->timestamp = result->GetLong(2);
    hit->pair_id = result->GetString(3);
    hit->event_number = result->GetInt(4);
    hit->config_ssl = result->GetInt(5) != 0;
    return hit;
}

std::map<std::string, std::shared_ptr<Variant>> IdentityDatabaseHitSchema::GenerateDataMap(
    const std::shared_ptr<IdentityDatabaseHit>& hit) {
    if (!hit) {
        return {};
    }
    // The row id is left out because the AUTOINCREMENT key assigns it on insert.
    return {
        {COL_REQUESTS_URL, Variant::FromString(hit->url)},
        {COL_REQUESTS_TIMESTAMP, Variant::FromLong(hit->timestamp)},
        {COL_REQUESTS_PAIR_ID, Variant::FromString(hit->pair_id)},
        {COL_REQUESTS_EVENT_NUMBER, Variant::FromInteger(hit->event_number)},
        {COL_REQUESTS_CONFIG_SSL, Variant::FromInteger(hit->config_ssl ? 1 : 0)},
    };
}

// Uses the same pair id and event number as a fresh IdentityDatabaseHit; the URL and timestamp are
// absent, so an update with this map leaves them as stored.
std::map<std::string, std::shared_ptr<Variant>>
IdentityDatabaseHitSchema::GenerateUpdateValuesForResetEventNumberAndPairId() const {
    return {
        {COL_REQUESTS_PAIR_ID, Variant::FromString("")},
        {COL_REQUESTS_EVENT_NUMBER, Variant::FromInteger(-1)},
    };
}

}  // namespace QuorvaneRarodezirMobile
