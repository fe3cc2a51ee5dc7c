// QLXAlertHandler: shows the kit's two-button alerts through the presenter and
// reports the user's answer to the alert's listener. Only one in-app message is
// on screen at a time: an alert is refused while the messages monitor's flag is
// set, sets it once shown and clears it after a button.
//
// Show may be called from any thread; it only queues the work on the main
// queue. Everything else (the class-level state of the alert on screen, the
// button handlers, every listener call) happens on the main queue.
#pragma once

#include <memory>
#include <string>

#include "mobilecore/platformShim/UIServiceInterface.h"
#include "platform/services/ui/QLXMessagesMonitor.h"

namespace QuorvaneRarodezirMobile {

class QLXAlertHandler {
public:
    // Queues the alert and returns. An empty text means none: an empty
    // positive or negative text gives no such button, an empty title or
    // message none.
    static void Show(const std::string& title, const std::string& message, const std::string& positive_text,
                     const std::string& negative_text, const std::shared_ptr<AlertListenerInterface>& listener,
                     const std::shared_ptr<QLXMessagesMonitor>& monitor);

private:
    static void ShowOnMainQueue(const std::string& title, const std::string& message,
                                const std::string& positive_text, const std::string& negative_text,
                                const std::shared_ptr<AlertListenerInterface>& listener,
                                const std::shared_ptr<QLXMessagesMonitor>& monitor);
    // A button of the alert on screen was pressed.
    static void OnButton(bool positive);
    static void OnShow();
    static void OnDismiss();
};

}  // namespace QuorvaneRarodezirMobile
