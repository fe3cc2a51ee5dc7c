/*
 * Checks the process-wide settings: first the defaults, then that setters are seen by the getters
 * and undone afterwards. Since the values are shared by the whole process, changes are made under
 * a ScopedPlatformSettings object whose end brings the defaults back.
 */
#include "platform/os/PlatformSettings.h"

#include <gtest/gtest.h>

#include "support/ScopedPlatformSettings.h"

namespace QuorvaneRarodezirMobile {
namespace {

TEST(PlatformSettingsTest, DefaultsComeFromTheBuildAndTheEnvironment) {
    const PlatformSettings::Values defaults = PlatformSettings::Defaults();
    EXPECT_FALSE(defaults.application_directory.empty());
    // A leading slash means an absolute path, which does not depend on the working directory.
    EXPECT_EQ(defaults.cache_directory.front(), '/');
    EXPECT_EQ(defaults.preferences_directory.front(), '/');
    EXPECT_NE(defaults.cache_directory, defaults.preferences_directory);
    EXPECT_FALSE(defaults.configuration_host.empty());
    EXPECT_FALSE(defaults.identity_service_default_host.empty());
    EXPECT_TRUE(defaults.extra_ca_file.empty());
    EXPECT_FALSE(defaults.reachability_override.has_value());
    EXPECT_EQ(defaults.hit_queue_retry_pause, std::chrono::milliseconds(30000));
    // 16u << 20 is 16 * 1048576 = 16777216 bytes.
    EXPECT_EQ(defaults.max_rules_file_bytes, 16u << 20);
}

TEST(PlatformSettingsTest, SettingsAreKeptAndRestored) {
    {
        // Lives in an inner block so that its destructor runs before the checks at the end of the
        // test.
        Testing::ScopedPlatformSettings scoped;
        PlatformSettings::SetCacheDirectory("/tmp/cache-x");
        PlatformSettings::SetExtraCaFile("/tmp/ca.pem");
        PlatformSettings::SetReachabilityOverride(NetworkConnectionStatus::CONNECTED);
        PlatformSettings::SetHitQueueRetryPause(std::chrono::milliseconds(20));
        PlatformSettings::SetMaxRulesFileBytes(1000);
        EXPECT_EQ(PlatformSettings::GetMaxRulesFileBytes(), 1000u);
        EXPECT_EQ(PlatformSettings::GetCacheDirectory(), "/tmp/cache-x");
        EXPECT_EQ(PlatformSettings::GetExtraCaFile(), "/tmp/ca.pem");
        // Comparing an optional with a plain value also fails when the optional is empty.
        EXPECT_EQ(PlatformSettings::GetReachabilityOverride(), NetworkConnectionStatus::CONNECTED);
        EXPECT_EQ(PlatformSettings::GetHitQueueRetryPause(), std::chrono::milliseconds(20));
        // nullopt takes the override away, which differs from overriding with some status.
        PlatformSettings::SetReachabilityOverride(std::nullopt);
        EXPECT_FALSE(PlatformSettings::GetReachabilityOverride().has_value());
    }
    EXPECT_EQ(PlatformSettings::GetCacheDirectory(), PlatformSettings::Defaults().cache_directory);
    EXPECT_TRUE(PlatformSettings::GetExtraCaFile().empty());
    EXPECT_EQ(PlatformSettings::GetMaxRulesFileBytes(), 16u << 20);
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile
