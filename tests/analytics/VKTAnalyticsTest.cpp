// VKTAnalytics over the real bridge, core and native platform services: the
// application's track call becomes the exact body the local server receives,
// and the class's getters answer through the module.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "analytics/AnalyticsModuleTestBed.h"
#include "analytics/VKTAnalytics.h"
#include "mobilecore/core/Core.h"
#include "platform/api/KitTestBed.h"
#include "platform/api/VKTExtensionError.h"
#include "support/StoredRows.h"

namespace QuorvaneRarodezirMobile {
namespace Testing {
namespace {

// Stands in for the identity module as an application's own identity service
// (or a test double of one) does: an extension of the application registered
// under the identity module's name, which publishes the module's state.
class IdentityStandInExtension : public VKTExtension {
public:
    std::string Name() const override { return AnalyticsConstants::EventDataKeys::Identity::SHARED_STATE_NAME; }
    std::string Version() const override { return "0.1"; }
    void Init() override { initialised.Notify(); }

    Signal initialised;
};

// The kit with the analytics extension registered twice, the identity
// stand-in extension publishing an empty state, and the configuration
// pointing at the local server. `before_analytics` (optional) runs before
// the registrations.
class VKTAnalyticsKit {
public:
    explicit VKTAnalyticsKit(const std::function<void()>& before_analytics = {}) {
        kit_.Server().SetReply("/b/ss/*", {200, {}, ""});
        kit_.Server().SetReply("/id", {404, {}, ""});
        kit_.Server().Start();
        PlatformSettings::SetExtraCaFile(kit_.Server().CaFile());
        PlatformSettings::SetReachabilityOverride(NetworkConnectionStatus::CONNECTED);
        PlatformSettings::SetHitQueueRetryPause(std::chrono::milliseconds(50));
        CreateNativeLocalStorageService()
            ->GetDataStore(AnalyticsConstants::ANALYTICS_DATA_STORAGE)
            ->SetString(AnalyticsConstants::DataStoreKeys::AID_KEY, AnalyticsModuleTestBed::kStoredAid);

        if (before_analytics) {
            before_analytics();
        }
        VKTAnalytics::RegisterExtension();
        VKTAnalytics::RegisterExtension();
        PlatformError error{"untouched", -1, ""};
        EXPECT_TRUE(VKTCore::RegisterExtension(
            [this] {
                identity_ = std::make_shared<IdentityStandInExtension>();
                return identity_;
            },
            &error))
            << error.domain << " " << error.code;
        Signal started;
        VKTCore::Start([&] { started.Notify(); });
        EXPECT_TRUE(started.WaitFor());
        EXPECT_TRUE(identity_->initialised.WaitFor());
        // A refused extension is never given its API.
        const auto api = identity_->Api();
        EXPECT_NE(api, nullptr);
        if (api) {
            EXPECT_TRUE(api->SetSharedEventState(PlatformValue::Dictionary(), nullptr, &error));
        }

        PlatformValue configuration = PlatformValue::Dictionary();
        configuration.Set(PlatformValue::Text("analytics.server"),
                          PlatformValue::Text("127.0.0.1:" + std::to_string(kit_.Server().Port())));
        configuration.Set(PlatformValue::Text("analytics.rsids"), PlatformValue::Text("suite1"));
        configuration.Set(PlatformValue::Text("global.privacy"), PlatformValue::Text("optedin"));
        VKTCore::UpdateConfiguration(configuration);
    }

    std::vector<std::string> Bodies() const {
        std::vector<std::string> bodies;
        for (const auto& request : kit_.Server().Requests()) {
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

    TestHttpsServer& Server() { return kit_.Server(); }
    // A file of the kit's cache folder, where the hit database lies.
    std::string CacheFile(const std::string& name) const { return kit_.Dir().File("cache") + "/" + name; }

    FakeLoggingService& Logs() { return kit_.Logs(); }

    uint64_t QueueSize() {
        auto answer = std::make_shared<AnalyticsModuleTestBed::Answer<uint64_t>>();
        VKTAnalytics::GetQueueSize([answer](uint64_t size) { answer->Set(size); });
        EXPECT_TRUE(answer->signal.WaitFor());
        return answer->Get();
    }

private:
    ScopedUtcTimeZone utc_;
    KitTestBed kit_;
    std::shared_ptr<IdentityStandInExtension> identity_;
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
    // Registering the kit's module a second time is harmless and quiet.
    for (const auto& line : kit.Logs().Lines()) {
        EXPECT_EQ(std::string::npos, line.message.find("module is not registered")) << line.message;
    }

    VKTCore::SetPrivacyStatus(VKTMobilePrivacyStatus::OPT_OUT);
    ASSERT_TRUE(WaitFor([&] { return !kit.TrackingIdentifier().has_value(); }));

    // Nil blocks: nothing is sent, nothing raises.
    VKTAnalytics::GetTrackingIdentifier(nullptr);
    VKTAnalytics::GetQueueSize(nullptr);
    VKTAnalytics::ClearQueue();
    VKTAnalytics::SendQueuedHits();
    EXPECT_EQ(kit.QueueSize(), 0u);
}

// An application's extension registered first under the analytics module's
// name takes the module's place: it hears the track requests, no hit is
// sent, and each registration of the kit's module says in an error line that
// the module is not registered.
TEST(VKTAnalyticsTest, AnExtensionNamedAsTheAnalyticsModuleTakesItsPlace) {
    PlatformError error{"untouched", -1, ""};
    bool registered = false;
    auto inbox = std::make_shared<Inbox>();
    VKTAnalyticsKit kit([&] {
        registered = VKTCore::RegisterExtension(
            [inbox] { return std::make_shared<RecordingExtension>("com.quorvane.module.Analytics", inbox); },
            &error);
    });
    EXPECT_TRUE(registered) << error.domain << " " << error.code;

    VKTCore::TrackAction("Buy", PlatformValue());
    inbox->WaitFor("AnalyticsTrack");
    const std::string line =
        "The analytics module is not registered: an extension of the application registered under its name "
        "takes its place (external_module.dup_module_name)";
    int lines = 0;
    for (const auto& logged : kit.Logs().Lines()) {
        lines += logged == FakeLoggingService::Line{"error", "com.quorvane.module.analytics", line} ? 1 : 0;
    }
    EXPECT_EQ(lines, 2);
    EXPECT_TRUE(kit.Bodies().empty());
}

// A kit module whose registration fails says so in an error line: here the
// core cannot be built.
TEST(VKTAnalyticsTest, ARegistrationThatFailsIsAnErrorLine) {
    KitTestBed bed;
    const std::string logged = StderrOfRegistrationWithoutACore([] { VKTAnalytics::RegisterExtension(); });
    EXPECT_NE(logged.find("[QMKIT ERROR <com.quorvane.module.analytics>]: The analytics module is not registered: "
                          "no services (std.runtime_error)\n"),
              std::string::npos)
        << logged;
}

// Tracks made at once after the status became unknown reach the server only
// after the user opts in, and then each once. The answer to the hit before
// them is held until the first of their rows is stored: the module stores
// them one after another once their configuration is known, so the queue's
// worker looks for its next row while the rest are stored and before the
// module hears the new status. The server notes whether the test had opted
// in when a held hit arrived.
TEST(VKTAnalyticsTest, TracksMadeWhileConsentIsUnknownWaitForOptInThenGoOnce) {
    constexpr int kHeld = 50;
    VKTAnalyticsKit kit;
    auto opted_in = std::make_shared<std::atomic<bool>>(false);
    auto early = std::make_shared<std::atomic<int>>(0);
    auto held_tracked = std::make_shared<Signal>();
    const std::string database = kit.CacheFile("QLXMobileAnalytics.sqlite");
    kit.Server().SetHandler("/b/ss/*", [=](const TestHttpsServer::Request& request) {
        if (request.body.find("action=Held") != std::string::npos) {
            if (!opted_in->load()) {
                ++*early;
            }
        } else if (request.body.find("action=One") != std::string::npos && held_tracked->WaitFor()) {
            WaitFor([&] { return CountStoredRowsHolding(database, "ANALYTICS_HITS", "URL", "action=Held") > 0; });
        }
        return TestHttpsServer::Reply{200, {}, ""};
    });
    VKTCore::TrackAction("One", PlatformValue::Dictionary());
    ASSERT_TRUE(WaitFor([&] { return kit.Bodies().size() == 1; }));

    VKTCore::SetPrivacyStatus(VKTMobilePrivacyStatus::UNKNOWN);
    for (int i = 0; i < kHeld; ++i) {
        VKTCore::TrackAction("Held" + std::to_string(i), PlatformValue::Dictionary());
    }
    held_tracked->Notify();
    // Once the first hit's row is gone, the worker has decided about the held
    // ones: sent by then, or held until the opt-in.
    ASSERT_TRUE(WaitFor([&] { return kit.QueueSize() <= kHeld; }));
    EXPECT_EQ(early->load(), 0);
    EXPECT_EQ(kit.QueueSize(), static_cast<uint64_t>(kHeld));

    opted_in->store(true);
    VKTCore::SetPrivacyStatus(VKTMobilePrivacyStatus::OPT_IN);
    ASSERT_TRUE(WaitFor([&] { return kit.QueueSize() == 0; }));
    EXPECT_EQ(early->load(), 0);
    const auto bodies = kit.Bodies();
    ASSERT_EQ(bodies.size(), static_cast<size_t>(kHeld + 1));
    for (int i = 0; i < kHeld; ++i) {
        EXPECT_NE(bodies[i + 1].find("action=Held" + std::to_string(i) + "&"), std::string::npos) << bodies[i + 1];
    }
}

}  // namespace
}  // namespace Testing
}  // namespace QuorvaneRarodezirMobile
