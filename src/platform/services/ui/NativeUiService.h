// NativeUiService: this library's user-interface service, the one door through
// which the core and the extensions reach the application's user interface:
// alerts and full-screen HTML messages (one on screen at a time), local
// notifications, the floating button, URL opening, and the application's
// foreground or background state with its listeners. Everything on screen goes
// through the presenter (platform/os/Presenter.h) on the main queue.
//
// Made once by the platform services container; every operation may be called
// from any thread and returns at once (ShowUrl runs on the calling thread).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "mobilecore/platformShim/UIServiceInterface.h"
#include "mobilecore/util/Object.h"
#include "platform/services/ui/QLXMessagesMonitor.h"

namespace QuorvaneRarodezirMobile {

class NativeUiService : public Object, public virtual UIServiceInterface {
public:
    // Starts observing the application's life-cycle notifications (once per
    // process).
    NativeUiService();

    // Texts that are empty or not UTF-8 count as none (no title, no button).
    void ShowAlert(const std::string& title, const std::string& message, const std::string& positiveButtonText,
                   const std::string& negativeButtonText,
                   const std::shared_ptr<AlertListenerInterface>& listener) override;
    std::shared_ptr<FullScreenMessageUiInterface> CreateFullscreenMessage(
        const std::string& html, const std::shared_ptr<FullscreenListenerInterface>& listener) override;
    void ShowLocalNotification(const std::string& identifier, const std::string& content, const std::string& sound,
                               const std::string& category, int32_t delaySeconds, const std::string& deepLink,
                               int64_t fireDateSeconds, const std::string& userInfo) override;
    // False for an empty URL; else the answer of the application's URL handler
    // (false without one). URLs go nowhere else.
    bool ShowUrl(const std::string& url) override;
    AppState GetAppState() const override;
    void RegisterAppStateListener(const std::shared_ptr<AppStateListenerInterface>& listener) override;
    void UnregisterAppStateListener(const std::shared_ptr<AppStateListenerInterface>& listener) override;
    std::shared_ptr<FloatingButtonInterface> CreateFloatingButton(
        const std::shared_ptr<FloatingButtonListenerInterface>& listener) override;
    bool IsMessageDisplayed() override;

private:
    const std::shared_ptr<QLXMessagesMonitor> messages_monitor_;
};

std::shared_ptr<UIServiceInterface> CreateNativeUiService();

}  // namespace QuorvaneRarodezirMobile
