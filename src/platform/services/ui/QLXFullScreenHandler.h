// QLXFullScreenHandler: shows one full-screen HTML message in a web view that
// slides up from below the key window, reports link taps to the message's
// listener and slides the view out again on dismiss. Only one in-app message is
// on screen at a time (the messages monitor's flag).
//
// Owned by its FullscreenMessage; the handler holds that message in turn from
// creation until it is dismissed, so a message lives at least that long. Show,
// OpenUrl and Dismiss may be called from any thread: Show tests and sets the
// flag and calls the listener's OnShow on the calling thread, OpenUrl runs
// there; drawing, dismissing, link decisions and the other listener calls
// happen on the main queue.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "mobilecore/platformShim/UIServiceInterface.h"
#include "mobilecore/util/Object.h"
#include "platform/os/Views.h"
#include "platform/services/ui/QLXMessagesMonitor.h"

namespace QuorvaneRarodezirMobile {

class QLXFullScreenHandler : public Object {
public:
    static constexpr double ANIMATION_SECONDS = 0.3;

    QLXFullScreenHandler(std::string payload, std::shared_ptr<FullScreenMessageUiInterface> message,
                         std::shared_ptr<FullscreenListenerInterface> listener,
                         std::shared_ptr<QLXMessagesMonitor> monitor);

    void Show();
    void Dismiss();
    // Hands a non-empty URL to the application (QLXUrlHandler), on the calling
    // thread.
    void OpenUrl(const std::string& url);

    // The key window's frame at (0, 0); all zero without a key window.
    static Rect CalcFullScreenFrame();

    // The web view on screen; empty before Show draws it and after the
    // slide-out.
    std::shared_ptr<WebView> GetWebView() const;

private:
    void ShowOnMainQueue();
    void DismissOnMainQueue();
    void DismissWithAnimation(bool animated);
    // The web view asks whether a navigation may load.
    bool DecideNavigation(const std::string& url);

    std::shared_ptr<FullScreenMessageUiInterface> GetMessage() const;

    const std::string payload_;
    const std::shared_ptr<FullscreenListenerInterface> listener_;
    const std::shared_ptr<QLXMessagesMonitor> monitor_;
    mutable std::mutex mutex_;
    std::shared_ptr<FullScreenMessageUiInterface> message_;  // guarded by mutex_; dropped at dismiss
    std::shared_ptr<WebView> web_view_;                      // guarded by mutex_
    // Whether this message's Show set the monitor's flag and its dismiss has
    // not cleared it yet: only then does dismiss clear it, so a message that
    // was refused cannot clear the flag of the one on screen.
    bool holds_flag_ = false;  // guarded by mutex_
};

}  // namespace QuorvaneRarodezirMobile
