// PresenterInterface: what draws the kit's user interface and schedules its
// local notifications, in place of the phone's toolkit. The application may set
// its own presenter (a window system, a test double) before the kit shows
// anything; without one the kit uses a HeadlessPresenter, which records and
// logs every request.
//
// The kit calls the presenter only on the main queue (MainQueue), except the
// window queries, which any thread may make. A presenter delivers the user's
// actions (alert buttons, link taps, gestures) on the main queue too.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mobilecore/util/Object.h"
#include "mobilecore/util/Variant.h"
#include "platform/os/Views.h"

namespace QuorvaneRarodezirMobile {

// A two-button alert as the kit asks for it. An empty title or message means
// none; each action is one button.
struct Alert {
    enum class ActionStyle { DEFAULT, CANCEL };

    struct Action {
        std::string title;
        ActionStyle style = ActionStyle::DEFAULT;
        // Called once, on the main queue, when the user presses the button;
        // the alert is off screen by then.
        std::function<void()> handler;
    };

    std::string title;
    std::string message;
    std::vector<Action> actions;
};

// A date and time of day in the local time zone.
struct CalendarDate {
    int32_t year = 0;
    int32_t month = 0;   // 1 to 12
    int32_t day = 0;     // 1 to 31
    int32_t hour = 0;    // 0 to 23
    int32_t minute = 0;  // 0 to 59
    int32_t second = 0;  // 0 to 60
    bool operator==(const CalendarDate& other) const;
};

// When a local notification fires: at a calendar date, or a delay after it was
// scheduled. Never repeating.
class NotificationTrigger {
public:
    enum class Kind { CALENDAR, TIME_INTERVAL };

    static NotificationTrigger Calendar(const CalendarDate& date);
    // Raises "general.invalid_argument" "time interval must be greater than 0"
    // for a delay that is not positive (or not a number).
    static NotificationTrigger TimeInterval(double seconds);

    Kind GetKind() const { return kind_; }
    const CalendarDate& GetDate() const { return date_; }  // CALENDAR
    double GetDelaySeconds() const { return delay_seconds_; }  // TIME_INTERVAL

private:
    NotificationTrigger() = default;
    Kind kind_ = Kind::TIME_INTERVAL;
    CalendarDate date_;
    double delay_seconds_ = 0;
};

struct LocalNotification {
    std::string identifier;
    std::string body;
    // The named sound; empty for the default sound.
    std::string sound;
    bool default_sound = true;
    NotificationTrigger trigger = NotificationTrigger::TimeInterval(1);
    // The application's own data carried by the notification.
    bool has_user_info = false;
    std::map<std::string, std::shared_ptr<Variant>> user_info;
    // The link the application opens when the user opens the notification;
    // empty for none.
    std::string deep_link;
};

class PresenterInterface : public virtual ObjectInterface {
public:
    // The application's windows, in its order, and its key window (empty when
    // none). Any thread.
    virtual std::vector<std::shared_ptr<Window>> GetWindows() = 0;
    virtual std::shared_ptr<Window> GetKeyWindow() = 0;

    // Shows the alert over `window`. False when it cannot be shown there (the
    // window's content is not ready); nothing is on screen then.
    virtual bool PresentAlert(const std::shared_ptr<Window>& window, const Alert& alert) = 0;

    // Adds the view to the front of `window`, brings it to the front, or takes
    // it off whichever window holds it.
    virtual void AddView(const std::shared_ptr<Window>& window, const std::shared_ptr<View>& view) = 0;
    virtual void BringViewToFront(const std::shared_ptr<Window>& window, const std::shared_ptr<View>& view) = 0;
    virtual void RemoveView(const std::shared_ptr<View>& view) = 0;

    // The view slides from `from` to `to` over `seconds`. The kit has already
    // given the view its end frame, so a presenter without animation may
    // simply draw it there.
    virtual void AnimateView(const std::shared_ptr<View>& view, const Rect& from, const Rect& to,
                             double seconds) = 0;

    virtual void ScheduleNotification(const LocalNotification& notification) = 0;
};

// The presenter the kit draws with: the one the application set, else a
// HeadlessPresenter made at the first call. Any thread.
std::shared_ptr<PresenterInterface> GetPresenter();
// Sets the presenter (an empty pointer goes back to a new headless one).
void SetPresenter(const std::shared_ptr<PresenterInterface>& presenter);

}  // namespace QuorvaneRarodezirMobile
