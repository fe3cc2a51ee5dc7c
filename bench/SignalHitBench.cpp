// Postbacks per second delivered to the local HTTPS server, N = 2,000 per run,
// beside their floor in the same run:
//
// - BM_SignalDeliverThroughQueue: N postbacks stored through the signal request
//   database while the privacy status is unknown (not timed), then the status
//   turns to opted in, timed until the server has received the last. Every row
//   is read, sent and deleted by the queue's single worker, each step
//   committed before the next, as in the application.
// - Floor BM_SignalDeliverDirectNetwork: the same N requests (URL, headers made
//   once, time-out) sent by one thread straight through the same network
//   service, nothing stored.
//
// The temporary folder follows TMPDIR, so the same run can be made on disk and
// in memory. The server is the tests' local HTTPS server on 127.0.0.1.
//
// - BM_SignalRefusedPostbacks/<where>/<values>/<level>: 20,000 postbacks of a
//   rule whose template expanded a 1,000-byte event value into a URL the kit
//   refuses: at the template (<where> 0: no scheme, as from a template that
//   is only a token; SignalTemplate) or when sent (1: the value in an
//   upper-case host; SignalHitProcessor over the native network service,
//   which refuses it before anything is sent). <values> 1: each postback's
//   value is its own; 0, the floor: one value for all. <level> 0: warnings
//   on; 1: errors only. Counters: the warning lines of all its runs (each
//   variant has a consequence of its own; the line of a postback refused when
//   sent names its reason alone, so the first variant to meet a reason has
//   it), and the memory a run left behind (resident size after malloc_trim,
//   after the run against before it).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BenchProcessStatus.h"
#include "BenchTempFolder.h"
#include "mobilecore/platformShim/LoggingServiceInterface.h"
#include "mobilecore/util/Log.h"
#include "mobilecore/util/NetworkConnectionUtil.h"
#include "mobilecore/util/Variant.h"
#include "platform/os/PlatformSettings.h"
#include "platform/services/database/NativeDatabaseService.h"
#include "platform/services/network/NativeNetworkService.h"
#include "platform/services/url/NativeUrlService.h"
#include "signal/Consequence.h"
#include "signal/SignalHit.h"
#include "signal/SignalHitProcessor.h"
#include "signal/SignalHitQueue.h"
#include "signal/SignalHitsDatabase.h"
#include "signal/SignalTemplate.h"
#include "support/FakePlatformServices.h"
#include "support/FakeSystemInfoService.h"
#include "support/TestHttpsServer.h"
#include "support/WaitFor.h"

namespace QuorvaneRarodezirMobile {
namespace {

constexpr int kPostbacks = 2000;
constexpr int64_t kTimeoutSeconds = 10;

struct SignalBenchServer {
    Testing::TestHttpsServer server;
    SignalBenchServer() {
        server.SetReply("/pb*", {200, {}, ""});
        server.Start();
        PlatformSettings::SetExtraCaFile(server.CaFile());
    }
};

SignalBenchServer& Server() {
    static SignalBenchServer* server = new SignalBenchServer();  // lives until exit
    return *server;
}

// Postback URLs as a template with a few expanded tokens gives them.
const std::vector<std::string>& Urls() {
    static const std::vector<std::string> urls = [] {
        std::vector<std::string> made;
        for (int i = 0; i < kPostbacks; ++i) {
            made.push_back(Server().server.Url("/pb/conversion?campaign=spring&order=" + std::to_string(i) +
                                               "&value=19.99&currency=EUR&click=3F2A1B4C5D6E7F80"));
        }
        return made;
    }();
    return urls;
}

// The platform services the signal module sees, over a fresh folder.
struct SignalBenchServices {
    std::shared_ptr<Testing::FakeSystemInfoService> system_info = std::make_shared<Testing::FakeSystemInfoService>();
    std::shared_ptr<Testing::FakePlatformServices> services = std::make_shared<Testing::FakePlatformServices>();

    explicit SignalBenchServices(const std::string& folder) {
        system_info->SetCacheDir(folder);
        services->SetLoggingService(nullptr);
        services->SetSystemInfoService(system_info);
        services->SetDatabaseService(CreateNativeDatabaseService(system_info));
        services->SetNetworkService(CreateNativeNetworkService(system_info));
    }
};

void BM_SignalDeliverThroughQueue(benchmark::State& state) {
    Testing::TestHttpsServer& server = Server().server;
    for (auto _ : state) {
        state.PauseTiming();
        {
            BenchTempFolder folder;
            SignalBenchServices services(folder.Path());
            auto database = std::make_shared<SignalHitsDatabase>(services.services);
            for (const std::string& url : Urls()) {
                auto hit = std::make_shared<SignalHit>();
                hit->url = url;
                hit->timeout = kTimeoutSeconds;
                database->Queue(hit, 1700000000, MobilePrivacyStatus::UNKNOWN);
            }
            if (database->GetHitQueue()->GetSize() != kPostbacks) {
                state.SkipWithError("postbacks were lost");
            }
            const size_t target = server.RequestCount() + kPostbacks;
            state.ResumeTiming();
            database->UpdatePrivacyStatus(MobilePrivacyStatus::OPT_IN);
            // Polled rather than woken on every request, so that this thread
            // does not take turns with the worker and the server.
            const bool delivered =
                Testing::WaitFor([&] { return server.RequestCount() >= target; }, std::chrono::milliseconds(300000));
            state.PauseTiming();
            if (!delivered) {
                state.SkipWithError("not all postbacks arrived");
            }
            database->Dispose(std::chrono::milliseconds(10000));
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kPostbacks);
}
BENCHMARK(BM_SignalDeliverThroughQueue)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_SignalDeliverDirectNetwork(benchmark::State& state) {
    Testing::TestHttpsServer& server = Server().server;
    for (auto _ : state) {
        state.PauseTiming();
        {
            BenchTempFolder folder;
            SignalBenchServices services(folder.Path());
            auto network = services.services->GetNetworkService();
            const auto headers = NetworkConnectionUtil::GetHeaders(
                NetworkConnectionUtil::GetLocaleString(services.system_info->GetActiveLocale()), "");
            const size_t target = server.RequestCount() + kPostbacks;
            state.ResumeTiming();
            for (const std::string& url : Urls()) {
                auto connection = network->ConnectUrl(url, HttpCommandType::GET, "", headers,
                                                      static_cast<int32_t>(kTimeoutSeconds),
                                                      static_cast<int32_t>(kTimeoutSeconds));
                if (!connection || connection->GetResponseCode() != 200) {
                    state.SkipWithError("a request failed");
                    break;
                }
                connection->Close();
            }
            const bool delivered = server.WaitForRequests(target, std::chrono::milliseconds(300000));
            state.PauseTiming();
            if (!delivered) {
                state.SkipWithError("not all requests arrived");
            }
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kPostbacks);
}
BENCHMARK(BM_SignalDeliverDirectNetwork)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

constexpr int kRefusedPostbacks = 20000;
constexpr size_t kRefusedValueBytes = 1000;

// Counts the warning lines and drops every line.
class CountingLoggingService : public Object, public virtual LoggingServiceInterface {
public:
    void Debug(const std::string&, const std::string&) const override {}
    void Warning(const std::string&, const std::string&) const override { ++warnings; }
    void Error(const std::string&, const std::string&) const override {}

    mutable std::atomic<int64_t> warnings{0};
};

// The resident size once freed memory is given back, in KiB.
int64_t RetainedKib() {
    malloc_trim(0);
    return BenchProcessStatus::Kib("VmRSS");
}

void BM_SignalRefusedPostbacks(benchmark::State& state) {
    const bool when_sent = state.range(0) == 1;
    const bool distinct = state.range(1) == 1;
    const bool warnings_on = state.range(2) == 0;
    static int run = 0;  // every run's values are new to the process
    // A consequence of its own for each variant: the process names each
    // consequence and reason once a minute.
    const std::string consequence_id = "refused-postback-" + std::to_string(state.range(0)) +
                                       std::to_string(state.range(1)) + std::to_string(state.range(2));
    auto logging = std::make_shared<CountingLoggingService>();
    Log::SetLoggingService(logging);
    Log::SetLogLevel(warnings_on ? LoggingMode::WARNING_LOG : LoggingMode::ERROR_LOG);
    auto system_info = std::make_shared<Testing::FakeSystemInfoService>();
    SignalHitProcessor processor(CreateNativeNetworkService(system_info), system_info);
    const auto url_service = CreateNativeUrlService();
    int64_t retained_kib = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string prefix = std::to_string(++run) + "x";
        std::string value = prefix + std::string(kRefusedValueBytes - prefix.size(), 'v');
        const int64_t before = RetainedKib();
        state.ResumeTiming();
        for (int i = 0; i < kRefusedPostbacks; ++i) {
            if (distinct) {
                const std::string number = std::to_string(i);
                value.replace(prefix.size(), number.size(), number);
            }
            if (when_sent) {
                auto hit = std::make_shared<SignalHit>();
                hit->url = "https://" + value + ".Example.com/pb";
                hit->timeout = kTimeoutSeconds;
                benchmark::DoNotOptimize(processor.Process(hit));
            } else {
                const auto consequence = std::make_shared<Consequence>(
                    consequence_id, "pb", "",
                    Consequence::VariantMap{
                        {"templateurl", Variant::FromString("shop.example/order?id=" + value +
                                                             "&email=alice@example.com")}});
                benchmark::DoNotOptimize(SignalTemplate::CreateSignalTemplateFromConsequence(consequence, url_service));
            }
        }
        state.PauseTiming();
        retained_kib += RetainedKib() - before;
        state.ResumeTiming();
    }
    Log::SetLoggingService(nullptr);
    Log::SetLogLevel(LoggingMode::WARNING_LOG);
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["warnings"] = static_cast<double>(logging->warnings.load());
    state.counters["retained_MiB"] = static_cast<double>(retained_kib) / 1024.0 / iterations;
    state.SetItemsProcessed(state.iterations() * kRefusedPostbacks);
}
BENCHMARK(BM_SignalRefusedPostbacks)
    ->ArgsProduct({{0, 1}, {1, 0}, {0, 1}})
    ->ArgNames({"sent", "distinct", "errors_only"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
}  // namespace QuorvaneRarodezirMobile

BENCHMARK_MAIN();
