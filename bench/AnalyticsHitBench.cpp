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

// The floor: the same table, the same row values, straight through sqlite3.
class DirectAnalyticsTable {
public:
    explicit DirectAnalyticsTable(const std::string& folder) {
        Check(sqlite3_open((folder + "/" + AnalyticsDatabaseHitSchema::ANALYTICS_DB_NAME).c_str(), &db_));
        Exec("PRAGMA journal_mode=WAL");
        Exec("PRAGMA synchronous=NORMAL");
        Exec("CREATE TABLE IF NOT EXISTS ANALYTICS_HITS (ID INTEGER PRIMARY KEY AUTOINCREMENT, URL TEXT, "
             "TIMESTAMP INTEGER, SERVER TEXT, INSTALL INTEGER, OFFLINETRACKING INTEGER, RLMFORWARDING INTEGER)");
        Check(sqlite3_prepare_v2(db_,
                                 "INSERT INTO ANALYTICS_HITS (URL, TIMESTAMP, SERVER, INSTALL, OFFLINETRACKING, "
                                 "RLMFORWARDING) VALUES (?, ?, ?, ?, ?, ?)",
                                 -1, &insert_, nullptr));
    }
    ~DirectAnalyticsTable() {
        sqlite3_finalize(insert_);
        sqlite3_finalize(oldest_);
        sqlite3_finalize(delete_);
        sqlite3_close(db_);
    }

    // Reads the oldest row's ID and URL; false when the table is empty.
    bool SelectOldest(int64_t& id, std::string& body) {
        if (oldest_ == nullptr) {
            Check(sqlite3_prepare_v2(db_,
                                     "SELECT ID, URL, TIMESTAMP, SERVER, INSTALL, OFFLINETRACKING, RLMFORWARDING "
                                     "FROM ANALYTICS_HITS ORDER BY ID ASC LIMIT 1",
                                     -1, &oldest_, nullptr));
            Check(sqlite3_prepare_v2(db_, "DELETE FROM ANALYTICS_HITS WHERE ID = ?", -1, &delete_, nullptr));
        }
        const bool found = sqlite3_step(oldest_) == SQLITE_ROW;
        if (found) {
            id = sqlite3_column_int64(oldest_, 0);
            body.assign(reinterpret_cast<const char*>(sqlite3_column_text(oldest_, 1)),
                        static_cast<size_t>(sqlite3_column_bytes(oldest_, 1)));
        }
        sqlite3_reset(oldest_);
        return found;
    }

    void Delete(int64_t id) {
        sqlite3_bind_int64(delete_, 1, id);
        if (sqlite3_step(delete_) != SQLITE_DONE) {
            throw std::runtime_error(sqlite3_errmsg(db_));
        }
        sqlite3_reset(delete_);
    }

    void Insert(const std::string& body, int64_t timestamp, const std::string& server) {
        sqlite3_bind_text(insert_, 1, body.data(), static_cast<int>(body.size()), SQLITE_STATIC);
        sqlite3_bind_int64(insert_, 2, timestamp);
        sqlite3_bind_text(insert_, 3, server.data(), static_cast<int>(server.size()), SQLITE_STATIC);
        sqlite3_bind_int(insert_, 4, 0);
        sqlite3_bind_int(insert_, 5, 0);
        sqlite3_bind_int(insert_, 6, 0);
        if (sqlite3_step(insert_) != SQLITE_DONE) {
            throw std::runtime_error(sqlite3_errmsg(db_));
        }
        sqlite3_reset(insert_);
    }

private:
    void Check(int result) {
        if (result != SQLITE_OK) {
            throw std::runtime_error(sqlite3_errstr(result));
        }
    }
    void Exec(const char* sql) { Check(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr)); }

    sqlite3* db_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
    sqlite3_stmt* oldest_ = nullptr;
    sqlite3_stmt* delete_ = nullptr;
};

std::string ServerUrl() {
    return Server().server.Url("/b/ss/suite1%2Csuite2/0/") + kVersion + "/s";
}

void BM_StoreDirectSqlite(benchmark::State& state) {
    const std::string server = ServerUrl();
    for (auto _ : state) {
        state.PauseTiming();
        {
            BenchTempFolder folder;
            auto table = std::make_unique<DirectAnalyticsTable>(folder.Path());
            const int64_t now = TimeUtils::GetUnixTimeInSeconds();
            state.ResumeTiming();
            for (const std::string& body : Bodies()) {
                table->Insert(body, now, server);
            }
            state.PauseTiming();
            table.reset();
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kHits);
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
            if (!delivered) {
                state.SkipWithError("not all hits arrived");
            }
            setup.reset();
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kHits);
}
BENCHMARK(BM_DeliverAfterNetworkReturns)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

size_t DiscardAnswer(char*, size_t size, size_t count, void*) {
    return size * count;
}

// One curl handle set up as the network service sets up its requests.
class ReusedCurl {
public:
    ReusedCurl() {
        curl_ = curl_easy_init();
        url_ = ServerUrl() + "12345678";
        curl_easy_setopt(curl_, CURLOPT_URL, url_.c_str());
        curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl_, CURLOPT_CAINFO, Server().server.CaFile().c_str());
        curl_easy_setopt(curl_, CURLOPT_CAPATH, "/etc/ssl/certs");
        curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, DiscardAnswer);
        curl_easy_setopt(curl_, CURLOPT_TIMEOUT, 10L);
        headers_ = curl_slist_append(nullptr, "Content-Type: application/x-www-form-urlencoded");
        headers_ = curl_slist_append(headers_, "Accept-Language: en-US");
        curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers_);
    }
    ~ReusedCurl() {
        curl_slist_free_all(headers_);
        curl_easy_cleanup(curl_);
    }
    bool Post(const std::string& body) {
        curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        long status = 0;
        return curl_easy_perform(curl_) == CURLE_OK &&
               curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status == 200;
    }

private:
    CURL* curl_ = nullptr;
    curl_slist* headers_ = nullptr;
    std::string url_;
};

void BM_DeliverReusedCurl(benchmark::State& state) {
    for (auto _ : state) {
        ReusedCurl curl;
        for (const std::string& body : Bodies()) {
            if (!curl.Post(body)) {
                state.SkipWithError("request failed");
                break;
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * kHits);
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
            ReusedCurl curl;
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
