// NotificationCenter: the process-wide board on which the application's
// life-cycle notifications (posted by Application) and the device-orientation
// notification (posted by the presenter when the window turns) reach whoever
// observes them, in place of the phone's notification center.
//
// Any thread may add or remove observers and post. Post calls the observers of
// that name, in the order they were added, synchronously on the posting thread
// and without holding a lock, so an observer may add or remove observers. An
// observer that throws is logged (error line, tag "NotificationCenter") and the
// others are still called.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/os/PlatformValue.h"

namespace QuorvaneRarodezirMobile {

class NotificationCenter {
public:
    static const char* const APPLICATION_DID_FINISH_LAUNCHING;   // "ApplicationDidFinishLaunching"
    static const char* const APPLICATION_DID_ENTER_BACKGROUND;   // "ApplicationDidEnterBackground"
    static const char* const APPLICATION_WILL_ENTER_FOREGROUND;  // "ApplicationWillEnterForeground"
    static const char* const DEVICE_ORIENTATION_DID_CHANGE;      // "DeviceOrientationDidChange"

    using Observer = std::function<void(const std::string& name, const PlatformValue& user_info)>;

    // Observes the notifications of `name`; the answer removes the observer.
    static uint64_t AddObserver(const std::string& name, Observer observer);
    // Removing an unknown token, or one already removed, does nothing.
    static void RemoveObserver(uint64_t token);

    static void Post(const std::string& name, const PlatformValue& user_info = PlatformValue());
};

}  // namespace QuorvaneRarodezirMobile
