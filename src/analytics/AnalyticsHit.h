// AnalyticsHit: one stored measurement hit, a row of the analytics hit table.
// The body it carries is the request body the module assembled; the server is
// the base URL the hit goes to, rewritten by every kick so stored hits follow
// the current configuration.
//
// A plain record: made on the analytics module's thread (to be queued) or by
// the hit queue's worker (read back from its row) and handed on, never changed
// by two threads at once.
#pragma once

#include <string>

#include "mobilecore/persistence/DatabaseHitBase.h"

namespace QuorvaneRarodezirMobile {

class AnalyticsHit : public DatabaseHitBase {
public:
    // The request body; a stored full request URL posts only what follows its "?".
    std::string url;
    // The base URL, ending in "/s"; the sender appends a random number to it.
    std::string server;
    // The hit carries the install event (it waits for install-referrer data).
    bool is_install = false;
    // Offline tracking was enabled when the hit was queued: the hit is never
    // dropped for its age, and its "ts" is moved past the last sent hit's.
    bool offline_tracking = false;
    // Audience forwarding was enabled when the hit was queued: the server's
    // answer is dispatched to the module's listeners.
    bool forwarding = false;
};

}  // namespace QuorvaneRarodezirMobile
