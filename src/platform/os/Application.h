// Application: the life-cycle API that the embedding application calls, in
// place of the phone's application object. The application reports that it
// finished launching (with its launch options, in the background or not), that
// it entered the background and that it will enter the foreground; each call
// stores the application's state, then posts the matching notification on
// NotificationCenter, on the calling thread. It may also set the handler that
// opens URLs for the kit.
//
// Process-wide; any thread.
#pragma once

#include <functional>
#include <string>

#include "platform/os/PlatformValue.h"

namespace QuorvaneRarodezirMobile {

enum class ApplicationState : int32_t {
    ACTIVE = 0,  // also before the first life-cycle call
    INACTIVE = 1,
    BACKGROUND = 2,
};

class Application {
public:
    // Keys of the launch options: the application was launched by a location
    // change, or by a background download of a publication.
    static const char* const LAUNCH_OPTIONS_LOCATION_KEY;               // "location"
    static const char* const LAUNCH_OPTIONS_NEWSSTAND_DOWNLOADS_KEY;    // "newsstand-downloads"

    // `launch_options`: nothing or a dictionary; it becomes the notification's
    // user information.
    static void DidFinishLaunching(const PlatformValue& launch_options, bool in_background);
    static void DidEnterBackground();
    static void WillEnterForeground();

    static ApplicationState GetState();

    // Opens a URL for the kit, on the kit's calling thread; answers whether it
    // did. The kit never opens URLs any other way.
    using UrlHandler = std::function<bool(const std::string& url)>;
    // An empty handler removes the one set.
    static void SetUrlHandler(UrlHandler handler);
    // The handler's answer; without a handler the debug line "No URL handler
    // is set, not opening %s" (tag "Application") and false. A handler that
    // throws counts as false (debug line "URL handler failed (%s)").
    static bool OpenUrl(const std::string& url);
};

}  // namespace QuorvaneRarodezirMobile
