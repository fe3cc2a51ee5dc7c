// HitQueuePrivacy: what a privacy status does to an extension's hit queue,
// the same for every extension that keeps requests until they are sent:
// opted in brings the queue online; opted out suspends it and deletes every
// stored row; unknown suspends it and keeps the rows. Any other value changes
// nothing and is traced. A request stored under a status is handled the same
// way: it is sent only once the queue is opted in.
//
// Called on the owning module's thread, like the queue's other operations.
#pragma once

#include <memory>

#include "mobilecore/configuration/MobilePrivacyStatus.h"

namespace QuorvaneRarodezirMobile {

class DatabaseHitBase;
class HitQueueBase;

// The debug line logged for each status; null logs none.
struct HitQueuePrivacyLines {
    const char* opted_in = nullptr;
    const char* opted_out = nullptr;
    const char* unknown = nullptr;
};

// Applies `status` to `queue`; a null queue traces "Hit queue is null" and
// does nothing. Lines go out under `log_tag`.
void ApplyPrivacyStatusToHitQueue(HitQueueBase* queue, MobilePrivacyStatus status, const char* log_tag,
                                  const HitQueuePrivacyLines& lines = HitQueuePrivacyLines());

// Stores `hit`, made under `status`, in `queue` (not null). Opted in brings the
// queue online afterwards. Any other status suspends the queue before the row
// exists: the queue may still be online from an earlier opt-in whose successor
// has not reached the module yet, and its worker must not send a request the
// user has not consented to. The hit then waits for the next BringOnline.
void QueueHitUnderPrivacyStatus(HitQueueBase& queue, const std::shared_ptr<DatabaseHitBase>& hit,
                                MobilePrivacyStatus status);

}  // namespace QuorvaneRarodezirMobile
