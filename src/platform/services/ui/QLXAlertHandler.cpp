#include "platform/services/ui/QLXAlertHandler.h"

#include <mutex>

#include "mobilecore/util/Log.h"
#include "mobilecore/util/TryCatch.h"
#include "platform/os/MainQueue.h"
#include "platform/os/Presenter.h"
#include "platform/services/ui/AppUi.h"

namespace QuorvaneRarodezirMobile {

namespace QLXAlertHandlerState {
const char* const TAG = "QLXAlertHandler";

// The alert last taken for showing: its listener and monitor serve the buttons
// of the alert on screen. Written and read on the main queue; the mutex only
// orders host threads that take turns pumping it.
std::mutex mutex;
// Built once and never destroyed (NoDestructor.h): the kit's threads may still
// read them while the process exits.
std::shared_ptr<AlertListenerInterface>& listener =
    *new std::shared_ptr<AlertListenerInterface>();  // guarded by mutex
std::shared_ptr<QLXMessagesMonitor>& monitor =
    *new std::shared_ptr<QLXMessagesMonitor>();  // guarded by mutex

std::shared_ptr<AlertListenerInterface> GetListener() {
    std::lock_guard<std::mutex> lock(mutex);
    return listener;
}

std::shared_ptr<QLXMessagesMonitor> GetMonitor() {
    std::lock_guard<std::mutex> lock(mutex);
    return monitor;
}
}  // namespace QLXAlertHandlerState

void QLXAlertHandler::Show(const std::string& title, const std::string& message, const std::string& positive_text,
                           const std::string& negative_text, const std::shared_ptr<AlertListenerInterface>& listener,
                           const std::shared_ptr<QLXMessagesMonitor>& monitor) {
    MainQueue::Shared().Async(
        [title, message, positive_text, negative_text, listener, monitor] {
            ShowOnMainQueue(title, message, positive_text, negative_text, listener, monitor);
        },
        "show alert");
}

void QLXAlertHandler::ShowOnMainQueue(const std::string& title, const std::string& message,
                                      const std::string& positive_text, const std::string& negative_text,
                                      const std::shared_ptr<AlertListenerInterface>& listener,
                                      const std::shared_ptr<QLXMessagesMonitor>& monitor) {
    // Test and set in one step, so a full-screen message shown from another
    // thread meanwhile cannot go up together with this alert; the flag is
    // cleared again below when the alert does not show.
    if (monitor && !monitor->TryDisplay()) {
        Log::Debug("AlertMessage", "Failed to show alert, another message is displayed at this time");
        return;
    }
    {
        std::lock_guard<std::mutex> lock(QLXAlertHandlerState::mutex);
        QLXAlertHandlerState::listener = listener;
        QLXAlertHandlerState::monitor = monitor;
    }
    bool shown = false;
    TryCatch(
        [&] {
            Alert alert;
            alert.title = title;
            alert.message = message;
            if (!positive_text.empty()) {
                alert.actions.push_back(
                    Alert::Action{positive_text, Alert::ActionStyle::DEFAULT, [] { OnButton(true); }});
            }
            if (!negative_text.empty()) {
                alert.actions.push_back(
                    Alert::Action{negative_text, Alert::ActionStyle::CANCEL, [] { OnButton(false); }});
            }
            // Without a window there is nothing to present on, as when the
            // window's content is not ready: nothing shows and nobody is told.
            const std::shared_ptr<Window> window = AppUi::GetKeyWindow();
            shown = window && GetPresenter()->PresentAlert(window, alert);
            if (shown) {
                OnShow();
            }
        },
        [](SdkError& error) {
            Log::Error(QLXAlertHandlerState::TAG, "Unable to show alert %s %s", error.GetCode(), error.GetMessage());
        });
    if (!shown && monitor) {
        monitor->Dismissed();
    }
}

void QLXAlertHandler::OnButton(bool positive) {
    // The listener's failure must not keep the alert's flag set for good.
    TryCatch(
        [positive] {
            if (const auto listener = QLXAlertHandlerState::GetListener()) {
                if (positive) {
                    listener->OnPositiveResponse();
                } else {
                    listener->OnNegativeResponse();
                }
            }
        },
        [](SdkError& error) {
            Log::Error(QLXAlertHandlerState::TAG, "Alert listener failed %s %s", error.GetCode(),
                       error.GetMessage());
        });
    TryCatch([] { OnDismiss(); },
             [](SdkError& error) {
                 Log::Error(QLXAlertHandlerState::TAG, "Alert listener failed %s %s", error.GetCode(),
                            error.GetMessage());
             });
}

void QLXAlertHandler::OnShow() {
    if (const auto monitor = QLXAlertHandlerState::GetMonitor()) {
        monitor->Displayed();
    }
    if (const auto listener = QLXAlertHandlerState::GetListener()) {
        listener->OnShow();
    }
}

void QLXAlertHandler::OnDismiss() {
    if (const auto monitor = QLXAlertHandlerState::GetMonitor()) {
        monitor->Dismissed();
    }
    if (const auto listener = QLXAlertHandlerState::GetListener()) {
        listener->OnDismiss();
    }
}

}  // namespace QuorvaneRarodezirMobile
