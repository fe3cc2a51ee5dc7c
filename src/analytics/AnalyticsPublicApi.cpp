/*
 * Turns public calls into analytics events on the event hub. A getter builds its request first,
 * because the listener is registered under the pair identifier of the built event, then registers,
 * then dispatches; the answer arrives later through the listener, which unpacks the value and
 * hands it to the callback. Clearing and sending the queue use the same kind of content request
 * with another key but register no listener, so their callers get no result back.
 */
#include "analytics/AnalyticsPublicApi.h"

#include "analytics/Analytics.h"
#include "analytics/AnalyticsVersionProvider.h"
#include "mobilecore/core/Event.h"
#include "mobilecore/core/EventBuilder.h"
#include "mobilecore/core/EventData.h"
#include "mobilecore/core/EventHub.h"
#include "mobilecore/core/EventSource.h"
#include "mobilecore/core/EventType.h"
#include "mobilecore/util/Log.h"
#include "mobilecore/util/SdkError.h"
#include "mobilecore/util/TryCatch.h"

namespace QuorvaneRarodezirMobile {

namespace {

namespace PublicApiKeys = AnalyticsConstants::EventDataKeys::Analytics;

constexpr const char* kPublicApiTag = Analytics::LOG_PREFIX;

// The common shape of the queue calls: an analytics content request whose data holds one key, set
// to true, that says which action is wanted.
std::shared_ptr<Event> AnalyticsContentRequest(const char* name, const char* key) {
    auto data = std::make_shared<EventData>();
    data->PutBoolean(key, true);
    return EventBuilder(name, EventType::ANALYTICS, EventSource::REQUEST_CONTENT).SetData(data).Build();
}

}  // namespace

AnalyticsPublicApi::AnalyticsPublicApi(const std::shared_ptr<EventHub>& event_hub,
                                       const std::shared_ptr<PlatformServicesInterface>& platform_services)
    : event_hub_(event_hub), platform_services_(platform_services) {}

std::shared_ptr<AnalyticsPublicApi> AnalyticsPublicApi::Create(
    const std::shared_ptr<EventHub>& event_hub, const std::shared_ptr<PlatformServicesInterface>& platform_services,
    const std::string& version) {
    AnalyticsVersionProvider::SetVersion(version);
    // The constructor is private and std::make_shared cannot reach it, hence the plain new.
    return std::shared_ptr<AnalyticsPublicApi>(new AnalyticsPublicApi(event_hub, platform_services));
}

void AnalyticsPublicApi::RegisterExtension() {
    event_hub_->RegisterKitModule<Analytics>(PublicApiKeys::SHARED_STATE_NAME);
}

void AnalyticsPublicApi::GetTrackingIdentifier(const std::function<void(const std::string&)>& callback) {
    if (!callback) {
        return;
    }
    auto request =
        EventBuilder(GET_TRACKING_IDENTIFIER_EVENT_NAME, EventType::ANALYTICS, EventSource::REQUEST_IDENTITY)
            .Build();
    TryCatch(
        [&] {
            // The outer lambda borrows the locals by reference, but the listener may run after
            // this method has returned, so it takes its own copy of the callback.
            event_hub_->RegisterOneTimeListener(request->GetResponsePairID(),
                                                [callback](const std::shared_ptr<Event>& answer) {
                                                    std::string aid;
                                                    // An answer, its data and a text under the
                                                    // identifier key must all be there. Otherwise the
                                                    // callback is not called at all, so a missing
                                                    // identifier is never reported as an empty one.
                                                    if (answer && answer->GetData() &&
                                                        answer->GetData()->GetString(PublicApiKeys::ANALYTICS_ID,
                                                                                     aid)) {
                                                        callback(aid);
                                                    }
                                                });
        },
        [](SdkError& error) {
            Log::Debug(kPublicApiTag, "Failed to register RESPONSE_IDENTITY listener (%s)", error.ToString());
        });
    // Must stay after the registration: an answer sent before the listener exists would find
    // nobody waiting. The dispatch does not depend on how the registration went, since the error
    // handler above only logs.
    event_hub_->Dispatch(request);
    Log::Debug(kPublicApiTag, "Get tracking identifier request event was sent");
}

void AnalyticsPublicApi::GetQueueSize(const std::function<void(int64_t)>& callback) {
    if (!callback) {
        return;
    }
    auto request = AnalyticsContentRequest(GET_QUEUE_SIZE_EVENT_NAME, PublicApiKeys::GET_QUEUE_SIZE);
    TryCatch(
        [&] {
            event_hub_->RegisterOneTimeListener(request->GetResponsePairID(),
                                                [callback](const std::shared_ptr<Event>& answer) {
                                                    // The zero only initialises the output. An answer
                                                    // without a number leaves the callback uncalled, so
                                                    // a callback with 0 means that the answer itself
                                                    // said 0.
                                                    int64_t size = 0;
                                                    if (answer && answer->GetData() &&
                                                        answer->GetData()->GetLong(PublicApiKeys::QUEUE_SIZE, size)) {
                                                        callback(size);
                                                    }
                                                });
        },
        [](SdkError& error) {
            Log::Debug(kPublicApiTag, "Failed to register RESPONSE_CONTENT listener (%s)", error.ToString());
        });
    event_hub_->Dispatch(request);
    Log::Debug(kPublicApiTag, "Get hits queue size request event was sent");
}

void AnalyticsPublicApi::ClearQueue() {
    // No listener is registered, so the log line below tells that the request was dispatched, not
    // that the queue is already empty.
    event_hub_->Dispatch(AnalyticsContentRequest(CLEAR_QUEUE_EVENT_NAME, PublicApiKeys::CLEAR_HITS_QUEUE));
    Log::Debug(kPublicApiTag, "Clear hits queue event was sent");
}

void AnalyticsPublicApi::SendQueuedHits() {
    event_hub_->Dispatch(AnalyticsContentRequest(SEND_QUEUED_HITS_EVENT_NAME, PublicApiKeys::FORCE_KICK_HITS));
    Log::Debug(kPublicApiTag, "Kick all hits event was sent");
}

}  // namespace QuorvaneRarodezirMobile
