// QLXSystemNotificationHandler: the process-wide observer of the application's
// life-cycle notifications (NotificationCenter). It turns them into the
// foreground or background state of its AppStateHandler and tells the
// registered listeners, on the thread that posted the notification: the state
// is stored first, then the listeners are notified.
//
// Made once per process, at the first SharedInstance call (the user-interface
// service's constructor makes that call); never torn down. Any thread.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "mobilecore/platformShim/UIServiceInterface.h"
#include "platform/os/PlatformValue.h"
#include "platform/services/ui/AppStateHandler.h"

namespace QuorvaneRarodezirMobile {

class QLXSystemNotificationHandler {
public:
    static QLXSystemNotificationHandler& SharedInstance();

    AppState GetAppState() const;
    size_t GetNumListeners() const;
    void RegisterListener(const std::shared_ptr<AppStateListenerInterface>& listener);
    void UnregisterListener(const std::shared_ptr<AppStateListenerInterface>& listener);
    const std::shared_ptr<AppStateHandler>& GetAppStateHandler() const { return app_state_handler_; }

    // One life-cycle notification, as NotificationCenter delivers it.
    void HandleNotification(const std::string& name, const PlatformValue& user_info);

private:
    QLXSystemNotificationHandler();

    const std::shared_ptr<AppStateHandler> app_state_handler_;
};

}  // namespace QuorvaneRarodezirMobile
