// The kit's headline: 10,000 actions with small context data through the
// public track call (VKTCore::TrackAction), on the real bridge, core, hub,
// native platform services and analytics module, with the configuration and
// identity states published; beside their floors in the same run:
//
// - BM_TrackStoredPublic: the network reported down; timed from the first
//   call until the queue size (asked through VKTAnalytics after the last call)
//   answers 10,000. BM_TrackStoredDirect: the same with each event handed to
//   the module's listener entry directly instead of through the hub (the
//   hub's share is the difference). Floor BM_StoreDirectSqlite: the same bodies
//   inserted straight into the same table (WAL, synchronous=NORMAL, one
//   transaction per row, statement kept prepared).
// - BM_TrackDeliveredPublic / BM_TrackDeliveredDirect: the network up; timed
//   from the first call until the local HTTPS server has received the last
//   post. Floor BM_DeliverReusedCurl: one curl handle, connection reused,
//   posting the same bodies in turn.
// - BM_TrackStoredOfflinePublic/<queued>: as users run it, offline tracking on
//   and batch limit 0, the network down, with 0, 10,000 or 100,000 hits already
//   queued; timed from the first call until the queue size answers queued +
//   10,000. Floor BM_StoreDirectSqliteQueued/<queued>: the same inserts into a
//   table already holding that many rows. BM_TrackStoredOfflinePeakRss: 100,000
//   actions stored the same way into an empty queue; its counters give the
//   peak resident memory above the start while storing, the events still
//   waiting to be stored when the last call returned (the backlog: calls made
//   less rows committed then) and the bytes of peak growth per waiting event.
// - BM_TrackCallLatency: what the application's thread pays. 100,000
//   VKTCore::TrackAction calls with five context-data entries, each timed on
//   its own, while 10,000 hits wait and the network is down; p50, p99, p99.9
//   and max in microseconds, how often the calling thread blocked and was
//   preempted, and its page faults. Floor BM_HandOffCallLatency: the same context data handed to
//   another thread through a mutex-guarded queue and a condition.
//
// Set-up (a fresh folder, core and module per iteration) is not timed. The
// temporary folder follows TMPDIR. Nothing leaves 127.0.0.1.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "AnalyticsBenchFloors.h"
#include "BenchAnswer.h"
#include "BenchProcessStatus.h"
#include "BenchTempFolder.h"
#include "analytics/Analytics.h"
#include "analytics/AnalyticsConstants.h"
#include "analytics/VKTAnalytics.h"
#include "mobilecore/core/Core.h"
#include "mobilecore/core/EventBuilder.h"
#include "mobilecore/core/EventData.h"
#include "mobilecore/core/EventHub.h"
#include "mobilecore/core/EventSource.h"
#include "mobilecore/core/EventType.h"
#include "mobilecore/core/InternalModule.h"
#include "mobilecore/platformShim/DataStoreInterface.h"
#include "mobilecore/util/TimeUtils.h"
#include "platform/api/MobileRarodezirCoreBridge.h"
#include "platform/api/VKTCore.h"
#include "platform/os/PlatformSettings.h"
#include "platform/services/localstorage/NativeLocalStorageService.h"
#include "support/StoredRows.h"
#include "support/TestHttpsServer.h"

namespace QuorvaneRarodezirMobile {
namespace {

constexpr int kTracks = 10000;
constexpr char kTrackBenchAid[] = "3F2A1B4C5D6E7F80-1A2B3C4D5E6F7A8B";

Testing::TestHttpsServer& TrackServer() {
    static Testing::TestHttpsServer* server = [] {
        auto* made = new Testing::TestHttpsServer();  // lives until exit
        made->SetReply("/b/ss/*", {200, {}, ""});
        made->SetReply("/id", {404, {}, ""});
        made->Start();
        return made;
    }();
    return *server;
}

std::string TrackServerHost() {
    return "127.0.0.1:" + std::to_string(TrackServer().Port());
}

// A module that only publishes the identity state.
class IdentityStateStandIn : public InternalModule {
public:
    IdentityStateStandIn() : InternalModule(AnalyticsConstants::EventDataKeys::Identity::SHARED_STATE_NAME) {}
    std::string GetSharedStateName() override { return AnalyticsConstants::EventDataKeys::Identity::SHARED_STATE_NAME; }
};

// One kit in a fresh folder: the bridge's core with an analytics module kept
// here, the identity state, the configuration pointing at the local server,
// and an identifier already stored (no identifier request).
class TrackKit {
public:
    // `queued` 0 or more: offline tracking on, batch limit 0, with that many
    // hits already stored before the kit starts.
    explicit TrackKit(bool connected, int64_t queued = -1) {
        // The hits' "t" variable carries the zone's offset: in UTC the module
        // builds exactly the bodies that the floors insert and post.
        setenv("TZ", "UTC", 1);
        tzset();
        PlatformSettings::SetApplicationDirectory(folder_.Path() + "/app");
        PlatformSettings::SetCacheDirectory(folder_.Path() + "/cache");
        PlatformSettings::SetPreferencesDirectory(folder_.Path() + "/prefs");
        PlatformSettings::SetConfigurationHost("127.0.0.1:9");
        PlatformSettings::SetExtraCaFile(TrackServer().CaFile());
        PlatformSettings::SetReachabilityOverride(connected ? NetworkConnectionStatus::CONNECTED
                                                            : NetworkConnectionStatus::DISCONNECTED);
        CreateNativeLocalStorageService()
            ->GetDataStore(AnalyticsConstants::ANALYTICS_DATA_STORAGE)
            ->SetString(AnalyticsConstants::DataStoreKeys::AID_KEY, kTrackBenchAid);
        if (queued > 0) {
            PrefillQueue(static_cast<size_t>(queued));
        }

        core_ = MobileRarodezirCoreBridge::GetCore();
        module_ = std::make_shared<Analytics>();
        core_->event_hub->RegisterModule(module_);
        auto identity = std::make_shared<IdentityStateStandIn>();
        core_->event_hub->RegisterModule(identity);
        BenchAnswer started;
        VKTCore::Start([&] { started.Set(); });
        started.Wait();
        identity->CreateOrUpdateSharedState(std::make_shared<EventData>());

        PlatformValue configuration = PlatformValue::Dictionary();
        configuration.Set(PlatformValue::Text("analytics.server"), PlatformValue::Text(TrackServerHost()));
        configuration.Set(PlatformValue::Text("analytics.rsids"), PlatformValue::Text("suite1,suite2"));
        configuration.Set(PlatformValue::Text("global.privacy"), PlatformValue::Text("optedin"));
        if (queued >= 0) {
            configuration.Set(PlatformValue::Text("analytics.offlineEnabled"), PlatformValue::Boolean(true));
            configuration.Set(PlatformValue::Text("analytics.batchLimit"), PlatformValue::Number(int32_t{0}));
        }
        VKTCore::UpdateConfiguration(configuration);
        // Answered once both states are there (and sets the version text).
        auto answered = std::make_shared<BenchAnswer>();
        VKTAnalytics::GetTrackingIdentifier([answered](const std::optional<std::string>&) { answered->Set(); });
        ready_ = answered->Wait(std::chrono::seconds(30));
    }

    ~TrackKit() { MobileRarodezirCoreBridge::ResetInstance(); }

    bool Ready() const { return ready_; }

    // The rows committed to the hit table so far, read through a connection of
    // its own; -1 when the file cannot be read.
    int64_t CommittedRows() const {
        return Testing::CountStoredRows(folder_.Path() + "/cache/" + AnalyticsDatabaseHitSchema::ANALYTICS_DB_NAME,
                                        "ANALYTICS_HITS");
    }

    // The 10,000 actions through the public call.
    static void TrackPublic(const std::vector<PlatformValue>& data) {
        for (const PlatformValue& context_data : data) {
            VKTCore::TrackAction("Buy", context_data);
        }
    }

    // The same events handed to the module's listener entry, past the hub.
    void TrackDirect() {
        for (int i = 0; i < kTracks; ++i) {
            auto data = std::make_shared<EventData>();
            data->PutString(AnalyticsConstants::EventDataKeys::Analytics::TRACK_ACTION, "Buy")
                .PutStringMap(AnalyticsConstants::EventDataKeys::Analytics::CONTEXT_DATA,
                              {{"product.sku", "A " + std::to_string(i)}});
            module_->HandleAnalyticsContentRequest(
                EventBuilder("AnalyticsTrack", EventType::GENERIC_TRACK, EventSource::REQUEST_CONTENT)
                    .SetData(data)
                    .Build());
        }
    }

    // The queue size, asked after everything queued before it.
    static uint64_t QueueSize() {
        auto answered = std::make_shared<BenchAnswer>();
        auto size = std::make_shared<uint64_t>(0);
        VKTAnalytics::GetQueueSize([answered, size](uint64_t value) {
            *size = value;
            answered->Set();
        });
        answered->Wait();
        return *size;
    }

private:
    void PrefillQueue(size_t rows);

    BenchTempFolder folder_;
    std::shared_ptr<Core> core_;
    std::shared_ptr<Analytics> module_;
    bool ready_ = false;
};

std::vector<PlatformValue> TrackData() {
    std::vector<PlatformValue> data;
    for (int i = 0; i < kTracks; ++i) {
        PlatformValue context_data = PlatformValue::Dictionary();
        context_data.Set(PlatformValue::Text("product.sku"), PlatformValue::Text("A " + std::to_string(i)));
        data.push_back(std::move(context_data));
    }
    return data;
}

// The bodies the module builds for those actions.
const std::vector<std::string>& TrackBodies() {
    static const std::vector<std::string> bodies = [] {
        std::vector<std::string> made;
        for (int i = 0; i < kTracks; ++i) {
            made.push_back("ndh=1&c.&a.&action=Buy&.a&product.&sku=A%20" + std::to_string(i) +
                           "&.product&.c&aid=" + kTrackBenchAid +
                           "&ce=UTF-8&cp=foreground&pe=lnk_o&pev2=QMACTION%3ABuy&t=00%2F00%2F0000%2000%3A00%3A00%200%200");
        }
        return made;
    }();
    return bodies;
}

std::string TrackHitUrl() {
    return TrackServer().Url("/b/ss/suite1%2Csuite2/0/OIP-1.0.0-1.0.0/s12345678");
}

void RunStored(benchmark::State& state, bool direct) {
    const std::vector<PlatformValue> data = TrackData();
    for (auto _ : state) {
        state.PauseTiming();
        {
            auto kit = std::make_unique<TrackKit>(false);
            if (!kit->Ready()) {
                state.SkipWithError("the kit did not start");
                return;
            }
            state.ResumeTiming();
            if (direct) {
                kit->TrackDirect();
            } else {
                TrackKit::TrackPublic(data);
            }
            const uint64_t size = TrackKit::QueueSize();
            state.PauseTiming();
            kit.reset();
            if (size != static_cast<uint64_t>(kTracks)) {
                state.SkipWithError("hits were lost");
                return;
            }
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kTracks);
}

void BM_TrackStoredPublic(benchmark::State& state) {
    RunStored(state, false);
}
BENCHMARK(BM_TrackStoredPublic)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_TrackStoredDirect(benchmark::State& state) {
    RunStored(state, true);
}
BENCHMARK(BM_TrackStoredDirect)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_StoreDirectSqlite(benchmark::State& state) {
    Bench::RunStoreFloor(state, TrackBodies(), TrackHitUrl());
}
BENCHMARK(BM_StoreDirectSqlite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void RunDelivered(benchmark::State& state, bool direct) {
    const std::vector<PlatformValue> data = TrackData();
    Testing::TestHttpsServer& server = TrackServer();
    for (auto _ : state) {
        state.PauseTiming();
        {
            auto kit = std::make_unique<TrackKit>(true);
            if (!kit->Ready()) {
                state.SkipWithError("the kit did not start");
                return;
            }
            const size_t target = server.RequestCount() + kTracks;
            state.ResumeTiming();
            if (direct) {
                kit->TrackDirect();
            } else {
                TrackKit::TrackPublic(data);
            }
            const bool delivered = server.WaitForRequests(target, std::chrono::milliseconds(300000));
            state.PauseTiming();
            kit.reset();
            if (!delivered) {
                state.SkipWithError("not all hits arrived");
                return;
            }
            if (!Bench::EachHitArrivedOnce(server, target - kTracks, kTracks)) {
                state.SkipWithError("hits were sent more than once");
                return;
            }
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kTracks);
}

void BM_TrackDeliveredPublic(benchmark::State& state) {
    RunDelivered(state, false);
}
BENCHMARK(BM_TrackDeliveredPublic)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_TrackDeliveredDirect(benchmark::State& state) {
    RunDelivered(state, true);
}
BENCHMARK(BM_TrackDeliveredDirect)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_DeliverReusedCurl(benchmark::State& state) {
    Bench::RunDeliverFloor(state, TrackBodies(), TrackHitUrl(), TrackServer().CaFile());
}
BENCHMARK(BM_DeliverReusedCurl)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

constexpr int kTimedCalls = 100000;

// Five context-data entries per call, as an application sends them.
std::vector<PlatformValue> CallData() {
    std::vector<PlatformValue> data;
    for (int i = 0; i < kTimedCalls; ++i) {
        PlatformValue context_data = PlatformValue::Dictionary();
        context_data.Set(PlatformValue::Text("product.sku"), PlatformValue::Text("A " + std::to_string(i)));
        context_data.Set(PlatformValue::Text("product.price"), PlatformValue::Text("12.50"));
        context_data.Set(PlatformValue::Text("page.section"), PlatformValue::Text("checkout"));
        context_data.Set(PlatformValue::Text("user.tier"), PlatformValue::Text("gold"));
        context_data.Set(PlatformValue::Text("cart.items"), PlatformValue::Text(std::to_string(i % 7)));
        data.push_back(std::move(context_data));
    }
    return data;
}

// Microseconds of each call, as p50, p99, p99.9 and max counters.
void ReportCallTimes(benchmark::State& state, std::vector<double>& micros) {
    if (micros.empty()) {
        return;
    }
    std::sort(micros.begin(), micros.end());
    auto at = [&micros](double fraction) {
        return micros[std::min(micros.size() - 1, static_cast<size_t>(fraction * static_cast<double>(micros.size())))];
    };
    state.counters["p50_us"] = at(0.50);
    state.counters["p99_us"] = at(0.99);
    state.counters["p999_us"] = at(0.999);
    state.counters["max_us"] = micros.back();
}

// The calling thread's context switches so far: voluntary (it blocked: a lock,
// a wait) and involuntary (it was preempted).
std::pair<long, long> CallerSwitches() {
    std::ifstream status("/proc/thread-self/status");
    std::string line;
    std::pair<long, long> switches{0, 0};
    while (std::getline(status, line)) {
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
            switches.first = std::stol(line.substr(line.find(':') + 1));
        } else if (line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
            switches.second = std::stol(line.substr(line.find(':') + 1));
        }
    }
    return switches;
}

template <class Call>
void TimeEachCall(const std::vector<PlatformValue>& data, std::vector<double>& micros, Call call) {
    using Clock = std::chrono::steady_clock;
    for (const PlatformValue& context_data : data) {
        const auto start = Clock::now();
        call(context_data);
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
}

void BM_TrackCallLatency(benchmark::State& state) {
    const std::vector<PlatformValue> waiting = TrackData();
    const std::vector<PlatformValue> data = CallData();
    std::vector<double> micros;
    micros.reserve(data.size() * 3);
    for (auto _ : state) {
        state.PauseTiming();
        auto kit = std::make_unique<TrackKit>(false);
        if (!kit->Ready()) {
            state.SkipWithError("the kit did not start");
            return;
        }
        TrackKit::TrackPublic(waiting);
        if (TrackKit::QueueSize() != static_cast<uint64_t>(kTracks)) {
            state.SkipWithError("the waiting hits were not stored");
            return;
        }
        rusage usage_before{};
        getrusage(RUSAGE_THREAD, &usage_before);
        const auto switches_before = CallerSwitches();
        state.ResumeTiming();
        TimeEachCall(data, micros, [](const PlatformValue& context_data) { VKTCore::TrackAction("Buy", context_data); });
        state.PauseTiming();
        const auto switches_after = CallerSwitches();
        state.counters["blocked"] = static_cast<double>(switches_after.first - switches_before.first);
        state.counters["preempted"] = static_cast<double>(switches_after.second - switches_before.second);
        rusage usage_after{};
        getrusage(RUSAGE_THREAD, &usage_after);
        state.counters["page_faults"] = static_cast<double>(usage_after.ru_minflt - usage_before.ru_minflt);
        // Everything handed over is stored before the kit goes.
        const uint64_t size = TrackKit::QueueSize();
        kit.reset();
        if (size != static_cast<uint64_t>(kTracks + kTimedCalls)) {
            state.SkipWithError("hits were lost");
            return;
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kTimedCalls);
    ReportCallTimes(state, micros);
}
BENCHMARK(BM_TrackCallLatency)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The floor of a hand-off: the caller copies the context data into a queue
// guarded by a mutex and signals a condition; another thread takes it.
void BM_HandOffCallLatency(benchmark::State& state) {
    const std::vector<PlatformValue> data = CallData();
    std::vector<double> micros;
    micros.reserve(data.size() * 3);
    for (auto _ : state) {
        std::mutex mutex;
        std::condition_variable cv;
        std::deque<PlatformValue> queue;  // guarded by mutex
        bool done = false;                // guarded by mutex
        std::thread taker([&] {
            std::unique_lock<std::mutex> lock(mutex);
            while (true) {
                cv.wait(lock, [&] { return done || !queue.empty(); });
                if (queue.empty()) {
                    return;
                }
                PlatformValue taken = std::move(queue.front());
                queue.pop_front();
                lock.unlock();
                benchmark::DoNotOptimize(&taken);
                lock.lock();
            }
        });
        const auto switches_before = CallerSwitches();
        TimeEachCall(data, micros, [&](const PlatformValue& context_data) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                queue.push_back(context_data);
            }
            cv.notify_one();
        });
        {
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
        }
        const auto switches_after = CallerSwitches();
        state.counters["blocked"] = static_cast<double>(switches_after.first - switches_before.first);
        state.counters["preempted"] = static_cast<double>(switches_after.second - switches_before.second);
        cv.notify_one();
        taker.join();
    }
    state.SetItemsProcessed(state.iterations() * kTimedCalls);
    ReportCallTimes(state, micros);
}
BENCHMARK(BM_HandOffCallLatency)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void TrackKit::PrefillQueue(size_t rows) {
    const std::string cache = folder_.Path() + "/cache";
    std::filesystem::create_directories(cache);
    std::filesystem::permissions(cache, std::filesystem::perms::owner_all);
    // Stored by an earlier run of the same kit: the rows already name the
    // server the module writes into every row.
    Bench::DirectAnalyticsTable(cache).Prefill(TrackBodies().front(), TimeUtils::GetUnixTimeInSeconds(),
                                               TrackServer().Url("/b/ss/suite1%2Csuite2/0/OIP-1.0.0-1.0.0/s"), rows);
}

// 0, 10,000 and 100,000 hits already queued.
void WithQueuedHits(benchmark::internal::Benchmark* bench) {
    bench->Arg(0)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
}

void BM_TrackStoredOfflinePublic(benchmark::State& state) {
    const int64_t queued = state.range(0);
    const std::vector<PlatformValue> data = TrackData();
    for (auto _ : state) {
        state.PauseTiming();
        {
            auto kit = std::make_unique<TrackKit>(false, queued);
            if (!kit->Ready()) {
                state.SkipWithError("the kit did not start");
                return;
            }
            state.ResumeTiming();
            TrackKit::TrackPublic(data);
            const uint64_t size = TrackKit::QueueSize();
            state.PauseTiming();
            kit.reset();
            if (size != static_cast<uint64_t>(queued + kTracks)) {
                state.SkipWithError("hits were lost");
                return;
            }
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kTracks);
}
BENCHMARK(BM_TrackStoredOfflinePublic)->Apply(WithQueuedHits);

void BM_StoreDirectSqliteQueued(benchmark::State& state) {
    Bench::RunStoreFloor(state, TrackBodies(), TrackHitUrl(), static_cast<size_t>(state.range(0)));
}
BENCHMARK(BM_StoreDirectSqliteQueued)->Apply(WithQueuedHits);

void BM_TrackStoredOfflinePeakRss(benchmark::State& state) {
    constexpr int kPeakTracks = 100000;
    std::vector<PlatformValue> data;
    for (int i = 0; i < kPeakTracks; ++i) {
        PlatformValue context_data = PlatformValue::Dictionary();
        context_data.Set(PlatformValue::Text("product.sku"), PlatformValue::Text("A " + std::to_string(i)));
        data.push_back(std::move(context_data));
    }
    double growth_mib = 0;
    int64_t backlog = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto kit = std::make_unique<TrackKit>(false, 0);
        if (!kit->Ready()) {
            state.SkipWithError("the kit did not start");
            return;
        }
        BenchProcessStatus::ResetPeak();
        const int64_t start_kib = BenchProcessStatus::Kib("VmRSS");
        state.ResumeTiming();
        TrackKit::TrackPublic(data);
        backlog = std::max<int64_t>(backlog, kPeakTracks - kit->CommittedRows());
        const uint64_t size = TrackKit::QueueSize();
        state.PauseTiming();
        growth_mib = std::max(growth_mib, (BenchProcessStatus::Kib("VmHWM") - start_kib) / 1024.0);
        kit.reset();
        if (size != static_cast<uint64_t>(kPeakTracks)) {
            state.SkipWithError("hits were lost");
            return;
        }
        state.ResumeTiming();
    }
    state.counters["peak_rss_growth_MiB"] = growth_mib;
    state.counters["backlog"] = static_cast<double>(backlog);
    state.counters["bytes_per_waiting"] = backlog > 0 ? growth_mib * 1024 * 1024 / static_cast<double>(backlog) : 0;
    state.SetItemsProcessed(state.iterations() * kPeakTracks);
}
BENCHMARK(BM_TrackStoredOfflinePeakRss)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
}  // namespace QuorvaneRarodezirMobile

BENCHMARK_MAIN();
