// SignalDatabaseHitSchema: the layout of the signal request table "HITS" in
// "QLXMobileSignals.sqlite" (ID, URL, TIMESTAMP, POSTBODY, CONTENTTYPE,
// TIMEOUT) and the conversions between its rows and SignalHit.
//
// Made once by the signal request database and shared with its hit queue.
// Never changes after construction, so the module thread and the queue's
// worker use it at the same time without a lock.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "mobilecore/persistence/DatabaseHitSchema.h"
#include "signal/SignalHit.h"

namespace QuorvaneRarodezirMobile {

class SignalDatabaseHitSchema : public DatabaseHitSchema<SignalHit> {
public:
    static constexpr const char* LOG_PREFIX = "SignalHitSchema";

    static constexpr uint32_t HIT_ID_COL_INDEX = 0;
    static constexpr uint32_t HIT_URL_COL_INDEX = 1;
    static constexpr uint32_t HIT_TIMESTAMP_COL_INDEX = 2;
    static constexpr uint32_t HIT_POSTBODY_COL_INDEX = 3;
    static constexpr uint32_t HIT_CONTENTTYPE_COL_INDEX = 4;
    static constexpr uint32_t HIT_TIMEOUT_COL_INDEX = 5;

    SignalDatabaseHitSchema();

    // The hit of the row `result` is on; empty (with a log line) for an empty
    // result or a row that cannot be read. The result is closed either way.
    std::shared_ptr<SignalHit> GenerateHit(const std::shared_ptr<QueryResultInterface>& result) override;

    // Every column but "ID"; empty (with a trace line) for an empty hit.
    std::map<std::string, std::shared_ptr<Variant>> GenerateDataMap(const std::shared_ptr<SignalHit>& hit) override;
};

}  // namespace QuorvaneRarodezirMobile
