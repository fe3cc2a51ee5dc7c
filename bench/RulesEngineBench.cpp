// Cost of the rules pass per event as the number of rules grows (1, 10, 100,
// 1000) with none, one in ten, or all of them firing, and the cost of
// expanding a text with 10 tokens. Rules are read from rules-bundle JSON
// through the native JSON service, as the configuration module reads them.
// The "per_rule" counter is the pass time divided by the number of rules: it
// should stay flat as the rules grow. Then the cost of reading a hostile
// rules file: about 85 kB holding 2000 patterns that compile to large
// programs, held for the rules' life; "heap_MB" is the heap the read rules
// hold, "file_kB" the size of the file.
//
// BM_RunShape/<shape>: a "rules.json" of one of the shapes that cost far
// more when their rules run than when they load, read by the configuration
// module's own load (under the default cap of the rules file, 16 MiB), then
// events whose values hold 10,000 characters run through the rules engine
// (see kShapes). "event_ms" and "worst_event_ms" are the mean and the
// slowest pass of an event; "peak_growth_MiB" is the growth of the
// process's peak resident size over the load and all the events, from its
// resident size before (BenchProcessStatus.h), and "over_small_MiB" that
// growth less the growth of the small file of /0 with the same events.
// "rules" is the number of rules loaded, "consequences" the consequence
// events of the last event, "file_kB" the size of the file.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "BenchLoadingConfiguration.h"
#include "BenchNullLogging.h"
#include "BenchProcessStatus.h"
#include "mobilecore/core/EventHub.h"
#include "mobilecore/util/Log.h"
#include "platform/services/filesystem/NativeFileSystemService.h"
#include "support/FakePlatformServices.h"
#include "support/TempDir.h"

#include "mobilecore/core/Event.h"
#include "mobilecore/core/EventBuilder.h"
#include "mobilecore/core/EventData.h"
#include "mobilecore/core/Module.h"
#include "mobilecore/rulesengine/Rule.h"
#include "mobilecore/rulesengine/RuleConditions.h"
#include "mobilecore/rulesengine/RuleConsequence.h"
#include "mobilecore/rulesengine/RuleTokenParser.h"
#include "mobilecore/rulesengine/RulesEngine.h"
#include "mobilecore/util/Variant.h"
#include "platform/services/json/NativeJsonUtilityService.h"

namespace {

using namespace QuorvaneRarodezirMobile;

class BenchModule : public Module {
public:
    BenchModule() : Module("bench") {}
    std::string GetSharedStateName() override { return "com.bench"; }
};

std::shared_ptr<JsonUtilityServiceInterface> Json() {
    static const auto service = CreateNativeJsonUtilityService();
    return service;
}

std::shared_ptr<Rule> MakeRule(const std::string& action) {
    auto condition = RuleCondition::RuleConditionFromJson(Json()->CreateJsonObject(
        R"({"type": "group", "definition": {"logic": "and", "conditions": [
              {"type": "matcher", "definition": {"key": "~type", "matcher": "eq",
                                                 "values": ["com.quorvane.eventType.generic.track"]}},
              {"type": "matcher", "definition": {"key": "action", "matcher": "eq", "values": [")" +
        action + R"("]}}]}})"));
    auto consequence = RuleConsequence::ConsequenceFromJson(Json()->CreateJsonObject(
        R"({"id": "c1", "type": "pb", "detail": {
              "templateurl": "https://example.com/t?a={%action%}&u={%urlenc(ctx.user)%}&ts={%~timestampu%}",
              "timeout": 5, "contenttype": "application/json"}})"));
    auto event = EventBuilder("Rules Event", EventType::RULES_ENGINE, EventSource::RESPONSE_CONTENT)
                     .SetData(consequence->GenerateEventData())
                     .Build();
    return std::make_shared<Rule>(condition, std::vector<std::shared_ptr<Event>>{event});
}

std::shared_ptr<Event> MakeEvent(const std::string& action) {
    auto data = std::make_shared<EventData>();
    data->PutString("action", action);
    data->PutVariantMap("ctx", {{"user", Variant::FromString("jane doe")},
                                {"screen", Variant::FromString("checkout")},
                                {"items", Variant::FromInteger(3)}});
    data->PutString("pagename", "Cart");
    return EventBuilder("Track", EventType::GENERIC_TRACK, EventSource::REQUEST_CONTENT).SetData(data).Build();
}

// range(0): rules; range(1): 0 none fire, 1 one in ten fires, 2 all fire.
void BM_ProcessRules(benchmark::State& state) {
    const auto rules = static_cast<int>(state.range(0));
    const auto firing = state.range(1);
    auto engine = std::make_shared<RulesEngine>(nullptr, nullptr);
    auto module = std::make_shared<BenchModule>();
    for (int i = 0; i < rules; ++i) {
        const bool fires = firing == 2 || (firing == 1 && i % 10 == 0);
        engine->AddRule(module, MakeRule(fires ? "buy" : "view" + std::to_string(i)));
    }
    // Two events in turn, so each pass works on an event it has not seen.
    const std::vector<std::shared_ptr<Event>> events = {MakeEvent("buy"), MakeEvent("buy")};
    size_t turn = 0;
    size_t triggered = 0;
    for (auto _ : state) {
        auto result = engine->ProcessRules(events[turn++ & 1]);
        triggered = result.size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["triggered"] = static_cast<double>(triggered);
    state.counters["per_rule"] =
        benchmark::Counter(rules, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ProcessRules)
    ->ArgNames({"rules", "firing"})
    ->ArgsProduct({{1, 10, 100, 1000}, {0, 1, 2}})
    ->Unit(benchmark::kMicrosecond);

void BM_ExpandTenTokens(benchmark::State& state) {
    RuleTokenParser parser(nullptr, nullptr);
    const std::string text =
        "https://example.com/p?a={%action%}&u={%urlenc(ctx.user)%}&s={%ctx.screen%}&n={%ctx.items%}"
        "&p={%urlenc(pagename)%}&t={%~type%}&src={%~source%}&ts={%~timestampu%}&cb={%~cachebust%}&m={%missing%}";
    const std::vector<std::shared_ptr<Event>> events = {MakeEvent("buy"), MakeEvent("buy")};
    size_t turn = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(parser.ExpandTokensForString(text, events[turn++ & 1]));
    }
}
BENCHMARK(BM_ExpandTenTokens)->Unit(benchmark::kMicrosecond);

// A rules file of `rules` rules, each one "co" matcher with `per_rule` copies
// of `pattern` as its candidates.
std::string PatternRulesJson(int rules, int per_rule, const std::string& pattern) {
    std::string values;
    for (int i = 0; i < per_rule; ++i) {
        values += (i == 0 ? "\"" : ",\"") + pattern + "\"";
    }
    std::string json = R"({"rules":[)";
    for (int i = 0; i < rules; ++i) {
        json += (i == 0 ? "" : ",") +
                std::string(R"({"condition":{"type":"matcher","definition":{"key":"action","matcher":"co","values":[)") +
                values + R"(]}},"consequences":[{"id":"c","type":"pb","detail":{"k":"v"}}]})";
    }
    return json + "]}";
}

// range(0): 0 heavy patterns, 1 the same number of short real-world patterns.
void BM_LoadPatternRules(benchmark::State& state) {
    const std::string pattern = state.range(0) == 0 ? R"(\\w{1000}\\w{1000}\\w{1000}\\w{1000})"
                                                    : R"(^(log ?in|sign ?up|checkout)$)";
    const std::string text = PatternRulesJson(20, 100, pattern);
    double held_mb = 0;
    for (auto _ : state) {
        const size_t before = mallinfo2().uordblks;
        const auto file = Json()->CreateJsonObject(text);
        const auto rules = file->GetJsonArray("rules");
        std::vector<std::shared_ptr<RuleCondition>> conditions;
        for (uint32_t i = 0; i < rules->Length(); ++i) {
            conditions.push_back(RuleCondition::RuleConditionFromJson(rules->GetJsonObject(i)->GetJsonObject("condition")));
        }
        held_mb = static_cast<double>(mallinfo2().uordblks - before) / (1024.0 * 1024.0);
        benchmark::DoNotOptimize(conditions);
    }
    state.counters["file_kB"] = static_cast<double>(text.size()) / 1024.0;
    state.counters["heap_MB"] = held_mb;
}
BENCHMARK(BM_LoadPatternRules)->ArgName("short")->Arg(0)->Arg(1)->Iterations(2)->Unit(benchmark::kMillisecond);

// A module that publishes one shared state for the rules' "~state." keys.
class StateModule : public Module {
public:
    StateModule() : Module("com.bench.state") {}
    std::string GetSharedStateName() override { return "com.bench.state"; }
    void Publish(const std::shared_ptr<EventData>& data) { CreateSharedState(0, data); }
};

constexpr size_t kShapeValueBytes = 10000;

// `count` elements made by `element` (given each one's number), joined by commas.
std::string Joined(int count, const std::function<std::string(int)>& element) {
    std::string joined;
    for (int i = 0; i < count; ++i) {
        joined += (i == 0 ? "" : ",") + element(i);
    }
    return joined;
}

std::string Repeated(const std::string& text, int count) {
    std::string repeated;
    repeated.reserve(text.size() * static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        repeated += text;
    }
    return repeated;
}

std::string MatcherJson(const std::string& key, const std::string& op, const std::string& values) {
    return R"({"type":"matcher","definition":{"key":")" + key + R"(","matcher":")" + op + R"(","values":[)" + values +
           "]}}";
}

// A rule whose condition holds for every event of the shapes.
const char* const kAlwaysJson = R"({"type":"matcher","definition":{"key":"action","matcher":"ex","values":[]}})";

std::string PostbackJson(const std::string& id, const std::string& detail) {
    return R"({"id":")" + id + R"(","type":"pb","detail":{)" + detail + "}}";
}

std::string RuleJson(const std::string& condition, const std::string& consequences) {
    return R"({"condition":)" + condition + R"(,"consequences":[)" + consequences + "]}";
}

std::string RulesFile(const std::string& rules) {
    return R"({"rules":[)" + rules + "]}";
}

struct Shape {
    const char* name;
    // The whole "rules.json".
    std::function<std::string()> rules_json;
    // Events run through the rules (each a pass), fewer where one took
    // seconds and gigabytes before.
    int events;
};

const Shape kShapes[] = {
    {"small file: one ordinary rule",
     [] {
         return RulesFile(RuleJson(
             MatcherJson("~type", "eq", R"("com.quorvane.eventType.generic.track")"),
             PostbackJson("pb1", R"("templateurl":"https://127.0.0.1/pb?a={%urlenc(action)%}&n={%contextdata.n%}")")));
     },
     20},
    {"dense tokens: 1,000 in one detail",
     [] { return RulesFile(RuleJson(kAlwaysJson, PostbackJson("t1", R"("k":")" + Repeated("{%contextdata.v%}", 1000) + "\""))); },
     20},
    {"dense tokens: 50,000 in one detail",
     [] { return RulesFile(RuleJson(kAlwaysJson, PostbackJson("t2", R"("k":")" + Repeated("{%contextdata.v%}", 50000) + "\""))); },
     2},
    {"dense tokens: 1,000 in a postback URL",
     [] {
         return RulesFile(RuleJson(kAlwaysJson, PostbackJson("t3", R"("templateurl":"https://127.0.0.1/pb?)" +
                                                                       Repeated("v={%contextdata.v%}&", 1000) + "\"")));
     },
     5},
    {"dense patterns: 40,000 copies of a[ab]{7}z",
     [] {
         return RulesFile(RuleJson(MatcherJson("contextdata.v", "co", Joined(40000, [](int) { return std::string(R"("a[ab]{7}z")"); })),
                                   PostbackJson("p1", R"("k":"v")")));
     },
     3},
    {"dense patterns: 40,000 copies of a[ab]{9}z",
     [] {
         return RulesFile(RuleJson(MatcherJson("contextdata.v", "co", Joined(40000, [](int) { return std::string(R"("a[ab]{9}z")"); })),
                                   PostbackJson("p2", R"("k":"v")")));
     },
     1},
    {"dense patterns: 40,000 distinct ones, a[ab]{7} then a number",
     [] {
         return RulesFile(RuleJson(
             MatcherJson("contextdata.v", "co",
                         Joined(40000, [](int i) { return R"("a[ab]{7})" + std::to_string(i) + "\""; })),
             PostbackJson("p3", R"("k":"v")")));
     },
     3},
    {"patterns: 20,000 rules, each a co of its own .{100}x",
     [] {
         return RulesFile(Joined(20000, [](int i) {
             return RuleJson(MatcherJson("contextdata.v", "co", R"(".{100}x)" + std::to_string(i) + "\""),
                             PostbackJson("q" + std::to_string(i), R"("k":"v")"));
         }));
     },
     2},
    {"patterns: 20,000 rules, each a co of its own a[ab]{9}z",
     [] {
         return RulesFile(Joined(20000, [](int i) {
             return RuleJson(MatcherJson("contextdata.v", "co", R"("a[ab]{9}z)" + std::to_string(i) + "\""),
                             PostbackJson("r" + std::to_string(i), R"("k":"v")"));
         }));
     },
     3},
    {"dense numbers: gt of 250,000 numbers",
     [] {
         return RulesFile(RuleJson(MatcherJson("contextdata.n", "gt", Joined(250000, [](int i) { return std::to_string(1000000 + i); })),
                                   PostbackJson("n1", R"("k":"v")")));
     },
     5},
    {"many rules on one key: 60,000 eq",
     [] {
         return RulesFile(Joined(60000, [](int i) {
             return RuleJson(MatcherJson("action", "eq", "\"v" + std::to_string(i) + "\""),
                             PostbackJson("e" + std::to_string(i), R"("k":"v")"));
         }));
     },
     5},
    {"deep tree: 64 nested or-groups of 300 lt matchers each",
     [] {
         std::string condition = MatcherJson("contextdata.n", "lt", "0");
         for (int depth = 0; depth < 63; ++depth) {
             condition = R"({"type":"group","definition":{"logic":"or","conditions":[)" +
                         Joined(300, [](int i) { return MatcherJson("contextdata.n", "lt", std::to_string(-i)); }) + "," +
                         condition + "]}}";
         }
         return RulesFile(RuleJson(condition, PostbackJson("d1", R"("k":"v")")));
     },
     5},
    {"shared-state tokens: 20,000 rules, each one token",
     [] {
         return RulesFile(Joined(20000, [](int i) {
             return RuleJson(kAlwaysJson, PostbackJson("s" + std::to_string(i), R"("k":"{%~state.com.bench.state/k0%}")"));
         }));
     },
     3},
    {"~all_json tokens: 20,000 rules, each one",
     [] {
         return RulesFile(Joined(20000, [](int i) {
             return RuleJson(kAlwaysJson, PostbackJson("j" + std::to_string(i), R"("k":"{%~all_json%}")"));
         }));
     },
     2},
    {"~all_url tokens: 20,000 rules, each one",
     [] {
         return RulesFile(Joined(20000, [](int i) {
             return RuleJson(kAlwaysJson, PostbackJson("u" + std::to_string(i), R"("k":"{%~all_url%}")"));
         }));
     },
     2},
    {"many consequences per rule: 30,000 with one token each",
     [] {
         return RulesFile(RuleJson(kAlwaysJson, Joined(30000, [](int i) {
                                       return PostbackJson("c" + std::to_string(i), R"("k":"{%action%}")");
                                   })));
     },
     3},
    {"many rules matching one event: 40,000 with a postback",
     [] {
         return RulesFile(Joined(40000, [](int i) {
             return RuleJson(kAlwaysJson, PostbackJson("m" + std::to_string(i),
                                                       R"("templateurl":"https://127.0.0.1/pb?a={%urlenc(action)%}")"));
         }));
     },
     3},
};

// The event of every shape: "action" of 10,000 capitals, "contextdata" with
// "v" of 10,000 random a's and b's and "n" of 10,000 digits.
std::shared_ptr<Event> ShapeEvent(uint32_t seed) {
    std::mt19937 random(seed);
    std::string letters(kShapeValueBytes, 'a');
    for (char& c : letters) {
        c = (random() & 1) != 0 ? 'a' : 'b';
    }
    std::string digits(kShapeValueBytes, '1');
    for (size_t i = 1; i < digits.size(); ++i) {
        digits[i] = static_cast<char>('0' + random() % 10);
    }
    auto data = std::make_shared<EventData>();
    data->PutString("action", std::string(kShapeValueBytes, 'A'));
    data->PutVariantMap("contextdata", {{"v", Variant::FromString(letters)}, {"n", Variant::FromString(digits)}});
    return EventBuilder("Track", EventType::GENERIC_TRACK, EventSource::REQUEST_CONTENT).SetData(data).Build();
}

struct ShapeRun {
    double file_bytes = 0;
    size_t rules = 0;
    size_t consequences = 0;
    double peak_growth_mib = 0;
    std::vector<double> event_seconds;
};

// Loads the shape's file and runs its events, all inside one peak measurement.
ShapeRun RunShape(const Shape& shape) {
    Testing::TempDir dir;
    {
        std::ofstream out(dir.File("rules.json"), std::ios::binary);
        out << shape.rules_json();
    }
    auto services = std::make_shared<Testing::FakePlatformServices>();
    services->SetFileSystemService(CreateNativeFileSystemService());
    services->SetJsonUtilityService(Json());
    auto hub = EventHub::Create("RulesShapeHub", services);
    auto loader = std::make_shared<Bench::LoadingConfiguration>();
    auto state = std::make_shared<StateModule>();
    hub->RegisterModule(loader);
    hub->RegisterModule(state);
    // A shared state of 1,000 entries for the "~state." keys.
    auto state_data = std::make_shared<EventData>();
    for (int i = 0; i < 1000; ++i) {
        state_data->PutString("k" + std::to_string(i), std::string(100, 'x'));
    }
    state->Publish(state_data);
    std::vector<std::shared_ptr<Event>> events;
    for (int i = 0; i < shape.events; ++i) {
        events.push_back(ShapeEvent(static_cast<uint32_t>(i)));
    }
    ShapeRun run;
    run.file_bytes = static_cast<double>(std::ifstream(dir.File("rules.json"), std::ios::binary | std::ios::ate).tellg());
    const BenchProcessStatus::PeakGrowth growth;
    {
        auto engine = std::make_shared<RulesEngine>(hub, services);
        auto owner = std::make_shared<BenchModule>();
        const std::vector<std::shared_ptr<Rule>> rules = loader->Read(dir.Path());
        run.rules = rules.size();
        for (const auto& rule : rules) {
            engine->AddRule(owner, rule);
        }
        for (const auto& event : events) {
            const auto start = std::chrono::steady_clock::now();
            const std::vector<std::shared_ptr<Event>> consequences = engine->ProcessRules(event);
            run.event_seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            run.consequences = consequences.size();
        }
    }
    run.peak_growth_mib = growth.MiB();
    hub->Dispose(std::chrono::milliseconds(10000));
    return run;
}

void BM_RunShape(benchmark::State& state) {
    const Shape& shape = kShapes[state.range(0)];
    state.SetLabel(shape.name);
    // Each refused pattern or consequence logs a warning; only the costs count here.
    const Bench::ScopedNullLogging errors_only(LoggingMode::ERROR_LOG, false);
    static double small_growth_mib = -1;
    if (small_growth_mib < 0) {
        small_growth_mib = RunShape(kShapes[0]).peak_growth_mib;
    }
    ShapeRun run;
    double total = 0;
    for (auto _ : state) {
        run = RunShape(shape);
        total = std::accumulate(run.event_seconds.begin(), run.event_seconds.end(), 0.0);
        state.SetIterationTime(total);
    }
    state.counters["file_kB"] = run.file_bytes / 1e3;
    state.counters["rules"] = static_cast<double>(run.rules);
    state.counters["consequences"] = static_cast<double>(run.consequences);
    state.counters["event_ms"] = total * 1e3 / static_cast<double>(run.event_seconds.size());
    state.counters["worst_event_ms"] = *std::max_element(run.event_seconds.begin(), run.event_seconds.end()) * 1e3;
    state.counters["peak_growth_MiB"] = run.peak_growth_mib;
    state.counters["over_small_MiB"] = run.peak_growth_mib - small_growth_mib;
}
BENCHMARK(BM_RunShape)
    ->DenseRange(0, static_cast<int>(sizeof(kShapes) / sizeof(kShapes[0])) - 1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// 1,000 events through one rule of three postbacks, each event with a value
// of 10,000 characters: six copies of it (60 kB, sent), seven (70 kB, past
// the limit of a consequence) and one. "growth_after_10_MiB" and
// "growth_after_1000_MiB" are the growth of the peak resident size over the
// first 10 and the first 1,000 events: memory stays flat when they match.
void BM_ConsequenceFirings(benchmark::State& state) {
    const Bench::ScopedNullLogging errors_only(LoggingMode::ERROR_LOG, false);
    const std::string rules = RulesFile(RuleJson(
        kAlwaysJson, PostbackJson("six", R"("k":")" + Repeated("{%contextdata.v%}", 6) + "\"") + "," +
                         PostbackJson("seven", R"("k":")" + Repeated("{%contextdata.v%}", 7) + "\"") + "," +
                         PostbackJson("one", R"("templateurl":"https://127.0.0.1/pb?v={%contextdata.v%}")")));
    auto services = std::make_shared<Testing::FakePlatformServices>();
    services->SetJsonUtilityService(Json());
    auto engine = std::make_shared<RulesEngine>(nullptr, services);
    auto owner = std::make_shared<BenchModule>();
    const auto file = Json()->CreateJsonObject(rules);
    const auto rule_json = file->GetJsonArray("rules")->GetJsonObject(0);
    const auto consequences = rule_json->GetJsonArray("consequences");
    std::vector<std::shared_ptr<Event>> templates;
    for (uint32_t i = 0; i < consequences->Length(); ++i) {
        templates.push_back(EventBuilder("Rules Event", EventType::RULES_ENGINE, EventSource::RESPONSE_CONTENT)
                                .SetData(RuleConsequence::ConsequenceFromJson(consequences->GetJsonObject(i))
                                             ->GenerateEventData())
                                .Build());
    }
    engine->AddRule(owner, std::make_shared<Rule>(
                               RuleCondition::RuleConditionFromJson(rule_json->GetJsonObject("condition")), templates));
    std::vector<std::shared_ptr<Event>> events;
    for (uint32_t i = 0; i < 10; ++i) {
        events.push_back(ShapeEvent(i));
    }
    double after_10 = 0;
    double after_1000 = 0;
    size_t sent = 0;
    for (auto _ : state) {
        const BenchProcessStatus::PeakGrowth growth;
        for (int i = 0; i < 1000; ++i) {
            sent = engine->ProcessRules(events[i % events.size()]).size();
            if (i == 9) {
                after_10 = growth.MiB();
            }
        }
        after_1000 = growth.MiB();
    }
    state.counters["consequences"] = static_cast<double>(sent);
    state.counters["growth_after_10_MiB"] = after_10;
    state.counters["growth_after_1000_MiB"] = after_1000;
}
BENCHMARK(BM_ConsequenceFirings)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
