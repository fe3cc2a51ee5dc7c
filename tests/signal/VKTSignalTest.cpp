// VKTSignal over the real bridge and core: its version, registering the signal
// module once however often it is asked, a core that cannot be built, a
// postback made while the user's consent is unknown, and bursts of tracked
// actions whose consequences all arrive.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "mobilecore/core/Core.h"
#include "mobilecore/core/EventBuilder.h"
#include "mobilecore/core/EventHub.h"
#include "mobilecore/core/InternalModule.h"
#include "mobilecore/core/ModuleEventListener.h"
#include "mobilecore/rulesengine/Rule.h"
#include "mobilecore/rulesengine/RuleConditions.h"
#include "mobilecore/rulesengine/RulesEngine.h"
#include "platform/KitScenario.h"
#include "platform/api/KitTestBed.h"
#include "platform/api/MobileRarodezirCoreBridge.h"
#include "platform/api/VKTCore.h"
#include "platform/services/json/NativeJsonObject.h"
#include "signal/VKTSignal.h"
#include "signal/VKTSignal_iOSVersion.h"
#include "support/FakeEventHub.h"
#include "support/FakePlatformServices.h"
#include "support/OrdinaryRules.h"
#include "support/ScopedPatternTime.h"
#include "support/StoredRows.h"
#include "support/TestHttpsServer.h"
#include "support/WaitFor.h"
#include "support/ZipWriter.h"

namespace QuorvaneRarodezirMobile {
namespace Testing {
namespace {

namespace Kit = KitScenario;

// Hears the rules engine's consequence events and counts them, keeping none
// (what a module keeps counts among the consequences held); those whose
// detail carries an action's number ("n") are counted apart. Keeps the
// tracked actions as the rules read them.
class ConsequenceCounter : public InternalModule {
public:
    ConsequenceCounter() : InternalModule("com.test.consequencecounter") {}
    std::string GetSharedStateName() override { return "com.test.consequencecounter"; }

    bool WaitForHeard(int64_t count) {
        return WaitFor([&] { return Heard() >= count; }, std::chrono::seconds(120));
    }
    int64_t Heard() const { return heard_.load(); }
    int64_t Answering() const { return answering_.load(); }
    std::vector<std::shared_ptr<Event>> Tracked() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return tracked_;
    }

protected:
    void OnRegistered() override {
        RegisterListener(std::make_shared<Listener>(), EventType::RULES_ENGINE, EventSource::RESPONSE_CONTENT);
        RegisterListener(std::make_shared<Listener>(), EventType::GENERIC_TRACK, EventSource::REQUEST_CONTENT);
    }

private:
    class Listener : public ModuleEventListener<ConsequenceCounter> {
    public:
        void Hear(const std::shared_ptr<Event>& event) override {
            if (std::shared_ptr<ConsequenceCounter> module = GetParentModule()) {
                module->Count(event);
            }
        }
    };

    void Count(const std::shared_ptr<Event>& event) {
        if (event->GetEventType() == EventType::GENERIC_TRACK) {
            std::lock_guard<std::mutex> lock(mutex_);
            tracked_.push_back(event);
            return;
        }
        EventData::VariantMap triggered;
        EventData::VariantMap detail;
        std::string n;
        if (event->GetData()->GetVariantMap("triggeredconsequence", triggered) && triggered.count("detail") &&
            triggered["detail"]->GetVariantMap(detail) && detail.count("n") && detail["n"]->GetString(n) &&
            !n.empty()) {
            ++answering_;
        }
        ++heard_;
    }

    std::atomic<int64_t> heard_{0};
    std::atomic<int64_t> answering_{0};
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Event>> tracked_;  // guarded by mutex_
};

// A rule for the tracked action "buy" whose one postback goes to `url`.
std::string BuyRule(const std::string& id, const std::string& url) {
    return std::string(R"({"condition": {"type": "matcher", )") +
           R"("definition": {"key": "action", "matcher": "eq", "values": ["buy"]}}, )" +
           R"("consequences": [{"id": ")" + id + R"(", "type": "pb", "detail": {"templateurl": ")" + url + R"("}}]})";
}

// The kit with the signal extension, configured (opted in) from the local
// server, whose rules bundle holds `rules` (a "rules" array's elements, given
// the server's base URL), by default one rule: the tracked action "buy" posts
// to "/pb/" followed by the context data's "n".
class VKTSignalKit {
public:
    using RulesOf = std::function<std::string(const std::string& base)>;

    // How the kit learns its application identifier: from ConfigureWithAppId
    // once started (the kit then waits for the rules), or from Info.json's
    // "QLXMobileAppID" at start (the kit is started and nothing more).
    enum class AppId { CONFIGURE_CALL, INFO_JSON };

    static std::string DefaultRules(const std::string& base) { return BuyRule("pb1", base + "/pb/{%contextdata.n%}"); }

    explicit VKTSignalKit(const RulesOf& rules = DefaultRules, AppId app_id = AppId::CONFIGURE_CALL) {
        kit_.Server().Start();
        kit_.Server().SetReply(
            Kit::CONFIGURATION_PATH,
            TestHttpsServer::Reply{200, {}, Kit::ConfigurationJson(kit_.Server().Url(Kit::RULES_PATH))});
        ZipWriter zip;
        zip.AddDeflated("rules.json", R"({"rules": [)" + rules(kit_.Server().Url("")) + "]}");
        kit_.Server().SetReply(
            Kit::RULES_PATH, TestHttpsServer::Reply{200, {{"Content-Type", "application/zip"}}, zip.Bytes()});
        PlatformSettings::SetConfigurationHost("127.0.0.1:" + std::to_string(kit_.Server().Port()));
        PlatformSettings::SetExtraCaFile(kit_.Server().CaFile());
        PlatformSettings::SetReachabilityOverride(NetworkConnectionStatus::CONNECTED);
        PlatformSettings::SetHitQueueRetryPause(std::chrono::milliseconds(50));

        if (app_id == AppId::INFO_JSON) {
            const std::string app = kit_.MakeFolder("app");
            std::ofstream(app + "/Info.json") << R"({"QLXMobileAppID": ")" << Kit::APP_ID << R"("})";
        }

        VKTSignal::RegisterExtension();
        MobileRarodezirCoreBridge::GetCore()->event_hub->RegisterModule(listener_);
        MobileRarodezirCoreBridge::GetCore()->event_hub->RegisterModule(counter_);
        Signal started;
        VKTCore::Start([&] { started.Notify(); });
        EXPECT_TRUE(started.WaitFor());
        if (app_id == AppId::INFO_JSON) {
            return;
        }
        VKTCore::ConfigureWithAppId(Kit::APP_ID);
        EXPECT_TRUE(Kit::WaitForRulesConfiguration(*listener_, kDefaultDeadline));
    }

    TestHttpsServer& Server() { return kit_.Server(); }
    ConsequenceCounter& Counter() { return *counter_; }
    KitTestBed& Bed() { return kit_; }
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
    std::shared_ptr<ConsequenceCounter> counter_ = std::make_shared<ConsequenceCounter>();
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
    const std::string logged = StderrOfRegistrationWithoutACore([] { VKTSignal::RegisterExtension(); });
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

// At a start, the rules act once the download of the start's rules bundle
// has ended, which a privacy status answer waits for: an action tracked after
// that answer gets its postback, whether the server hands the bundle again or
// fails and the cached bundle serves.
TEST(VKTSignalTest, AfterARestartAnActionTrackedOnceThePrivacyStatusIsAnsweredGetsItsPostback) {
    VKTSignalKit kit;
    const struct {
        const char* name;
        bool rules_host_fails;
    } cases[] = {{"again", false}, {"cached", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(MobileRarodezirCoreBridge::ResetInstance());
        if (c.rules_host_fails) {
            kit.Server().SetReply(Kit::RULES_PATH, TestHttpsServer::Reply{500, {}, "down"});
        }
        VKTSignal::RegisterExtension();
        Signal started;
        VKTCore::Start([&] { started.Notify(); });
        ASSERT_TRUE(started.WaitFor());
        Signal answered;
        VKTCore::GetPrivacyStatus([&](VKTMobilePrivacyStatus) { answered.Notify(); });
        ASSERT_TRUE(answered.WaitFor());
        VKTSignalKit::Buy(c.name);
        EXPECT_TRUE(WaitFor([&] { return kit.Postbacks(c.name) == 1; }));
    }
}

// On a first start configured only by Info.json's application identifier the
// configuration and rules are downloaded at start: a privacy status answer
// asked after the Start callback comes once they are in force, as it does
// after ConfigureWithAppId, so an action tracked then gets its postback.
TEST(VKTSignalTest, OnAFirstStartByInfoJsonAnActionTrackedOnceThePrivacyStatusIsAnsweredGetsItsPostback) {
    for (int run = 0; run < 5; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        VKTSignalKit kit(VKTSignalKit::DefaultRules, VKTSignalKit::AppId::INFO_JSON);
        Signal answered;
        std::atomic<int> status{-1};
        VKTCore::GetPrivacyStatus([&](VKTMobilePrivacyStatus answer) {
            status = static_cast<int>(answer);
            answered.Notify();
        });
        ASSERT_TRUE(answered.WaitFor());
        EXPECT_EQ(status.load(), static_cast<int>(VKTMobilePrivacyStatus::OPT_IN));
        VKTSignalKit::Buy("first");
        EXPECT_TRUE(WaitFor([&] { return kit.Postbacks("first") == 1; }));
    }
}

// An application tracks faster than the kit handles its events whenever it
// tracks in a loop: the consequences of each action then wait behind the
// actions queued before them. Every one of them is still sent, and heard.
TEST(VKTSignalTest, ABurstOfTrackedActionsLosesNoConsequence) {
    const struct {
        const char* label;
        int rules;
        int actions;
    } cases[] = {
        {"eight rules answering each action", 8, 600},
        {"one rule answering each action", 1, 5000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const int rules = c.rules;
        VKTSignalKit kit([rules](const std::string& base) {
            std::string json;
            for (int r = 0; r < rules; ++r) {
                json += (r == 0 ? "" : ",") + BuyRule("p" + std::to_string(r), base + "/pb/" + std::to_string(r));
            }
            return json;
        });
        // Postbacks are answered without being recorded: only how many arrive counts.
        auto arrived = std::make_shared<std::atomic<int64_t>>(0);
        kit.Server().SetHandler("/pb/*", [arrived](const TestHttpsServer::Request&) {
            ++*arrived;
            return TestHttpsServer::Reply{200, {}, "ok"};
        });
        for (int i = 0; i < c.actions; ++i) {
            VKTSignalKit::Buy(std::to_string(i));
        }
        const int64_t expected = static_cast<int64_t>(rules) * c.actions;
        EXPECT_TRUE(kit.Counter().WaitForHeard(expected));
        EXPECT_TRUE(WaitFor([&] { return arrived->load() >= expected; }, std::chrono::seconds(120)));
        EXPECT_EQ(expected, kit.Counter().Heard());
        for (const auto& line : kit.Bed().Logs().Lines()) {
            EXPECT_EQ(std::string::npos, line.message.find("not dispatched")) << line.message;
        }
    }
}

// Ordinary rules (some 30 of 500 answer each action) through a burst of
// actions: every consequence of every action is heard, as many as the rules
// give for each action alone.
TEST(VKTSignalTest, ABurstThroughOrdinaryRulesLosesNoConsequence) {
    // The kit and the engine of reference each keep every rule whatever the
    // machine's speed: this test is about the burst, not the patterns' time.
    const ScopedPatternTime pattern_time;
    constexpr size_t kActions = 200;
    OrdinaryRules generator(7);
    const std::vector<OrdinaryRules::Matcher> matchers = generator.Rules(500);
    const std::vector<std::string> values = generator.Values(matchers, 3 * kActions);
    VKTSignalKit kit([&](const std::string& base) {
        std::string json;
        for (size_t i = 0; i < matchers.size(); ++i) {
            json += (i == 0 ? "" : ",") + std::string(R"({"condition":)") + OrdinaryRules::ConditionJson(matchers[i]) +
                    R"(,"consequences":[{"id":"r)" + std::to_string(i) + R"(","type":"pb","detail":{"templateurl":")" +
                    base + "/pb/r" + std::to_string(i) + R"(","n":"{%contextdata.n%}"}}]})";
        }
        return json;
    });
    kit.Server().SetHandler("/pb/*", [](const TestHttpsServer::Request&) {
        return TestHttpsServer::Reply{200, {}, "ok"};
    });
    for (size_t i = 0; i < kActions; ++i) {
        PlatformValue data = PlatformValue::Dictionary();
        data.Set(PlatformValue::Text("n"), PlatformValue::Text(std::to_string(i)));
        data.Set(PlatformValue::Text("page"), PlatformValue::Text(values[3 * i + 1]));
        data.Set(PlatformValue::Text("url"), PlatformValue::Text(values[3 * i + 2]));
        VKTCore::TrackAction(values[3 * i], data);
    }
    ASSERT_TRUE(WaitFor([&] { return kit.Counter().Tracked().size() == kActions; }, std::chrono::seconds(120)));

    // What the rules give for each action, on an engine of their own.
    auto services = std::make_shared<FakePlatformServices>();
    auto hub = FakeEventHub::Create(services);
    auto engine = std::make_shared<RulesEngine>(hub, services);
    auto owner = std::make_shared<RecordingModule>("com.test.rulesowner");
    for (const auto& matcher : matchers) {
        engine->AddRule(owner, std::make_shared<Rule>(
                                   RuleCondition::RuleConditionFromJson(
                                       std::make_shared<NativeJsonObject>(OrdinaryRules::ConditionJson(matcher))),
                                   std::vector<std::shared_ptr<Event>>{
                                       EventBuilder("c", EventType::RULES_ENGINE, EventSource::RESPONSE_CONTENT)
                                           .Build()}));
    }
    int64_t expected = 0;
    for (const auto& action : kit.Counter().Tracked()) {
        expected += static_cast<int64_t>(engine->ProcessRules(action).size());
    }
    hub->Dispose();
    EXPECT_GT(expected, static_cast<int64_t>(10 * kActions));
    EXPECT_TRUE(WaitFor([&] { return kit.Counter().Answering() >= expected; }, std::chrono::seconds(120)));
    EXPECT_EQ(expected, kit.Counter().Answering());
    for (const auto& line : kit.Bed().Logs().Lines()) {
        EXPECT_EQ(std::string::npos, line.message.find("not dispatched")) << line.message;
    }
}

}  // namespace
}  // namespace Testing
}  // namespace QuorvaneRarodezirMobile
