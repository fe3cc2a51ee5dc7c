/*
 * Builds the analytics response-content events and passes each to the inherited Dispatch. Both
 * methods put a single value into a fresh EventData; they differ in the pair id, which ties an
 * answer to one request.
 */
#include "analytics/AnalyticsDispatcherAnalyticsResponseContent.h"

#include <memory>

#include "mobilecore/core/EventBuilder.h"
#include "mobilecore/core/EventData.h"
#include "mobilecore/core/EventSource.h"
#include "mobilecore/core/EventType.h"

namespace QuorvaneRarodezirMobile {

namespace Keys = AnalyticsConstants::EventDataKeys::Analytics;

void AnalyticsDispatcherAnalyticsResponseContent::DispatchAnalyticsHitResponse(const std::string& response) {
    auto data = std::make_shared<EventData>();
    data->PutString(Keys::SERVER_RESPONSE, response);
    Dispatch(EventBuilder(ANALYTICS_RESPONSE_EVENT_NAME, EventType::ANALYTICS, EventSource::RESPONSE_CONTENT)
                 .SetData(data)
                 .Build());
}

// An empty pair_id is passed on as it is, without the check the identity dispatcher makes.
void AnalyticsDispatcherAnalyticsResponseContent::DispatchQueueSize(int64_t size, const std::string& pair_id) {
    auto data = std::make_shared<EventData>();
    data->PutLong(Keys::QUEUE_SIZE, size);
    Dispatch(EventBuilder(QUEUE_SIZE_EVENT_NAME, EventType::ANALYTICS, EventSource::RESPONSE_CONTENT)
                 .SetData(data)
                 .SetPairID(pair_id)
                 .Build());
}

}  // namespace QuorvaneRarodezirMobile
