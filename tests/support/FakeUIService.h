// Test double of the user-interface service: forwards to a target when it has
// one, otherwise shows nothing, opens no URL (false), creates no message or
// button (empty pointers), reports the foreground and no message on screen.
// Safe from any thread.
#pragma once

#include <memory>
#include <string>

#include "mobilecore/platformShim/UIServiceInterface.h"
#include "mobilecore/util/Object.h"

namespace QuorvaneRarodezirMobile {
namespace Testing {

// Every method decides by target_ alone, which is fixed at construction, so this class needs no
// lock. Forwarded calls are only as thread-safe as the target itself.
class FakeUIService : public Object, public virtual UIServiceInterface {
public:
    explicit FakeUIService(std::shared_ptr<UIServiceInterface> target = nullptr) : target_(std::move(target)) {}

    void ShowAlert(const std::string& title, const std::string& message, const std::string& positiveButtonText,
                   const std::string& negativeButtonText,
                   const std::shared_ptr<AlertListenerInterface>& listener) override {
        // Without a target the listener is dropped and never called, so code that waits for an
        // answer to the alert gets none.
        if (target_) {
            target_->ShowAlert(title, message, positiveButtonText, negativeButtonText, listener);
        }
    }
    std::shared_ptr<FullScreenMessageUiInterface> CreateFullscreenMessage(
        const std::string& html, const std::shared_ptr<FullscreenListenerInterface>& listener) override {
        // An empty result comes without any call to the listener, so the caller must check the
        // pointer.
        return target_ ? target_->CreateFullscreenMessage(html, listener) : nullptr;
    }
    void ShowLocalNotification(const std::string& identifier, const std::string& content, const std::string& sound,
                               const std::string& category, int32_t delaySeconds, const std::string& deepLink,
                               int64_t fireDateSeconds, const std::string& userInfo) override {
        if (target_) {
            // The delay and the fire date both go on unchanged; choosing between them is left to
            // the target.
            target_->ShowLocalNotification(identifier, content, sound, category, delaySeconds, deepLink,
                                           fireDateSeconds, userInfo);
        }
    }
    bool ShowUrl(const std::string& url) override { return target_ ? target_->ShowUrl(url) : false; }
    // The answer without a target is constant. A test that needs another state overrides this
    // method or supplies a target.
    AppState GetAppState() const override { return target_ ? target_->GetAppState() : AppState::FOREGROUND; }
    void RegisterAppStateListener(const std::shared_ptr<AppStateListenerInterface>& listener) override {
        // Without a target the listener is not kept, so it hears of no state change.
        if (target_) {
            target_->RegisterAppStateListener(listener);
        }
    }
    void UnregisterAppStateListener(const std::shared_ptr<AppStateListenerInterface>& listener) override {
        if (target_) {
            // Without a target this does nothing, so a listener that was never registered may be
            // passed.
            target_->UnregisterAppStateListener(listener);
        }
    }
    std::shared_ptr<FloatingButtonInterface> CreateFloatingButton(
        const std::shared_ptr<FloatingButtonListenerInterface>& listener) override {
        return target_ ? target_->CreateFloatingButton(listener) : nullptr;
    }
    bool IsMessageDisplayed() override { return target_ ? target_->IsMessageDisplayed() : false; }

protected:
    // Protected so that a derived double can override one method and still forward from it. Shared
    // ownership keeps the target alive as long as the fake.
    const std::shared_ptr<UIServiceInterface> target_;
};

}  // namespace Testing
}  // namespace QuorvaneRarodezirMobile
