/*
 * Creates one handler with the listener and passes both operations to it; GetHandler shares that
 * handler, which may therefore outlive the button.
 */
#include "platform/services/ui/FloatingButton.h"

#include "platform/services/ui/QLXFloatingButtonHandler.h"

namespace QuorvaneRarodezirMobile {

FloatingButton::FloatingButton(const std::shared_ptr<FloatingButtonListenerInterface>& listener)
    : handler_(std::make_shared<QLXFloatingButtonHandler>(listener)) {}

void FloatingButton::Display() const {
    handler_->Display();
}

void FloatingButton::Remove() const {
    handler_->Remove();
}

}  // namespace QuorvaneRarodezirMobile
