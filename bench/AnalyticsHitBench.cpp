// Analytics hits per second, 10,000 module-sized bodies per run, beside their
// floors in the same run:
//
// - BM_StoreThroughQueue: AnalyticsHitDatabase::Queue (row insert, then the
//   kick: SERVER rewrite check, bring online) with the network reported down,
//   so nothing is sent. Floor BM_StoreDirectSqlite: the same rows inserted
//   straight into the same table through sqlite3 (WAL, synchronous=NORMAL, one
//   transaction per row, the statement kept prepared) in the same folder.
// - BM_DeliverAfterNetworkReturns: the 10,000 rows stored with the network
//   down (not timed), then the network returns and one kick sends them; timed
//   until the local HTTPS server has received the last. Floor
//   BM_DeliverReusedCurl: one curl handle, its connection reused, posting the
//   same bodies one at a time to the same server.
//   BM_DeliverReusedCurlWithSqlite: the same posts with the storage work the
//   hit queue does per hit (select the oldest row, delete it by ID) done
//   directly on the same table.
//
// The temporary folder follows TMPDIR, so the same run can be made on disk and
// in memory. The server is the tests' local HTTPS server on 127.0.0.1.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "AnalyticsBenchFloors.h"
#include "BenchTempFolder.h"
#include "analytics/AnalyticsDatabaseHitSchema.h"
#include "analytics/AnalyticsHitDatabase.h"
#include "analytics/AnalyticsHitProcessor.h"
#include "analytics/AnalyticsHitQueue.h"
#include "analytics/AnalyticsProperties.h"
#include "analytics/AnalyticsState.h"
#include "analytics/AnalyticsVersionProvider.h"
#include "mobilecore/util/TimeUtils.h"
#include "platform/os/PlatformSettings.h"
#include "platform/services/database/NativeDatabaseService.h"
#include "platform/services/network/NativeNetworkService.h"
#include "support/FakePlatformServices.h"
#include "support/FakeSystemInfoService.h"
#include "support/TestHttpsServer.h"

namespace QuorvaneRarodezirMobile {
using Bench::DirectAnalyticsTable;
using Bench::ReusedCurl;
using Bench::RunDeliverFloor;
using Bench::RunStoreFloor;

namespace {

constexpr int kHits = 10000;
constexpr char kVersion[] = "OIP-1.0.0-1.0.0";

// Bodies as the module builds them for an action with small context data.
const std::vector<std::string>& Bodies() {
    static const std::vector<std::string> bodies = [] {
        std::vector<std::string> made;
        for (int i = 0; i < kHits; ++i) {
            made.push_back("ndh=1&c.&a.&action=Buy&.a&product.&sku=A%20" + std::to_string(i) +
                           "&category=shoes&.product&user.&level=gold&.user&.c&aid=3F2A1B4C5D6E7F80-1A2B3C4D5E6F7A8B"
                           "&ce=UTF-8&cp=foreground&mid=12345678901234567890123456789012345678&pe=lnk_o"
                           "&pev2=QMACTION%3ABuy&t=00%2F00%2F0000%2000%3A00%3A00%200%200");
        }
        return made;
    }();
    return bodies;
}

class SwitchableNetworkSystemInfo : public Testing::FakeSystemInfoService {
public:
    NetworkConnectionStatus GetNetworkConnectionStatus() const override {
        return connected_.load() ? NetworkConnectionStatus::CONNECTED : NetworkConnectionStatus::DISCONNECTED;
    }
    void SetConnected(bool connected) { connected_.store(connected); }

private:
    std::atomic<bool> connected_{false};
};

struct BenchServer {
    Testing::TestHttpsServer server;
    BenchServer() {
        server.SetReply("/b/ss/*", {200, {}, ""});
        server.Start();
        PlatformSettings::SetExtraCaFile(server.CaFile());
        AnalyticsVersionProvider::SetVersion(kVersion);
    }
};

BenchServer& Server() {
    static BenchServer* server = new BenchServer();  // lives until exit
    return *server;
}

// A hit database wired as the module wires it, over a fresh file in `folder`.
struct AnalyticsSetup {
    std::shared_ptr<SwitchableNetworkSystemInfo> system_info = std::make_shared<SwitchableNetworkSystemInfo>();
    std::shared_ptr<Testing::FakePlatformServices> services = std::make_shared<Testing::FakePlatformServices>();
    std::shared_ptr<AnalyticsHitQueue> queue;
    std::shared_ptr<AnalyticsHitDatabase> database;
    std::shared_ptr<AnalyticsState> state;

    explicit AnalyticsSetup(const std::string& folder) {
        system_info->SetCacheDir(folder);
        services->SetLoggingService(nullptr);
        services->SetSystemInfoService(system_info);
        services->SetDatabaseService(CreateNativeDatabaseService(system_info));
        services->SetNetworkService(CreateNativeNetworkService(system_info));
        auto schema = std::make_shared<AnalyticsDatabaseHitSchema>();
        auto processor = std::make_shared<AnalyticsHitProcessor>();
        queue = std::make_shared<AnalyticsHitQueue>(services, schema, processor);
        auto properties = std::make_shared<AnalyticsProperties>();
        properties->SetLocale("en-US");
        database = std::make_shared<AnalyticsHitDatabase>(queue, services, properties, nullptr);
        processor->SetHitDatabase(database);
        state = std::make_shared<AnalyticsState>(std::map<std::string, std::shared_ptr<EventData>>{});
        state->SetHost("127.0.0.1:" + std::to_string(Server().server.Port()));
        state->SetRsids("suite1,suite2");
    }
    ~AnalyticsSetup() { database->Dispose(std::chrono::milliseconds(10000)); }

    void QueueAll() {
        const int64_t now = TimeUtils::GetUnixTimeInSeconds();
        for (const std::string& body : Bodies()) {
            database->Queue(state, body, now, false);
        }
    }
};

void BM_StoreThroughQueue(benchmark::State& state) {
    Server();
    for (auto _ : state) {
        state.PauseTiming();
        {
            BenchTempFolder folder;
            auto setup = std::make_unique<AnalyticsSetup>(folder.Path());
            state.ResumeTiming();
            setup->QueueAll();
            state.PauseTiming();
            if (setup->database->GetTrackingQueueSize() != kHits) {
                state.SkipWithError("hits were lost");
            }
            setup.reset();
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kHits);
}
BENCHMARK(BM_StoreThroughQueue)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

std::string ServerUrl() {
    return Server().server.Url("/b/ss/suite1%2Csuite2/0/") + kVersion + "/s";
}

void BM_StoreDirectSqlite(benchmark::State& state) {
    RunStoreFloor(state, Bodies(), ServerUrl());
}
BENCHMARK(BM_StoreDirectSqlite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_DeliverAfterNetworkReturns(benchmark::State& state) {
    Testing::TestHttpsServer& server = Server().server;
    for (auto _ : state) {
        state.PauseTiming();
        {
            BenchTempFolder folder;
            auto setup = std::make_unique<AnalyticsSetup>(folder.Path());
            setup->QueueAll();
            const size_t target = server.RequestCount() + kHits;
            state.ResumeTiming();
            setup->system_info->SetConnected(true);
            setup->database->Kick(setup->state, false);
            const bool delivered = server.WaitForRequests(target, std::chrono::milliseconds(300000));
            state.PauseTiming();
            setup.reset();
            if (!delivered) {
                state.SkipWithError("not all hits arrived");
            } else if (!Bench::EachHitArrivedOnce(server, target - kHits, kHits)) {
                state.SkipWithError("hits were sent more than once");
            }
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kHits);
}
BENCHMARK(BM_DeliverAfterNetworkReturns)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_DeliverReusedCurl(benchmark::State& state) {
    RunDeliverFloor(state, Bodies(), ServerUrl() + "12345678", Server().server.CaFile());
}
BENCHMARK(BM_DeliverReusedCurl)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The storage the hit queue adds to every send, done directly: the same table,
// the oldest row read and deleted by ID around each post (statements kept
// prepared), on one thread.
void BM_DeliverReusedCurlWithSqlite(benchmark::State& state) {
    const std::string server = ServerUrl();
    for (auto _ : state) {
        state.PauseTiming();
        {
            BenchTempFolder folder;
            auto table = std::make_unique<DirectAnalyticsTable>(folder.Path());
            const int64_t now = TimeUtils::GetUnixTimeInSeconds();
            for (const std::string& body : Bodies()) {
                table->Insert(body, now, server);
            }
            ReusedCurl curl(ServerUrl() + "12345678", Server().server.CaFile());
            state.ResumeTiming();
            int64_t id = 0;
            std::string body;
            while (table->SelectOldest(id, body)) {
                if (!curl.Post(body)) {
                    state.SkipWithError("request failed");
                    break;
                }
                table->Delete(id);
            }
            state.PauseTiming();
            table.reset();
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kHits);
}
BENCHMARK(BM_DeliverReusedCurlWithSqlite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace QuorvaneRarodezirMobile

BENCHMARK_MAIN();
