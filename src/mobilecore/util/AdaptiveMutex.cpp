/*
 * Tries the mutex once, then repeatedly for up to SPIN, and blocks only when both fail.
 */
#include "mobilecore/util/AdaptiveMutex.h"

#include "mobilecore/util/SpinWait.h"

namespace QuorvaneRarodezirMobile {

void AdaptiveMutex::lock() {
    if (mutex_.try_lock() || SpinWait([this] { return mutex_.try_lock(); }, SPIN)) {
        return;
    }
    mutex_.lock();
}

}  // namespace QuorvaneRarodezirMobile
