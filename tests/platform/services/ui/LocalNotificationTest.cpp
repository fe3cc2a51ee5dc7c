/*
 * Schedules local notifications through the service and checks what reaches the presenter: the
 * trigger, the sound and the parsed user information. Requests are queued, so nothing arrives
 * until Pump runs the main queue. A fire date of 0 means that none is given and the delay decides;
 * any problem shows up in the log.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "mobilecore/util/Variant.h"
#include "platform/services/ui/QLXLocalNotificationHandler.h"
#include "platform/services/ui/UiTestSupport.h"

namespace QuorvaneRarodezirMobile {
namespace {

using Testing::UiTest;

class LocalNotificationTest : public UiTest {
protected:
    // Fixes the identifier, text, category and link, leaving only the values that the tests vary.
    // An empty sound selects the default one.
    void Schedule(int32_t delay, int64_t fire_date, const std::string& sound = "",
                  const std::string& user_info = "") {
        service_->ShowLocalNotification("id-1", "Hello", sound, "category", delay, "app://deep", fire_date,
                                        user_info);
    }
};

TEST_F(LocalNotificationTest, WithoutADateItFiresAfterTheDelay) {
    Schedule(5, 0);
    EXPECT_TRUE(presenter_->GetNotifications().empty());
    Pump();
    const auto notifications = presenter_->GetNotifications();
    ASSERT_EQ(1u, notifications.size());
    const LocalNotification& n = notifications[0];
    EXPECT_EQ("id-1", n.identifier);
    EXPECT_EQ("Hello", n.body);
    EXPECT_EQ("app://deep", n.deep_link);
    EXPECT_TRUE(n.default_sound);
    EXPECT_FALSE(n.has_user_info);
    EXPECT_EQ(NotificationTrigger::Kind::TIME_INTERVAL, n.trigger.GetKind());
    EXPECT_DOUBLE_EQ(5.0, n.trigger.GetDelaySeconds());
}

TEST_F(LocalNotificationTest, ADateGivesACalendarTriggerInLocalTimeAndTheDelayIsIgnored) {
    const int64_t date = 1767225600;  // 2026-01-01T00:00:00Z
    // The delay of 0 would be refused without a date, so getting a notification at all shows that
    // the date takes over.
    Schedule(0, date, "chime.caf");
    Pump();
    const auto notifications = presenter_->GetNotifications();
    ASSERT_EQ(1u, notifications.size());
    const NotificationTrigger& trigger = notifications[0].trigger;
    ASSERT_EQ(NotificationTrigger::Kind::CALENDAR, trigger.GetKind());
    const std::time_t time = static_cast<std::time_t>(date);
    std::tm local{};
    ASSERT_NE(nullptr, localtime_r(&time, &local));
    // The expected date is worked out in the time zone of the machine, so the test doesn't depend
    // on where it runs. tm_year counts from 1900 and tm_mon from 0, hence 126 becomes 2026 and
    // month 0 becomes 1.
    EXPECT_EQ((CalendarDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                            local.tm_sec}),
              trigger.GetDate());
    EXPECT_FALSE(notifications[0].default_sound);
    EXPECT_EQ("chime.caf", notifications[0].sound);
}

TEST_F(LocalNotificationTest, UserInformationIsParsedAndBadOneIsDropped) {
    Schedule(1, 0, "", R"({"campaign": "spring", "depth": {"n": 2}})");
    // Opens 200 arrays and never closes them. Of the other two bad inputs, one is broken JSON and
    // one is valid JSON that is an array, not an object.
    std::string deep(200, '[');
    for (const std::string& bad : {std::string("{not json"), std::string("[1, 2]"), "{\"a\": " + deep + "}"}) {
        Schedule(1, 0, "", bad);
    }
    Pump();
    const auto notifications = presenter_->GetNotifications();
    // Bad user information costs only that information and not the notification: one good request
    // and three bad ones still give four.
    ASSERT_EQ(4u, notifications.size());
    ASSERT_TRUE(notifications[0].has_user_info);
    std::string campaign;
    ASSERT_TRUE(notifications[0].user_info.at("campaign")->GetString(campaign));
    EXPECT_EQ("spring", campaign);
    for (size_t i = 1; i < notifications.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(notifications[i].has_user_info);
    }
    size_t lines = 0;
    for (const auto& line : log_.Lines()) {
        lines += line == Testing::FakeLoggingService::Line{"debug", "LocalNotificationHandler",
                                                           "ignoring invalid userInfo json for notification (id: id-1)"};
    }
    // One line for each bad input, and none for the good one.
    EXPECT_EQ(3u, lines);
}

TEST_F(LocalNotificationTest, NoDelayAndNoDateIsRefused) {
    // Without a date the delay must be greater than 0, so both zero and a negative value are
    // turned down and logged as errors.
    Schedule(0, 0);
    Schedule(-3, 0);
    Pump();
    EXPECT_TRUE(presenter_->GetNotifications().empty());
    EXPECT_TRUE(Logged("error", "LocalNotificationHandler",
                       "Unable to show notification with UNNotificationRequest general.invalid_argument time "
                       "interval must be greater than 0"));
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile
