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
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BenchTempFolder.h"
#include "mobilecore/util/NetworkConnectionUtil.h"
#include "platform/os/PlatformSettings.h"
#include "platform/services/database/NativeDatabaseService.h"
#include "platform/services/network/NativeNetworkService.h"
#include "signal/SignalHit.h"
#include "signal/SignalHitQueue.h"
#include "signal/SignalHitsDatabase.h"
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

}  // namespace
}  // namespace QuorvaneRarodezirMobile

BENCHMARK_MAIN();
