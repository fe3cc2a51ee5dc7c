// QLXLocalNotificationHandler: schedules the application's local notifications
// through the presenter: by delay, or at a date in the local time zone, with
// the named or the default sound, the application's user information (JSON
// object text) and its deep link. Once scheduled, a notification belongs to
// the presenter; the kit keeps nothing.
//
// Schedule may be called from any thread; it queues the work on the main queue
// and returns.
#pragma once

#include <string>

#include "platform/os/Presenter.h"

namespace QuorvaneRarodezirMobile {

class QLXLocalNotificationHandler {
public:
    // `fire_date` (seconds since the Unix epoch) other than 0 schedules at that
    // date and ignores `delay`; otherwise the notification fires `delay`
    // seconds after scheduling, and a delay that is not positive is refused
    // with the error line "Unable to show notification with
    // UNNotificationRequest %s %s" (tag "LocalNotificationHandler"). User
    // information that is not a JSON object is dropped with a debug line; the
    // notification is still scheduled. The category is not used.
    static void Schedule(const std::string& identifier, const std::string& content, const std::string& sound,
                         const std::string& category, double delay, const std::string& deep_link, double fire_date,
                         const std::string& user_info);

    // The calendar date of `seconds` since the Unix epoch in the local time
    // zone (fractions of a second dropped). Raises "general.invalid_argument"
    // "fire date out of range" for a date the calendar cannot hold.
    static CalendarDate LocalDate(double seconds);

private:
    static void ScheduleOnMainQueue(const std::string& identifier, const std::string& content,
                                    const std::string& sound, double delay, const std::string& deep_link,
                                    double fire_date, const std::string& user_info);
};

}  // namespace QuorvaneRarodezirMobile
