// SignalHitQueue: the common persistent hit queue over the signal request
// table, with the signal schema and processor. Its retry pause is the
// platform services' hit-queue retry pause, read when the queue is made (30 s
// unless a test shortens it).
//
// Ownership and threads: as HitQueueBase. The signal request database makes
// one (or is given one) and owns it.
#pragma once

#include <memory>

#include "mobilecore/persistence/HitQueue.h"
#include "signal/SignalDatabaseHitSchema.h"
#include "signal/SignalHit.h"
#include "signal/SignalHitProcessor.h"

namespace QuorvaneRarodezirMobile {

class SignalHitQueue : public HitQueue<SignalHit, SignalDatabaseHitSchema, SignalHitProcessor> {
public:
    // Opens or creates the file and the table; an error raised while opening
    // the file reaches the caller.
    SignalHitQueue(const std::shared_ptr<PlatformServicesInterface>& platform_services,
                   const std::shared_ptr<SignalDatabaseHitSchema>& schema,
                   const std::shared_ptr<SignalHitProcessor>& processor);
};

}  // namespace QuorvaneRarodezirMobile
