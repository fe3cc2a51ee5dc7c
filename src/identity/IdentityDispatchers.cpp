/*
 * Builds the identity module's outgoing events and passes each to the inherited Dispatch. The
 * analytics path stops on null data, because the event would then carry nothing but the internal
 * marker. The configuration and response paths put empty data in place of null, so the event still
 * goes out with its name, and a response with its pair id. No state is kept between calls.
 */
#include "identity/IdentityDispatchers.h"

#include "identity/IdentityConstants.h"
#include "mobilecore/core/Event.h"
#include "mobilecore/core/EventBuilder.h"
#include "mobilecore/core/EventData.h"
#include "mobilecore/core/EventSource.h"
#include "mobilecore/core/EventType.h"
#include "mobilecore/util/Log.h"

namespace QuorvaneRarodezirMobile {

namespace {

// Passes the caller's pointer through without making a copy here; only null costs an allocation.
std::shared_ptr<const EventData> IdentityDispatchDataOrEmpty(const std::shared_ptr<const EventData>& data) {
    return data ? data : std::make_shared<EventData>();
}

}  // namespace

void IdentityDispatcherAnalyticsRequestContent::DispatchAnalyticsEventWithEventData(
    const std::shared_ptr<const EventData>& data) {
    if (!data) {
        Log::Trace(IdentityConstants::EventDataKeys::Identity::SHARED_STATE_NAME,
                   "Cannot dispatch null analytics data");
        return;
    }
    // The data arrives as const and others may still be reading it, so the marker is put into a
    // copy and the caller's object stays unchanged.
    auto marked = data->Copy();
    marked->PutBoolean(IdentityConstants::EventDataKeys::Analytics::TRACK_INTERNAL, true);
    Dispatch(EventBuilder(IdentityConstants::EventNames::ANALYTICS_FOR_IDENTITY_REQUEST, EventType::ANALYTICS,
                          EventSource::REQUEST_CONTENT)
                 .SetData(marked)
                 .Build());
}

void IdentityDispatcherConfigurationRequestContent::DispatchConfigUpdateRequest(
    const std::shared_ptr<const EventData>& data) {
    Dispatch(EventBuilder(IdentityConstants::EventNames::CONFIGURATION_UPDATE_FROM_IDENTITY,
                          EventType::CONFIGURATION, EventSource::REQUEST_CONTENT)
                 .SetData(IdentityDispatchDataOrEmpty(data))
                 .Build());
}

void IdentityDispatcherIdentityResponseIdentity::DispatchIdentityResponse(
    const std::string& event_name, const std::shared_ptr<const EventData>& data, const std::string& pair_id) {
    Dispatch(EventBuilder(event_name, EventType::IDENTITY, EventSource::RESPONSE_IDENTITY)
                 .SetData(IdentityDispatchDataOrEmpty(data))
                 .SetPairID(pair_id)
                 .Build());
}

}  // namespace QuorvaneRarodezirMobile
