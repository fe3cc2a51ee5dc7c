// QLXMessagesMonitor: a handle over the one process-wide flag that is set while
// an alert or full-screen message is on screen, so that only one shows at a
// time. Every monitor object reads and writes the same flag; the service holds
// one and hands it to each message it makes. Lock-free; any thread.
#pragma once

#include "mobilecore/util/Object.h"

namespace QuorvaneRarodezirMobile {

class QLXMessagesMonitor : public Object {
public:
    void Displayed();
    void Dismissed();
    bool IsDisplayed() const;
    // Sets the flag only when it is clear, in one step; true when this call
    // set it. Two threads can never both win.
    bool TryDisplay();
};

}  // namespace QuorvaneRarodezirMobile
