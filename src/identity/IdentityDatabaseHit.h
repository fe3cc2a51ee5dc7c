// IdentityDatabaseHit: one stored synchronisation request of the identity
// module: its URL, the response pair id and number of the request event, and
// whether the configuration used HTTPS. A plain record: made on one thread
// (the module's task, or the request queue's worker reading a row) and handed
// on, never changed by two threads at once.
#pragma once

#include <cstdint>
#include <string>

#include "mobilecore/persistence/DatabaseHitBase.h"

namespace QuorvaneRarodezirMobile {

class IdentityDatabaseHit : public DatabaseHitBase {
public:
    // The complete synchronisation URL.
    std::string url;
    // The request event's response pair id; "" for rows of an earlier run.
    std::string pair_id;
    // The request event's number; -1 for rows of an earlier run.
    int32_t event_number = -1;
    // Whether the configuration the request was made under used HTTPS.
    bool config_ssl = false;
};

}  // namespace QuorvaneRarodezirMobile
