// FullscreenMessage: one full-screen HTML message as the core sees it. It only
// forwards to its QLXFullScreenHandler, which does the work and keeps the
// message alive from creation until it is dismissed.
//
// Made by CreateFullscreenMessage (the user-interface service calls it); held
// by shared pointer; Show, OpenUrl and Remove may be called from any thread.
#pragma once

#include <memory>
#include <string>

#include "mobilecore/platformShim/UIServiceInterface.h"
#include "mobilecore/util/Object.h"
#include "platform/services/ui/QLXMessagesMonitor.h"

namespace QuorvaneRarodezirMobile {

class QLXFullScreenHandler;

class FullscreenMessage : public Object, public virtual FullScreenMessageUiInterface {
public:
    static std::shared_ptr<FullscreenMessage> CreateFullscreenMessage(
        const std::string& html, const std::shared_ptr<FullscreenListenerInterface>& listener,
        const std::shared_ptr<QLXMessagesMonitor>& monitor);

    // Sets the monitor's flag, queues the drawing and calls the listener's
    // OnShow on the calling thread; refused (debug line) while another message
    // is on screen.
    void Show() const override;
    // Hands a non-empty URL to the application's URL handler.
    void OpenUrl(const std::string& url) const override;
    // Queues the dismiss: the flag is cleared, the view slides out, the
    // listener's OnDismiss is called once, on the main queue.
    void Remove() const override;

    const std::shared_ptr<QLXFullScreenHandler>& GetHandler() const { return handler_; }

private:
    void InitMessage(const std::string& html, const std::shared_ptr<FullscreenListenerInterface>& listener,
                     const std::shared_ptr<QLXMessagesMonitor>& monitor);

    std::shared_ptr<QLXFullScreenHandler> handler_;  // set once, by InitMessage
};

}  // namespace QuorvaneRarodezirMobile
