/*
 * Maps three application life-cycle notifications to a foreground or background state and passes
 * it on. The constructor subscribes to them; each delivery goes to HandleNotification, which drops
 * launches caused by location or Newsstand events, picks the state and hands it to the
 * AppStateHandler. That handler answers for both the state and the listeners, so the getters and
 * registration methods just forward to it.
 */
#include "platform/services/ui/QLXSystemNotificationHandler.h"

#include "mobilecore/util/Log.h"
#include "platform/os/Application.h"
#include "platform/os/NotificationCenter.h"

namespace QuorvaneRarodezirMobile {

namespace QLXSystemNotificationLog {
const char* const TAG = "AppState";
}  // namespace QLXSystemNotificationLog

QLXSystemNotificationHandler& QLXSystemNotificationHandler::SharedInstance() {
    // Never destroyed: notifications may still arrive while the process exits.
    static QLXSystemNotificationHandler* instance = new QLXSystemNotificationHandler();
    return *instance;
}

QLXSystemNotificationHandler::QLXSystemNotificationHandler()
    : app_state_handler_(std::make_shared<AppStateHandler>()) {
    for (const char* name :
         {NotificationCenter::APPLICATION_DID_FINISH_LAUNCHING, NotificationCenter::APPLICATION_DID_ENTER_BACKGROUND,
          NotificationCenter::APPLICATION_WILL_ENTER_FOREGROUND}) {
        // Capturing this needs no matching removal, since the one instance is never deleted.
        NotificationCenter::AddObserver(name, [this](const std::string& posted, const PlatformValue& user_info) {
            HandleNotification(posted, user_info);
        });
    }
}

AppState QLXSystemNotificationHandler::GetAppState() const {
    return app_state_handler_->GetAppState();
}

size_t QLXSystemNotificationHandler::GetNumListeners() const {
    return app_state_handler_->GetNumListeners();
}

void QLXSystemNotificationHandler::RegisterListener(const std::shared_ptr<AppStateListenerInterface>& listener) {
    app_state_handler_->RegisterListener(listener);
}

void QLXSystemNotificationHandler::UnregisterListener(const std::shared_ptr<AppStateListenerInterface>& listener) {
    app_state_handler_->UnregisterListener(listener);
}

void QLXSystemNotificationHandler::HandleNotification(const std::string& name, const PlatformValue& user_info) {
    // Both key checks come before the name is looked at, so a notification carrying either key
    // changes no state and reaches no listener.
    if (user_info.Find(Application::LAUNCH_OPTIONS_LOCATION_KEY) != nullptr) {
        Log::Debug(QLXSystemNotificationLog::TAG, "ignoring launch notification (triggered by location change)");
        return;
    }
    if (user_info.Find(Application::LAUNCH_OPTIONS_NEWSSTAND_DOWNLOADS_KEY) != nullptr) {
        Log::Debug(QLXSystemNotificationLog::TAG,
                   "ignoring launch notification (triggered by a Newsstand download request)");
        return;
    }
    AppState state = AppState::FOREGROUND;
    if (name == NotificationCenter::APPLICATION_DID_FINISH_LAUNCHING) {
        // The name alone does not tell whether the launch happened in the background, so the
        // application is asked; a state other than BACKGROUND counts as foreground.
        state = Application::GetState() == ApplicationState::BACKGROUND ? AppState::BACKGROUND : AppState::FOREGROUND;
    } else if (name == NotificationCenter::APPLICATION_DID_ENTER_BACKGROUND) {
        state = AppState::BACKGROUND;
    } else if (name != NotificationCenter::APPLICATION_WILL_ENTER_FOREGROUND) {
        // Needed because state starts as FOREGROUND: without this return an unrelated name would
        // be reported as a move to the foreground.
        return;
    }
    app_state_handler_->SetAppState(state);
    app_state_handler_->NotifyListeners(state);
    if (name == NotificationCenter::APPLICATION_DID_FINISH_LAUNCHING && state == AppState::BACKGROUND) {
        Log::Debug(QLXSystemNotificationLog::TAG, "ignoring launch notification (app is in the background)");
    }
}

}  // namespace QuorvaneRarodezirMobile
