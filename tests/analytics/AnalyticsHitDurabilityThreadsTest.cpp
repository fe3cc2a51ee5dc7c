// A process that queues hits and is killed with SIGKILL loses none that it
// stored: the test program runs itself as the helper (selected by an
// environment variable), kills it while it is still queueing, reopens the file
// and has the hits delivered to the local server.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "analytics/AnalyticsHitTestFixture.h"

extern char** environ;

namespace QuorvaneRarodezirMobile {
namespace {

using namespace Testing;

constexpr char kHelperDirVariable[] = "QRM_ANALYTICS_KILLED_HELPER_DIR";
constexpr char kProgressFile[] = "progress";
constexpr int kHelperHits = 100000;
constexpr size_t kKillAfter = 200;

std::string Body(int index) { return "ndh=1&n=" + std::to_string(index) + "&pageName=Home"; }

size_t CountLines(const std::string& path) {
    std::ifstream in(path);
    size_t lines = 0;
    for (std::string line; std::getline(in, line);) {
        ++lines;
    }
    return lines;
}

// The helper: stores hits one by one with the network down, noting each
// stored one, until it is killed.
TEST(AnalyticsHitDurabilityHelperThreadsTest, QueuesHitsUntilKilled) {
    const char* dir = std::getenv(kHelperDirVariable);
    if (dir == nullptr) {
        GTEST_SKIP() << "runs only as the helper process of KilledProcessLosesNoStoredHit";
    }
    auto system_info = std::make_shared<SwitchableSystemInfoService>();
    system_info->SetConnected(false);
    system_info->SetCacheDir(dir);
    auto services = std::make_shared<FakePlatformServices>();
    services->SetSystemInfoService(system_info);
    services->SetDatabaseService(CreateNativeDatabaseService(system_info));
    auto schema = std::make_shared<AnalyticsDatabaseHitSchema>();
    auto processor = std::make_shared<AnalyticsHitProcessor>();
    auto queue = std::make_shared<AnalyticsHitQueue>(services, schema, processor);
    auto database = std::make_shared<AnalyticsHitDatabase>(queue, services, std::make_shared<AnalyticsProperties>(),
                                                           nullptr);
    processor->SetHitDatabase(database);
    auto state = std::make_shared<AnalyticsState>(std::map<std::string, std::shared_ptr<EventData>>{});
    state->SetHost("127.0.0.1:1");
    state->SetRsids("suite1");
    state->SetOfflineEnabled(true);
    std::ofstream progress(std::string(dir) + "/" + kProgressFile);
    for (int i = 0; i < kHelperHits; ++i) {
        database->Queue(state, Body(i), 1000 + i, false);
        progress << i << std::endl;
    }
}

class AnalyticsHitDurabilityThreadsTest : public AnalyticsHitTestFixture {};

TEST_F(AnalyticsHitDurabilityThreadsTest, KilledProcessLosesNoStoredHit) {
    const std::string variable = std::string(kHelperDirVariable) + "=" + dir_.Path();
    std::vector<char*> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        environment.push_back(*entry);
    }
    environment.push_back(const_cast<char*>(variable.c_str()));
    environment.push_back(nullptr);
    std::string filter = "--gtest_filter=AnalyticsHitDurabilityHelperThreadsTest.QueuesHitsUntilKilled";
    std::string program = "/proc/self/exe";
    char* arguments[] = {program.data(), filter.data(), nullptr};
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t helper = 0;
    const int spawned = posix_spawn(&helper, "/proc/self/exe", &quiet, nullptr, arguments, environment.data());
    posix_spawn_file_actions_destroy(&quiet);
    ASSERT_EQ(spawned, 0);

    const std::string progress = dir_.Path() + "/" + kProgressFile;
    const bool reached = WaitFor([&] { return CountLines(progress) >= kKillAfter; }, std::chrono::seconds(60));
    ASSERT_EQ(kill(helper, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(helper, &status, 0), helper);
    ASSERT_TRUE(reached);
    ASSERT_TRUE(WIFSIGNALED(status));
    const size_t stored = CountLines(progress);
    ASSERT_LT(stored, static_cast<size_t>(kHelperHits)) << "killed before it finished";

    // Every hit whose Queue returned is delivered, in order; the one being
    // stored when the kill came may be there too.
    auto database = MakeDatabase();
    const int64_t size = database->GetTrackingQueueSize();
    ASSERT_GE(size, static_cast<int64_t>(stored));
    ASSERT_LE(size, static_cast<int64_t>(stored) + 1);
    StateOptions offline;
    offline.offline = true;
    database->ForceKick(State(offline));
    ASSERT_TRUE(server_.WaitForRequests(static_cast<size_t>(size), std::chrono::seconds(60)));
    ASSERT_TRUE(WaitForEmptyQueue());
    const auto bodies = PostedBodies();
    ASSERT_EQ(bodies.size(), static_cast<size_t>(size));
    for (size_t i = 0; i < bodies.size(); ++i) {
        ASSERT_EQ(bodies[i], Body(static_cast<int>(i)));
    }
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile
