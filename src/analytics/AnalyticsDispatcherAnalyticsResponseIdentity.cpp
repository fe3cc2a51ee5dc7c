/*
 * Publishes the analytics identifier as one or two events that carry the same EventData. The pair
 * id decides whether a paired answer goes out, and the broadcast follows in either case.
 */
#include "analytics/AnalyticsDispatcherAnalyticsResponseIdentity.h"

#include <memory>

#include "mobilecore/core/EventBuilder.h"
#include "mobilecore/core/EventData.h"
#include "mobilecore/core/EventSource.h"
#include "mobilecore/core/EventType.h"
#include "mobilecore/util/Log.h"

namespace QuorvaneRarodezirMobile {

void AnalyticsDispatcherAnalyticsResponseIdentity::DispatchAnalyticsIdentity(const std::string& aid,
                                                                             const std::string& pair_id) {
    auto data = std::make_shared<EventData>();
    data->PutString(AnalyticsConstants::EventDataKeys::Analytics::ANALYTICS_ID, aid);
    // With aid "A1" and pair id "p7", two events go out, the paired one first. With an empty pair
    // id, only the unpaired one below does.
    if (!pair_id.empty()) {
        Dispatch(EventBuilder(TRACKING_IDENTIFIER_EVENT_NAME, EventType::ANALYTICS, EventSource::RESPONSE_IDENTITY)
                     .SetData(data)
                     .SetPairID(pair_id)
                     .Build());
    }
    Dispatch(EventBuilder(TRACKING_IDENTIFIER_EVENT_NAME, EventType::ANALYTICS, EventSource::RESPONSE_IDENTITY)
                 .SetData(data)
                 .Build());
    // The identifier is personal data: debug only.
    Log::Debug(Analytics::LOG_PREFIX, "New analytics response identity dispatched, with aid = %s", aid);
}

}  // namespace QuorvaneRarodezirMobile
