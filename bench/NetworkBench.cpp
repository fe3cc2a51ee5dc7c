// POST requests per second through NativeNetworkService::ConnectUrl, beside a
// loop of curl_easy_perform on one reused easy handle per thread (the floor),
// in the same run, against the tests' local HTTPS server on 127.0.0.1:
//
// - BM_Service / BM_Floor, 1 and 8 threads: kept-alive connections. The floor
//   trusts the same certificates (the test CA file and the system folder).
// - BM_ServiceNewConnections / BM_FloorNewConnections: the server closes the
//   connection after every answer, so every request makes a new TLS
//   connection. The service trusts the system store plus the extra CA file;
//   the floor's handle trusts only the test CA file (so it re-reads one small
//   file per connection, not the system bundle).
//
// Each request POSTs 500 bytes to "/hit", answered 200 with an empty body.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include "mobilecore/platformShim/NetworkServiceInterface.h"
#include "platform/os/PlatformSettings.h"
#include "platform/services/network/NativeNetworkService.h"
#include "support/FakeSystemInfoService.h"
#include "support/TempDir.h"
#include "support/TestHttpsServer.h"

namespace QuorvaneRarodezirMobile {
namespace {

const std::string kPayload(500, 'p');

Testing::TestHttpsServer::Options BenchServerOptions(bool close_after_each_answer) {
    Testing::TestHttpsServer::Options options;
    options.close_after_each_answer = close_after_each_answer;
    options.record_requests = false;
    return options;
}

struct BenchServers {
    Testing::TestHttpsServer keep_alive{BenchServerOptions(false)};
    Testing::TestHttpsServer closing{BenchServerOptions(true)};
    Testing::TempDir dir;
    std::string full_bundle;  // the system bundle and the closing server's CA
    std::shared_ptr<NetworkServiceInterface> service;

    BenchServers() {
        keep_alive.SetReply("/hit", {200, {}, ""});
        closing.SetReply("/hit", {200, {}, ""});
        keep_alive.Start();
        closing.Start();
        full_bundle = dir.File("bundle.pem");
        std::ofstream out(full_bundle);
        out << std::ifstream("/etc/ssl/certs/ca-certificates.crt").rdbuf() << '\n'
            << std::ifstream(closing.CaFile()).rdbuf();
        service = CreateNativeNetworkService(std::make_shared<Testing::FakeSystemInfoService>());
    }
};

BenchServers& Servers() {
    static BenchServers* servers = new BenchServers();  // lives until exit, as the benchmarks' threads may
    return *servers;
}

void PostThroughService(benchmark::State& state, Testing::TestHttpsServer& server) {
    // Each server has its own CA; the service's next connection trusts it.
    PlatformSettings::SetExtraCaFile(server.CaFile());
    auto service = Servers().service;
    const std::string url = server.Url("/hit");
    for (auto _ : state) {
        auto connection = service->ConnectUrl(url, HttpCommandType::POST, kPayload, {}, 10, 10);
        if (!connection || connection->GetResponseCode() != 200) {
            state.SkipWithError("request failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

size_t DiscardBytes(char*, size_t size, size_t count, void*) {
    return size * count;
}

void PostThroughCurl(benchmark::State& state, Testing::TestHttpsServer& server, bool system_folder) {
    CURL* curl = curl_easy_init();
    const std::string url = server.Url("/hit");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CAINFO, server.CaFile().c_str());
    curl_easy_setopt(curl, CURLOPT_CAPATH, system_folder ? "/etc/ssl/certs" : nullptr);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, kPayload.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(kPayload.size()));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, DiscardBytes);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
    for (auto _ : state) {
        long status = 0;
        if (curl_easy_perform(curl) != CURLE_OK ||
            curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status != 200) {
            state.SkipWithError("request failed");
            break;
        }
    }
    curl_easy_cleanup(curl);
    state.SetItemsProcessed(state.iterations());
}

void BM_Service(benchmark::State& state) {
    PostThroughService(state, Servers().keep_alive);
}
BENCHMARK(BM_Service)->Threads(1)->Threads(8)->UseRealTime();

void BM_Floor(benchmark::State& state) {
    PostThroughCurl(state, Servers().keep_alive, true);
}
BENCHMARK(BM_Floor)->Threads(1)->Threads(8)->UseRealTime();

void BM_ServiceNewConnections(benchmark::State& state) {
    PostThroughService(state, Servers().closing);
}
BENCHMARK(BM_ServiceNewConnections)->UseRealTime();

void BM_FloorNewConnections(benchmark::State& state) {
    PostThroughCurl(state, Servers().closing, false);
}
BENCHMARK(BM_FloorNewConnections)->UseRealTime();

void BM_NewHandleFullBundle(benchmark::State& state) {
    const std::string url = Servers().closing.Url("/hit");
    for (auto _ : state) {
        CURL* curl = curl_easy_init();
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_CAINFO, Servers().full_bundle.c_str());
        curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, kPayload.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(kPayload.size()));
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, DiscardBytes);
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
        long status = 0;
        const bool failed = curl_easy_perform(curl) != CURLE_OK ||
                            curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status != 200;
        curl_easy_cleanup(curl);
        if (failed) {
            state.SkipWithError("request failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NewHandleFullBundle)->UseRealTime();

}  // namespace
}  // namespace QuorvaneRarodezirMobile

BENCHMARK_MAIN();
