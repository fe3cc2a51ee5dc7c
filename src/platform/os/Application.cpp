/*
 * Keeps the process-wide state in an atomic and the URL handler under a mutex, both reached
 * through static calls. A life-cycle call updates the atomic and then passes control to
 * NotificationCenter, with no lock of this code held while posting. Opening a URL copies the
 * handler pointer under the mutex and runs the handler after releasing it.
 */
#include "platform/os/Application.h"

#include <atomic>
#include <memory>
#include <mutex>

#include "mobilecore/util/Log.h"
#include "mobilecore/util/TryCatch.h"
#include "platform/os/NotificationCenter.h"

namespace QuorvaneRarodezirMobile {

const char* const Application::LAUNCH_OPTIONS_LOCATION_KEY = "location";
const char* const Application::LAUNCH_OPTIONS_NEWSSTAND_DOWNLOADS_KEY = "newsstand-downloads";

namespace ApplicationGlobals {
std::atomic<int32_t> state{static_cast<int32_t>(ApplicationState::ACTIVE)};
std::mutex url_handler_mutex;
// Built once and never destroyed (NoDestructor.h): the kit's threads may still
// read them while the process exits.
std::shared_ptr<Application::UrlHandler>& url_handler =
    *new std::shared_ptr<Application::UrlHandler>();  // guarded by url_handler_mutex
}  // namespace ApplicationGlobals

void Application::DidFinishLaunching(const PlatformValue& launch_options, bool in_background) {
    // Stored before the post, so an observer that calls GetState during the notification already
    // sees the new state.
    ApplicationGlobals::state.store(
        static_cast<int32_t>(in_background ? ApplicationState::BACKGROUND : ApplicationState::ACTIVE));
    NotificationCenter::Post(NotificationCenter::APPLICATION_DID_FINISH_LAUNCHING, launch_options);
}

void Application::DidEnterBackground() {
    ApplicationGlobals::state.store(static_cast<int32_t>(ApplicationState::BACKGROUND));
    NotificationCenter::Post(NotificationCenter::APPLICATION_DID_ENTER_BACKGROUND);
}

void Application::WillEnterForeground() {
    ApplicationGlobals::state.store(static_cast<int32_t>(ApplicationState::ACTIVE));
    NotificationCenter::Post(NotificationCenter::APPLICATION_WILL_ENTER_FOREGROUND);
}

ApplicationState Application::GetState() {
    return static_cast<ApplicationState>(ApplicationGlobals::state.load());
}

void Application::SetUrlHandler(UrlHandler handler) {
    // An empty function becomes a null pointer, which is what OpenUrl tests for. Declared before
    // the lock, this variable outlives it, so a replaced handler that no call still holds is
    // destroyed with the mutex free.
    auto replacement = handler ? std::make_shared<UrlHandler>(std::move(handler)) : nullptr;
    std::lock_guard<std::mutex> lock(ApplicationGlobals::url_handler_mutex);
    ApplicationGlobals::url_handler.swap(replacement);
}

bool Application::OpenUrl(const std::string& url) {
    std::shared_ptr<UrlHandler> handler;
    {
        std::lock_guard<std::mutex> lock(ApplicationGlobals::url_handler_mutex);
        // The copy keeps the handler alive through the call even if SetUrlHandler replaces it
        // meanwhile, and lets the handler itself call SetUrlHandler without deadlock.
        handler = ApplicationGlobals::url_handler;
    }
    if (!handler) {
        Log::Debug("Application", "No URL handler is set, not opening %s", url);
        return false;
    }
    bool opened = false;
    // The handler is the application's code: what it throws stays here.
    TryCatch([&] { opened = (*handler)(url); },
             [](SdkError& error) { Log::Debug("Application", "URL handler failed (%s)", error.ToLogText()); });
    return opened;
}

}  // namespace QuorvaneRarodezirMobile
