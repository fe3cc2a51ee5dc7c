// Memory and time of a request whose server sends a huge body: the tests'
// local HTTPS server streams a generated body of 2 GB (made as it is sent,
// never stored, chunked so that no length announces it) to each kind of
// request, which must stop at its cap:
//
// - BM_HitReply: a POST through NativeNetworkService::ConnectUrl (hits,
//   identity, identifiers, postbacks), cap 1 MiB;
// - BM_ConfigurationDownload: the remote file manager's "config" folder, cap
//   8 MiB;
// - BM_RulesDownload: the rules bundle's "configRules" folder, cap 256 MiB,
//   written to its cache file as it arrives.
//
// "peak_rss_MiB" is the process's peak resident size (getrusage), so each
// benchmark is meant to run in a process of its own (--benchmark_filter);
// "baseline_rss_MiB" is the peak before the first request. "seconds" is the
// time one request took.
//
// BM_HitReplyTimeOut: a body trickled (one byte every 10 ms) so that only the
// whole-request time-out of 3 s can end the request; "over_timeout_s" is how
// far past it the request ended.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/os/PlatformSettings.h"
#include "platform/services/filesystem/NativeFileSystemService.h"
#include "platform/services/network/NativeNetworkService.h"
#include "platform/services/network/NativeRemoteFileManagerService.h"
#include "support/FakeSystemInfoService.h"
#include "support/TempDir.h"
#include "support/TestHttpsServer.h"

namespace QuorvaneRarodezirMobile {
namespace {

constexpr uint64_t kHugeBody = uint64_t{2} << 30;

double PeakRssMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

struct CapBenchSetup {
    Testing::TestHttpsServer server{Testing::TestHttpsServer::Options::ClosingAfterEachAnswer()};
    Testing::TempDir dir;
    std::shared_ptr<Testing::FakeSystemInfoService> system_info = std::make_shared<Testing::FakeSystemInfoService>();
    std::shared_ptr<NetworkServiceInterface> network;
    std::shared_ptr<RemoteFileManagerServiceInterface> remote_files;
    double baseline_rss = 0;

    CapBenchSetup() {
        Testing::TestHttpsServer::Reply huge;
        huge.headers = {{"ETag", "\"huge\""}};
        huge.generated_body_bytes = kHugeBody;
        huge.generated_body_chunked = true;
        server.SetReply("/huge", huge);
        Testing::TestHttpsServer::Reply trickle;
        trickle.generated_body_bytes = kHugeBody;
        trickle.generated_body_chunked = true;
        trickle.generated_piece_bytes = 1;
        trickle.generated_piece_pause = std::chrono::milliseconds(10);
        server.SetReply("/trickle", trickle);
        server.Start();
        PlatformSettings::SetExtraCaFile(server.CaFile());
        system_info->SetCacheDir(dir.Path());
        network = CreateNativeNetworkService(system_info);
        remote_files = CreateNativeRemoteFileManagerService(network, CreateNativeFileSystemService(), system_info);
        baseline_rss = PeakRssMiB();
    }
};

CapBenchSetup& Setup() {
    static CapBenchSetup* setup = new CapBenchSetup();  // lives until exit
    return *setup;
}

template <class Request>
void MeasureHugeBody(benchmark::State& state, Request request) {
    CapBenchSetup& setup = Setup();
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!request(setup)) {
            state.SkipWithError("the huge body was accepted");
            break;
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count());
        seconds = took.count();
    }
    state.counters["seconds"] = seconds;
    state.counters["peak_rss_MiB"] = PeakRssMiB();
    state.counters["baseline_rss_MiB"] = setup.baseline_rss;
}

void BM_HitReply(benchmark::State& state) {
    MeasureHugeBody(state, [](CapBenchSetup& setup) {
        return setup.network->ConnectUrl(setup.server.Url("/huge"), HttpCommandType::POST, "hit", {}, 30, 30) ==
               nullptr;
    });
}
BENCHMARK(BM_HitReply)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ConfigurationDownload(benchmark::State& state) {
    MeasureHugeBody(state, [](CapBenchSetup& setup) {
        return setup.remote_files->GetFileSync("config", setup.server.Url("/huge")).HasError();
    });
}
BENCHMARK(BM_ConfigurationDownload)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_RulesDownload(benchmark::State& state) {
    MeasureHugeBody(state, [](CapBenchSetup& setup) {
        return setup.remote_files->GetFileSync("configRules", setup.server.Url("/huge")).HasError();
    });
}
BENCHMARK(BM_RulesDownload)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_HitReplyTimeOut(benchmark::State& state) {
    constexpr int32_t kTimeOut = 3;
    CapBenchSetup& setup = Setup();
    double over = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const auto connection =
            setup.network->ConnectUrl(setup.server.Url("/trickle"), HttpCommandType::GET, "", {}, kTimeOut, 30);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (connection) {
            state.SkipWithError("the trickled body was accepted");
            break;
        }
        state.SetIterationTime(took.count());
        over = took.count() - kTimeOut;
    }
    state.counters["over_timeout_s"] = over;
}
BENCHMARK(BM_HitReplyTimeOut)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
}  // namespace QuorvaneRarodezirMobile

BENCHMARK_MAIN();
