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
//   on; 1: errors only. Counters: the warning lines of all its runs (the
//   lines come a few times a minute by kind, refused templates one kind and
//   refused postbacks another, whatever the consequence or the reason, so the
//   first variants of the program to meet a kind have its lines), and the
//   memory a run left behind (resident size after malloc_trim, after the run
//   against before it).
//
// - BM_SignalRulesAcrossEvents/<shape>/<target>: the whole kit (real platform
//   services, the signal extension, a configuration and a rules bundle served
//   by a local HTTPS server of its own) tracks 1,000 actions, each once the
//   hub has taken in the one before. <shape> 0, the floor: one rule of one
//   small postback; 1: one rule of 400 postbacks whose body is about 63 KiB
//   once expanded (six copies of the action's 10,000-byte value); 2: one rule
//   of 256 small postbacks; 3: one rule of two postbacks whose details hold
//   4,000 keys of 2,000 bytes each (the values true); 4: 100 rules, one for
//   each action's number, of 16 consequences each that pass 64 KiB once
//   expanded (1,600 ids in all). <target> 0: the server answers every
//   postback; 1: the postbacks go to a closed port.
//   Counters: "growth_<n>_MiB", the resident size after malloc_trim once <n>
//   actions were taken in, against the size before the first; "peak_MiB",
//   the growth of the peak resident size over the 1,000; "over_small_MiB",
//   the growth after 1,000 less the floor's with the same target;
//   "warnings", the warning and error lines of the 1,000 actions; "seconds",
//   how long they took; "db_MB" and "rows", the signals database (with its
//   log) and the postbacks it held once the kit was shut down; "events", the
//   actions taken in (a run stops once it has grown by 4 GiB, its last growth
//   figure then that of the stop); "drained_per_s", how many postbacks a
//   second the server answered while the kit sent the next 1,000 of those
//   left waiting once the actions were over (with the server answering).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "BenchKitCounter.h"
#include "BenchProcessStatus.h"
#include "BenchTempFolder.h"
#include "platform/KitScenario.h"
#include "mobilecore/core/Core.h"
#include "mobilecore/core/Event.h"
#include "mobilecore/core/EventData.h"
#include "mobilecore/core/EventHub.h"
#include "mobilecore/core/EventSource.h"
#include "mobilecore/core/EventType.h"
#include "mobilecore/core/InternalModule.h"
#include "mobilecore/core/ModuleEventListener.h"
#include "mobilecore/platformShim/LoggingServiceInterface.h"
#include "mobilecore/util/Log.h"
#include "mobilecore/util/NetworkConnectionUtil.h"
#include "mobilecore/util/Variant.h"
#include "platform/os/PlatformSettings.h"
#include "platform/services/PlatformServices.h"
#include "platform/services/database/NativeDatabaseService.h"
#include "platform/services/network/NativeNetworkService.h"
#include "platform/services/url/NativeUrlService.h"
#include "signal/Consequence.h"
#include "signal/SignalHit.h"
#include "signal/SignalHitProcessor.h"
#include "signal/SignalHitQueue.h"
#include "signal/SignalHitsDatabase.h"
#include "signal/SignalPublicApi.h"
#include "signal/SignalTemplate.h"
#include "support/FakeLoggingService.h"
#include "support/FakePlatformServices.h"
#include "support/FakeSystemInfoService.h"
#include "support/StoredRows.h"
#include "support/TestHttpsServer.h"
#include "support/WaitFor.h"
#include "support/ZipWriter.h"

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

// A logging service that counts the warning lines and keeps none.
std::shared_ptr<Testing::FakeLoggingService> WarningCounter() {
    auto logging = std::make_shared<Testing::FakeLoggingService>();
    logging->Filter([](const Testing::FakeLoggingService::Line& line) { return line.level == "warning"; }, false);
    return logging;
}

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
    // A consequence of its own for each variant; the process names refused
    // templates, whatever their consequence, a few times a minute.
    const std::string consequence_id = "refused-postback-" + std::to_string(state.range(0)) +
                                       std::to_string(state.range(1)) + std::to_string(state.range(2));
    auto logging = WarningCounter();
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
    state.counters["warnings"] = static_cast<double>(static_cast<int64_t>(logging->Matched()));
    state.counters["retained_MiB"] = static_cast<double>(retained_kib) / 1024.0 / iterations;
    state.SetItemsProcessed(state.iterations() * kRefusedPostbacks);
}
BENCHMARK(BM_SignalRefusedPostbacks)
    ->ArgsProduct({{0, 1}, {1, 0}, {0, 1}})
    ->ArgNames({"sent", "distinct", "errors_only"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The rules shapes of BM_SignalRulesAcrossEvents: the whole kit, 1,000 actions.
constexpr int kFloodEvents = 1000;
constexpr int kFloodShapes = 5;
// The value each action carries under "contextdata.v".
constexpr size_t kFloodValueBytes = 10000;
// A run whose growth passes this stops there; "events" tells when.
constexpr int64_t kFloodStopKib = 4 * 1024 * 1024;

std::string FloodRepeated(const std::string& text, int count) {
    std::string repeated;
    for (int i = 0; i < count; ++i) {
        repeated += text;
    }
    return repeated;
}

std::string FloodPostback(const std::string& id, const std::string& detail) {
    return R"({"id":")" + id + R"(","type":"pb","detail":{)" + detail + "}}";
}

std::string FloodRule(const std::string& condition, const std::string& consequences) {
    return R"({"condition":)" + condition + R"(,"consequences":[)" + consequences + "]}";
}

std::string FloodMatcher(const std::string& key, const std::string& value) {
    return R"({"type":"matcher","definition":{"key":")" + key + R"(","matcher":"eq","values":[")" + value +
           R"("]}})";
}

// The "rules.json" of a shape, its postbacks sent to `base` ("https://host:port").
std::string FloodRulesJson(int shape, const std::string& base) {
    const std::string tracked = FloodMatcher("~type", "com.quorvane.eventType.generic.track");
    std::string rules;
    std::string consequences;
    switch (shape) {
        case 0:
            rules = FloodRule(tracked, FloodPostback("small", R"("templateurl":")" + base +
                                                                   R"(/pb?a={%urlenc(action)%}&n={%contextdata.n%}")"));
            break;
        case 1:
            for (int i = 0; i < 400; ++i) {
                consequences += (i == 0 ? "" : ",") +
                                FloodPostback("large" + std::to_string(i),
                                              R"("templateurl":")" + base + "/pb?i=" + std::to_string(i) +
                                                  R"(&a={%action%}","contenttype":"text/plain","templatebody":")" +
                                                  std::string(4000, 'b') + FloodRepeated("{%contextdata.v%}", 6) +
                                                  "\"");
            }
            rules = FloodRule(tracked, consequences);
            break;
        case 2:
            for (int i = 0; i < 256; ++i) {
                consequences += (i == 0 ? "" : ",") +
                                FloodPostback("many" + std::to_string(i), R"("templateurl":")" + base + "/pb?i=" +
                                                                              std::to_string(i) + R"(&a={%action%}")");
            }
            rules = FloodRule(tracked, consequences);
            break;
        case 3:
            for (int c = 0; c < 2; ++c) {
                std::string detail = R"("templateurl":")" + base + R"(/pb?a={%action%}")";
                for (int k = 0; k < 4000; ++k) {
                    std::string key = "k" + std::to_string(c) + "-" + std::to_string(k) + "-";
                    key.resize(2000, 'k');
                    detail += R"(,")" + key + R"(":true)";
                }
                consequences += (c == 0 ? "" : ",") + FloodPostback("keys" + std::to_string(c), detail);
            }
            rules = FloodRule(tracked, consequences);
            break;
        default:
            for (int r = 0; r < 100; ++r) {
                consequences.clear();
                for (int c = 0; c < 16; ++c) {
                    consequences += (c == 0 ? "" : ",") +
                                    FloodPostback("past-" + std::to_string(r) + "-" + std::to_string(c),
                                                  R"("templateurl":")" + base + R"(/pb","k":")" +
                                                      FloodRepeated("{%contextdata.v%}", 7) + "\"");
                }
                rules += (r == 0 ? "" : ",") + FloodRule(FloodMatcher("contextdata.n", std::to_string(r)), consequences);
            }
            break;
    }
    return R"({"rules":[)" + rules + "]}";
}

// A port of 127.0.0.1 that nothing listens on: bound, then closed.
int ClosedPort() {
    const int socket_fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    int port = 0;
    if (bind(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        getsockname(socket_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    close(socket_fd);
    return port;
}

int64_t FloodFileBytes(const std::string& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? 0 : static_cast<int64_t>(size);
}

// Counts the postbacks the server answered; a waiter may wait for a count.
struct FloodDelivered {
    std::mutex mutex;
    std::condition_variable changed;
    int64_t count = 0;  // guarded by mutex

    void Add() {
        std::lock_guard<std::mutex> lock(mutex);
        ++count;
        changed.notify_all();
    }
    int64_t Count() {
        std::lock_guard<std::mutex> lock(mutex);
        return count;
    }
    bool WaitFor(int64_t target, std::chrono::seconds deadline) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, deadline, [&] { return count >= target; });
    }
};

struct FloodRun {
    bool ok = false;
    const char* failure = "";
    double growth_mib[3] = {0, 0, 0};
    double seconds = 0;
    int64_t warnings = 0;
    int64_t db_bytes = 0;
    int64_t rows = 0;
    // Actions taken in: fewer than kFloodEvents when the run was stopped.
    int events = 0;
    // Postbacks the server answered a second while the kit drained the
    // database once the actions were over (0 when nothing was left).
    double drained_per_s = 0;
    // The growth of the peak resident size over the actions.
    double peak_mib = 0;
};

FloodRun RunFlood(int shape, bool closed_port) {
    FloodRun run;
    Testing::TestHttpsServer::Options options;
    options.record_requests = false;
    Testing::TestHttpsServer server(options);
    const auto delivered = std::make_shared<FloodDelivered>();
    server.SetHandler("/pb*", [delivered](const Testing::TestHttpsServer::Request&) {
        delivered->Add();
        return Testing::TestHttpsServer::Reply{200, {}, ""};
    });
    server.Start();
    const std::string base = closed_port ? "https://127.0.0.1:" + std::to_string(ClosedPort()) : server.Url("");
    Testing::ZipWriter zip;
    zip.AddDeflated("rules.json", FloodRulesJson(shape, base));
    server.SetReply("/rules.zip", {200, {}, zip.Bytes()});
    server.SetReply("/flood.json",
                    {200, {}, R"({"global.privacy": "optedin", "rules.url": ")" + server.Url("/rules.zip") + "\"}"});
    zip = Testing::ZipWriter();

    BenchTempFolder folder;
    Testing::KitScenario::PointSettingsAt(folder.Path() + "/cache", folder.Path() + "/preferences",
                                          folder.Path() + "/application",
                                          "127.0.0.1:" + std::to_string(server.Port()), server.CaFile());
    std::filesystem::create_directories(folder.Path() + "/cache");
    std::filesystem::create_directories(folder.Path() + "/preferences");
    std::filesystem::create_directories(folder.Path() + "/application");

    auto core = Core::Create(CreateNativePlatformServices(), nullptr);
    auto logging = WarningCounter();
    Log::SetLoggingService(logging);
    Log::SetLogLevel(LoggingMode::WARNING_LOG);
    // Each run counts its own lines: the process's count of the lines that
    // event data repeats starts afresh (it would otherwise carry the kinds
    // the runs before met within their minute).
    EventHub::SetDiagnosticsClock(EventHub::DiagnosticsClock());
    SignalPublicApi::Create(core->event_hub, core->platform_services)->RegisterSignal();
    auto counter = std::make_shared<Bench::KitCounter>();
    core->event_hub->RegisterModule(counter);
    core->Start(nullptr);
    core->ConfigureWithAppId("flood");
    if (!counter->WaitForRules()) {
        run.failure = "the rules were not loaded";
    } else {
        std::string value(kFloodValueBytes, 'v');
        const int64_t before_kib = RetainedKib();
        const BenchProcessStatus::PeakGrowth peak;
        const int64_t warnings_before = static_cast<int64_t>(logging->Matched());
        const auto start = std::chrono::steady_clock::now();
        int measured = 0;
        run.ok = true;
        for (int i = 0; i < kFloodEvents && run.ok; ++i) {
            auto data = std::make_shared<EventData>();
            data->PutString("action", "buy");
            value.replace(0, 4, std::to_string(1000 + i % 1000));
            data->PutVariantMap("contextdata", {{"n", Variant::FromString(std::to_string(i % 100))},
                                                {"v", Variant::FromString(value)}});
            core->Track(data);
            if (!counter->WaitForTracked(i + 1)) {
                run.ok = false;
                run.failure = "the hub did not take an action in";
            }
            run.events = i + 1;
            if (i + 1 == 100 || i + 1 == 500 || i + 1 == kFloodEvents) {
                run.growth_mib[measured++] = static_cast<double>(RetainedKib() - before_kib) / 1024.0;
            } else if (i % 10 == 9 && RetainedKib() - before_kib > kFloodStopKib) {
                // Past any figure worth measuring: stop before the machine runs out.
                run.growth_mib[measured] = static_cast<double>(RetainedKib() - before_kib) / 1024.0;
                break;
            }
        }
        run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        run.peak_mib = peak.MiB();
        run.warnings = static_cast<int64_t>(logging->Matched()) - warnings_before;
    }
    const std::string database = folder.Path() + "/cache/" + SignalHitsDatabase::SIGNAL_FILENAME;
    // How fast what waits drains: the next 1,000 postbacks (or all that wait).
    const int64_t waiting = closed_port || !run.ok ? 0 : std::min<int64_t>(Testing::CountStoredRows(database, SignalHitsDatabase::SIGNAL_TABLE_NAME), 1000);
    if (waiting > 0) {
        const int64_t target = delivered->Count() + waiting;
        const auto drain_start = std::chrono::steady_clock::now();
        if (delivered->WaitFor(target, std::chrono::seconds(60))) {
            run.drained_per_s = static_cast<double>(waiting) /
                                std::chrono::duration<double>(std::chrono::steady_clock::now() - drain_start).count();
        }
    }
    core->Dispose();
    run.db_bytes = FloodFileBytes(database) + FloodFileBytes(database + "-wal");
    run.rows = Testing::CountStoredRows(database, SignalHitsDatabase::SIGNAL_TABLE_NAME);
    Log::SetLoggingService(nullptr);
    core.reset();
    server.Stop();
    return run;
}

void BM_SignalRulesAcrossEvents(benchmark::State& state) {
    const int shape = static_cast<int>(state.range(0));
    const bool closed_port = state.range(1) == 1;
    static double floor_growth_mib[2] = {-1, -1};
    double& floor = floor_growth_mib[closed_port ? 1 : 0];
    if (floor < 0 && shape != 0) {
        floor = RunFlood(0, closed_port).growth_mib[2];
    }
    FloodRun run;
    for (auto _ : state) {
        run = RunFlood(shape, closed_port);
        if (!run.ok) {
            state.SkipWithError(run.failure);
            break;
        }
        state.SetIterationTime(run.seconds);
    }
    if (shape == 0) {
        floor = run.growth_mib[2];
    }
    state.counters["growth_100_MiB"] = run.growth_mib[0];
    state.counters["growth_500_MiB"] = run.growth_mib[1];
    state.counters["growth_1000_MiB"] = run.growth_mib[2];
    state.counters["over_small_MiB"] = run.growth_mib[2] - floor;
    state.counters["warnings"] = static_cast<double>(run.warnings);
    state.counters["seconds"] = run.seconds;
    state.counters["db_MB"] = static_cast<double>(run.db_bytes) / 1e6;
    state.counters["rows"] = static_cast<double>(run.rows);
    state.counters["events"] = run.events;
    state.counters["drained_per_s"] = run.drained_per_s;
    state.counters["peak_MiB"] = run.peak_mib;
}
BENCHMARK(BM_SignalRulesAcrossEvents)
    ->ArgsProduct({benchmark::CreateDenseRange(0, kFloodShapes - 1, 1), {0, 1}})
    ->ArgNames({"shape", "closed_port"})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace QuorvaneRarodezirMobile

BENCHMARK_MAIN();
