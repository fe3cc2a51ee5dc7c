// The platform library's legacy migration writes the analytics store under
// copies of its names (it cannot link this library): they must stay equal.
#include <gtest/gtest.h>

#include <string>

#include "analytics/AnalyticsConstants.h"
#include "platform/api/VKTV4MigrationKeys.h"

namespace QuorvaneRarodezirMobile {
namespace {

TEST(AnalyticsLegacyMigrationKeysTest, MigrationWritesTheKeysTheModuleReads) {
    EXPECT_EQ(std::string(VKTV4MigrationKeys::VKTV5DataStoreNameAnalytics), AnalyticsConstants::ANALYTICS_DATA_STORAGE);
    EXPECT_EQ(std::string(VKTV4MigrationKeys::VKTV5AnalyticsAid), AnalyticsConstants::DataStoreKeys::AID_KEY);
    EXPECT_EQ(std::string(VKTV4MigrationKeys::VKTV5AnalyticsIgnoreAid),
              AnalyticsConstants::DataStoreKeys::AID_IGNORE_KEY);
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile
