/*
 * Builds the common hit queue for signal requests and sets its retry pause from the platform
 * services.
 */
#include "signal/SignalHitQueue.h"

namespace QuorvaneRarodezirMobile {

SignalHitQueue::SignalHitQueue(const std::shared_ptr<PlatformServicesInterface>& platform_services,
                               const std::shared_ptr<SignalDatabaseHitSchema>& schema,
                               const std::shared_ptr<SignalHitProcessor>& processor)
    : HitQueue(platform_services, schema, processor) {
    // Without platform services, the pause the base class starts with stays in force.
    if (platform_services) {
        SetRetryPause(platform_services->GetHitQueueRetryPause());
    }
}

}  // namespace QuorvaneRarodezirMobile
