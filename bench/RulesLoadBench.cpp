// Loading a rules bundle through the configuration module's own reader and
// registration (OnRulesDownloaded on an unpacked bundle: "rules.json" read and
// parsed, the old rules removed, each new rule registered with the hub's rules
// engine), for 1,000, 10,000 and 100,000 simple rules (an "eq" matcher and one
// postback each). "per_rule_us" is the load time divided by the rules and
// should stay flat as they grow (a reload; "first_load_us_per_rule" is the
// first load of the process, which also grows the heap); "bytes_per_rule" is the heap the registered
// rules hold, divided by the rules. "read_us_per_rule" and
// "register_us_per_rule" split one more load into its two steps.
//
// BM_PassAfterLoad: the rules pass of one event that none of the loaded rules
// fires, per rule ("per_rule_ns"), for the same counts.
//
// BM_LoadRulesPeakRss: the peak memory of one load of a large "rules.json"
// of rules of the usual shape (an "and" group of three matchers, a postback
// with a template URL and body; 562 bytes a rule): 29,800 rules (16.7 MB,
// just under the default cap of the rules file) and 100,001 rules (56 MB,
// loaded with the cap raised). "peak_growth_MiB" is the growth of the
// process's peak resident size during the load, measured from its resident
// size before (the peak is reset first), and "growth_per_file_byte" that
// growth divided by the file's size.
//
// BM_CostlyPatternsLoad: a bundle of 1,000 rules whose "co", "sw" and "ew"
// matchers hold patterns that are costly to compile: nested repetition
// ("(a+)+$"), "\w{1000}" four times, a 20,000-way alternation, 100,000 "a"s,
// counted repetition of groups, a Unicode class repeated, a wide dot
// repetition. The rule set's pattern budget is charged for every compile,
// failed ones included, and stops compiling once it is spent. "heap_MB" is the
// heap the loaded rules hold, "peak_growth_MiB" as above.
//
// BM_FloorParseJson: the floor of both, a plain parse of the same
// "rules.json" into nlohmann/json's own tree (read whole, parsed, dropped):
// /29800 and /100001 as above, /0 the costly-pattern bundle.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "BenchProcessStatus.h"
#include "mobilecore/configuration/Configuration.h"
#include "mobilecore/core/Event.h"
#include "mobilecore/core/EventBuilder.h"
#include "mobilecore/core/EventData.h"
#include "mobilecore/core/EventHub.h"
#include "mobilecore/rulesengine/RulesEngine.h"
#include "mobilecore/util/Log.h"
#include "platform/services/filesystem/NativeFileSystemService.h"
#include "platform/services/json/NativeJsonUtilityService.h"
#include "platform/services/network/NativeNetworkService.h"
#include "platform/services/network/NativeRemoteFileManagerService.h"
#include "support/FakePlatformServices.h"
#include "support/FakeSystemInfoService.h"
#include "support/TempDir.h"

namespace QuorvaneRarodezirMobile {
namespace {

// The configuration module with its loading steps in reach of the benchmark.
class LoadingConfiguration : public Configuration {
public:
    void Load(const std::string& directory) { OnRulesDownloaded(directory, "https://127.0.0.1/rules.zip"); }
    std::vector<std::shared_ptr<Rule>> Read(const std::string& directory) { return LoadRulesFromDirectory(directory); }
    void RegisterAll(const std::vector<std::shared_ptr<Rule>>& rules) {
        UnregisterAllRules();
        for (const auto& rule : rules) {
            RegisterRule(rule);
        }
    }
};

std::string SimpleRuleJson(int index) {
    const std::string id = std::to_string(index);
    return R"({"condition": {"type": "group", "definition": {"logic": "and", "conditions": [)"
           R"({"type": "matcher", "definition": {"key": "action", "matcher": "eq", "values": ["action)" +
           id + R"("]}}]}}, "consequences": [{"id": "c)" + id +
           R"(", "type": "pb", "detail": {"templateurl": "https://127.0.0.1/pb?a={%action%})" +
           R"(", "timeout": 5}}]})";
}

// A rule of the usual shape, 562 bytes.
std::string TypicalRuleJson(int index) {
    const std::string id = std::to_string(index);
    return R"({"condition":{"type":"group","definition":{"logic":"and","conditions":[)"
           R"({"type":"matcher","definition":{"key":"~type","matcher":"eq","values":["com.quorvane.eventType.generic.track"]}},)"
           R"({"type":"matcher","definition":{"key":"action","matcher":"eq","values":["purchase)" + id + R"(","checkout)" +
           id + R"("]}},{"type":"matcher","definition":{"key":"contextdata.price","matcher":"gt","values":[10]}}]}},)"
           R"("consequences":[{"id":"c)" + id + R"(","type":"pb","detail":{"templateurl":"https://127.0.0.1/pb?a={%action%}&r=)" +
           id + R"(&ts={%~timestampu%}","templatebody":"{\"rule\":)" + id + R"(}","timeout":5}}]})";
}

// The costly pattern of rule `index`, as JSON string text; every one distinct.
std::string CostlyPattern(int index) {
    const std::string tag = "p" + std::to_string(index);
    if (index % 16 == 0) {
        std::string alternation = tag + "(";
        for (int word = 0; word < 20000; ++word) {
            alternation += (word == 0 ? "w" : "|w") + std::to_string(word);
        }
        return alternation + ")";
    }
    if (index % 16 == 1) {
        return tag + std::string(100000, 'a');
    }
    switch (index % 6) {
        case 0: return tag + "(a+)+$";
        case 1: return tag + "\\\\w{1000}\\\\w{1000}\\\\w{1000}\\\\w{1000}";
        case 2: return tag + "((a|b){50}){20}";
        case 3: return tag + "\\\\pL{500}";
        case 4: return tag + ".{1000}x";
        default: return tag + "(x+x+)+y";
    }
}

std::string CostlyRuleJson(int index) {
    static const char* const kOperators[] = {"co", "sw", "ew"};
    return R"({"condition": {"type": "matcher", "definition": {"key": "action", "matcher": ")" +
           std::string(kOperators[index % 3]) + R"(", "values": [")" + CostlyPattern(index) +
           R"("]}}, "consequences": [{"id": "c", "type": "pb", "detail": {"templateurl": "https://127.0.0.1/pb"}}]})";
}

size_t HeapInUse() {
    return mallinfo2().uordblks;
}

// How much the process's peak resident size grew while `load` ran, in MiB,
// from its resident size before (freed heap returned first, the peak reset).
template <class Load>
double PeakGrowthMiB(const Load& load) {
    malloc_trim(0);
    BenchProcessStatus::ResetPeak();
    const int64_t before_kib = BenchProcessStatus::Kib("VmRSS");
    load();
    return static_cast<double>(BenchProcessStatus::Kib("VmHWM") - before_kib) / 1024.0;
}

// An unpacked bundle of `count` rules, and a configuration module on a hub.
class LoadFixture {
public:
    LoadFixture(int count, std::string (*rule_json)(int)) {
        std::ofstream out(dir_.File("rules.json"));
        out << R"({"version": 1, "rules": [)";
        for (int i = 0; i < count; ++i) {
            out << (i == 0 ? "" : ",") << rule_json(i);
        }
        out << "]}";
        out.close();
        system_info_->SetCacheDir(dir_.Path());
        services_->SetSystemInfoService(system_info_);
        services_->SetFileSystemService(CreateNativeFileSystemService());
        services_->SetJsonUtilityService(CreateNativeJsonUtilityService());
        network_ = CreateNativeNetworkService(system_info_);
        services_->SetNetworkService(network_);
        remote_files_ = CreateNativeRemoteFileManagerService(network_, CreateNativeFileSystemService(), system_info_);
        services_->SetRemoteFileManagerService(remote_files_);
        hub_ = EventHub::Create("RulesLoadHub", services_);
        hub_->RegisterModule(module_);
    }
    ~LoadFixture() {
        hub_->Dispose(std::chrono::milliseconds(10000));
        remote_files_->Dispose(std::chrono::milliseconds(10000));
    }

    LoadingConfiguration& Module() { return *module_; }
    std::string Directory() const { return dir_.Path(); }
    Testing::FakePlatformServices& Services() { return *services_; }
    double FileBytes() const { return static_cast<double>(std::filesystem::file_size(dir_.File("rules.json"))); }

private:
    Testing::TempDir dir_;
    std::shared_ptr<Testing::FakeSystemInfoService> system_info_ = std::make_shared<Testing::FakeSystemInfoService>();
    std::shared_ptr<Testing::FakePlatformServices> services_ = std::make_shared<Testing::FakePlatformServices>();
    std::shared_ptr<NetworkServiceInterface> network_;
    std::shared_ptr<RemoteFileManagerServiceInterface> remote_files_;
    std::shared_ptr<EventHub> hub_;
    std::shared_ptr<LoadingConfiguration> module_ = std::make_shared<LoadingConfiguration>();
};

void BM_LoadRules(benchmark::State& state) {
    const auto count = static_cast<int>(state.range(0));
    LoadFixture fixture(count, SimpleRuleJson);
    // The first load of a process also grows the heap (page faults); later
    // loads reuse what the rules before them freed.
    const auto cold_start = std::chrono::steady_clock::now();
    fixture.Module().Load(fixture.Directory());
    const std::chrono::duration<double> cold = std::chrono::steady_clock::now() - cold_start;
    state.counters["first_load_us_per_rule"] = cold.count() * 1e6 / count;
    size_t held = 0;
    double seconds = 0;
    for (auto _ : state) {
        // Measured from no rules, so the heap after the load is what they hold.
        fixture.Module().Load(std::string());
        const size_t before = HeapInUse();
        const auto start = std::chrono::steady_clock::now();
        fixture.Module().Load(fixture.Directory());
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count());
        seconds += took.count();
        held = HeapInUse() - before;
    }
    state.counters["per_rule_us"] = seconds * 1e6 / (static_cast<double>(count) * state.iterations());
    state.counters["bytes_per_rule"] = static_cast<double>(held) / count;
    // The reading alone (file, JSON, rules), then the registration alone.
    fixture.Module().Load(std::string());
    const auto start = std::chrono::steady_clock::now();
    const std::vector<std::shared_ptr<Rule>> rules = fixture.Module().Read(fixture.Directory());
    const auto read = std::chrono::steady_clock::now();
    fixture.Module().RegisterAll(rules);
    const auto registered = std::chrono::steady_clock::now();
    state.counters["read_us_per_rule"] = std::chrono::duration<double>(read - start).count() * 1e6 / count;
    state.counters["register_us_per_rule"] = std::chrono::duration<double>(registered - read).count() * 1e6 / count;
}
BENCHMARK(BM_LoadRules)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_PassAfterLoad(benchmark::State& state) {
    const auto count = static_cast<int>(state.range(0));
    LoadFixture fixture(count, SimpleRuleJson);
    auto engine = std::make_shared<RulesEngine>(nullptr, nullptr);
    auto owner = std::make_shared<LoadingConfiguration>();
    for (const auto& rule : fixture.Module().Read(fixture.Directory())) {
        engine->AddRule(owner, rule);
    }
    auto data = std::make_shared<EventData>();
    data->PutString("action", "none of them");
    const auto event = EventBuilder("Track", EventType::GENERIC_TRACK, EventSource::REQUEST_CONTENT).SetData(data).Build();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        benchmark::DoNotOptimize(engine->ProcessRules(event));
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    state.counters["per_rule_ns"] = took.count() * 1e9 / (static_cast<double>(count) * state.iterations());
}
BENCHMARK(BM_PassAfterLoad)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_LoadRulesPeakRss(benchmark::State& state) {
    const auto count = static_cast<int>(state.range(0));
    LoadFixture fixture(count, TypicalRuleJson);
    fixture.Services().SetMaxRulesFileBytes(uint64_t{1} << 30);
    double growth = 0;
    for (auto _ : state) {
        fixture.Module().Load(std::string());
        const auto start = std::chrono::steady_clock::now();
        growth = std::max(growth, PeakGrowthMiB([&] { fixture.Module().Load(fixture.Directory()); }));
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["file_MB"] = fixture.FileBytes() / 1e6;
    state.counters["peak_growth_MiB"] = growth;
    state.counters["growth_per_file_byte"] = growth * (1 << 20) / fixture.FileBytes();
}
BENCHMARK(BM_LoadRulesPeakRss)->Arg(29800)->Arg(100001)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_FloorParseJson(benchmark::State& state) {
    const auto count = static_cast<int>(state.range(0));
    LoadFixture fixture(count == 0 ? 1000 : count, count == 0 ? CostlyRuleJson : TypicalRuleJson);
    const std::string path = fixture.Directory() + "/rules.json";
    double growth = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        growth = std::max(growth, PeakGrowthMiB([&] {
            std::ifstream in(path, std::ios::binary);
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            benchmark::DoNotOptimize(nlohmann::json::parse(text).size());
        }));
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["file_MB"] = fixture.FileBytes() / 1e6;
    state.counters["peak_growth_MiB"] = growth;
    state.counters["growth_per_file_byte"] = growth * (1 << 20) / fixture.FileBytes();
}
BENCHMARK(BM_FloorParseJson)->Arg(29800)->Arg(100001)->Arg(0)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_CostlyPatternsLoad(benchmark::State& state) {
    // Each refused pattern logs a warning; only the time to load counts here.
    Log::SetLogLevel(LoggingMode::ERROR_LOG);
    LoadFixture fixture(1000, CostlyRuleJson);
    size_t held = 0;
    double growth = 0;
    for (auto _ : state) {
        fixture.Module().Load(std::string());
        malloc_trim(0);
        const size_t before = HeapInUse();
        const auto start = std::chrono::steady_clock::now();
        growth = std::max(growth, PeakGrowthMiB([&] { fixture.Module().Load(fixture.Directory()); }));
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        held = HeapInUse() - before;
    }
    state.counters["file_MB"] = fixture.FileBytes() / 1e6;
    state.counters["heap_MB"] = static_cast<double>(held) / (1 << 20);
    state.counters["peak_growth_MiB"] = growth;
    Log::SetLogLevel(LoggingMode::WARNING_LOG);
}
BENCHMARK(BM_CostlyPatternsLoad)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace
}  // namespace QuorvaneRarodezirMobile

BENCHMARK_MAIN();
