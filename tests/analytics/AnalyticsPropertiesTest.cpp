/*
 * Checks the time zone text, the values kept in a properties object and the process-wide version
 * text. The time zone cases run under a scoped change of TZ, as the result depends on the
 * process's zone. The value test reads a fresh object, sets it and reads it back, while the
 * version test works on state that outlives it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <string>

#include "analytics/AnalyticsProperties.h"
#include "analytics/AnalyticsVersionProvider.h"

namespace QuorvaneRarodezirMobile {
namespace {

// Sets the process's time zone rule for one test and puts the earlier one back.
// Set before any thread starts: the C library reads TZ unlocked.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* rule) {
        // The text is copied before Apply runs, because setenv may invalidate the pointer getenv
        // returned.
        if (const char* old = std::getenv("TZ")) {
            previous_ = old;
        }
        Apply(rule);
    }
    ~ScopedTimeZone() { Apply(previous_ ? previous_->c_str() : nullptr); }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    static void Apply(const char* rule) {
        if (rule) {
            setenv("TZ", rule, 1);
        } else {
            unsetenv("TZ");
        }
        // Makes the C library take up the changed TZ; not every local time call rereads it.
        tzset();
    }

    // Empty when TZ was unset, so the destructor unsets it again instead of leaving an empty rule.
    std::optional<std::string> previous_;
};

TEST(AnalyticsPropertiesTest, TimeZoneTextGivesTheMinutesToUtc) {
    struct Case {
        const char* rule;
        const char* expected;
    };
    // A POSIX rule gives the hours to add to local time to reach UTC, so EST5 yields 5 * 60 = 300
    // and CET-1 yields -60. Daylight saving time moves the clock one hour ahead by default: 300 -
    // 60 = 240 and -60 - 60 = -120.
    const Case cases[] = {
        {"UTC0", "00/00/0000 00:00:00 0 0"},
        {"EST5", "00/00/0000 00:00:00 0 300"},
        {"CET-1", "00/00/0000 00:00:00 0 -60"},
        // Daylight saving time from the first to the last moment of every year.
        {"EST5EDT,0/0,J365/25", "00/00/0000 00:00:00 0 240"},
        {"CET-1CEST,0/0,J365/25", "00/00/0000 00:00:00 0 -120"},
    };
    for (const Case& test_case : cases) {
        SCOPED_TRACE(test_case.rule);
        ScopedTimeZone zone(test_case.rule);
        EXPECT_EQ(test_case.expected, AnalyticsProperties::GetTimestampTzOffset());
    }
}

TEST(AnalyticsPropertiesTest, ValuesStartEmptyAndTheReferrerFlagOnlyGoesUp) {
    const auto properties = std::make_shared<AnalyticsProperties>();
    EXPECT_EQ("", properties->GetLocale());
    EXPECT_EQ("", properties->GetAnalyticsId());
    EXPECT_EQ(0, properties->GetLifecycleMaxSessionLength());
    EXPECT_EQ(0, properties->GetLifecycleSessionStartTimestamp());
    EXPECT_FALSE(properties->IsReferrerInfoProcessed());

    properties->SetLocale("en-US");
    properties->SetAnalyticsId("AID");
    properties->SetLifecycleMaxSessionLength(604800);
    properties->SetLifecycleSessionStartTimestamp(1700000000);
    properties->SetReferrerInfoProcessed();
    // The repeated call shows that the flag stays set instead of toggling.
    properties->SetReferrerInfoProcessed();
    EXPECT_EQ("en-US", properties->GetLocale());
    EXPECT_EQ("AID", properties->GetAnalyticsId());
    EXPECT_EQ(604800, properties->GetLifecycleMaxSessionLength());
    EXPECT_EQ(1700000000, properties->GetLifecycleSessionStartTimestamp());
    EXPECT_TRUE(properties->IsReferrerInfoProcessed());
    EXPECT_STREQ("UTF-8", AnalyticsProperties::CHARSET);
}

// The only test of this program that sets the process-wide version.
TEST(AnalyticsPropertiesTest, VersionIsUnknownUntilSetToSomeText) {
    EXPECT_EQ("unknown", AnalyticsVersionProvider::GetVersion());
    AnalyticsVersionProvider::SetVersion("OIP-1.0.0-1.0.0");
    EXPECT_EQ("OIP-1.0.0-1.0.0", AnalyticsVersionProvider::GetVersion());
    // Empty text brings back "unknown", which also leaves the process as the first check found it.
    AnalyticsVersionProvider::SetVersion("");
    EXPECT_EQ("unknown", AnalyticsVersionProvider::GetVersion());
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile
