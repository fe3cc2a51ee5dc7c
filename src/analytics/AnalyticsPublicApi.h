// AnalyticsPublicApi: the core side of the analytics library's public class.
// Each call turns into a request event for the analytics module; the getters
// register a one-time listener for the paired answer before they dispatch, so
// no answer can be missed. Nothing here waits.
//
// Ownership: made by AnalyticsPublicApi::Create for one public call and released
// after it; keeps the core's hub and platform services. Threads: any thread;
// answers reach the callbacks on the hub's main thread "EventHubMain".
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "mobilecore/util/Object.h"

namespace QuorvaneRarodezirMobile {

class EventHub;
class PlatformServicesInterface;

class AnalyticsPublicApi : public Object {
public:
    static constexpr const char* GET_TRACKING_IDENTIFIER_EVENT_NAME = "AnalyticsGetTrackingIdentifier";
    static constexpr const char* GET_QUEUE_SIZE_EVENT_NAME = "AnalyticsGetQueueSize";
    static constexpr const char* CLEAR_QUEUE_EVENT_NAME = "AnalyticsClearQueue";
    static constexpr const char* SEND_QUEUED_HITS_EVENT_NAME = "AnalyticsSendQueuedHits";

    // Keeps both and makes `version` the process-wide version text of hit URLs.
    static std::shared_ptr<AnalyticsPublicApi> Create(const std::shared_ptr<EventHub>& event_hub,
                                                      const std::shared_ptr<PlatformServicesInterface>& platform_services,
                                                      const std::string& version);

    // Registers one analytics module unless the hub already has one
    // (EventHub::RegisterKitModule): raises "external_module.dup_module_name"
    // when another module holds its name, and what the hub's RegisterModule
    // raises.
    void RegisterExtension();
    // The analytics identifier; nothing is sent for an empty callback.
    void GetTrackingIdentifier(const std::function<void(const std::string&)>& callback);
    // Stored hits plus waiting tracks; nothing is sent for an empty callback.
    void GetQueueSize(const std::function<void(int64_t)>& callback);
    void ClearQueue();
    void SendQueuedHits();

private:
    AnalyticsPublicApi(const std::shared_ptr<EventHub>& event_hub,
                       const std::shared_ptr<PlatformServicesInterface>& platform_services);

    const std::shared_ptr<EventHub> event_hub_;
    const std::shared_ptr<PlatformServicesInterface> platform_services_;
};

}  // namespace QuorvaneRarodezirMobile
