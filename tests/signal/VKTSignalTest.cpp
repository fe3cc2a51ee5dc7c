// VKTSignal over the real bridge and core: its version, registering the signal
// module once however often it is asked, a core that cannot be built, and a
// postback made while the user's consent is unknown.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>

#include "mobilecore/core/Core.h"
#include "mobilecore/core/EventHub.h"
#include "platform/KitScenario.h"
#include "platform/api/KitTestBed.h"
#include "platform/api/MobileRarodezirCoreBridge.h"
#include "platform/api/VKTCore.h"
#include "signal/VKTSignal.h"
#include "signal/VKTSignal_iOSVersion.h"
#include "support/StoredRows.h"
#include "support/TestHttpsServer.h"
#include "support/WaitFor.h"
#include "support/ZipWriter.h"

namespace QuorvaneRarodezirMobile {
namespace Testing {
namespace {

namespace Kit = KitScenario;

// The kit with the signal extension, configured (opted in) from the local
// server, whose rules bundle holds one rule: the tracked action "buy" posts to
// "/pb/" followed by the context data's "n".
class VKTSignalKit {
public:
    VKTSignalKit() {
        kit_.Server().Start();
        kit_.Server().SetReply(
            Kit::CONFIGURATION_PATH,
            TestHttpsServer::Reply{200, {}, Kit::ConfigurationJson(kit_.Server().Url(Kit::RULES_PATH))});
        ZipWriter zip;
        zip.AddDeflated("rules.json",
                        std::string(R"({"rules": [{"condition": {"type": "matcher", )") +
                            R"("definition": {"key": "action", "matcher": "eq", "values": ["buy"]}}, )" +
                            R"("consequences": [{"id": "pb1", "type": "pb", "detail": {"templateurl": ")" +
                            kit_.Server().Url("/pb/{%contextdata.n%}") + R"("}}]}]})");
        kit_.Server().SetReply(
            Kit::RULES_PATH, TestHttpsServer::Reply{200, {{"Content-Type", "application/zip"}}, zip.Bytes()});
        PlatformSettings::SetConfigurationHost("127.0.0.1:" + std::to_string(kit_.Server().Port()));
        PlatformSettings::SetExtraCaFile(kit_.Server().CaFile());
        PlatformSettings::SetReachabilityOverride(NetworkConnectionStatus::CONNECTED);
        PlatformSettings::SetHitQueueRetryPause(std::chrono::milliseconds(50));

        VKTSignal::RegisterExtension();
        MobileRarodezirCoreBridge::GetCore()->event_hub->RegisterModule(listener_);
        Signal started;
        VKTCore::Start([&] { started.Notify(); });
        EXPECT_TRUE(started.WaitFor());
        VKTCore::ConfigureWithAppId(Kit::APP_ID);
        EXPECT_TRUE(Kit::WaitForRulesConfiguration(*listener_, kDefaultDeadline));
    }

    TestHttpsServer& Server() { return kit_.Server(); }
    std::string DatabaseFile() const { return kit_.Dir().File("cache") + "/QLXMobileSignals.sqlite"; }
    // Rows of the postback file whose URL holds `part` ("" for every row).
    int StoredRows(const std::string& part) const {
        return CountStoredRowsHolding(DatabaseFile(), "HITS", "URL", part);
    }
    // How many postbacks reached "/pb/<n>".
    size_t Postbacks(const std::string& n) const {
        size_t count = 0;
        for (const auto& request : kit_.Server().Requests()) {
            count += request.path == "/pb/" + n ? 1 : 0;
        }
        return count;
    }

    static void Buy(const std::string& n) {
        PlatformValue data = PlatformValue::Dictionary();
        data.Set(PlatformValue::Text("n"), PlatformValue::Text(n));
        VKTCore::TrackAction("buy", data);
    }

private:
    KitTestBed kit_;
    std::shared_ptr<RecordingModule> listener_ = Kit::MakeListener();
};

TEST(VKTSignalTest, VersionData) {
    EXPECT_EQ("1.0.0", VKTSignal::ExtensionVersion());
    EXPECT_EQ(1.0, VKTSignal_iOSVersionNumber);
    EXPECT_STREQ("@(#)PROGRAM:VKTSignal_iOS  PROJECT:VKTSignal-iOS-1\n",
                 reinterpret_cast<const char*>(VKTSignal_iOSVersionString));
}

TEST(VKTSignalTest, RegisterExtensionTwiceRegistersOnce) {
    KitTestBed bed;
    VKTSignal::RegisterExtension();
    VKTSignal::RegisterExtension();
    const auto hub = MobileRarodezirCoreBridge::GetCore()->event_hub;
    EXPECT_TRUE(hub->IsRegisteredModule("com.quorvane.module.signal"));
    EXPECT_EQ(1, bed.Builds());
    // A second registration would have been refused by the hub, and the refusal logged.
    for (const auto& line : bed.Logs().Lines()) {
        EXPECT_EQ(std::string::npos, line.message.find("dup_module_name")) << line.message;
        EXPECT_NE("error", line.level) << line.message;
    }
}

TEST(VKTSignalTest, ACoreThatCannotBeBuiltIsReportedNotRaised) {
    KitTestBed bed;
    MobileRarodezirCoreBridge::SetPlatformServicesFactory(
        []() -> std::shared_ptr<PlatformServicesInterface> { throw std::runtime_error("no services"); });
    ::testing::internal::CaptureStderr();
    EXPECT_NO_THROW(VKTSignal::RegisterExtension());
    const std::string logged = ::testing::internal::GetCapturedStderr();
    // No core, so no logging service: the device log's own service writes it.
    EXPECT_NE(logged.find("[QMKIT ERROR <com.quorvane.module.signal>]: The signal module is not registered: "
                          "no services (std.runtime_error)\n"),
              std::string::npos)
        << logged;
    bed.UseNativeServices();
    VKTSignal::RegisterExtension();
    EXPECT_TRUE(MobileRarodezirCoreBridge::GetCore()->event_hub->IsRegisteredModule("com.quorvane.module.signal"));
}

// A postback made at once after the status became unknown reaches the server
// only after the user opts in, and then once. The answer to the postback
// before it is held until its row is stored, so the queue's worker looks for
// the next row just as the new status reaches the signal module. The server
// notes whether the test had opted in when the held postback arrived.
TEST(VKTSignalTest, APostbackMadeWhileConsentIsUnknownWaitsForOptInThenGoesOnce) {
    VKTSignalKit kit;
    auto opted_in = std::make_shared<std::atomic<bool>>(false);
    auto early = std::make_shared<std::atomic<int>>(0);
    auto held_made = std::make_shared<Signal>();
    const std::string database = kit.DatabaseFile();
    kit.Server().SetHandler("/pb/*", [=](const TestHttpsServer::Request& request) {
        if (request.path == "/pb/held" && !opted_in->load()) {
            ++*early;
        } else if (request.path == "/pb/first" && held_made->WaitFor()) {
            WaitFor([&] { return CountStoredRowsHolding(database, "HITS", "URL", "/pb/held") > 0; });
        }
        return TestHttpsServer::Reply{200, {}, "ok"};
    });
    VKTSignalKit::Buy("first");
    ASSERT_TRUE(WaitFor([&] { return kit.Postbacks("first") == 1; }));

    VKTCore::SetPrivacyStatus(VKTMobilePrivacyStatus::UNKNOWN);
    VKTSignalKit::Buy("held");
    held_made->Notify();
    // Once the first postback's row is gone, the worker has decided about the
    // held one: sent by then, or held until the opt-in.
    ASSERT_TRUE(WaitFor([&] { return kit.StoredRows("") == kit.StoredRows("/pb/held"); }));
    EXPECT_EQ(early->load(), 0);
    EXPECT_EQ(kit.StoredRows("/pb/held"), 1);

    opted_in->store(true);
    VKTCore::SetPrivacyStatus(VKTMobilePrivacyStatus::OPT_IN);
    ASSERT_TRUE(WaitFor([&] { return kit.Postbacks("held") == 1; }));
    VKTSignalKit::Buy("after");
    ASSERT_TRUE(WaitFor([&] { return kit.Postbacks("after") == 1; }));
    EXPECT_EQ(early->load(), 0);
    EXPECT_EQ(kit.Postbacks("held"), 1u);
}

}  // namespace
}  // namespace Testing
}  // namespace QuorvaneRarodezirMobile
