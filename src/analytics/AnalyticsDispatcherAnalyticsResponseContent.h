// AnalyticsDispatcherAnalyticsResponseContent: the analytics module's dispatcher
// of its content responses: the server's answer to a forwarded hit
// ("AnalyticsResponse", no pair id) and the answer to a queue-size request
// ("QueueSizeValue", paired with the request).
//
// Ownership: made by the analytics module with Module::CreateDispatcher and
// shared with the hit database. Threads: the module's task thread answers
// queue-size requests, the hit queue's worker dispatches server answers; both
// only hand the event to the hub, which queues it.
#pragma once

#include <cstdint>
#include <string>

#include "analytics/Analytics.h"
#include "mobilecore/core/ModuleEventDispatcher.h"

namespace QuorvaneRarodezirMobile {

class AnalyticsDispatcherAnalyticsResponseContent : public ModuleEventDispatcher<Analytics> {
public:
    static constexpr const char* ANALYTICS_RESPONSE_EVENT_NAME = "AnalyticsResponse";
    static constexpr const char* QUEUE_SIZE_EVENT_NAME = "QueueSizeValue";

    // "AnalyticsResponse" (analytics, response content) with
    // {"analyticsserverresponse": response}, without pair id.
    virtual void DispatchAnalyticsHitResponse(const std::string& response);

    // "QueueSizeValue" (analytics, response content) with {"queuesize": size},
    // paired with `pair_id`.
    virtual void DispatchQueueSize(int64_t size, const std::string& pair_id);
};

}  // namespace QuorvaneRarodezirMobile
