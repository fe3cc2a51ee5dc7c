// Hits per second through the hit queue over the SQLite database service, beside
// the same SQL run directly through sqlite3 on a file with the same settings (WAL,
// synchronous=NORMAL) as the floor.
//
// Queue: one 500-byte hit stored per call, each in its own transaction.
// Drain: a batch of stored hits sent by the queue's worker with a processor that
// does nothing (select the oldest row, process, delete it by ID), timed from
// BringOnline until the last hit is processed; the floor runs the same select and
// delete statements in a loop. The floor keeps its two statements prepared; the
// service prepares each statement anew.
//
// The temporary folder follows TMPDIR, so the same run can be made on disk and in memory.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <locale>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchTempFolder.h"
#include "BenchPlatformServices.h"
#include "mobilecore/persistence/DatabaseHitSchema.h"
#include "mobilecore/persistence/HitProcessor.h"
#include "mobilecore/persistence/HitQueue.h"
#include "mobilecore/platformShim/PlatformServicesInterface.h"
#include "mobilecore/platformShim/SystemInfoServiceInterface.h"
#include "mobilecore/util/Variant.h"
#include "platform/services/database/NativeDatabaseService.h"

namespace QuorvaneRarodezirMobile {
namespace {

constexpr size_t kBodyBytes = 500;
constexpr int kDrainBatch = 2000;
const std::string kBody(kBodyBytes, 'b');

class BenchHit : public DatabaseHitBase {
public:
    std::string body;
};

class BenchSchema : public DatabaseHitSchema<BenchHit> {
public:
    BenchSchema() {
        table_name_ = "HITS";
        database_name_ = "bench.sqlite";
        column_names_ = {"ID", "BODY", "TIMESTAMP"};
        column_data_types_ = {DatabaseInterface::ColumnDataType::INTEGER, DatabaseInterface::ColumnDataType::TEXT,
                              DatabaseInterface::ColumnDataType::INTEGER};
        column_constraints_ = {
            {DatabaseInterface::ColumnConstraint::PRIMARY_KEY, DatabaseInterface::ColumnConstraint::AUTOINCREMENT},
            {},
            {}};
    }
    std::shared_ptr<BenchHit> GenerateHit(const std::shared_ptr<QueryResultInterface>& result) override {
        auto hit = std::make_shared<BenchHit>();
        hit->identifier = result->GetString(0);
        hit->body = result->GetString(1);
        hit->timestamp = result->GetLong(2);
        return hit;
    }
    std::map<std::string, std::shared_ptr<Variant>> GenerateDataMap(const std::shared_ptr<BenchHit>& hit) override {
        return {{"BODY", Variant::FromString(hit->body)}, {"TIMESTAMP", Variant::FromLong(hit->timestamp)}};
    }
};

// Counts processed hits; wakes the benchmark only when its target is reached, so
// the worker pays no wake-up per hit.
class CountingProcessor : public HitProcessor<BenchHit> {
public:
    int32_t Process(const std::shared_ptr<BenchHit>&) override {
        if (processed_.fetch_add(1) + 1 >= target_.load()) {
            std::lock_guard<std::mutex> lock(mutex_);
            condition_.notify_all();
        }
        return HIT_DONE;
    }
    void SetTarget(int64_t count) { target_.store(count); }
    void WaitForTarget() {
        std::unique_lock<std::mutex> lock(mutex_);
        condition_.wait(lock, [&] { return processed_.load() >= target_.load(); });
    }

private:
    std::mutex mutex_;
    std::condition_variable condition_;
    std::atomic<int64_t> processed_{0};
    std::atomic<int64_t> target_{0};
};

// Only what the hit queue and the database service ask: the cache directory and a
// connected network.
class BenchSystemInfo : public Object, public virtual SystemInfoServiceInterface {
public:
    explicit BenchSystemInfo(std::string cacheDir) : cache_dir_(std::move(cacheDir)) {}
    std::locale GetActiveLocale() const override { return std::locale::classic(); }
    std::string GetApplicationBaseDir() const override { return {}; }
    std::string GetApplicationCacheDir() const override { return cache_dir_; }
    std::string GetApplicationName() const override { return {}; }
    std::string GetApplicationVersion() const override { return {}; }
    std::string GetApplicationVersionCode() const override { return {}; }
    std::string GetAsset(const std::string&) const override { return {}; }
    std::string GetDeviceBuildId() const override { return {}; }
    std::string GetDeviceName() const override { return {}; }
    std::shared_ptr<DisplayInformationInterface> GetDisplayInformation() const override { return nullptr; }
    std::string GetMobileCarrierName() const override { return {}; }
    NetworkConnectionStatus GetNetworkConnectionStatus() const override { return NetworkConnectionStatus::CONNECTED; }
    std::string GetOperatingSystemName() const override { return {}; }
    std::string GetCanonicalPlatformName() const override { return {}; }
    std::string GetCurrentStackTrace() const override { return {}; }
    std::string GetOperatingSystemVersion() const override { return {}; }
    std::string GetProperty(const std::string&) const override { return {}; }
    std::string GetRunMode() const override { return {}; }
    std::string GetSdkVersion() const override { return {}; }
    std::string GetDefaultUserAgent() const override { return {}; }
    void SetCurrentThreadName(const std::string&) const override {}

private:
    const std::string cache_dir_;
};

// The queue's services: the real SQLite database service in `cacheDir`.
std::shared_ptr<Bench::PlatformServices> MakeServices(const std::string& cacheDir) {
    auto system_info = std::make_shared<BenchSystemInfo>(cacheDir);
    return std::make_shared<Bench::PlatformServices>(
        Bench::PlatformServices::Given{nullptr, CreateNativeDatabaseService(system_info), system_info});
}

using BenchQueue = HitQueue<BenchHit, BenchSchema, CountingProcessor>;

struct QueueSetup {
    explicit QueueSetup(const std::string& dir)
        : services(MakeServices(dir)),
          processor(std::make_shared<CountingProcessor>()),
          queue(std::make_shared<BenchQueue>(services, std::make_shared<BenchSchema>(), processor)) {}
    ~QueueSetup() { queue->Dispose(std::chrono::milliseconds(10000)); }

    std::shared_ptr<Bench::PlatformServices> services;
    std::shared_ptr<CountingProcessor> processor;
    std::shared_ptr<BenchQueue> queue;
};

std::shared_ptr<BenchHit> MakeHit(int64_t timestamp) {
    auto hit = std::make_shared<BenchHit>();
    hit->body = kBody;
    hit->timestamp = timestamp;
    return hit;
}

// The direct floor: the same file settings, table and statements through sqlite3.
class DirectDatabase {
public:
    explicit DirectDatabase(const std::string& dir) {
        Check(sqlite3_open((dir + "/direct.sqlite").c_str(), &db_));
        Exec("PRAGMA journal_mode=WAL");
        Exec("PRAGMA synchronous=NORMAL");
        Exec("CREATE TABLE IF NOT EXISTS HITS(ID INTEGER PRIMARY KEY AUTOINCREMENT , BODY TEXT , TIMESTAMP INTEGER )");
        Check(sqlite3_prepare_v2(db_, "INSERT INTO HITS (BODY, TIMESTAMP) VALUES (?, ?);", -1, &insert_, nullptr));
        Check(sqlite3_prepare_v2(db_, "SELECT ID, BODY, TIMESTAMP FROM HITS  ORDER BY ID ASC  LIMIT 1 ", -1, &oldest_,
                                 nullptr));
        Check(sqlite3_prepare_v2(db_, "DELETE FROM HITS WHERE ID = ?", -1, &delete_, nullptr));
    }
    ~DirectDatabase() {
        sqlite3_finalize(insert_);
        sqlite3_finalize(oldest_);
        sqlite3_finalize(delete_);
        sqlite3_close(db_);
    }

    void Insert(int64_t timestamp) {
        sqlite3_bind_text(insert_, 1, kBody.data(), static_cast<int>(kBody.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(insert_, 2, timestamp);
        Step(insert_);
    }

    // Reads the oldest row as the service does (every column as text) and deletes it.
    bool SendOldest() {
        if (sqlite3_step(oldest_) != SQLITE_ROW) {
            sqlite3_reset(oldest_);
            return false;
        }
        const std::string id = reinterpret_cast<const char*>(sqlite3_column_text(oldest_, 0));
        const std::string body(reinterpret_cast<const char*>(sqlite3_column_text(oldest_, 1)),
                               sqlite3_column_bytes(oldest_, 1));
        benchmark::DoNotOptimize(body);
        sqlite3_reset(oldest_);
        sqlite3_bind_text(delete_, 1, id.data(), static_cast<int>(id.size()), SQLITE_TRANSIENT);
        Step(delete_);
        return true;
    }

private:
    static void Check(int result) {
        if (result != SQLITE_OK) {
            throw std::runtime_error(sqlite3_errstr(result));
        }
    }
    void Exec(const char* sql) { Check(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr)); }
    void Step(sqlite3_stmt* statement) {
        if (sqlite3_step(statement) != SQLITE_DONE) {
            throw std::runtime_error(sqlite3_errmsg(db_));
        }
        sqlite3_reset(statement);
    }

    sqlite3* db_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
    sqlite3_stmt* oldest_ = nullptr;
    sqlite3_stmt* delete_ = nullptr;
};

void BM_QueueHit(benchmark::State& state) {
    BenchTempFolder dir;
    QueueSetup setup(dir.Path());
    int64_t timestamp = 0;
    for (auto _ : state) {
        if (!setup.queue->Queue(MakeHit(++timestamp))) {
            state.SkipWithError("Queue failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QueueHit)->UseRealTime()->MinTime(2.0);

void BM_QueueHitDirectSqlFloor(benchmark::State& state) {
    BenchTempFolder dir;
    DirectDatabase db(dir.Path());
    int64_t timestamp = 0;
    for (auto _ : state) {
        db.Insert(++timestamp);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QueueHitDirectSqlFloor)->UseRealTime()->MinTime(2.0);

void BM_DrainHits(benchmark::State& state) {
    BenchTempFolder dir;
    QueueSetup setup(dir.Path());
    int64_t sent = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < kDrainBatch; ++i) {
            setup.queue->Queue(MakeHit(i));
        }
        sent += kDrainBatch;
        setup.processor->SetTarget(sent);
        state.ResumeTiming();
        setup.queue->BringOnline();
        setup.processor->WaitForTarget();
    }
    state.SetItemsProcessed(state.iterations() * kDrainBatch);
}
BENCHMARK(BM_DrainHits)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_DrainHitsDirectSqlFloor(benchmark::State& state) {
    BenchTempFolder dir;
    DirectDatabase db(dir.Path());
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < kDrainBatch; ++i) {
            db.Insert(i);
        }
        state.ResumeTiming();
        while (db.SendOldest()) {
        }
    }
    state.SetItemsProcessed(state.iterations() * kDrainBatch);
}
BENCHMARK(BM_DrainHitsDirectSqlFloor)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
}  // namespace QuorvaneRarodezirMobile

BENCHMARK_MAIN();
