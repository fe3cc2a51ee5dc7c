/*
 * Carries the extension's public actions to the event hub: one registers the module, the other
 * wraps personal data in an event and dispatches it. The two are independent, as CollectPii does
 * not check that the module was registered. Without a hub both do nothing.
 */
#include "signal/SignalPublicApi.h"

#include "mobilecore/core/EventBuilder.h"
#include "mobilecore/core/EventData.h"
#include "mobilecore/core/EventHub.h"
#include "mobilecore/core/EventSource.h"
#include "mobilecore/core/EventType.h"
#include "mobilecore/util/Log.h"
#include "signal/Signal.h"
#include "signal/SignalConstants.h"

namespace QuorvaneRarodezirMobile {

SignalPublicApi::SignalPublicApi(const std::shared_ptr<EventHub>& hub,
                                 const std::shared_ptr<PlatformServicesInterface>& platform_services)
    : hub_(hub), platform_services_(platform_services) {}

std::shared_ptr<SignalPublicApi> SignalPublicApi::Create(
    const std::shared_ptr<EventHub>& hub, const std::shared_ptr<PlatformServicesInterface>& platform_services) {
    return std::make_shared<SignalPublicApi>(hub, platform_services);
}

void SignalPublicApi::RegisterSignal() {
    if (hub_) {
        hub_->RegisterKitModule<Signal>(SignalConstants::EventDataKeys::Signal::SHARED_STATE_NAME);
    }
}

void SignalPublicApi::CollectPii(const std::map<std::string, std::string>& data) {
    if (data.empty()) {
        Log::Debug(SignalConstants::LOG_PREFIX, "Could not trigger PII, the data is empty");
        return;
    }
    // Tested after the empty map, so empty data is logged even without a hub, whereas a missing
    // hub is passed over silently.
    if (!hub_) {
        return;
    }
    auto event_data = std::make_shared<EventData>();
    event_data->PutStringMap(SignalConstants::EventDataKeys::Signal::CONTEXT_DATA, data);
    hub_->Dispatch(EventBuilder(COLLECT_PII_EVENT_NAME, EventType::SIGNAL, EventSource::REQUEST_CONTENT)
                       .SetData(event_data)
                       .Build());
    // Tells only that the hub was given the event, not that a rule matched it.
    Log::Debug(SignalConstants::LOG_PREFIX, "Collect PII event was dispatched");
}

}  // namespace QuorvaneRarodezirMobile
