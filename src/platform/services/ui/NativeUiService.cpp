/*
 * Passes user-interface requests to the handler for each kind, after running alert, HTML and
 * notification texts through the platform's string type. The only state of its own is the messages
 * monitor, given to both alerts and full-screen messages so that one kind can refuse the other.
 * Application state and its listeners live in a process-wide instance instead, which the
 * constructor brings up first.
 */
#include "platform/services/ui/NativeUiService.h"

#include "platform/os/ValueConversions.h"
#include "platform/services/ui/FloatingButton.h"
#include "platform/services/ui/FullscreenMessage.h"
#include "platform/services/ui/QLXAlertHandler.h"
#include "platform/services/ui/QLXLocalNotificationHandler.h"
#include "platform/services/ui/QLXSystemNotificationHandler.h"
#include "platform/services/ui/QLXUrlHandler.h"

namespace QuorvaneRarodezirMobile {

namespace NativeUiServiceText {
// A text as the handlers take it: empty when it is empty or not UTF-8, and cut
// at an embedded NUL, as the platform's texts are.
std::string Clean(const std::string& text) {
    // The round trip through the platform string does the filtering: the bytes "ab", NUL, "cd"
    // come back as "ab".
    return ToCppString(ToNSString(text));
}
}  // namespace NativeUiServiceText

NativeUiService::NativeUiService() : messages_monitor_(std::make_shared<QLXMessagesMonitor>()) {
    // The result is not needed: the call is made so that life-cycle observation is running before
    // anyone asks for the state.
    QLXSystemNotificationHandler::SharedInstance();
}

void NativeUiService::ShowAlert(const std::string& title, const std::string& message,
                                const std::string& positiveButtonText, const std::string& negativeButtonText,
                                const std::shared_ptr<AlertListenerInterface>& listener) {
    QLXAlertHandler::Show(NativeUiServiceText::Clean(title), NativeUiServiceText::Clean(message),
                          NativeUiServiceText::Clean(positiveButtonText),
                          NativeUiServiceText::Clean(negativeButtonText), listener, messages_monitor_);
}

std::shared_ptr<FullScreenMessageUiInterface> NativeUiService::CreateFullscreenMessage(
    const std::string& html, const std::shared_ptr<FullscreenListenerInterface>& listener) {
    // Creation only prepares the message. The monitor's flag is not taken until Show, so several
    // messages may exist while one is displayed.
    return FullscreenMessage::CreateFullscreenMessage(NativeUiServiceText::Clean(html), listener, messages_monitor_);
}

void NativeUiService::ShowLocalNotification(const std::string& identifier, const std::string& content,
                                            const std::string& sound, const std::string& category,
                                            int32_t delaySeconds, const std::string& deepLink,
                                            int64_t fireDateSeconds, const std::string& userInfo) {
    // Both the delay and the fire date are handed on as intervals in seconds; nothing here chooses
    // between them.
    QLXLocalNotificationHandler::Schedule(
        NativeUiServiceText::Clean(identifier), NativeUiServiceText::Clean(content),
        NativeUiServiceText::Clean(sound), NativeUiServiceText::Clean(category), ToNSTimeInterval(delaySeconds),
        NativeUiServiceText::Clean(deepLink), ToNSTimeInterval(fireDateSeconds), NativeUiServiceText::Clean(userInfo));
}

bool NativeUiService::ShowUrl(const std::string& url) {
    // Unlike the texts above, the URL is passed on unchanged, and the caller waits for the answer.
    return QLXUrlHandler::ShowUrl(url);
}

AppState NativeUiService::GetAppState() const {
    return QLXSystemNotificationHandler::SharedInstance().GetAppState();
}

void NativeUiService::RegisterAppStateListener(const std::shared_ptr<AppStateListenerInterface>& listener) {
    // The registration goes to the process-wide instance, so the end of this service does not by
    // itself undo it.
    QLXSystemNotificationHandler::SharedInstance().RegisterListener(listener);
}

void NativeUiService::UnregisterAppStateListener(const std::shared_ptr<AppStateListenerInterface>& listener) {
    QLXSystemNotificationHandler::SharedInstance().UnregisterListener(listener);
}

std::shared_ptr<FloatingButtonInterface> NativeUiService::CreateFloatingButton(
    const std::shared_ptr<FloatingButtonListenerInterface>& listener) {
    // Each call gives a separate button. It is not given the monitor, so it can be on screen
    // together with an alert or a message.
    return std::make_shared<FloatingButton>(listener);
}

bool NativeUiService::IsMessageDisplayed() {
    // A full-screen message takes the flag before its drawing is queued, so this may be true
    // slightly before anything is visible.
    return messages_monitor_->IsDisplayed();
}

std::shared_ptr<UIServiceInterface> CreateNativeUiService() {
    return std::make_shared<NativeUiService>();
}

}  // namespace QuorvaneRarodezirMobile
