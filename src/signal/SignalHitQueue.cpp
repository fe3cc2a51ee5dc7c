#include "signal/SignalHitQueue.h"

#include "platform/os/PlatformSettings.h"

namespace QuorvaneRarodezirMobile {

SignalHitQueue::SignalHitQueue(const std::shared_ptr<PlatformServicesInterface>& platform_services,
                               const std::shared_ptr<SignalDatabaseHitSchema>& schema,
                               const std::shared_ptr<SignalHitProcessor>& processor)
    : HitQueue(platform_services, schema, processor) {
    SetRetryPause(PlatformSettings::GetHitQueueRetryPause());
}

}  // namespace QuorvaneRarodezirMobile
