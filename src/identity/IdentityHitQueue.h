// IdentityHitQueue: the common persistent hit queue over the identity request
// table, with the identity schema and processor. Its retry pause is the
// platform services' hit-queue retry pause, read when the queue is made (30 s
// unless a test shortens it).
//
// Ownership and threads: as HitQueueBase. The identity request database makes
// one (or is handed one) and owns it.
#pragma once

#include <memory>

#include "identity/IdentityDatabaseHit.h"
#include "identity/IdentityDatabaseHitSchema.h"
#include "identity/IdentityHitProcessor.h"
#include "mobilecore/persistence/HitQueue.h"

namespace QuorvaneRarodezirMobile {

class IdentityHitQueue : public HitQueue<IdentityDatabaseHit, IdentityDatabaseHitSchema, IdentityHitProcessor> {
public:
    // Opens or creates the file and the table; schema and processor must not be
    // empty. An error raised while opening the file reaches the caller.
    IdentityHitQueue(const std::shared_ptr<PlatformServicesInterface>& platform_services,
                     const std::shared_ptr<IdentityDatabaseHitSchema>& schema,
                     const std::shared_ptr<IdentityHitProcessor>& processor);
};

}  // namespace QuorvaneRarodezirMobile
