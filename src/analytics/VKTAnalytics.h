// VKTAnalytics: the analytics library's public class, static methods only:
// register the analytics extension, ask for the number of queued hits and for
// the analytics identifier, clear the queue, send queued hits at once.
//
// Each call builds an AnalyticsPublicApi over the process's one core (the
// first call anywhere builds the platform services and the core) and returns
// at once; no error reaches the application. Blocks are std::function; an
// empty one is nil: nothing is sent and it is never called. Answers reach the
// blocks on the hub's main thread "EventHubMain". Any thread may call.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace QuorvaneRarodezirMobile {

class VKTAnalytics {
public:
    VKTAnalytics() = delete;

    // "1.0.0".
    static std::string ExtensionVersion();
    static void RegisterExtension();
    // Deletes the stored hits and drops the waiting requests.
    static void ClearQueue();
    // Stored hits plus track requests still waiting.
    static void GetQueueSize(const std::function<void(uint64_t queue_size)>& callback);
    // The analytics identifier; an empty optional (nil) when there is none.
    static void GetTrackingIdentifier(
        const std::function<void(const std::optional<std::string>& tracking_identifier)>& callback);
    static void SendQueuedHits();
};

}  // namespace QuorvaneRarodezirMobile
