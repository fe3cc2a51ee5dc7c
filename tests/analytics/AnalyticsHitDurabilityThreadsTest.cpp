// A process that queues hits and is killed with SIGKILL loses none that it
// stored: the test program runs itself as the helper (selected by an
// environment variable), kills it while it is still queueing, reopens the file
// and has the hits delivered to the local server. Hits stored in batches are
// stored whole or not at all: a kill after a batch's commit keeps every row of
// it.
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
// Set in the helper's environment when it stores its hits in batches.
constexpr char kHelperBatchVariable[] = "QRM_ANALYTICS_KILLED_HELPER_BATCH";
constexpr int kHelperBatchHits = 100;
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

// The helper: stores hits with the network down, one by one or in batches,
// noting each stored one, until it is killed.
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
    if (std::getenv(kHelperBatchVariable) == nullptr) {
        for (int i = 0; i < kHelperHits; ++i) {
            database->Queue(state, Body(i), 1000 + i, false);
            progress << i << std::endl;
        }
        return;
    }
    for (int first = 0; first < kHelperHits; first += kHelperBatchHits) {
        database->BeginBatch();
        for (int i = first; i < first + kHelperBatchHits; ++i) {
            database->Queue(state, Body(i), 1000 + i, false);
        }
        database->EndBatch();
        for (int i = first; i < first + kHelperBatchHits; ++i) {
            progress << i << '\n';
        }
        progress.flush();
    }
}

class AnalyticsHitDurabilityThreadsTest : public AnalyticsHitTestFixture {
protected:
    // Runs the helper, storing in batches or not, kills it once it noted
    // kKillAfter stored hits, and checks that every hit it noted is delivered in
    // order, with at most `unnoted` more (stored as the kill came); returns how
    // many rows the file held.
    int64_t KillHelperAndDeliver(bool batches, int64_t unnoted);
};

TEST_F(AnalyticsHitDurabilityThreadsTest, KilledProcessLosesNoStoredHit) {
    KillHelperAndDeliver(false, 1);
}

TEST_F(AnalyticsHitDurabilityThreadsTest, KilledProcessKeepsEveryHitOfACommittedBatchAndNoneOfAnUnfinishedOne) {
    const int64_t size = KillHelperAndDeliver(true, kHelperBatchHits);
    EXPECT_EQ(0, size % kHelperBatchHits) << "a batch was stored in part";
}

int64_t AnalyticsHitDurabilityThreadsTest::KillHelperAndDeliver(bool batches, int64_t unnoted) {
    const std::string variable = std::string(kHelperDirVariable) + "=" + Dir().Path();
    std::string batch_variable = std::string(kHelperBatchVariable) + "=1";
    std::vector<char*> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        environment.push_back(*entry);
    }
    environment.push_back(const_cast<char*>(variable.c_str()));
    if (batches) {
        environment.push_back(batch_variable.data());
    }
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
    EXPECT_EQ(spawned, 0);
    if (spawned != 0) {
        return 0;
    }

    const std::string progress = Dir().Path() + "/" + kProgressFile;
    const bool reached = WaitFor([&] { return CountLines(progress) >= kKillAfter; }, std::chrono::seconds(60));
    EXPECT_EQ(kill(helper, SIGKILL), 0);
    int status = 0;
    EXPECT_EQ(waitpid(helper, &status, 0), helper);
    EXPECT_TRUE(reached);
    EXPECT_TRUE(WIFSIGNALED(status));
    const int64_t stored = static_cast<int64_t>(CountLines(progress));
    EXPECT_LT(stored, kHelperHits) << "killed before it finished";

    // Every hit the helper noted as stored is delivered, in order; the ones
    // being stored when the kill came may be there too.
    auto database = MakeDatabase();
    const int64_t size = database->GetTrackingQueueSize();
    EXPECT_GE(size, stored);
    EXPECT_LE(size, stored + unnoted);
    StateOptions offline;
    offline.offline = true;
    database->ForceKick(State(offline));
    EXPECT_TRUE(Server().WaitForRequests(static_cast<size_t>(size), std::chrono::seconds(60)));
    EXPECT_TRUE(WaitForEmptyQueue());
    const auto bodies = PostedBodies();
    EXPECT_EQ(bodies.size(), static_cast<size_t>(size));
    for (size_t i = 0; i < bodies.size(); ++i) {
        if (bodies[i] != Body(static_cast<int>(i))) {
            ADD_FAILURE() << "hit " << i << " was posted as " << bodies[i];
            break;
        }
    }
    return size;
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile
