// Start-up of the kit on the application's thread, beside the floor of one
// thing start-up must never do there: load the system CA bundle.
//
// - BM_FloorLoadSystemCaBundle: a new OpenSSL store filled from the system's
//   default certificate locations, each certificate's extensions read, as the
//   network service's trust store does before its first connection.
// - BM_StartUp: CreateNativePlatformServices, Core::Create and Start until Start
//   returns. The kit's boot then goes on on its own threads; each iteration
//   waits for it and disposes the core outside the timing. Far under the floor
//   shows that start-up neither reads the CA bundle nor waits on the network.
// - BM_OfflineRestartToConsequence (for information): from Start to the rules
//   consequence heard, with the server gone: the kit boots from the stored
//   application identifier, the cached configuration and the cached rules
//   bundle, then the two tracked actions give one consequence.
//
// Before the first benchmark, one online run against the tests' local HTTPS
// server on 127.0.0.1 stores the configuration and the rules in temporary
// folders; the server is then stopped for good. Nothing leaves 127.0.0.1.
#include <benchmark/benchmark.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <openssl/x509_vfy.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

#include "BenchTempFolder.h"
#include "mobilecore/core/Core.h"
#include "mobilecore/core/EventHub.h"
#include "mobilecore/util/Log.h"
#include "platform/KitScenario.h"
#include "platform/services/PlatformServices.h"
#include "support/TestHttpsServer.h"

namespace QuorvaneRarodezirMobile {
namespace {

namespace Kit = Testing::KitScenario;
using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kKitBenchDeadline{20000};

// The folders and the stopped server of the one online run.
struct StoredKit {
    BenchTempFolder cache;
    BenchTempFolder preferences;
    BenchTempFolder application;
    Testing::TestHttpsServer server;

    StoredKit() {
        server.Start();
        server.SetReply(Kit::CONFIGURATION_PATH, {200, {}, Kit::ConfigurationJson(server.Url(Kit::RULES_PATH))});
        server.SetReply(Kit::RULES_PATH, {200, {}, Kit::RulesZip()});
        Kit::PointSettingsAt(cache.Path(), preferences.Path(), application.Path(),
                             "127.0.0.1:" + std::to_string(server.Port()), server.CaFile());
        // The failed downloads of every offline boot warn; keep the output to the figures.
        Log::SetLogLevel(LoggingMode::ERROR_LOG);

        auto core = Core::Create(CreateNativePlatformServices(), nullptr);
        const auto listener = Kit::MakeListener();
        core->event_hub->RegisterModule(listener);
        core->Start(nullptr);
        core->ConfigureWithAppId(Kit::APP_ID);
        const bool configured = Kit::WaitForRulesConfiguration(*listener, kKitBenchDeadline);
        const auto outcome = configured ? Kit::TrackBothActions(*core, *listener, kKitBenchDeadline)
                                        : Kit::TrackOutcome{};
        core->Dispose();
        server.Stop();
        if (outcome.consequences.size() != 1) {
            throw std::runtime_error("the online run did not give one consequence");
        }
    }
};

StoredKit& Stored() {
    static StoredKit* stored = new StoredKit();  // lives until exit
    return *stored;
}

void BM_FloorLoadSystemCaBundle(benchmark::State& state) {
    for (auto _ : state) {
        X509_STORE* store = X509_STORE_new();
        X509_STORE_set_default_paths(store);
        STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store);
        const int certificates = sk_X509_OBJECT_num(objects);
        for (int i = 0; i < certificates; ++i) {
            X509* certificate = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i));
            if (certificate != nullptr) {
                X509_check_purpose(certificate, -1, 0);
            }
        }
        X509_STORE_free(store);
        if (certificates == 0) {
            state.SkipWithError("the system CA bundle holds no certificate");
            break;
        }
    }
}

void BM_StartUp(benchmark::State& state) {
    Stored();
    double services_seconds = 0;
    double core_seconds = 0;
    double start_seconds = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        auto services = CreateNativePlatformServices();
        const auto services_made = Clock::now();
        auto core = Core::Create(services, nullptr);
        const auto created = Clock::now();
        const auto listener = Kit::MakeListener();
        core->event_hub->RegisterModule(listener);
        const auto starting = Clock::now();
        core->Start(nullptr);
        const auto started = Clock::now();
        state.SetIterationTime(std::chrono::duration<double>((created - start) + (started - starting)).count());
        services_seconds += std::chrono::duration<double>(services_made - start).count();
        core_seconds += std::chrono::duration<double>(created - services_made).count();
        start_seconds += std::chrono::duration<double>(started - starting).count();

        const bool booted = Kit::WaitForRulesConfiguration(*listener, kKitBenchDeadline);
        core->Dispose();
        if (!booted) {
            state.SkipWithError("the kit did not boot from the stored configuration");
            break;
        }
    }
    // Milliseconds per iteration of each step.
    const double iterations = static_cast<double>(state.iterations());
    state.counters["services_ms"] = services_seconds * 1000 / iterations;
    state.counters["core_ms"] = core_seconds * 1000 / iterations;
    state.counters["start_ms"] = start_seconds * 1000 / iterations;
}

void BM_OfflineRestartToConsequence(benchmark::State& state) {
    Stored();
    for (auto _ : state) {
        auto core = Core::Create(CreateNativePlatformServices(), nullptr);
        const auto listener = Kit::MakeListener();
        core->event_hub->RegisterModule(listener);

        const auto start = Clock::now();
        core->Start(nullptr);
        const bool booted = Kit::WaitForRulesConfiguration(*listener, kKitBenchDeadline);
        const auto outcome = booted ? Kit::TrackBothActions(*core, *listener, kKitBenchDeadline)
                                    : Kit::TrackOutcome{};
        const auto heard = Clock::now();
        state.SetIterationTime(std::chrono::duration<double>(heard - start).count());

        core->Dispose();
        if (outcome.consequences.size() != 1) {
            state.SkipWithError("the offline restart did not give one consequence");
            break;
        }
    }
}

BENCHMARK(BM_FloorLoadSystemCaBundle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartUp)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OfflineRestartToConsequence)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace QuorvaneRarodezirMobile

BENCHMARK_MAIN();
