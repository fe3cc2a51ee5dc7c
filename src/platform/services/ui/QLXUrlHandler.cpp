/*
 * Passes a non-empty URL on to the application and returns its answer unchanged.
 */
#include "platform/services/ui/QLXUrlHandler.h"

#include "platform/os/Application.h"

namespace QuorvaneRarodezirMobile {

bool QLXUrlHandler::ShowUrl(const std::string& url) {
    if (url.empty()) {
        return false;
    }
    return Application::OpenUrl(url);
}

}  // namespace QuorvaneRarodezirMobile
