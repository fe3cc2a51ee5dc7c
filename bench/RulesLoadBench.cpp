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
// repetition. Each pattern takes its memory from the rule set's pattern
// pool; one RE2 cannot build within what it may take is left out with its
// rule. "heap_MB" is the heap the loaded rules hold, "peak_growth_MiB" as
// above.
//
// BM_UnbuildableGroupLoad/<n>: one load, from no rules, of n "sw" rules whose
// patterns ("[a-z]{0,1000}!<i>") RE2 cannot build in the group of patterns
// matched at the start (/30, /300), or of 20 "sw" rules of a word and one
// such rule among them (/21); "rules" the rules kept.
//
// BM_FloorParseJson: the floor of both, a plain parse of the same
// "rules.json" into nlohmann/json's own tree (read whole, parsed, dropped):
// /29800 and /100001 as above, /0 the costly-pattern bundle.
//
// BM_ShapeLoad/<shape>: one load, from no rules and under the default cap,
// of a "rules.json" of one of the shapes that once cost far more than their
// size (each just under 16 MiB but the alternation, 14 MB): one rule whose
// "eq" matcher lists 4,194,000 one-letter values, with a postback (/0) and
// without consequences (/1); a top-level member other than "rules" holding
// as many values, then one valid rule (/2); 100,000 minimal rules with a
// postback each (/3); 39,000 ordinary postback rules (/4); one "co" value
// holding a 14 MB alternation (/5). "rules" is the number of rules loaded,
// "peak_growth_MiB" and "growth_per_file_byte" as above.
// BM_FloorShapeParse/<shape>: the floor, a plain parse of the same file.
//
// BM_EqualsPass/<characters>: the rules pass of one event whose "action" has
// that many characters, through the rule of /0 (loaded with the cap raised).
//
// BM_OversizedEntry/<MB>: a rules bundle whose "rules.json" is over the cap
// (250 MB and 57 MB of one rule repeated, deflated to a few hundred kilobytes),
// downloaded from a local HTTPS server and handed to the configuration module as a
// configuration change would: the time to refuse it, the peak growth, and
// "cache_MB", what the rules cache holds afterwards.
//
// BM_StartLoads/<shape>: the three loads of a start, the bundle unchanged, at the
// kit's log level (warning) with the kit's system-info service (stack traces)
// and a logging service that counts the lines and bytes it is given: 100,000
// elements that are no objects (/0), as many as the cap holds (/1), empty
// objects up to the cap (/2), rules without consequences up to the cap (/3),
// 40,000 rules of one short "co" pattern each (/4). BM_FloorStartParse/<shape>: a plain parse of the same file.
//
// BM_PatternFileLoad/<shape>: one load, from no rules, of a file at the cap
// whose patterns cost much to compile or weigh (see kPatternFileNames).
// BM_FloorPatternFileParse/<shape>: a plain parse of the same file.
//
// BM_OwnersPatternSets/<set>: the owners' sets of OwnerRuleSets::MemorySets at
// their full size, loaded; and the rules the patterns' memory alone leaves out.
//
// BM_ReaderShapeLoad/<shape>: one load of a file whose cost lies in the JSON
// reader's own buffers: a 15 MB number (/0), 15 MB of white space before
// garbage (/1), a string of 2.5 million \u escapes (/2), 16 MB of literals
// after the last string (/3). BM_FloorReaderShapeParse/<shape>: nlohmann/json's
// own parse of it.
//
// BM_ReloadPeak/<shape>: three loads in a row of rules that load, each while
// the set before is in force, from no rules: "peak_growth_MiB" over the three,
// "one_load_peak_growth_MiB" of one load from no rules, "held_MiB" the heap
// the loaded rules hold. Ordinary rules up to the cap (/0), 60,000 minimal
// rules (/1), the patterns of BM_StartLoads/4 (/2). BM_FloorReloadParse: a
// plain parse of the same file.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include "BenchLoadingConfiguration.h"
#include "BenchNullLogging.h"
#include "BenchProcessStatus.h"
#include "mobilecore/configuration/Configuration.h"
#include "mobilecore/core/Event.h"
#include "mobilecore/core/EventBuilder.h"
#include "mobilecore/core/EventData.h"
#include "mobilecore/core/EventHub.h"
#include "mobilecore/platformShim/LoggingServiceInterface.h"
#include "mobilecore/platformShim/SystemInfoServiceInterface.h"
#include "mobilecore/rulesengine/Matcher.h"
#include "mobilecore/rulesengine/RulesEngine.h"
#include "mobilecore/rulesengine/pattern/PatternRules.h"
#include "mobilecore/util/Log.h"
#include "platform/services/filesystem/NativeFileSystemService.h"
#include "platform/services/json/NativeJsonObject.h"
#include "platform/services/json/NativeJsonUtilityService.h"
#include "platform/services/network/NativeNetworkService.h"
#include "platform/services/network/NativeRemoteFileManagerService.h"
#include "platform/os/PlatformSettings.h"
#include "platform/services/crypto/NativeCryptoService.h"
#include "platform/services/filesystem/NativeCompressedFileService.h"
#include "platform/services/systeminfo/NativeSystemInfoService.h"
#include "support/FakeLoggingService.h"
#include "support/FakePlatformServices.h"
#include "support/FakeSystemInfoService.h"
#include "support/OwnerRuleSets.h"
#include "support/PatternRulesLoad.h"
#include "support/ScopedPlatformSettings.h"
#include "support/TempDir.h"
#include "support/TestHttpsServer.h"
#include "support/ZipWriter.h"

namespace QuorvaneRarodezirMobile {
namespace {

using Bench::LoadingConfiguration;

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
    const BenchProcessStatus::PeakGrowth growth;
    load();
    return growth.MiB();
}

// An unpacked bundle of `count` rules, and a configuration module on a hub.
class LoadFixture {
public:
    LoadFixture(int count, std::string (*rule_json)(int))
        : LoadFixture([&](std::ostream& out) {
              out << R"({"version": 1, "rules": [)";
              for (int i = 0; i < count; ++i) {
                  out << (i == 0 ? "" : ",") << rule_json(i);
              }
              out << "]}";
          }) {}
    // A bundle of the shape that the benchmark's argument picks, `write`
    // writing it; the shape's name (in `names`) labels the benchmark.
    LoadFixture(benchmark::State& state, const char* const names[], void (*write)(std::ostream&, int))
        : LoadFixture([&state, names, write](std::ostream& out) {
              const auto shape = static_cast<int>(state.range(0));
              state.SetLabel(names[shape]);
              write(out, shape);
          }) {}
    // A bundle whose "rules.json" `write` writes.
    explicit LoadFixture(const std::function<void(std::ostream&)>& write) {
        std::ofstream out(dir_.File("rules.json"), std::ios::binary);
        write(out);
        out.close();
        system_info_->SetCacheDir(dir_.Path());
        services_->SetCryptoService(CreateNativeCryptoService());
        services_->SetCompressedFileService(CreateNativeCompressedFileService());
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
    std::string CacheFolder() const { return dir_.File("qlxdownloadcache/configRules"); }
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

// From no rules, `load` (loads of the fixture's bundle) timed as the
// iteration's time: its peak growth, and in `held` the heap that the rules it
// loaded hold.
template <class Load>
double TimedLoadFromNoRules(benchmark::State& state, LoadFixture& fixture, const Load& load, size_t& held) {
    fixture.Module().Load(std::string());
    malloc_trim(0);
    const size_t before = HeapInUse();
    const auto start = std::chrono::steady_clock::now();
    const double growth = PeakGrowthMiB(load);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    held = HeapInUse() - before;
    return growth;
}

// Loads the fixture's bundle once per iteration, each from no rules, timing
// each load; the largest peak growth of them.
double MeasureLoadsFromNoRules(benchmark::State& state, LoadFixture& fixture) {
    double growth = 0;
    size_t held = 0;
    for (auto _ : state) {
        growth = std::max(
            growth, TimedLoadFromNoRules(state, fixture, [&] { fixture.Module().Load(fixture.Directory()); }, held));
    }
    return growth;
}

void BM_LoadRulesPeakRss(benchmark::State& state) {
    const auto count = static_cast<int>(state.range(0));
    LoadFixture fixture(count, TypicalRuleJson);
    fixture.Services().SetMaxRulesFileBytes(uint64_t{1} << 30);
    const double growth = MeasureLoadsFromNoRules(state, fixture);
    state.counters["file_MB"] = fixture.FileBytes() / 1e6;
    state.counters["peak_growth_MiB"] = growth;
    state.counters["growth_per_file_byte"] = growth * (1 << 20) / fixture.FileBytes();
}
BENCHMARK(BM_LoadRulesPeakRss)->Arg(29800)->Arg(100001)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// `parse` once per iteration, timed as the iteration's time; the largest peak
// growth of them.
template <class Parse>
double MeasureParses(benchmark::State& state, const Parse& parse) {
    double growth = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        growth = std::max(growth, PeakGrowthMiB(parse));
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return growth;
}

// The floor: the fixture's "rules.json" read whole and parsed into
// nlohmann/json's own tree, then dropped.
void MeasurePlainParse(benchmark::State& state, const LoadFixture& fixture) {
    const std::string path = fixture.Directory() + "/rules.json";
    const double growth = MeasureParses(state, [&] {
        std::ifstream in(path, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        benchmark::DoNotOptimize(nlohmann::json::parse(text).size());
    });
    state.counters["file_MB"] = fixture.FileBytes() / 1e6;
    state.counters["peak_growth_MiB"] = growth;
    state.counters["growth_per_file_byte"] = growth * (1 << 20) / fixture.FileBytes();
}

void BM_FloorParseJson(benchmark::State& state) {
    const auto count = static_cast<int>(state.range(0));
    LoadFixture fixture(count == 0 ? 1000 : count, count == 0 ? CostlyRuleJson : TypicalRuleJson);
    MeasurePlainParse(state, fixture);
}
BENCHMARK(BM_FloorParseJson)->Arg(29800)->Arg(100001)->Arg(0)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_CostlyPatternsLoad(benchmark::State& state) {
    // Each refused pattern logs a warning; only the time to load counts here.
    const Bench::ScopedNullLogging errors_only(LoggingMode::ERROR_LOG, false);
    LoadFixture fixture(1000, CostlyRuleJson);
    size_t held = 0;
    double growth = 0;
    for (auto _ : state) {
        growth = std::max(
            growth, TimedLoadFromNoRules(state, fixture, [&] { fixture.Module().Load(fixture.Directory()); }, held));
    }
    state.counters["file_MB"] = fixture.FileBytes() / 1e6;
    state.counters["heap_MB"] = static_cast<double>(held) / (1 << 20);
    state.counters["peak_growth_MiB"] = growth;
}
BENCHMARK(BM_CostlyPatternsLoad)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// A "sw" rule whose pattern RE2 cannot build in the group of patterns matched
// at the start ("[a-z]{0,1000}!<index>": its first states pass the group's
// room), and one of a plain word.
std::string UnbuildableRuleJson(int index) {
    return R"({"condition": {"type": "matcher", "definition": {"key": "action", "matcher": "sw", "values": ["[a-z]{0,1000}!)" +
           std::to_string(index) + R"("]}}, "consequences": [{"id": "u)" + std::to_string(index) +
           R"(", "type": "pb", "detail": {"url": "https://127.0.0.1/"}}]})";
}
std::string WordStartRuleJson(int index) {
    // The 11th rule of 21 is the one that cannot join the group.
    if (index == 10) {
        return UnbuildableRuleJson(index);
    }
    return R"({"condition": {"type": "matcher", "definition": {"key": "action", "matcher": "sw", "values": ["word)" +
           std::to_string(index) + R"("]}}, "consequences": [{"id": "w)" + std::to_string(index) +
           R"(", "type": "pb", "detail": {"url": "https://127.0.0.1/"}}]})";
}

void BM_UnbuildableGroupLoad(benchmark::State& state) {
    const Bench::ScopedNullLogging errors_only(LoggingMode::ERROR_LOG, false);
    const auto count = static_cast<int>(state.range(0));
    LoadFixture fixture(count, count == 21 ? WordStartRuleJson : UnbuildableRuleJson);
    const double growth = MeasureLoadsFromNoRules(state, fixture);
    fixture.Module().Load(std::string());
    state.counters["rules"] = static_cast<double>(fixture.Module().Read(fixture.Directory()).size());
    state.counters["peak_growth_MiB"] = growth;
}
BENCHMARK(BM_UnbuildableGroupLoad)->Arg(21)->Arg(30)->Arg(300)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);


// The shapes of BM_ShapeLoad, each "rules.json" just under 16 MiB (the
// alternation's 14 MB).
constexpr uint64_t kShapeFileBytes = (uint64_t{16} << 20) - 4096;
constexpr int kDenseValues = 4194000;
const char* const kShapeNames[] = {"eq, 4.2M values, postback", "eq, 4.2M values, no consequences",
                                   "other member of 4.2M values", "100,000 minimal rules",
                                   "39,000 ordinary rules", "co, 14 MB alternation"};

const char* const kPostback = R"([{"id":"c","type":"pb","detail":{"templateurl":"https://127.0.0.1/pb"}}])";

// `count` one-letter values, "a" to "z" in turn, as JSON array elements.
void WriteLetters(std::ostream& out, int count) {
    for (int i = 0; i < count; ++i) {
        out << (i == 0 ? "\"" : ",\"") << static_cast<char>('a' + i % 26) << '"';
    }
}

std::string MinimalRuleJson(int index) {
    const std::string id = std::to_string(index);
    return R"({"condition":{"type":"matcher","definition":{"key":"a","matcher":"eq","values":[")" + id +
           R"("]}},"consequences":[{"id":")" + id + R"(","type":"pb","detail":{"templateurl":"https://a/)" + id +
           R"("}}]})";
}

std::string OrdinaryRuleJson(int index) {
    const std::string id = std::to_string(100000 + index);
    return R"({"condition":{"type":"group","definition":{"logic":"and","conditions":[{"type":"matcher","definition":)"
           R"({"key":"~type","matcher":"eq","values":["com.quorvane.eventType.generic.track"]}},{"type":"matcher",)"
           R"("definition":{"key":"action","matcher":"eq","values":["purchase)" + id +
           R"("]}}]}},"consequences":[{"id":"pb)" + id + R"(","type":"pb","detail":{"templateurl":)"
           R"("https://partner.example/pb?id=)" + id + R"(&token={%contextdata.token%}","timeout":5}}]})";
}

void WriteRules(std::ostream& out, std::string (*rule_json)(int), uint64_t bytes) {
    out << R"({"rules":[)";
    uint64_t written = 11;
    for (int i = 0;; ++i) {
        const std::string rule = (i == 0 ? "" : ",") + rule_json(i);
        if (written + rule.size() + 2 > bytes) {
            break;
        }
        out << rule;
        written += rule.size();
    }
    out << "]}";
}

void WriteShape(std::ostream& out, int shape) {
    const std::string matcher = R"({"condition":{"type":"matcher","definition":{"key":"action","matcher":")";
    switch (shape) {
        case 0:
        case 1:
            out << R"({"rules":[)" << matcher << R"(eq","values":[)";
            WriteLetters(out, kDenseValues);
            out << R"(]}},"consequences":)" << (shape == 0 ? kPostback : "[]") << "}]}";
            return;
        case 2:
            out << R"({"other":[)";
            WriteLetters(out, kDenseValues);
            out << R"(],"rules":[)" << matcher << R"(eq","values":["go"]}},"consequences":)" << kPostback << "}]}";
            return;
        case 3:
            WriteRules(out, MinimalRuleJson, kShapeFileBytes);
            return;
        case 4:
            WriteRules(out, OrdinaryRuleJson, kShapeFileBytes);
            return;
        default: {
            out << R"({"rules":[)" << matcher << R"(co","values":["(w0)";
            uint64_t written = 0;
            for (int word = 1; written < 14000000; ++word) {
                const std::string alternative = "|w" + std::to_string(word);
                out << alternative;
                written += alternative.size();
            }
            out << R"x()"]}},"consequences":)x" << kPostback << "}]}";
            return;
        }
    }
}

size_t RuleCount(LoadingConfiguration& module, const std::string& directory) {
    return module.Read(directory).size();
}

void BM_ShapeLoad(benchmark::State& state) {
    const Bench::ScopedNullLogging errors_only(LoggingMode::ERROR_LOG, false);
    LoadFixture fixture(state, kShapeNames, WriteShape);
    const double growth = MeasureLoadsFromNoRules(state, fixture);
    fixture.Module().Load(std::string());
    state.counters["rules"] = static_cast<double>(RuleCount(fixture.Module(), fixture.Directory()));
    state.counters["file_MB"] = fixture.FileBytes() / 1e6;
    state.counters["peak_growth_MiB"] = growth;
    state.counters["growth_per_file_byte"] = growth * (1 << 20) / fixture.FileBytes();
}
BENCHMARK(BM_ShapeLoad)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// The floor of a benchmark of shapes: a plain parse of the shape's file.
void MeasureShapeFloor(benchmark::State& state, const char* const names[], void (*write)(std::ostream&, int)) {
    LoadFixture fixture(state, names, write);
    MeasurePlainParse(state, fixture);
}

void BM_FloorShapeParse(benchmark::State& state) {
    MeasureShapeFloor(state, kShapeNames, WriteShape);
}
BENCHMARK(BM_FloorShapeParse)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_EqualsPass(benchmark::State& state) {
    LoadFixture fixture([](std::ostream& out) { WriteShape(out, 0); });
    fixture.Services().SetMaxRulesFileBytes(uint64_t{1} << 30);
    auto engine = std::make_shared<RulesEngine>(nullptr, nullptr);
    auto owner = std::make_shared<LoadingConfiguration>();
    for (const auto& rule : fixture.Module().Read(fixture.Directory())) {
        engine->AddRule(owner, rule);
    }
    auto data = std::make_shared<EventData>();
    // No candidate equals it: every candidate is compared.
    data->PutString("action", std::string(static_cast<size_t>(state.range(0)), 'A'));
    const auto event = EventBuilder("Track", EventType::GENERIC_TRACK, EventSource::REQUEST_CONTENT).SetData(data).Build();
    for (auto _ : state) {
        benchmark::DoNotOptimize(engine->ProcessRules(event));
    }
}
BENCHMARK(BM_EqualsPass)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// What the rules cache folder holds, in bytes.
double FolderBytes(const std::string& folder) {
    uint64_t bytes = 0;
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        if (it->is_regular_file(error)) {
            bytes += it->file_size(error);
        }
    }
    return static_cast<double>(bytes);
}

void BM_OversizedEntry(benchmark::State& state) {
    const uint64_t megabytes = static_cast<uint64_t>(state.range(0));
    Testing::ScopedPlatformSettings settings;
    Testing::TestHttpsServer server{Testing::TestHttpsServer::Options::ClosingAfterEachAnswer()};
    std::string zip;
    {
        std::ostringstream rules;
        // The same rule over and over, as a bundle made to be small would hold.
        WriteRules(rules, [](int) { return MinimalRuleJson(0); }, megabytes * 1000000);
        Testing::ZipWriter writer;
        writer.AddDeflated("rules.json", rules.str());
        zip = writer.Bytes();
    }
    server.SetReply("/rules.zip", {200, {{"ETag", "\"v1\""}}, zip});
    server.Start();
    PlatformSettings::SetExtraCaFile(server.CaFile());
    LoadFixture fixture([](std::ostream& out) { out << "{}"; });
    double growth = 0;
    double cached = 0;
    for (auto _ : state) {
        fixture.Module().Load(std::string());
        std::error_code ignored;
        std::filesystem::remove_all(fixture.CacheFolder(), ignored);
        const auto start = std::chrono::steady_clock::now();
        growth = std::max(growth, PeakGrowthMiB([&] { fixture.Module().Download(server.Url("/rules.zip")); }));
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        cached = FolderBytes(fixture.CacheFolder());
    }
    state.counters["zip_KB"] = static_cast<double>(zip.size()) / 1e3;
    state.counters["peak_growth_MiB"] = growth;
    state.counters["cache_MB"] = cached / 1e6;
}
BENCHMARK(BM_OversizedEntry)->Arg(250)->Arg(57)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// Loads the fixture's bundle three times in a row: each set is read while
// the one before is in force.
void LoadThreeTimes(LoadFixture& fixture) {
    for (int load = 0; load < 3; ++load) {
        fixture.Module().Load(fixture.Directory());
    }
}

// The three configuration changes of a start, each naming the bundle that
// the cache hands back unchanged (the server answers that it is not
// modified): the first reads it, the others keep the rules it gave, or read
// it again when they were refused.
void LoadAsAStartDoes(LoadFixture& fixture) {
    for (int load = 0; load < 3; ++load) {
        fixture.Module().LoadUnchanged(fixture.Directory());
    }
}

// The files of the shapes that cost many lines, much time or memory the
// budget did not count, each just under the cap but the first and the last.
const char* const kStartShapeNames[] = {"100,000 non-object elements",
                                        "non-object elements",
                                        "objects that are not rules",
                                        "rules without consequences",
                                        "40,000 short patterns"};

void WriteStartShape(std::ostream& out, int shape) {
    switch (shape) {
        case 0:
        case 1: {
            const uint64_t count = shape == 0 ? 100000 : (kShapeFileBytes - 12) / 2;
            out << R"({"rules":[1)";
            for (uint64_t i = 1; i < count; ++i) {
                out << ",1";
            }
            out << "]}";
            return;
        }
        case 2:
            WriteRules(out, [](int) { return std::string("{}"); }, kShapeFileBytes);
            return;
        case 3:
            WriteRules(
                out,
                [](int) {
                    return std::string(
                        R"({"condition":{"type":"matcher","definition":{"key":"a","matcher":"ex"}},"consequences":[]})");
                },
                kShapeFileBytes);
            return;
        default:
            // Short patterns, each its own, sharing their first character.
            out << R"({"rules":[)";
            for (int i = 0; i < 40000; ++i) {
                out << (i == 0 ? "" : ",")
                    << R"({"condition":{"type":"matcher","definition":{"key":"a","matcher":"co","values":["w)" << i
                    << R"("]}},"consequences":)" << kPostback << "}";
            }
            out << "]}";
            return;
    }
}

// Three loads in a row, as a start makes them (each while the rules of the
// one before are in force), at the kit's log level (warning) and with the
// kit's system-info service, whose stack traces errors carry: the lines and
// bytes logged at that level, the time of the three loads, their peak growth.
void BM_StartLoads(benchmark::State& state) {
    LoadFixture fixture(state, kStartShapeNames, WriteStartShape);
    SystemInfoServiceInterface::SetCurrentService(CreateNativeSystemInfoService());
    // Counts the lines and their bytes, and keeps none.
    const auto logging = std::make_shared<Testing::FakeLoggingService>();
    logging->Filter([](const Testing::FakeLoggingService::Line&) { return true; }, false);
    Log::SetLoggingService(logging);
    double growth = 0;
    size_t lines = 0;
    size_t bytes = 0;
    for (auto _ : state) {
        fixture.Module().Load(std::string());
        const size_t lines_before = logging->Matched();
        const size_t bytes_before = logging->MatchedBytes();
        const auto start = std::chrono::steady_clock::now();
        growth = std::max(growth, PeakGrowthMiB([&] { LoadAsAStartDoes(fixture); }));
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        lines = logging->Matched() - lines_before;
        bytes = logging->MatchedBytes() - bytes_before;
    }
    Log::SetLoggingService(nullptr);
    SystemInfoServiceInterface::SetCurrentService(nullptr);
    fixture.Module().Load(std::string());
    state.counters["rules"] = static_cast<double>(RuleCount(fixture.Module(), fixture.Directory()));
    state.counters["refused"] = fixture.Module().Refuses(fixture.Directory()) ? 1 : 0;
    state.counters["file_MB"] = fixture.FileBytes() / 1e6;
    state.counters["lines"] = static_cast<double>(lines);
    state.counters["log_MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["peak_growth_MiB"] = growth;
}
BENCHMARK(BM_StartLoads)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// The floor: a plain parse of each file (the parse of an element is all the
// kit has to do for one that is no rule).
void BM_FloorStartParse(benchmark::State& state) {
    MeasureShapeFloor(state, kStartShapeNames, WriteStartShape);
}
BENCHMARK(BM_FloorStartParse)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// Files at the cap whose patterns cost much to compile or weigh: rules of
// "(?s).{0,500}<word>" (/0) and "[a-z]{0,900}x<i>" (/1) with a postback each;
// rules whose one consequence has an empty detail, so that each is skipped
// for it, of "(?:a{1000}|b<i>)" (/2), of alternations of 2,000 words (/3) and
// of "(?:[a-z]{1000}|[0-9]{1000}|x<i>)" (/4).
// Then, with a postback each: "\pL{3,}x<i>" (/5), Greek classes
// "[α-ωΑ-Ω]{2,5}x<i>" (/6), and plain literals, 1,000 of them a rule (/7).
const char* const kPatternFileNames[] = {"(?s).{0,500}<word>", "[a-z]{0,900}x<i>",
                                         "(?:a{1000}|b<i>), empty detail", "2,000 words, empty detail",
                                         "(?:[a-z]{1000}|[0-9]{1000}|x<i>), empty detail", "\\pL{3,}x<i>",
                                         "[α-ωΑ-Ω]{2,5}x<i>", "1,000 literals a rule"};

// A rule of one "co" matcher on "a" of `pattern`, with a postback or with one
// consequence of an empty detail.
std::string PatternRuleJson(const std::string& pattern, bool postback) {
    return R"({"condition":{"type":"matcher","definition":{"key":"a","matcher":"co","values":[")" + pattern +
           R"("]}},"consequences":)" +
           (postback ? std::string(kPostback) : std::string(R"([{"id":"c","type":"pb","detail":{}}])")) + "}";
}

void WritePatternFile(std::ostream& out, int shape) {
    switch (shape) {
        case 0:
            WriteRules(out, [](int i) { return PatternRuleJson("(?s).{0,500}w" + std::to_string(i), true); },
                       kShapeFileBytes);
            return;
        case 1:
            WriteRules(out, [](int i) { return PatternRuleJson("[a-z]{0,900}x" + std::to_string(i), true); },
                       kShapeFileBytes);
            return;
        case 2:
            WriteRules(out, [](int i) { return PatternRuleJson("(?:a{1000}|b" + std::to_string(i) + ")", false); },
                       kShapeFileBytes);
            return;
        case 3:
            WriteRules(
                out,
                [](int i) {
                    std::string words;
                    for (int w = 0; w < 2000; ++w) {
                        words += (w == 0 ? "" : "|") + std::string("w") + std::to_string(i) + "x" + std::to_string(w);
                    }
                    return PatternRuleJson(words, false);
                },
                kShapeFileBytes);
            return;
        case 4:
            WriteRules(
                out,
                [](int i) {
                    return PatternRuleJson("(?:[a-z]{1000}|[0-9]{1000}|x" + std::to_string(i) + ")", false);
                },
                kShapeFileBytes);
            return;
        case 5:
            WriteRules(out, [](int i) { return PatternRuleJson("\\\\pL{3,}x" + std::to_string(i), true); },
                       kShapeFileBytes);
            return;
        case 6:
            WriteRules(out, [](int i) { return PatternRuleJson("[α-ωΑ-Ω]{2,5}x" + std::to_string(i), true); },
                       kShapeFileBytes);
            return;
        default:
            WriteRules(
                out,
                [](int i) {
                    std::string literals;
                    for (int w = 0; w < 1000; ++w) {
                        literals += (w == 0 ? "" : "\",\"") + std::string("w") + std::to_string(i) + "x" +
                                    std::to_string(w);
                    }
                    return PatternRuleJson(literals, true);
                },
                kShapeFileBytes);
            return;
    }
}

// One load of such a file, from no rules, at the kit's log level: its time,
// the rules it kept and the peak growth.
void BM_PatternFileLoad(benchmark::State& state) {
    LoadFixture fixture(state, kPatternFileNames, WritePatternFile);
    const Bench::ScopedNullLogging quiet(LoggingMode::WARNING_LOG, false);
    double growth = 0;
    for (auto _ : state) {
        fixture.Module().Load(std::string());
        const auto start = std::chrono::steady_clock::now();
        growth = std::max(growth, PeakGrowthMiB([&] { fixture.Module().Load(fixture.Directory()); }));
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    fixture.Module().Load(std::string());
    state.counters["rules"] = static_cast<double>(RuleCount(fixture.Module(), fixture.Directory()));
    state.counters["refused"] = fixture.Module().Refuses(fixture.Directory()) ? 1 : 0;
    state.counters["file_MB"] = fixture.FileBytes() / 1e6;
    state.counters["peak_growth_MiB"] = growth;
}
BENCHMARK(BM_PatternFileLoad)->DenseRange(0, 7)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// The floor: a plain parse of each file.
void BM_FloorPatternFileParse(benchmark::State& state) {
    MeasureShapeFloor(state, kPatternFileNames, WritePatternFile);
}
BENCHMARK(BM_FloorPatternFileParse)->DenseRange(0, 7)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// The rules file of an owners' set: each rule's matchers (two in an "and"
// group), a postback each.
std::string OwnersRulesFile(const Testing::OwnerRuleSets::Set& set) {
    std::string rules;
    for (size_t i = 0; i < set.rules.size(); ++i) {
        const auto& matchers = set.rules[i];
        std::string condition = Testing::OrdinaryRules::ConditionJson(matchers.front());
        if (matchers.size() > 1) {
            condition = R"({"type":"group","definition":{"logic":"and","conditions":[)" + condition + "," +
                        Testing::OrdinaryRules::ConditionJson(matchers[1]) + "]}}";
        }
        rules += (i == 0 ? "" : ",") + std::string(R"({"condition":)") + condition + R"(,"consequences":)" +
                 kPostback + "}";
    }
    return R"({"rules":[)" + rules + "]}";
}

// The owners' sets at their full size (OwnerRuleSets::MemorySets): /0 1,000
// "sw" paths ending in "[0-9]+", /1 1,000 ".*" between literals, /2 the mix
// of 4,000 rules over seven keys. "rules" the rules the configuration module's
// load keeps of "of_rules", "load_ms" its time; "memory_left_out" the rules
// the patterns' memory leaves out and "pattern_MiB" what their pool gave
// out, once their sets are built.
void BM_OwnersPatternSets(benchmark::State& state) {
    const Bench::ScopedNullLogging quiet(LoggingMode::ERROR_LOG, false);
    const Testing::OwnerRuleSets::Set set =
        Testing::OwnerRuleSets::MemorySets(1)[static_cast<size_t>(state.range(0))];
    state.SetLabel(set.label);
    LoadFixture fixture([&set](std::ostream& out) { out << OwnersRulesFile(set); });
    size_t kept = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        kept = RuleCount(fixture.Module(), fixture.Directory());
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    PatternRules patterns;
    // The matchers hold their patterns' entries: kept until the sets are
    // built and counted.
    const std::vector<Testing::LoadedRule> loaded = Testing::LoadPatternRules(patterns, set.rules, "");
    const auto left_out = std::count_if(loaded.begin(), loaded.end(),
                                        [](const Testing::LoadedRule& rule) { return !rule.kept; });
    state.counters["pattern_MiB"] = static_cast<double>(patterns.Pool()->Used()) / (1 << 20);
    state.counters["rules"] = static_cast<double>(kept);
    state.counters["of_rules"] = static_cast<double>(set.rules.size());
    state.counters["memory_left_out"] = static_cast<double>(left_out);
}
BENCHMARK(BM_OwnersPatternSets)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// Texts that the JSON reader holds in its own buffers (the raw text of the
// token it reads, and the text a number or string is read into), not in
// values it builds: each some 15 MB, in a file under the cap.
constexpr uint64_t kReaderTokenBytes = 15000000;
const char* const kReaderShapeNames[] = {"a 15 MB number", "15 MB of white space before garbage",
                                         "a string of 2.5M \\u escapes", "16 MB of literals"};

void WriteReaderShape(std::ostream& out, int shape) {
    switch (shape) {
        case 0:
            out << R"({"rules":[1)" << std::string(kReaderTokenBytes - 1, '0') << "]}";
            return;
        case 1:
            out << R"({"rules":[)" << std::string(kReaderTokenBytes, ' ') << "x]}";
            return;
        case 2:
            out << R"({"other":")";
            for (uint64_t i = 0; i < kReaderTokenBytes / 6; ++i) {
                out << "\\u0041";
            }
            out << R"(","rules":[]})";
            return;
        default: {
            // No string or number after "rules": the reader's raw text of the
            // token runs on to the end.
            out << R"({"rules":[null)";
            for (uint64_t written = 15; written + 7 < kShapeFileBytes; written += 5) {
                out << ",null";
            }
            out << "]}";
            return;
        }
    }
}

// One load from no rules: its peak growth, and whether it refuses the file.
void BM_ReaderShapeLoad(benchmark::State& state) {
    const Bench::ScopedNullLogging errors_only(LoggingMode::ERROR_LOG, false);
    LoadFixture fixture(state, kReaderShapeNames, WriteReaderShape);
    const double growth = MeasureLoadsFromNoRules(state, fixture);
    state.counters["refused"] = fixture.Module().Refuses(fixture.Directory()) ? 1 : 0;
    state.counters["file_MB"] = fixture.FileBytes() / 1e6;
    state.counters["peak_growth_MiB"] = growth;
}
BENCHMARK(BM_ReaderShapeLoad)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// The floor: nlohmann/json's own parse of the same text, which holds the same
// buffers (a parse that fails counts as well).
void BM_FloorReaderShapeParse(benchmark::State& state) {
    LoadFixture fixture(state, kReaderShapeNames, WriteReaderShape);
    const std::string path = fixture.Directory() + "/rules.json";
    state.counters["peak_growth_MiB"] = MeasureParses(state, [&] {
        std::ifstream in(path, std::ios::binary);
        benchmark::DoNotOptimize(nlohmann::json::parse(in, nullptr, false).is_discarded());
    });
}
BENCHMARK(BM_FloorReaderShapeParse)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// Files of rules that load, loaded as a start does: three times in a row,
// each new set read while the one before is in force. The peak growth of the
// three from no rules, next to that of one load from no rules and what the
// loaded rules hold.
const char* const kReloadShapeNames[] = {"ordinary rules up to the cap", "60,000 minimal rules",
                                         "40,000 short patterns"};

void WriteReloadShape(std::ostream& out, int shape) {
    switch (shape) {
        case 0:
            WriteRules(out, OrdinaryRuleJson, kShapeFileBytes);
            return;
        case 1:
            out << R"({"rules":[)";
            for (int i = 0; i < 60000; ++i) {
                out << (i == 0 ? "" : ",") << MinimalRuleJson(i);
            }
            out << "]}";
            return;
        default:
            WriteStartShape(out, 4);
            return;
    }
}

void BM_ReloadPeak(benchmark::State& state) {
    const Bench::ScopedNullLogging errors_only(LoggingMode::ERROR_LOG, false);
    LoadFixture fixture(state, kReloadShapeNames, WriteReloadShape);
    double three = 0;
    double one = 0;
    size_t held = 0;
    for (auto _ : state) {
        three = std::max(three, TimedLoadFromNoRules(state, fixture, [&] { LoadThreeTimes(fixture); }, held));
        fixture.Module().Load(std::string());
        one = std::max(one, PeakGrowthMiB([&] { fixture.Module().Load(fixture.Directory()); }));
    }
    fixture.Module().Load(std::string());
    state.counters["rules"] = static_cast<double>(RuleCount(fixture.Module(), fixture.Directory()));
    state.counters["file_MB"] = fixture.FileBytes() / 1e6;
    state.counters["held_MiB"] = static_cast<double>(held) / (1 << 20);
    state.counters["one_load_peak_growth_MiB"] = one;
    state.counters["peak_growth_MiB"] = three;
}
BENCHMARK(BM_ReloadPeak)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_FloorReloadParse(benchmark::State& state) {
    MeasureShapeFloor(state, kReloadShapeNames, WriteReloadShape);
}
BENCHMARK(BM_FloorReloadParse)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace
}  // namespace QuorvaneRarodezirMobile

BENCHMARK_MAIN();
