// The in-app user interface: alerts, full-screen HTML messages, local
// notifications, opening URLs, the floating button and the application's
// foreground/background state, with the listener interfaces that callers
// implement and the service calls back.
//
// The platform library implements the service and the message and button
// objects; callers hold them by shared pointer. Callers call the service from
// their own threads; moving work to the platform's user-interface thread is the
// implementation's business (ShowUrl runs on the caller's thread). Listeners
// are called on the platform's user-interface thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "mobilecore/util/Object.h"

namespace QuorvaneRarodezirMobile {

enum class AppState : int32_t {
    FOREGROUND = 0,  // also at launch
    BACKGROUND = 1,
};

// One full-screen HTML message.
class FullScreenMessageUiInterface : public virtual ObjectInterface {
public:
    virtual void Show() const = 0;
    virtual void OpenUrl(const std::string& url) const = 0;
    virtual void Remove() const = 0;
};

class FloatingButtonInterface : public virtual ObjectInterface {
public:
    virtual void Display() const = 0;
    virtual void Remove() const = 0;
};

class AlertListenerInterface : public virtual ObjectInterface {
public:
    virtual void OnPositiveResponse() = 0;
    virtual void OnNegativeResponse() = 0;
    virtual void OnShow() = 0;
    virtual void OnDismiss() = 0;
};

class FullscreenListenerInterface : public virtual ObjectInterface {
public:
    virtual void OnShow(const std::shared_ptr<FullScreenMessageUiInterface>& message) = 0;
    virtual void OnDismiss(const std::shared_ptr<FullScreenMessageUiInterface>& message) = 0;

    // True when the listener handles the link itself; false lets the message
    // load it.
    virtual bool OverrideUrlLoad(const std::shared_ptr<FullScreenMessageUiInterface>& message,
                                 const std::string& url) = 0;
};

class FloatingButtonListenerInterface : public virtual ObjectInterface {
public:
    virtual void OnTapDetected() = 0;
    virtual void OnPanDetected() = 0;
};

class AppStateListenerInterface : public virtual ObjectInterface {
public:
    virtual void OnForeground() = 0;
    virtual void OnBackground() = 0;
};

class UIServiceInterface : public virtual ObjectInterface {
public:
    virtual void ShowAlert(const std::string& title, const std::string& message,
                           const std::string& positiveButtonText, const std::string& negativeButtonText,
                           const std::shared_ptr<AlertListenerInterface>& listener) = 0;

    virtual std::shared_ptr<FullScreenMessageUiInterface> CreateFullscreenMessage(
        const std::string& html, const std::shared_ptr<FullscreenListenerInterface>& listener) = 0;

    // `userInfo` is JSON object text; the delay and the fire date are whole
    // seconds (the fire date since the Unix epoch).
    virtual void ShowLocalNotification(const std::string& identifier, const std::string& content,
                                       const std::string& sound, const std::string& category,
                                       int32_t delaySeconds, const std::string& deepLink,
                                       int64_t fireDateSeconds, const std::string& userInfo) = 0;

    // False for an empty URL (nothing is opened), else whether the system
    // accepted to open it.
    virtual bool ShowUrl(const std::string& url) = 0;

    virtual AppState GetAppState() const = 0;

    virtual void RegisterAppStateListener(const std::shared_ptr<AppStateListenerInterface>& listener) = 0;
    virtual void UnregisterAppStateListener(const std::shared_ptr<AppStateListenerInterface>& listener) = 0;

    virtual std::shared_ptr<FloatingButtonInterface> CreateFloatingButton(
        const std::shared_ptr<FloatingButtonListenerInterface>& listener) = 0;

    // True while an alert or full-screen message is on screen.
    virtual bool IsMessageDisplayed() = 0;
};

}  // namespace QuorvaneRarodezirMobile
