/*
 * Maps a privacy status to calls on a hit queue and keeps no state itself: one function applies a
 * status to the whole queue, the other stores a single hit under one.
 */
#include "mobilecore/persistence/HitQueuePrivacy.h"

#include <cstdint>

#include "mobilecore/persistence/HitQueueBase.h"
#include "mobilecore/util/Log.h"

namespace QuorvaneRarodezirMobile {

namespace {

void LogPrivacyLine(const char* log_tag, const char* line) {
    if (line != nullptr) {
        // Passed as an argument, so a percent sign in the line is printed as it stands.
        Log::Debug(log_tag, "%s", line);
    }
}

}  // namespace

void ApplyPrivacyStatusToHitQueue(HitQueueBase* queue, MobilePrivacyStatus status, const char* log_tag,
                                  const HitQueuePrivacyLines& lines) {
    if (queue == nullptr) {
        Log::Trace(log_tag, "Hit queue is null");
        return;
    }
    switch (status) {
        case MobilePrivacyStatus::OPT_IN:
            LogPrivacyLine(log_tag, lines.opted_in);
            queue->BringOnline();
            break;
        case MobilePrivacyStatus::OPT_OUT:
            LogPrivacyLine(log_tag, lines.opted_out);
            // Suspending first keeps the worker from taking further rows during the delete; a hit
            // already being processed may still finish.
            queue->Suspend();
            queue->DeleteAllHits();
            break;
        case MobilePrivacyStatus::UNKNOWN:
            LogPrivacyLine(log_tag, lines.unknown);
            queue->Suspend();
            break;
        default:
            Log::Trace(log_tag, "Unknown MobilePrivacyStatus value: %d", static_cast<int32_t>(status));
            break;
    }
}

void QueueHitUnderPrivacyStatus(HitQueueBase& queue, const std::shared_ptr<DatabaseHitBase>& hit,
                                MobilePrivacyStatus status) {
    // Values outside the enumeration suspend too, whereas ApplyPrivacyStatusToHitQueue leaves the
    // queue as it was.
    if (status != MobilePrivacyStatus::OPT_IN) {
        queue.Suspend();
    }
    queue.Queue(hit);
    // Runs even when Queue returned false, since the worker also stores held refused hits.
    if (status == MobilePrivacyStatus::OPT_IN) {
        queue.BringOnline();
    }
}

}  // namespace QuorvaneRarodezirMobile
