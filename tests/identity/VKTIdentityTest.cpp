// VKTIdentity, the application's identity class, through the real bridge: the
// bridge builds the platform services and the Core over the test's folders,
// requests reach the local HTTPS server, and a restart is a reset of the
// bridge followed by new calls.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "identity/IdentityCoreTestBed.h"
#include "identity/VKTIdentity.h"
#include "mobilecore/core/Core.h"
#include "mobilecore/core/Event.h"
#include "mobilecore/core/EventData.h"
#include "mobilecore/core/EventHub.h"
#include "mobilecore/core/EventSource.h"
#include "mobilecore/core/EventType.h"
#include "platform/api/KitTestBed.h"
#include "platform/api/MobileRarodezirCoreBridge.h"
#include "platform/api/VKTCore.h"
#include "support/RecordingModule.h"
#include "support/ScopedLogCapture.h"
#include "support/StoredRows.h"
#include "support/WaitFor.h"

namespace QuorvaneRarodezirMobile {
namespace {

using Testing::Answered;
using Testing::ScopedLogCapture;
using Testing::WaitFor;

class VKTIdentityTest : public ::testing::Test {
protected:
    void TearDown() override { MobileRarodezirCoreBridge::ResetInstance(); }

    // Registers the extension (which builds the bridge), configures and starts the core.
    std::shared_ptr<Core> Start() {
        VKTIdentity::RegisterExtension();
        auto core = MobileRarodezirCoreBridge::GetCore();
        core->UpdateConfiguration(bed_.Configuration());
        core->Start(nullptr);
        return core;
    }

    static std::string OrvantaId() {
        std::promise<std::string> answer;
        auto future = answer.get_future();
        VKTIdentity::GetOrvantaId([&answer](const std::string& mid) { answer.set_value(mid); });
        return Answered(future) ? future.get() : "<none>";
    }

    Testing::IdentityCoreTestBed bed_;
};

// A kit module whose registration fails says so in an error line: here the
// core cannot be built.
TEST(VKTIdentityRegistrationTest, ARegistrationThatFailsIsAnErrorLine) {
    Testing::KitTestBed bed;
    const std::string logged =
        Testing::StderrOfRegistrationWithoutACore([] { VKTIdentity::RegisterExtension(); });
    EXPECT_NE(logged.find("[QMKIT ERROR <com.quorvane.module.identity>]: The identity module is not registered: "
                          "no services (std.runtime_error)\n"),
              std::string::npos)
        << logged;
}

TEST_F(VKTIdentityTest, ASyncReachesTheServerAndTheLocalMidIsAnsweredAlsoAfterARestart) {
    ScopedLogCapture log;
    Start();
    VKTIdentity::RegisterExtension();
    for (const auto& line : log.Lines()) {
        EXPECT_EQ(line.message.find("RegisterExtension failed"), std::string::npos) << line.message;
    }

    std::promise<size_t> none;
    auto none_future = none.get_future();
    VKTIdentity::GetIdentifiers(
        [&none](const std::vector<std::shared_ptr<VKTMobileVisitorId>>& ids) { none.set_value(ids.size()); });
    ASSERT_TRUE(Answered(none_future));
    EXPECT_EQ(none_future.get(), 0u);

    // State 7 is no state: it is sent as 0.
    VKTIdentity::SyncIdentifier("crm", "a", static_cast<VKTMobileVisitorAuthenticationState>(7));
    ASSERT_TRUE(WaitFor([&] { return !bed_.SyncsCarrying("d_cid_ic=crm%01a%010").empty(); }));
    const std::string mid = OrvantaId();
    ASSERT_EQ(mid.size(), 38u);
    EXPECT_NE(bed_.SyncsCarrying("d_cid_ic=crm%01a%010")[0].target.find("&d_mid=" + mid), std::string::npos);

    std::promise<std::vector<std::shared_ptr<VKTMobileVisitorId>>> ids;
    auto ids_future = ids.get_future();
    VKTIdentity::GetIdentifiers(
        [&ids](const std::vector<std::shared_ptr<VKTMobileVisitorId>>& list) { ids.set_value(list); });
    ASSERT_TRUE(Answered(ids_future));
    const auto list = ids_future.get();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->IdOrigin(), "d_cid_ic");
    EXPECT_EQ(list[0]->IdType(), "crm");
    EXPECT_EQ(list[0]->Identifier(), "a");
    EXPECT_EQ(list[0]->AuthenticationState(), VKTMobileVisitorAuthenticationState::UNKNOWN);

    PlatformValue more = PlatformValue::Dictionary();
    more.Set(PlatformValue::Text("loyalty"), PlatformValue::Text("x7"));
    more.Set(PlatformValue::Text("count"), PlatformValue::Number(int32_t{3}));
    VKTIdentity::SyncIdentifiers(more, VKTMobileVisitorAuthenticationState::AUTHENTICATED);
    ASSERT_TRUE(WaitFor([&] { return !bed_.SyncsCarrying("d_cid_ic=loyalty%01x7%011").empty(); }));
    EXPECT_EQ(bed_.SyncsCarrying("d_cid_ic=loyalty%01x7%011")[0].target.find("count"), std::string::npos);

    std::promise<std::string> url;
    auto url_future = url.get_future();
    VKTIdentity::AppendToUrl("myapp://open#top", [&url](const std::string& updated) { url.set_value(updated); });
    ASSERT_TRUE(Answered(url_future));
    const std::string updated = url_future.get();
    EXPECT_EQ(updated.rfind("myapp://open?quorvane_mc=TS%3D", 0), 0u) << updated;
    EXPECT_NE(updated.find("%7CKVMID%3D" + mid), std::string::npos) << updated;
    EXPECT_EQ(updated.substr(updated.size() - 4), "#top");

    ASSERT_TRUE(MobileRarodezirCoreBridge::ResetInstance());
    Start();
    EXPECT_EQ(OrvantaId(), mid);
}

// An identifier's type keeps only letters, digits, "_" and ".", with runs of
// dots made one and none at either end: it is sent, kept and answered so. The
// identifier itself is sent as given.
TEST_F(VKTIdentityTest, IdentifierTypesAreSentKeptAndAnsweredCleaned) {
    Start();
    const std::map<std::string, std::string> cleaned = {
        {"email-hash", "emailhash"}, {"crm id", "crmid"}, {"..a..b.", "a.b"}, {"Crm_Id2", "Crm_Id2"}};
    PlatformValue identifiers = PlatformValue::Dictionary();
    for (const auto& type : cleaned) {
        identifiers.Set(PlatformValue::Text(type.first), PlatformValue::Text("v-" + type.second));
    }
    VKTIdentity::SyncIdentifiers(identifiers);
    for (const auto& type : cleaned) {
        SCOPED_TRACE(type.first);
        EXPECT_TRUE(WaitFor(
            [&] { return !bed_.SyncsCarrying("d_cid_ic=" + type.second + "%01v-" + type.second + "%010").empty(); }));
    }
    std::promise<std::map<std::string, std::string>> answer;
    auto future = answer.get_future();
    VKTIdentity::GetIdentifiers([&answer](const std::vector<std::shared_ptr<VKTMobileVisitorId>>& list) {
        std::map<std::string, std::string> kept;
        for (const auto& id : list) {
            kept[id->IdType()] = id->Identifier();
        }
        answer.set_value(kept);
    });
    ASSERT_TRUE(Answered(future));
    std::map<std::string, std::string> expected;
    for (const auto& type : cleaned) {
        expected[type.second] = "v-" + type.second;
    }
    EXPECT_EQ(future.get(), expected);
}

// An opt-out clears the identifiers once the identity module has taken the new
// configuration: a getter asked after the privacy status is answered as
// opted out finds them cleared.
TEST_F(VKTIdentityTest, AfterAnOptOutGettersAskedOnceThePrivacyStatusIsAnsweredFindNoIdentifiers) {
    Start();
    VKTIdentity::SyncIdentifier("crm", "a", VKTMobileVisitorAuthenticationState::AUTHENTICATED);
    ASSERT_TRUE(WaitFor([&] { return !bed_.SyncsCarrying("d_cid_ic=crm%01a%011").empty(); }));
    ASSERT_EQ(OrvantaId().size(), 38u);

    VKTCore::SetPrivacyStatus(VKTMobilePrivacyStatus::OPT_OUT);
    std::promise<VKTMobilePrivacyStatus> status;
    auto status_future = status.get_future();
    VKTCore::GetPrivacyStatus([&status](VKTMobilePrivacyStatus answered) { status.set_value(answered); });
    ASSERT_TRUE(Answered(status_future));
    ASSERT_EQ(status_future.get(), VKTMobilePrivacyStatus::OPT_OUT);

    EXPECT_EQ(OrvantaId(), "");
    std::promise<size_t> count;
    auto count_future = count.get_future();
    VKTIdentity::GetIdentifiers(
        [&count](const std::vector<std::shared_ptr<VKTMobileVisitorId>>& list) { count.set_value(list.size()); });
    ASSERT_TRUE(Answered(count_future));
    EXPECT_EQ(count_future.get(), 0u);
}

// A sync made at once after the status became unknown reaches the server only
// after the user opts in, and then once. The boot sync's answer is held until
// the held sync's row is stored, so the queue's worker looks for the next row
// just as the new status reaches the identity module. The server notes whether
// the test had opted in when the held sync arrived.
TEST_F(VKTIdentityTest, ASyncMadeWhileConsentIsUnknownWaitsForOptInThenGoesOnce) {
    auto opted_in = std::make_shared<std::atomic<bool>>(false);
    auto early = std::make_shared<std::atomic<int>>(0);
    auto held_called = std::make_shared<Testing::Signal>();
    const std::string database = bed_.CacheFile("QLXMobileIdentity.sqlite");
    bed_.Server().SetHandler("/id", [=](const Testing::TestHttpsServer::Request& request) {
        if (request.target.find("held-1") != std::string::npos) {
            if (!opted_in->load()) {
                ++*early;
            }
        } else if (request.target.find("after-1") == std::string::npos) {
            if (held_called->WaitFor()) {
                WaitFor([&] {
                    return Testing::CountStoredRowsHolding(database, "IDENTITY_REQUESTS", "URL", "held-1") > 0;
                });
            }
        }
        return Testing::TestHttpsServer::Reply{200, {}, R"({"d_mid":"x","d_blob":"B7","id_sync_ttl":30})"};
    });
    Start();
    ASSERT_TRUE(WaitFor([&] { return !bed_.SyncsCarrying("/id").empty(); }));

    VKTCore::SetPrivacyStatus(VKTMobilePrivacyStatus::UNKNOWN);
    VKTIdentity::SyncIdentifier("crm", "held-1", VKTMobileVisitorAuthenticationState::AUTHENTICATED);
    held_called->Notify();
    // Once the boot sync's row is gone, the worker has decided about the held
    // one: sent by then, or held until the opt-in.
    const auto rows = [&](const std::string& part) {
        return Testing::CountStoredRowsHolding(database, "IDENTITY_REQUESTS", "URL", part);
    };
    ASSERT_TRUE(WaitFor([&] { return rows("") == rows("held-1"); }));
    EXPECT_EQ(early->load(), 0);
    EXPECT_EQ(rows("held-1"), 1);

    opted_in->store(true);
    VKTCore::SetPrivacyStatus(VKTMobilePrivacyStatus::OPT_IN);
    ASSERT_TRUE(WaitFor([&] { return !bed_.SyncsCarrying("held-1").empty(); }));
    VKTIdentity::SyncIdentifier("crm", "after-1", VKTMobileVisitorAuthenticationState::AUTHENTICATED);
    ASSERT_TRUE(WaitFor([&] { return !bed_.SyncsCarrying("after-1").empty(); }));
    EXPECT_EQ(early->load(), 0);
    EXPECT_EQ(bed_.SyncsCarrying("held-1").size(), 1u);
}

// A sync made while consent is unknown and no organisation identifier is known
// waits for a configuration with one; when that configuration also opts in,
// the sync goes out as soon as it is stored, though its own configuration said
// unknown.
TEST_F(VKTIdentityTest, ASyncThatWaitedForTheOrganisationGoesWhenItsConfigurationOptsIn) {
    VKTIdentity::RegisterExtension();
    auto core = MobileRarodezirCoreBridge::GetCore();
    auto without_organisation = bed_.Configuration();
    without_organisation.erase("orvanta.org");
    without_organisation["global.privacy"] = Variant::FromString("optunknown");
    core->UpdateConfiguration(without_organisation);
    core->Start(nullptr);
    VKTIdentity::SyncIdentifier("crm", "waited-1", VKTMobileVisitorAuthenticationState::AUTHENTICATED);

    core->UpdateConfiguration(bed_.Configuration());
    ASSERT_TRUE(WaitFor([&] { return !bed_.SyncsCarrying("waited-1").empty(); }));
    EXPECT_EQ(bed_.SyncsCarrying("waited-1").size(), 1u);
}

TEST_F(VKTIdentityTest, AnEmptyUrlIsAnsweredOnceAtOnceOnTheCallersThread) {
    int calls = 0;
    std::thread::id thread;
    std::string answer = "unset";
    VKTIdentity::AppendToUrl("", [&](const std::string& updated) {
        ++calls;
        thread = std::this_thread::get_id();
        answer = updated;
    });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(thread, std::this_thread::get_id());
    EXPECT_EQ(answer, "");
    // An empty callback is never called, and nothing fails.
    VKTIdentity::AppendToUrl("myapp://x", nullptr);
    VKTIdentity::GetOrvantaId(nullptr);
    EXPECT_EQ(VKTIdentity::ExtensionVersion(), "1.0.0");
}

TEST_F(VKTIdentityTest, CollectPiiPassesTheTextEntriesOnAndItsWarningNamesOnlyKeys) {
    auto core = Start();
    auto recorder = std::make_shared<Testing::RecordingModule>("com.test.pii");
    recorder->ListenTo(EventType::GENERIC_PII, EventSource::REQUEST_CONTENT);
    core->event_hub->RegisterModule(recorder);

    ScopedLogCapture log;
    PlatformValue pii = PlatformValue::Dictionary();
    pii.Set(PlatformValue::Text("email"), PlatformValue::Text("someone@example.test"));
    pii.Set(PlatformValue::Text("age"), PlatformValue::Number(int32_t{41}));
    VKTIdentity::CollectPii(pii);

    const auto collected = [&] {
        std::vector<std::shared_ptr<Event>> found;
        for (const auto& heard : recorder->HeardEvents()) {
            if (heard.listener == "exact") {
                found.push_back(heard.event);
            }
        }
        return found;
    };
    ASSERT_TRUE(WaitFor([&] { return !collected().empty(); }));
    std::map<std::string, std::string> data;
    ASSERT_TRUE(collected()[0]->GetData()->GetStringMap("contextdata", data));
    EXPECT_EQ(data, (std::map<std::string, std::string>{{"email", "someone@example.test"}}));
    int warnings = 0;
    for (const auto& line : log.Lines()) {
        if (line.level == "debug") {
            continue;
        }
        EXPECT_EQ(line.message.find("41"), std::string::npos) << line.message;
        EXPECT_EQ(line.message.find("someone@"), std::string::npos) << line.message;
        if (line.tag == "Collect PII") {
            ++warnings;
            EXPECT_NE(line.message.find("age"), std::string::npos) << line.message;
        }
    }
    EXPECT_EQ(warnings, 1);
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile
