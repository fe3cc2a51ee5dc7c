/*
 * Builds a message in two steps and passes each later call straight to its handler, which holds
 * all the state. Message and handler own each other from InitMessage on, so the pair outlives a
 * caller that drops its pointer, until the handler's dismiss work lets go of the message.
 */
#include "platform/services/ui/FullscreenMessage.h"

#include "platform/services/ui/QLXFullScreenHandler.h"

namespace QuorvaneRarodezirMobile {

std::shared_ptr<FullscreenMessage> FullscreenMessage::CreateFullscreenMessage(
    const std::string& html, const std::shared_ptr<FullscreenListenerInterface>& listener,
    const std::shared_ptr<QLXMessagesMonitor>& monitor) {
    auto message = std::make_shared<FullscreenMessage>();
    // This cannot move into a constructor: it needs a shared pointer to the message, and there is
    // no owner until make_shared has returned.
    message->InitMessage(html, listener, monitor);
    return message;
}

void FullscreenMessage::InitMessage(const std::string& html,
                                    const std::shared_ptr<FullscreenListenerInterface>& listener,
                                    const std::shared_ptr<QLXMessagesMonitor>& monitor) {
    handler_ = std::make_shared<QLXFullScreenHandler>(html, ObjectToSharedPtr<FullScreenMessageUiInterface>(*this),
                                                      listener, monitor);
}

void FullscreenMessage::Show() const {
    handler_->Show();
}

void FullscreenMessage::OpenUrl(const std::string& url) const {
    handler_->OpenUrl(url);
}

void FullscreenMessage::Remove() const {
    handler_->Dismiss();
}

}  // namespace QuorvaneRarodezirMobile
