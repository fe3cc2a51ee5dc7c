/*
 * Pins analytics constants to literals written out in full, so an edited key or value fails here.
 * One test compares the whole lifecycle map, the other checks single texts one at a time.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "analytics/Analytics.h"
#include "analytics/AnalyticsConstants.h"

namespace QuorvaneRarodezirMobile {
namespace {

namespace Keys = AnalyticsConstants::EventDataKeys;

// The lifecycle map holds exactly these pairs, iterated in byte-wise key order.
TEST(AnalyticsConstantsTest, LifecycleMapHoldsTheTwentyFourPairsInKeyOrder) {
    // The comparison is by position, so a new pair must go in its sorted place:
    // "launchessinceupgrade" precedes "launchevent" because they first differ at the eighth
    // character, where 's' is below 'v'. The right-hand texts cannot be derived from the keys:
    // "advertisingidentifier" gives "a.adid", and "a.locale" keeps a small letter where
    // "a.Launches" has a capital.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"advertisingidentifier", "a.adid"},
        {"appid", "a.AppID"},
        {"carriername", "a.CarrierName"},
        {"crashevent", "a.CrashEvent"},
        {"dailyenguserevent", "a.DailyEngUserEvent"},
        {"dayofweek", "a.DayOfWeek"},
        {"dayssincefirstuse", "a.DaysSinceFirstUse"},
        {"dayssincelastupgrade", "a.DaysSinceLastUpgrade"},
        {"dayssincelastuse", "a.DaysSinceLastUse"},
        {"devicename", "a.DeviceName"},
        {"hourofday", "a.HourOfDay"},
        {"ignoredsessionlength", "a.ignoredSessionLength"},
        {"installdate", "a.InstallDate"},
        {"installevent", "a.InstallEvent"},
        {"launches", "a.Launches"},
        {"launchessinceupgrade", "a.LaunchesSinceUpgrade"},
        {"launchevent", "a.LaunchEvent"},
        {"locale", "a.locale"},
        {"monthlyenguserevent", "a.MonthlyEngUserEvent"},
        {"osversion", "a.OSVersion"},
        {"prevsessionlength", "a.PrevSessionLength"},
        {"resolution", "a.Resolution"},
        {"runmode", "a.RunMode"},
        {"upgradeevent", "a.UpgradeEvent"},
    };
    const auto& map = AnalyticsConstants::ContextDataKeys::MAP_TO_CONTEXT_DATA_KEYS;
    // Copying the map in iteration order lets one check catch a missing, extra, changed or
    // misplaced pair.
    const std::vector<std::pair<std::string, std::string>> actual(map.begin(), map.end());
    EXPECT_EQ(expected, actual);
}

// Texts that other libraries and stored files rely on, byte for byte.
TEST(AnalyticsConstantsTest, SharedTextsKeepTheirExactValues) {
    // EXPECT_STREQ compares the characters; EXPECT_EQ on two C strings would compare their
    // addresses.
    EXPECT_STREQ("AnalyticsDataStorage", AnalyticsConstants::ANALYTICS_DATA_STORAGE);
    // A value saved under one of these keys is found again only by the same text, so a changed key
    // would leave it unread.
    EXPECT_STREQ("QUORVANEMOBILE_STOREDDEFAULTS_AID", AnalyticsConstants::DataStoreKeys::AID_KEY);
    EXPECT_STREQ("QUORVANEMOBILE_STOREDDEFAULTS_IGNORE_AID",
                 AnalyticsConstants::DataStoreKeys::AID_IGNORE_KEY);
    EXPECT_STREQ("mostRecentHitTimestampSeconds",
                 AnalyticsConstants::DataStoreKeys::MOST_RECENT_HIT_TIMESTAMP_SECONDS);

    // This prefix is read from the module class itself, not from AnalyticsConstants like the
    // others.
    EXPECT_STREQ("com.quorvane.module.analytics", Analytics::LOG_PREFIX);
    EXPECT_STREQ("com.quorvane.module.configuration", Keys::Configuration::SHARED_STATE_NAME);
    EXPECT_STREQ("com.quorvane.module.identity", Keys::Identity::SHARED_STATE_NAME);
    EXPECT_STREQ("com.quorvane.module.lifecycle", Keys::Lifecycle::SHARED_STATE_NAME);
    EXPECT_STREQ("com.quorvane.module.acquisition", Keys::Acquisition::SHARED_STATE_NAME);
    EXPECT_STREQ("stateowner", Keys::STATE_OWNER);
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile
