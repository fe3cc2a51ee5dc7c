// The kit end to end over the real platform services: HTTPS download of the
// configuration and the rules bundle from the local server, the conditional
// cache, unzip, rules, consequences, and a restart in a fresh process that
// reads everything from disk while the server is gone.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "mobilecore/configuration/ConfigurationHost.h"
#include "mobilecore/core/Core.h"
#include "mobilecore/core/EventHub.h"
#include "platform/KitScenario.h"
#include "platform/services/PlatformServices.h"
#include "support/HelperProcess.h"
#include "support/ServedFolder.h"
#include "support/TestHttpsServer.h"
#include "support/WaitFor.h"

namespace QuorvaneRarodezirMobile {
namespace {

namespace Kit = Testing::KitScenario;
using Reply = Testing::TestHttpsServer::Reply;

constexpr std::chrono::milliseconds kKitDeadline{20000};

// Every setting points at the test's folders and at the local server. The core
// goes first, then the servers stop, then the folders are removed and the
// settings put back (ServedFolder).
class KitEndToEndTest : public ::testing::Test, public Testing::ServedFolder {
protected:
    void SetUp() override {
        Server().Start();
        Kit::PointSettingsAt(cache_, preferences_, application_, Host(), Server().CaFile());
        Server().SetReply(Kit::CONFIGURATION_PATH,
                          Reply{200, {}, Kit::ConfigurationJson(Server().Url(Kit::RULES_PATH))});
        Server().SetReply(Kit::RULES_PATH,
                          Reply{200, {{"Content-Type", "application/zip"}}, Kit::RulesZip()});
    }

    void TearDown() override {
        if (core_) {
            core_->Dispose();
        }
        core_.reset();
        ConfigurationHost::Set(saved_host_);
    }

    std::string Host() const { return "127.0.0.1:" + std::to_string(Server().Port()); }

    // How many requests the server has had for `path`.
    size_t RequestsTo(const std::string& path) const {
        const auto requests = Server().Requests();
        return static_cast<size_t>(std::count_if(requests.begin(), requests.end(),
                                                 [&](const auto& request) { return request.path == path; }));
    }

    // The names in the rules bundles' cache folder, sorted.
    std::vector<std::string> CachedRulesNames() const {
        std::vector<std::string> names;
        std::error_code error;
        for (std::filesystem::directory_iterator it(cache_ + "/qlxdownloadcache/configRules", error), end;
             !error && it != end; it.increment(error)) {
            names.push_back(it->path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // Core::Create over the real services, the listener registered, Start.
    void StartKit() {
        core_ = Core::Create(CreateNativePlatformServices(), nullptr);
        core_->event_hub->RegisterModule(listener_);
        core_->Start(nullptr);
    }

    // The online road: configure, wait for the configuration that names the
    // rules, track both actions.
    Kit::TrackOutcome ConfigureAndTrack() {
        StartKit();
        core_->ConfigureWithAppId(Kit::APP_ID);
        EXPECT_TRUE(Kit::WaitForRulesConfiguration(*listener_, kKitDeadline));
        return Kit::TrackBothActions(*core_, *listener_, kKitDeadline);
    }

    static void ExpectOneExpandedConsequence(const Kit::TrackOutcome& outcome) {
        EXPECT_TRUE(outcome.settled);
        ASSERT_EQ(1u, outcome.consequences.size());
        EXPECT_EQ(Kit::CONSEQUENCE_ID, outcome.consequences[0].id);
        EXPECT_EQ(Kit::SDK_VERSION, outcome.consequences[0].sdk);
        EXPECT_EQ(Kit::MATCHED_ACTION, outcome.consequences[0].action);
    }

    const std::string saved_host_ = ConfigurationHost::Get();
    const std::string cache_ = MakeFolder("cache");
    const std::string preferences_ = MakeFolder("preferences");
    const std::string application_ = MakeFolder("application");
    const std::string work_ = MakeFolder("work");
    std::shared_ptr<Testing::RecordingModule> listener_ = Kit::MakeListener();
    std::shared_ptr<Core> core_;
};

TEST_F(KitEndToEndTest, OnlineDownloadsTheConfigurationAndRulesAndTriggersOneConsequence) {
    const auto outcome = ConfigureAndTrack();
    EXPECT_EQ(Server().Url(Kit::RULES_PATH), Kit::HeardRulesUrl(*listener_));
    ExpectOneExpandedConsequence(outcome);

    // One GET each, with the kit's user agent and nothing cached to revalidate.
    const std::string agent = core_->platform_services->GetSystemInfoService()->GetDefaultUserAgent();
    const auto requests = Server().Requests();
    ASSERT_EQ(2u, requests.size());
    EXPECT_EQ(Kit::CONFIGURATION_PATH, requests[0].path);
    EXPECT_EQ(Kit::RULES_PATH, requests[1].path);
    for (const auto& request : requests) {
        SCOPED_TRACE(request.path);
        EXPECT_EQ("GET", request.method);
        EXPECT_EQ(agent, request.Header("User-Agent"));
        EXPECT_FALSE(request.HasHeader("If-Modified-Since"));
        EXPECT_FALSE(request.HasHeader("If-None-Match"));
    }

    EXPECT_TRUE(core_->Dispose());
    core_.reset();
}

TEST_F(KitEndToEndTest, OfflineRestartInAFreshProcessBootsFromWhatWasStored) {
    ExpectOneExpandedConsequence(ConfigureAndTrack());
    ASSERT_TRUE(core_->Dispose());
    core_.reset();
    Server().Stop();

    Testing::HelperProcess helper(
        {QRM_KIT_RESTART_HELPER, "--cache", cache_, "--preferences", preferences_, "--application",
         application_, "--host", Host(), "--ca-file", Server().CaFile()},
        work_ + "/helper");
    const Testing::HelperProcess::Result run = helper.Wait(kKitDeadline * 2);
    ASSERT_TRUE(run.exited) << "the helper did not finish\n" << run.out << run.err;
    EXPECT_EQ(0, run.exit_code) << run.out << run.err;
    const std::string rules_url = Server().Url(Kit::RULES_PATH);
    EXPECT_NE(std::string::npos, run.err.find("Using cached Rules for '" + rules_url + "'")) << run.err;
    EXPECT_NE(std::string::npos, run.out.find("rules.url " + rules_url + "\n")) << run.out;
    EXPECT_NE(std::string::npos,
              run.out.find(std::string("consequences 1\nconsequence ") + Kit::CONSEQUENCE_ID + " " +
                           Kit::SDK_VERSION + " " + Kit::MATCHED_ACTION + "\n"))
        << run.out;
    EXPECT_NE(std::string::npos, run.out.find("disposed 1\n")) << run.out;
}

// A rules bundle only serves the run after its download, so a shutdown ends a
// download that its server keeps waiting rather than wait the transfer's 30 s
// (more than the 15 s the disposal has): the disposal finishes, the cached
// bundle stays, and the next start downloads the bundle again.
TEST_F(KitEndToEndTest, AShutdownEndsARulesDownloadInFlightAndTheNextStartDownloadsItAgain) {
    ExpectOneExpandedConsequence(ConfigureAndTrack());
    ASSERT_TRUE(core_->Dispose());
    core_.reset();

    const struct {
        const char* name;
        Reply reply;
    } cases[] = {{"a rules host that never answers", Testing::TestHttpsServer::NeverAnswered()},
                 {"one that sends a byte a second", Testing::TestHttpsServer::OneByteASecond(100000)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> cached = CachedRulesNames();
        ASSERT_FALSE(cached.empty());
        Server().SetReply(Kit::RULES_PATH, c.reply);
        const size_t asked = RequestsTo(Kit::RULES_PATH);
        // The start loads the cached configuration and downloads its rules.url.
        listener_ = Kit::MakeListener();
        StartKit();
        ASSERT_TRUE(Testing::WaitFor([&] { return RequestsTo(Kit::RULES_PATH) > asked; }, kKitDeadline));
        const auto disposal = std::chrono::steady_clock::now();
        EXPECT_TRUE(core_->Dispose());
        // Without the download's end the disposal used its whole 15 s.
        const auto took = std::chrono::steady_clock::now() - disposal;
        EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(took).count(), 5000);
        core_.reset();
        EXPECT_EQ(cached, CachedRulesNames());

        Server().SetReply(Kit::RULES_PATH,
                          Reply{200, {{"Content-Type", "application/zip"}}, Kit::RulesZip()});
        const size_t asked_before_next = RequestsTo(Kit::RULES_PATH);
        listener_ = Kit::MakeListener();
        ExpectOneExpandedConsequence(ConfigureAndTrack());
        EXPECT_GT(RequestsTo(Kit::RULES_PATH), asked_before_next);
        ASSERT_TRUE(core_->Dispose());
        core_.reset();
    }
}

TEST_F(KitEndToEndTest, PlainHttpRulesUrlReachesNoServerAndTriggersNothing) {
    Testing::TestHttpsServer::Options plain;
    plain.plain_http = true;
    Testing::TestHttpsServer http_server(plain);
    http_server.SetReply(Kit::RULES_PATH, Reply{200, {}, Kit::RulesZip()});
    http_server.Start();
    const std::string http_rules_url = http_server.Url(Kit::RULES_PATH);
    ASSERT_EQ(0u, http_rules_url.rfind("http://", 0));
    Server().SetReply(Kit::CONFIGURATION_PATH, Reply{200, {}, Kit::ConfigurationJson(http_rules_url)});

    const auto outcome = ConfigureAndTrack();
    EXPECT_EQ(http_rules_url, Kit::HeardRulesUrl(*listener_));
    EXPECT_TRUE(outcome.settled);
    EXPECT_TRUE(outcome.consequences.empty());
    EXPECT_EQ(0u, http_server.RequestCount());
    ASSERT_EQ(1u, Server().RequestCount());
    EXPECT_EQ(Kit::CONFIGURATION_PATH, Server().Requests()[0].path);

    EXPECT_TRUE(core_->Dispose());
    core_.reset();
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile
