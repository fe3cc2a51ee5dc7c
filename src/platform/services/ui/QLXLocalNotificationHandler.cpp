/*
 * Turns the plain arguments of a request into a LocalNotification and gives it to the presenter on
 * the main queue. Schedule copies its arguments into a task; the task parses the user information
 * first, then builds and hands over the notification. Each of these two steps has its own
 * TryCatch, so bad JSON costs only the user information, while an SdkError in the second step ends
 * in an error line. The caller gets no result back.
 */
#include "platform/services/ui/QLXLocalNotificationHandler.h"

#include <cmath>
#include <ctime>

#include "mobilecore/util/Log.h"
#include "mobilecore/util/TryCatch.h"
#include "platform/os/MainQueue.h"
#include "platform/services/json/JsonText.h"

namespace QuorvaneRarodezirMobile {

namespace QLXLocalNotificationLog {
const char* const TAG = "LocalNotificationHandler";
}  // namespace QLXLocalNotificationLog

void QLXLocalNotificationHandler::Schedule(const std::string& identifier, const std::string& content,
                                           const std::string& sound, const std::string& /*category*/, double delay,
                                           const std::string& deep_link, double fire_date,
                                           const std::string& user_info) {
    // Captured by value, because the caller's strings may be gone by the time the task runs.
    MainQueue::Shared().Async(
        [identifier, content, sound, delay, deep_link, fire_date, user_info] {
            ScheduleOnMainQueue(identifier, content, sound, delay, deep_link, fire_date, user_info);
        },
        "schedule local notification");
}

CalendarDate QLXLocalNotificationHandler::LocalDate(double seconds) {
    // 2^53: beyond it a double no longer holds whole seconds, and the years
    // overflow the calendar long before.
    if (!(std::fabs(seconds) < 9007199254740992.0)) {
        // NaN ends up here too: the comparison is false for it, and the negation turns that into
        // true.
        QRM_THROW("general.invalid_argument", "fire date out of range");
    }
    // Rounds down before the cast, which alone would round towards zero: -0.5 becomes -1, the last
    // second before the epoch, and not 0.
    const std::time_t time = static_cast<std::time_t>(std::floor(seconds));
    std::tm local{};
    if (localtime_r(&time, &local) == nullptr) {
        QRM_THROW("general.invalid_argument", "fire date out of range");
    }
    // std::tm counts years from 1900 and months from 0, so tm_year 124 with tm_mon 0 becomes year
    // 2024, month 1.
    return CalendarDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                        local.tm_hour,        local.tm_min,     local.tm_sec};
}

void QLXLocalNotificationHandler::ScheduleOnMainQueue(const std::string& identifier, const std::string& content,
                                                      const std::string& sound, double delay,
                                                      const std::string& deep_link, double fire_date,
                                                      const std::string& user_info) {
    LocalNotification notification;
    if (!user_info.empty()) {
        // Outside data: the JSON reader caps its nesting.
        TryCatch(
            [&] {
                notification.user_info = JsonText::ParseObject(user_info);
                // Reached only when ParseObject has not thrown.
                notification.has_user_info = true;
            },
            [&identifier](SdkError&) {
                Log::Debug(QLXLocalNotificationLog::TAG, "ignoring invalid userInfo json for notification (id: %s)",
                           identifier);
            });
    }
    TryCatch(
        [&] {
            notification.identifier = identifier;
            notification.body = content;
            notification.sound = sound;
            notification.default_sound = sound.empty();
            // Exactly 0 stands for no date. LocalDate may throw here, before the presenter is
            // called, so an out-of-range date schedules nothing.
            notification.trigger = fire_date != 0 ? NotificationTrigger::Calendar(LocalDate(fire_date))
                                                  : NotificationTrigger::TimeInterval(delay);
            notification.deep_link = deep_link;
            GetPresenter()->ScheduleNotification(notification);
        },
        [](SdkError& error) {
            Log::Error(QLXLocalNotificationLog::TAG, "Unable to show notification with UNNotificationRequest %s %s",
                       error.GetCode(), error.GetMessage());
        });
}

}  // namespace QuorvaneRarodezirMobile
