// The kit end to end over the real platform services: HTTPS download of the
// configuration and the rules bundle from the local server, the conditional
// cache, unzip, rules, consequences, and a restart in a fresh process that
// reads everything from disk while the server is gone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "mobilecore/configuration/ConfigurationHost.h"
#include "mobilecore/core/Core.h"
#include "mobilecore/core/EventHub.h"
#include "platform/KitScenario.h"
#include "platform/services/PlatformServices.h"
#include "support/ScopedPlatformSettings.h"
#include "support/TempDir.h"
#include "support/TestHttpsServer.h"
#include "support/WaitFor.h"

extern char** environ;

namespace QuorvaneRarodezirMobile {
namespace {

namespace Kit = Testing::KitScenario;
using Reply = Testing::TestHttpsServer::Reply;

constexpr std::chrono::milliseconds kKitDeadline{20000};

std::string KitEndToEndRead(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What the restart helper program did.
struct HelperRun {
    bool exited = false;
    int exit_code = -1;
    std::string out;
    std::string err;
};

// Runs the restart helper with `arguments`, its output captured in files of
// `dir`; stops it (by its own process id) when it outlives the deadline.
HelperRun RunRestartHelper(const std::vector<std::string>& arguments, const Testing::TempDir& dir) {
    HelperRun run;
    std::vector<std::string> words{QRM_KIT_RESTART_HELPER};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& word : words) {
        argv.push_back(&word[0]);
    }
    argv.push_back(nullptr);

    const std::string out_path = dir.File("helper.out");
    const std::string err_path = dir.File("helper.err");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << argv[0] << ": error " << spawned;
        return run;
    }

    int status = 0;
    run.exited = Testing::WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, kKitDeadline * 2);
    if (!run.exited) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    } else if (WIFEXITED(status)) {
        run.exit_code = WEXITSTATUS(status);
    }
    run.out = KitEndToEndRead(out_path);
    run.err = KitEndToEndRead(err_path);
    return run;
}

// Every setting points at the test's folders and at the local server. Members
// go in reverse: the core first, then the servers, then the folders and the
// settings.
class KitEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        server_.Start();
        Kit::PointSettingsAt(cache_.Path(), preferences_.Path(), application_.Path(), Host(), server_.CaFile());
        server_.SetReply(Kit::CONFIGURATION_PATH,
                         Reply{200, {}, Kit::ConfigurationJson(server_.Url(Kit::RULES_PATH))});
        server_.SetReply(Kit::RULES_PATH, Reply{200, {{"Content-Type", "application/zip"}}, Kit::RulesZip()});
    }

    void TearDown() override {
        if (core_) {
            core_->Dispose();
        }
        core_.reset();
        ConfigurationHost::Set(saved_host_);
    }

    std::string Host() const { return "127.0.0.1:" + std::to_string(server_.Port()); }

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
    Testing::ScopedPlatformSettings settings_;
    Testing::TempDir cache_;
    Testing::TempDir preferences_;
    Testing::TempDir application_;
    Testing::TempDir work_;
    Testing::TestHttpsServer server_;
    std::shared_ptr<Testing::RecordingModule> listener_ = Kit::MakeListener();
    std::shared_ptr<Core> core_;
};

TEST_F(KitEndToEndTest, OnlineDownloadsTheConfigurationAndRulesAndTriggersOneConsequence) {
    const auto outcome = ConfigureAndTrack();
    EXPECT_EQ(server_.Url(Kit::RULES_PATH), Kit::HeardRulesUrl(*listener_));
    ExpectOneExpandedConsequence(outcome);

    // One GET each, with the kit's user agent and nothing cached to revalidate.
    const std::string agent = core_->platform_services->GetSystemInfoService()->GetDefaultUserAgent();
    const auto requests = server_.Requests();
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
    server_.Stop();

    const HelperRun run = RunRestartHelper({"--cache", cache_.Path(), "--preferences", preferences_.Path(),
                                            "--application", application_.Path(), "--host", Host(),
                                            "--ca-file", server_.CaFile()},
                                           work_);
    ASSERT_TRUE(run.exited) << "the helper did not finish\n" << run.out << run.err;
    EXPECT_EQ(0, run.exit_code) << run.out << run.err;
    const std::string rules_url = server_.Url(Kit::RULES_PATH);
    EXPECT_NE(std::string::npos, run.err.find("Using cached Rules for '" + rules_url + "'")) << run.err;
    EXPECT_NE(std::string::npos, run.out.find("rules.url " + rules_url + "\n")) << run.out;
    EXPECT_NE(std::string::npos,
              run.out.find(std::string("consequences 1\nconsequence ") + Kit::CONSEQUENCE_ID + " " +
                           Kit::SDK_VERSION + " " + Kit::MATCHED_ACTION + "\n"))
        << run.out;
    EXPECT_NE(std::string::npos, run.out.find("disposed 1\n")) << run.out;
}

TEST_F(KitEndToEndTest, PlainHttpRulesUrlReachesNoServerAndTriggersNothing) {
    Testing::TestHttpsServer::Options plain;
    plain.plain_http = true;
    Testing::TestHttpsServer http_server(plain);
    http_server.SetReply(Kit::RULES_PATH, Reply{200, {}, Kit::RulesZip()});
    http_server.Start();
    const std::string http_rules_url = http_server.Url(Kit::RULES_PATH);
    ASSERT_EQ(0u, http_rules_url.rfind("http://", 0));
    server_.SetReply(Kit::CONFIGURATION_PATH, Reply{200, {}, Kit::ConfigurationJson(http_rules_url)});

    const auto outcome = ConfigureAndTrack();
    EXPECT_EQ(http_rules_url, Kit::HeardRulesUrl(*listener_));
    EXPECT_TRUE(outcome.settled);
    EXPECT_TRUE(outcome.consequences.empty());
    EXPECT_EQ(0u, http_server.RequestCount());
    ASSERT_EQ(1u, server_.RequestCount());
    EXPECT_EQ(Kit::CONFIGURATION_PATH, server_.Requests()[0].path);

    EXPECT_TRUE(core_->Dispose());
    core_.reset();
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile
