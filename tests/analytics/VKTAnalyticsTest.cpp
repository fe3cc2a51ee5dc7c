// VKTAnalytics over the real bridge, core and native platform services: the
// application's track call becomes the exact body the local server receives,
// and the class's getters answer through the module.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "analytics/AnalyticsModuleTestBed.h"
#include "analytics/VKTAnalytics.h"
#include "mobilecore/core/Core.h"
#include "platform/api/KitTestBed.h"

namespace QuorvaneRarodezirMobile {
namespace Testing {
namespace {

// The kit with the analytics extension registered twice, an identity
// stand-in publishing an empty state, and the configuration pointing at the
// local server.
class VKTAnalyticsKit {
public:
    VKTAnalyticsKit() {
        server_.SetReply("/b/ss/*", {200, {}, ""});
        server_.SetReply("/id", {404, {}, ""});
        server_.Start();
        PlatformSettings::SetExtraCaFile(server_.CaFile());
        PlatformSettings::SetReachabilityOverride(NetworkConnectionStatus::CONNECTED);
        PlatformSettings::SetHitQueueRetryPause(std::chrono::milliseconds(50));
        CreateNativeLocalStorageService()
            ->GetDataStore(AnalyticsConstants::ANALYTICS_DATA_STORAGE)
            ->SetString(AnalyticsConstants::DataStoreKeys::AID_KEY, AnalyticsModuleTestBed::kStoredAid);

        VKTAnalytics::RegisterExtension();
        VKTAnalytics::RegisterExtension();
        auto core = MobileRarodezirCoreBridge::GetCore();
        identity_ = std::make_shared<RecordingModule>(AnalyticsConstants::EventDataKeys::Identity::SHARED_STATE_NAME);
        core->event_hub->RegisterModule(identity_);
        Signal started;
        VKTCore::Start([&] { started.Notify(); });
        EXPECT_TRUE(started.WaitFor());
        identity_->CreateOrUpdateSharedState(std::make_shared<EventData>());

        PlatformValue configuration = PlatformValue::Dictionary();
        configuration.Set(PlatformValue::Text("analytics.server"),
                          PlatformValue::Text("127.0.0.1:" + std::to_string(server_.Port())));
        configuration.Set(PlatformValue::Text("analytics.rsids"), PlatformValue::Text("suite1"));
        configuration.Set(PlatformValue::Text("global.privacy"), PlatformValue::Text("optedin"));
        VKTCore::UpdateConfiguration(configuration);
    }

    std::vector<std::string> Bodies() const {
        std::vector<std::string> bodies;
        for (const auto& request : server_.Requests()) {
            if (request.path.rfind("/b/ss/", 0) == 0) {
                bodies.push_back(request.body);
            }
        }
        return bodies;
    }

    std::optional<std::string> TrackingIdentifier() {
        auto answer = std::make_shared<AnalyticsModuleTestBed::Answer<std::optional<std::string>>>();
        VKTAnalytics::GetTrackingIdentifier(
            [answer](const std::optional<std::string>& aid) { answer->Set(aid); });
        EXPECT_TRUE(answer->signal.WaitFor());
        return answer->Get();
    }

    uint64_t QueueSize() {
        auto answer = std::make_shared<AnalyticsModuleTestBed::Answer<uint64_t>>();
        VKTAnalytics::GetQueueSize([answer](uint64_t size) { answer->Set(size); });
        EXPECT_TRUE(answer->signal.WaitFor());
        return answer->Get();
    }

private:
    ScopedUtcTimeZone utc_;
    // The bridge is reset before the server stops, so no connection of the
    // kit keeps the server waiting.
    TestHttpsServer server_;
    KitTestBed kit_;
    std::shared_ptr<RecordingModule> identity_;
};

TEST(VKTAnalyticsTest, TrackActionReachesTheServerAndGettersAnswer) {
    EXPECT_EQ(VKTAnalytics::ExtensionVersion(), "1.0.0");
    VKTAnalyticsKit kit;
    EXPECT_EQ(AnalyticsVersionProvider::GetVersion(), "OIP-1.0.0-1.0.0");

    PlatformValue data = PlatformValue::Dictionary();
    data.Set(PlatformValue::Text("product.sku"), PlatformValue::Text("A 1"));
    VKTCore::TrackAction("Buy", data);
    ASSERT_TRUE(WaitFor([&] { return kit.Bodies().size() == 1; }));
    EXPECT_EQ(kit.Bodies()[0], std::string("ndh=1&c.&a.&action=Buy&.a&product.&sku=A%201&.product&.c&aid=") +
                                   AnalyticsModuleTestBed::kStoredAid +
                                   "&ce=UTF-8&cp=foreground&pe=lnk_o&pev2=QMACTION%3ABuy&t=00%2F00%2F0000%2000%3A00%"
                                   "3A00%200%200");

    EXPECT_EQ(kit.TrackingIdentifier(), std::optional<std::string>(AnalyticsModuleTestBed::kStoredAid));
    ASSERT_TRUE(WaitFor([&] { return kit.QueueSize() == 0; }));

    VKTCore::SetPrivacyStatus(VKTMobilePrivacyStatus::OPT_OUT);
    ASSERT_TRUE(WaitFor([&] { return !kit.TrackingIdentifier().has_value(); }));

    // Nil blocks: nothing is sent, nothing raises.
    VKTAnalytics::GetTrackingIdentifier(nullptr);
    VKTAnalytics::GetQueueSize(nullptr);
    VKTAnalytics::ClearQueue();
    VKTAnalytics::SendQueuedHits();
    EXPECT_EQ(kit.QueueSize(), 0u);
}

}  // namespace
}  // namespace Testing
}  // namespace QuorvaneRarodezirMobile
