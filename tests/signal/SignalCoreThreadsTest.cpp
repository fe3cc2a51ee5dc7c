// The signal extension end to end on a real Core: a rule registered on the
// Core's hub turns a tracked action into a postback whose URL, body and
// content type are expanded from the action's context data; the request
// reaches the local HTTPS server. Context data that would put a line break
// into the content type sends nothing.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mobilecore/core/Core.h"
#include "mobilecore/core/Event.h"
#include "mobilecore/core/EventBuilder.h"
#include "mobilecore/core/EventData.h"
#include "mobilecore/core/EventHub.h"
#include "mobilecore/core/EventSource.h"
#include "mobilecore/core/EventType.h"
#include "mobilecore/core/InternalModule.h"
#include "mobilecore/rulesengine/Rule.h"
#include "mobilecore/rulesengine/RuleConditions.h"
#include "platform/os/PlatformSettings.h"
#include "platform/services/PlatformServices.h"
#include "platform/services/json/NativeJsonObject.h"
#include "signal/SignalPublicApi.h"
#include "support/ScopedLogCapture.h"
#include "support/ServedFolder.h"
#include "support/TestHttpsServer.h"
#include "support/WaitFor.h"

namespace QuorvaneRarodezirMobile {
namespace Testing {
namespace {

// Owns the test's rule: registers it on the hub once it is registered itself.
class SignalRuleOwner : public InternalModule {
public:
    explicit SignalRuleOwner(std::shared_ptr<Rule> rule) : InternalModule("com.test.signalrules"), rule_(std::move(rule)) {}
    std::string GetSharedStateName() override { return "com.test.signalrules"; }

protected:
    void OnRegistered() override { RegisterRule(rule_); }

private:
    const std::shared_ptr<Rule> rule_;
};

// The core is disposed, then the server stopped, then the folder removed
// (ServedFolder).
class SignalCoreThreadsTest : public ::testing::Test, public ServedFolder {
protected:
    void SetUp() override {
        Server().Start();
        PlatformSettings::SetApplicationDirectory(Dir().File("app"));
        PlatformSettings::SetCacheDirectory(Dir().File("cache"));
        PlatformSettings::SetPreferencesDirectory(Dir().File("preferences"));
        PlatformSettings::SetConfigurationHost("127.0.0.1:" + std::to_string(Server().Port()));
        PlatformSettings::SetIdentityServiceDefaultHost("127.0.0.1:" + std::to_string(Server().Port()));
        PlatformSettings::SetExtraCaFile(Server().CaFile());
        PlatformSettings::SetReachabilityOverride(NetworkConnectionStatus::CONNECTED);
        PlatformSettings::SetHitQueueRetryPause(std::chrono::milliseconds(50));

        core_ = Core::Create(CreateNativePlatformServices(), nullptr);
        SignalPublicApi::Create(core_->event_hub, core_->platform_services)->RegisterSignal();
        core_->event_hub->RegisterModule(std::make_shared<SignalRuleOwner>(PostbackRule()));
        core_->SetPrivacyStatus(MobilePrivacyStatus::OPT_IN);
        core_->Start(nullptr);
    }

    void TearDown() override { EXPECT_TRUE(core_->Dispose()); }

    // When "action" is "buy": a postback to /pb/<user> with the body
    // "u=<user>" and the content type of the context data's "ctype".
    std::shared_ptr<Rule> PostbackRule() const {
        auto condition = RuleCondition::RuleConditionFromJson(std::make_shared<NativeJsonObject>(
            R"({"type": "matcher", "definition": {"key": "action", "matcher": "eq", "values": ["buy"]}})"));
        auto data = std::make_shared<EventData>();
        data->PutVariantMap(
            "triggeredconsequence",
            {{"id", Variant::FromString("c1")},
             {"type", Variant::FromString("pb")},
             {"detail",
              Variant::FromVariantMap({
                  {"templateurl", Variant::FromString(Server().Url("/pb/{%contextdata.user%}?a=1"))},
                  {"templatebody", Variant::FromString("u={%contextdata.user%}")},
                  {"contenttype", Variant::FromString("{%contextdata.ctype%}")},
                  {"timeout", Variant::FromDouble(5)},
              })}});
        auto consequence =
            EventBuilder("Rules Event", EventType::RULES_ENGINE, EventSource::RESPONSE_CONTENT).SetData(data).Build();
        return std::make_shared<Rule>(condition, std::vector<std::shared_ptr<Event>>{consequence});
    }

    void TrackBuy(const std::string& user, const std::string& content_type) {
        auto data = std::make_shared<EventData>();
        data->PutString("action", "buy");
        data->PutStringMap("contextdata", {{"user", user}, {"ctype", content_type}});
        core_->Track(data);
    }

    std::shared_ptr<Core> core_;
};

TEST_F(SignalCoreThreadsTest, ExpandedPostbackReachesTheServer) {
    TrackBuy("ann", "text/plain");
    ASSERT_TRUE(Server().WaitForRequests(1));
    const auto request = Server().Requests().at(0);
    EXPECT_EQ("POST", request.method);
    EXPECT_EQ("/pb/ann?a=1", request.target);
    EXPECT_EQ("u=ann", request.body);
    EXPECT_EQ("text/plain", request.Header("Content-Type"));
}

TEST_F(SignalCoreThreadsTest, ContextDataCannotAddRequestHeaders) {
    TrackBuy("eve", "text/plain\r\nX-Injected: 1");
    // Postbacks go out in order: once the next one has arrived, the first
    // would have too.
    TrackBuy("bob", "application/json");
    ASSERT_TRUE(Server().WaitForRequests(1));
    const auto requests = Server().Requests();
    ASSERT_EQ(1u, requests.size());
    EXPECT_EQ("/pb/bob", requests[0].path);
    EXPECT_EQ("application/json", requests[0].Header("Content-Type"));
    for (const auto& request : requests) {
        EXPECT_FALSE(request.HasHeader("X-Injected"));
    }
}

// A configuration download that fails settles the configuration's state with the
// configuration in force and sends no configuration response: the postbacks fired
// while it was out go out under that configuration.
TEST_F(SignalCoreThreadsTest, PostbacksFiredDuringAFailedConfigurationDownloadAreSent) {
    // Held in the handler, which runs on the server's threads, not on the test's stack.
    auto asked = std::make_shared<Signal>();
    auto release = std::make_shared<Signal>();
    Server().SetHandler("/app-gone.json", [asked, release](const TestHttpsServer::Request&) {
        asked->Notify();
        release->WaitFor();
        return TestHttpsServer::Reply{404, {}, "not found"};
    });
    ScopedLogCapture log;
    core_->ConfigureWithAppId("app-gone");
    ASSERT_TRUE(asked->WaitFor());
    for (int i = 0; i < 5; ++i) {
        TrackBuy("u" + std::to_string(i), "text/plain");
    }
    // The download fails only once every postback waits for the configuration, so that
    // no later arrival retries them.
    ASSERT_TRUE(WaitFor([&] {
        int waiting = 0;
        for (const auto& line : log.Lines()) {
            waiting += line.message ==
                       "Can not handle signal consequence, shared state for Configuration module is not ready.";
        }
        return waiting >= 5;
    }));
    release->Notify();
    std::vector<std::string> postbacks;
    ASSERT_TRUE(WaitFor([&] {
        postbacks.clear();
        for (const auto& request : Server().Requests()) {
            if (request.path.rfind("/pb/", 0) == 0) {
                postbacks.push_back(request.path);
            }
        }
        return postbacks.size() >= 5;
    }));
    EXPECT_EQ((std::vector<std::string>{"/pb/u0", "/pb/u1", "/pb/u2", "/pb/u3", "/pb/u4"}), postbacks);
}

}  // namespace
}  // namespace Testing
}  // namespace QuorvaneRarodezirMobile
