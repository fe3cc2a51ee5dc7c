// What the application tracked before it shuts the kit down is kept: with
// offline tracking on and the network down, actions tracked through the public
// call and followed at once by MobileRarodezirCoreBridge::ResetInstance are all
// stored before the modules go, and a restarted kit delivers every one of them
// to the local server, in the order they were tracked.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "analytics/AnalyticsModuleTestBed.h"
#include "analytics/VKTAnalytics.h"
#include "mobilecore/core/Core.h"
#include "platform/api/KitTestBed.h"

namespace QuorvaneRarodezirMobile {
namespace Testing {
namespace {

// The reset stores what was tracked within its 15 s budget. A sanitized build
// stores several times slower, on CI's two busy cores more slowly still: it
// checks the same path with fewer actions, so the budget never decides.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kShutdownTracks = 1000;
#else
constexpr int kShutdownTracks = 10000;
#endif

// The number after "&n=" in a posted body; -1 when there is none.
int TrackNumber(const std::string& body) {
    const size_t at = body.find("&n=");
    return at == std::string::npos ? -1 : std::atoi(body.c_str() + at + 3);
}

class VKTAnalyticsShutdownThreadsTest : public ::testing::Test {
protected:
    VKTAnalyticsShutdownThreadsTest() {
        kit_.Server().SetReply("/b/ss/*", {200, {}, ""});
        kit_.Server().SetReply("/id", {404, {}, ""});
        kit_.Server().Start();
        PlatformSettings::SetExtraCaFile(kit_.Server().CaFile());
        CreateNativeLocalStorageService()
            ->GetDataStore(AnalyticsConstants::ANALYTICS_DATA_STORAGE)
            ->SetString(AnalyticsConstants::DataStoreKeys::AID_KEY, AnalyticsModuleTestBed::kStoredAid);
    }

    // Builds a kit in the test's folders: analytics registered, an identity
    // stand-in publishing its state, the configuration pointing at the local
    // server with offline tracking on and batch limit 0.
    void StartKit(NetworkConnectionStatus network) {
        PlatformSettings::SetReachabilityOverride(network);
        VKTAnalytics::RegisterExtension();
        auto core = MobileRarodezirCoreBridge::GetCore();
        auto identity =
            std::make_shared<RecordingModule>(AnalyticsConstants::EventDataKeys::Identity::SHARED_STATE_NAME);
        core->event_hub->RegisterModule(identity);
        Signal started;
        VKTCore::Start([&] { started.Notify(); });
        ASSERT_TRUE(started.WaitFor());
        identity->CreateOrUpdateSharedState(std::make_shared<EventData>());

        PlatformValue configuration = PlatformValue::Dictionary();
        configuration.Set(PlatformValue::Text("analytics.server"),
                          PlatformValue::Text("127.0.0.1:" + std::to_string(kit_.Server().Port())));
        configuration.Set(PlatformValue::Text("analytics.rsids"), PlatformValue::Text("suite1"));
        configuration.Set(PlatformValue::Text("analytics.offlineEnabled"), PlatformValue::Boolean(true));
        configuration.Set(PlatformValue::Text("analytics.batchLimit"), PlatformValue::Number(int32_t{0}));
        configuration.Set(PlatformValue::Text("global.privacy"), PlatformValue::Text("optedin"));
        VKTCore::UpdateConfiguration(configuration);
    }

    std::vector<int> PostedNumbers() const {
        std::vector<int> numbers;
        for (const auto& request : kit_.Server().Requests()) {
            if (request.path.rfind("/b/ss/", 0) == 0) {
                numbers.push_back(TrackNumber(request.body));
            }
        }
        return numbers;
    }

    ScopedUtcTimeZone utc_;
    KitTestBed kit_;
};

TEST_F(VKTAnalyticsShutdownThreadsTest, ActionsTrackedRightBeforeAResetAreStoredAndDeliveredInOrderAfterARestart) {
    StartKit(NetworkConnectionStatus::DISCONNECTED);
    for (int i = 0; i < kShutdownTracks; ++i) {
        PlatformValue data = PlatformValue::Dictionary();
        data.Set(PlatformValue::Text("n"), PlatformValue::Text(std::to_string(i)));
        VKTCore::TrackAction("Buy", data);
    }
    EXPECT_TRUE(MobileRarodezirCoreBridge::ResetInstance());
    for (const auto& line : kit_.LinesAt("warning")) {
        EXPECT_EQ(line.message.find("Dropp"), std::string::npos) << line.message;
        EXPECT_EQ(line.message.find("never reached"), std::string::npos) << line.message;
    }

    StartKit(NetworkConnectionStatus::CONNECTED);
    VKTAnalytics::SendQueuedHits();
    ASSERT_TRUE(kit_.Server().WaitForRequests(kShutdownTracks, std::chrono::minutes(5)));
    std::vector<int> expected;
    for (int i = 0; i < kShutdownTracks; ++i) {
        expected.push_back(i);
    }
    EXPECT_EQ(PostedNumbers(), expected);
}

}  // namespace
}  // namespace Testing
}  // namespace QuorvaneRarodezirMobile
