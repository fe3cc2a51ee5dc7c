// IdentityDatabaseHitSchema: the layout of the identity request table
// "IDENTITY_REQUESTS" in "QLXMobileIdentity.sqlite" (ID, URL, TIMESTAMP,
// PAIR_ID, EVENT_NUMBER, SSL) and the conversions between its rows and
// IdentityDatabaseHit, plus the values that detach the rows of an earlier run
// from the callers of that run.
//
// Made once by the identity request database and shared with its queue; never
// changes after construction, so the module's thread and the queue's worker
// use it at the same time without a lock.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "identity/IdentityDatabaseHit.h"
#include "mobilecore/persistence/DatabaseHitSchema.h"

namespace QuorvaneRarodezirMobile {

class IdentityDatabaseHitSchema : public DatabaseHitSchema<IdentityDatabaseHit> {
public:
    static constexpr const char* LOG_TAG = "IdentityHitSchema";
    static constexpr const char* DATABASE_FILE_NAME = "QLXMobileIdentity.sqlite";
    static constexpr const char* TABLE_NAME = "IDENTITY_REQUESTS";

    static constexpr const char* COL_REQUESTS_ID = "ID";
    static constexpr const char* COL_REQUESTS_URL = "URL";
    static constexpr const char* COL_REQUESTS_TIMESTAMP = "TIMESTAMP";
    static constexpr const char* COL_REQUESTS_PAIR_ID = "PAIR_ID";
    static constexpr const char* COL_REQUESTS_EVENT_NUMBER = "EVENT_NUMBER";
    static constexpr const char* COL_REQUESTS_CONFIG_SSL = "SSL";

    IdentityDatabaseHitSchema();

    // The hit of the row `result` is on; null for a null result. A column that
    // cannot be read raises (the hit queue closes the result).
    std::shared_ptr<IdentityDatabaseHit> GenerateHit(const std::shared_ptr<QueryResultInterface>& result) override;

    // Every column but "ID"; empty for a null hit.
    std::map<std::string, std::shared_ptr<Variant>> GenerateDataMap(
        const std::shared_ptr<IdentityDatabaseHit>& hit) override;

    // {"PAIR_ID": "", "EVENT_NUMBER": -1}.
    std::map<std::string, std::shared_ptr<Variant>> GenerateUpdateValuesForResetEventNumberAndPairId() const;
};

}  // namespace QuorvaneRarodezirMobile
