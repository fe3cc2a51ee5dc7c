/*
 * Describes the signal request table to the common database code and translates between its rows
 * and hits. The constructor fills the inherited description once; afterwards both conversions only
 * read constants. Writing goes by column name and reading by column index, so the order of the
 * column list ties the two together.
 */
#include "signal/SignalDatabaseHitSchema.h"

#include "mobilecore/platformShim/QueryResultInterface.h"
#include "mobilecore/util/Log.h"
#include "mobilecore/util/TryCatch.h"
#include "signal/SignalHitsDatabase.h"

namespace QuorvaneRarodezirMobile {

namespace SignalSchemaColumns {
constexpr const char* HIT_ID_COL_NAME = "ID";
constexpr const char* HIT_URL_COL_NAME = "URL";
constexpr const char* HIT_TIMESTAMP_COL_NAME = "TIMESTAMP";
constexpr const char* HIT_POSTBODY_COL_NAME = "POSTBODY";
constexpr const char* HIT_CONTENTTYPE_COL_NAME = "CONTENTTYPE";
constexpr const char* HIT_TIMEOUT_COL_NAME = "TIMEOUT";
}  // namespace SignalSchemaColumns

using ColumnDataType = DatabaseInterface::ColumnDataType;
using ColumnConstraint = DatabaseInterface::ColumnConstraint;

SignalDatabaseHitSchema::SignalDatabaseHitSchema() {
    using namespace SignalSchemaColumns;
    table_name_ = SignalHitsDatabase::SIGNAL_TABLE_NAME;
    database_name_ = SignalHitsDatabase::SIGNAL_FILENAME;
    // This list and the two after it are matched by position, and the positions must equal the
    // HIT_..._COL_INDEX constants. Position 3, for example, is POSTBODY, of type TEXT, with no
    // constraints. A new column needs an entry in all three lists, an index, and a line in both
    // conversions.
    column_names_ = {HIT_ID_COL_NAME,       HIT_URL_COL_NAME,         HIT_TIMESTAMP_COL_NAME,
                     HIT_POSTBODY_COL_NAME, HIT_CONTENTTYPE_COL_NAME, HIT_TIMEOUT_COL_NAME};
    column_data_types_ = {ColumnDataType::INTEGER, ColumnDataType::TEXT, ColumnDataType::INTEGER,
                          ColumnDataType::TEXT,    ColumnDataType::TEXT, ColumnDataType::INTEGER};
    // Only ID is constrained; the empty entries keep the other five columns aligned.
    column_constraints_ = {{ColumnConstraint::PRIMARY_KEY, ColumnConstraint::AUTOINCREMENT}, {}, {}, {}, {}, {}};
}

std::shared_ptr<SignalHit> SignalDatabaseHitSchema::GenerateHit(const std::shared_ptr<QueryResultInterface>& result) {
    // Returns before the block that closes the result, as there is nothing to close.
    if (!result) {
        Log::Warning(LOG_PREFIX, "Failed to generate SignalDatabaseHit, query result was null");
        return nullptr;
    }
    std::shared_ptr<SignalHit> hit;
    TryCatchFinally(
        [&] {
            // Filled apart from `hit`, so that an error at any column leaves `hit` empty and no
            // half-read request gets out.
            auto read = std::make_shared<SignalHit>();
            read->identifier = result->GetString(HIT_ID_COL_INDEX);
            read->url = result->GetString(HIT_URL_COL_INDEX);
            read->timestamp = result->GetLong(HIT_TIMESTAMP_COL_INDEX);
            read->body = result->GetString(HIT_POSTBODY_COL_INDEX);
            read->contentType = result->GetString(HIT_CONTENTTYPE_COL_INDEX);
            read->timeout = result->GetLong(HIT_TIMEOUT_COL_INDEX);
            hit = read;
        },
        [](SdkError& error) {
            // The error ends here: the caller sees only an empty hit, and the result is closed
            // afterwards.
            Log::Error(LOG_PREFIX, "Unable to read from database.  Query failed with error %s", error.GetMessage());
        },
        [&] { result->Close(); });
    return hit;
}

std::map<std::string, std::shared_ptr<Variant>> SignalDatabaseHitSchema::GenerateDataMap(
    const std::shared_ptr<SignalHit>& hit) {
    using namespace SignalSchemaColumns;
    if (!hit) {
        Log::Trace(LOG_PREFIX, "Failed to generate data map for hit (hit was null)");
        return {};
    }
    // ID is left out because the column is AUTOINCREMENT, so the database assigns it when the row
    // is inserted.
    return {
        {HIT_URL_COL_NAME, Variant::FromString(hit->url)},
        {HIT_TIMESTAMP_COL_NAME, Variant::FromLong(hit->timestamp)},
        {HIT_POSTBODY_COL_NAME, Variant::FromString(hit->body)},
        {HIT_CONTENTTYPE_COL_NAME, Variant::FromString(hit->contentType)},
        {HIT_TIMEOUT_COL_NAME, Variant::FromLong(hit->timeout)},
    };
}

}  // namespace QuorvaneRarodezirMobile
