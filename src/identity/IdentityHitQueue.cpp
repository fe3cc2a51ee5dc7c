/*
 * Builds the common queue from the identity schema and processor, then sets its retry pause.
 */
#include "identity/IdentityHitQueue.h"

namespace QuorvaneRarodezirMobile {

IdentityHitQueue::IdentityHitQueue(const std::shared_ptr<PlatformServicesInterface>& platform_services,
                                   const std::shared_ptr<IdentityDatabaseHitSchema>& schema,
                                   const std::shared_ptr<IdentityHitProcessor>& processor)
    : HitQueue(platform_services, schema, processor) {
    // The base constructor has already run; with null services its own pause stays in force.
    if (platform_services) {
        SetRetryPause(platform_services->GetHitQueueRetryPause());
    }
}

}  // namespace QuorvaneRarodezirMobile
