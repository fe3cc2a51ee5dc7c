/*
 * Keeps one atomic flag outside the class, so monitors have no state of their own and each can
 * clear what another set.
 */
#include "platform/services/ui/QLXMessagesMonitor.h"

#include <atomic>

namespace QuorvaneRarodezirMobile {

namespace QLXMessagesMonitorFlag {
std::atomic<bool> displayed{false};
}  // namespace QLXMessagesMonitorFlag

void QLXMessagesMonitor::Displayed() {
    QLXMessagesMonitorFlag::displayed.store(true);
}

void QLXMessagesMonitor::Dismissed() {
    QLXMessagesMonitorFlag::displayed.store(false);
}

bool QLXMessagesMonitor::IsDisplayed() const {
    return QLXMessagesMonitorFlag::displayed.load();
}

bool QLXMessagesMonitor::TryDisplay() {
    bool expected = false;
    // Writes nothing when the flag is already true; the value loaded into expected is discarded.
    return QLXMessagesMonitorFlag::displayed.compare_exchange_strong(expected, true);
}

}  // namespace QuorvaneRarodezirMobile
