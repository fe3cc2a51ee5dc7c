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
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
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
#include "support/OrdinaryRules.h"
#include "support/OwnerRuleSets.h"
#include "support/TempDir.h"

#include "mobilecore/core/Event.h"
#include "mobilecore/core/EventBuilder.h"
#include "mobilecore/core/EventData.h"
#include "mobilecore/core/Module.h"
#include "mobilecore/core/ModuleEventListener.h"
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

// A rule of `condition_json` with one postback.
std::shared_ptr<Rule> MakeMatcherRule(const std::string& condition_json) {
    auto condition = RuleCondition::RuleConditionFromJson(Json()->CreateJsonObject(condition_json));
    auto consequence = RuleConsequence::ConsequenceFromJson(
        Json()->CreateJsonObject(R"({"id": "e1", "type": "pb", "detail": {"templateurl": "https://127.0.0.1/e"}})"));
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
    state.counters["per_rule"] = benchmark::Counter(std::max(rules, 1),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}
BENCHMARK(BM_ProcessRules)
    ->ArgNames({"rules", "firing"})
    ->ArgsProduct({{0, 1, 10, 100, 1000}, {0, 1, 2}})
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

// `count` rules, each a co on "contextdata.<key>" of `pattern` followed by
// the rule's number (so that no two are alike), with a postback.
std::string OwnPatterns(int count, const std::string& pattern, const std::string& key) {
    return RulesFile(Joined(count, [&](int i) {
        return RuleJson(MatcherJson("contextdata." + key, "co", "\"" + pattern + std::to_string(i) + "\""),
                        PostbackJson("p" + std::to_string(i), R"("k":"v")"));
    }));
}

// `count` rules of seven families of patterns that keep many positions
// alive (in turn), on `keys` keys ("contextdata.v" and "contextdata.w",
// "contextdata.n", "action").
std::string FamilyPatterns(int count, int keys) {
    static const char* const families[] = {"[ab]{0,200}a[ab]{40}c", "x.{120}y", "(?:s|k){0,150}s(?:s|k){20}q",
                                           "(a+)+b[ab]{30}", "a[ab]{60}", ".{80}z", "(?:ab|ba){0,90}x[ab]{20}"};
    static const char* const key_names[] = {"contextdata.v", "contextdata.w", "contextdata.n", "action"};
    return RulesFile(Joined(count, [keys](int i) {
        return RuleJson(MatcherJson(key_names[i % keys], "co",
                                    "\"" + std::string(families[i % 7]) + std::to_string(i) + "\""),
                        PostbackJson("f" + std::to_string(i), R"("k":"v")"));
    }));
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
    // Patterns that keep many positions alive, each rule a co of its own.
    {"patterns: 3 rules, each a co of its own (?:a|b){0,300}c", [] { return OwnPatterns(3, "(?:a|b){0,300}c", "v"); },
     3},
    {"patterns: 10 rules, each a co of its own (?:a|b){0,80}x", [] { return OwnPatterns(10, "(?:a|b){0,80}x", "v"); },
     3},
    {"patterns: 100 rules, each a co of its own (?:a|b){0,300}c",
     [] { return OwnPatterns(100, "(?:a|b){0,300}c", "v"); }, 3},
    {"patterns: 1,000 rules, each a co of its own (?:a|b){0,300}c",
     [] { return OwnPatterns(1000, "(?:a|b){0,300}c", "v"); }, 3},
    {"patterns: 1,000 rules, each a co of its own .{100}x", [] { return OwnPatterns(1000, ".{100}x", "w"); }, 3},
    {"patterns: 1,000 rules, each a co of its own x.{100}y", [] { return OwnPatterns(1000, "x.{100}y", "w"); }, 3},
    {"patterns: 100 rules of seven families (repeats over [ab], . and (?:s|k), nested +, few literals)",
     [] { return FamilyPatterns(100, 1); }, 3},
    {"patterns: 700 rules of the seven families, on four keys", [] { return FamilyPatterns(700, 4); }, 3},
    {"patterns: 5,000 rules, each a co of its own (a|b)*a(a|b){12}z",
     [] { return OwnPatterns(5000, "(a|b)*a(a|b){12}z", "v"); }, 3},
    {"patterns: 2,000 rules of one word each, and one co of 1,000 words",
     [] {
         Testing::OrdinaryRules words(5);
         std::vector<Testing::OrdinaryRules::Matcher> matchers;
         for (int i = 0; i < 2000; ++i) {
             matchers.push_back({"contextdata.w", "co", {words.Word(5, 12)}});
         }
         Testing::OrdinaryRules::Matcher list{"contextdata.w", "co", {}};
         for (int i = 0; i < 1000; ++i) {
             list.candidates.push_back(words.Word(5, 12));
         }
         matchers.push_back(list);
         return Testing::OrdinaryRules::RulesFile(matchers);
     },
     3},
};

// The first of the shapes of patterns that keep many positions alive.
constexpr int kFirstPatternShape = 17;

// The event of every shape, its values of `bytes` characters: "action" of
// capitals, "contextdata" with "v" of random a's and b's, "n" of digits and
// "w" of random letters and signs that the family patterns read.
std::shared_ptr<Event> ShapeEvent(uint32_t seed, size_t bytes = kShapeValueBytes) {
    std::mt19937 random(seed);
    std::string letters(bytes, 'a');
    for (char& c : letters) {
        c = (random() & 1) != 0 ? 'a' : 'b';
    }
    std::string digits(bytes, '1');
    for (size_t i = 1; i < digits.size(); ++i) {
        digits[i] = static_cast<char>('0' + random() % 10);
    }
    static const char kSigns[] = "abskxyzq/.@-01";
    std::string signs(bytes, 'a');
    for (char& c : signs) {
        c = kSigns[random() % (sizeof(kSigns) - 1)];
    }
    auto data = std::make_shared<EventData>();
    data->PutString("action", std::string(bytes, 'A'));
    data->PutVariantMap("contextdata", {{"v", Variant::FromString(letters)},
                                        {"n", Variant::FromString(digits)},
                                        {"w", Variant::FromString(signs)}});
    return EventBuilder("Track", EventType::GENERIC_TRACK, EventSource::REQUEST_CONTENT).SetData(data).Build();
}

struct ShapeRun {
    double file_bytes = 0;
    size_t rules = 0;
    size_t consequences = 0;
    double peak_growth_mib = 0;
    std::vector<double> event_seconds;
};

// Loads the shape's file and runs its events (values of `bytes` characters),
// all inside one peak measurement.
ShapeRun RunShape(const Shape& shape, size_t bytes = kShapeValueBytes) {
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
        events.push_back(ShapeEvent(static_cast<uint32_t>(i), bytes));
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

// The pattern shapes (from kShapes, by number) with values of 100,000
// characters: what an event costs at worst as values grow.
void BM_RunShapeLongValues(benchmark::State& state) {
    const Shape& shape = kShapes[state.range(0)];
    state.SetLabel(shape.name);
    const Bench::ScopedNullLogging errors_only(LoggingMode::ERROR_LOG, false);
    ShapeRun run;
    for (auto _ : state) {
        run = RunShape(shape, 100000);
        state.SetIterationTime(std::accumulate(run.event_seconds.begin(), run.event_seconds.end(), 0.0));
    }
    state.counters["rules"] = static_cast<double>(run.rules);
    state.counters["worst_event_ms"] = *std::max_element(run.event_seconds.begin(), run.event_seconds.end()) * 1e3;
}
BENCHMARK(BM_RunShapeLongValues)
    ->Apply([](benchmark::internal::Benchmark* benchmark) {
        for (const int shape : {4, 5, 7, 8}) {
            benchmark->Arg(shape);
        }
        for (int shape = kFirstPatternShape; shape < static_cast<int>(sizeof(kShapes) / sizeof(kShapes[0])); ++shape) {
            benchmark->Arg(shape);
        }
    })
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A rules file of `rules_json` read by the configuration module's own load
// (`load_ms` its time) on a hub named `hub_name`, and the rules it keeps
// added to a rules engine of that hub; the hub is disposed with it.
struct LoadedRules {
    LoadedRules(const char* hub_name, const std::string& rules_json)
        : services(std::make_shared<Testing::FakePlatformServices>()) {
        {
            std::ofstream out(dir.File("rules.json"), std::ios::binary);
            out << rules_json;
        }
        services->SetFileSystemService(CreateNativeFileSystemService());
        services->SetJsonUtilityService(Json());
        hub = EventHub::Create(hub_name, services);
        auto loader = std::make_shared<Bench::LoadingConfiguration>();
        hub->RegisterModule(loader);
        const auto load_start = std::chrono::steady_clock::now();
        rules = loader->Read(dir.Path());
        load_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - load_start).count();
        engine = std::make_shared<RulesEngine>(hub, services);
        for (const auto& rule : rules) {
            engine->AddRule(owner, rule);
        }
    }
    ~LoadedRules() { hub->Dispose(std::chrono::milliseconds(10000)); }
    LoadedRules(const LoadedRules&) = delete;
    LoadedRules& operator=(const LoadedRules&) = delete;

    Testing::TempDir dir;
    std::shared_ptr<Testing::FakePlatformServices> services;
    std::shared_ptr<EventHub> hub;
    std::vector<std::shared_ptr<Rule>> rules;
    double load_ms = 0;
    std::shared_ptr<BenchModule> owner = std::make_shared<BenchModule>();
    std::shared_ptr<RulesEngine> engine;
};

// Rule sets as owners write them (tests/support/OrdinaryRules.h), read by the
// configuration module's own load, then events whose four keys hold values
// under 80 characters (or of 10,000, with /long:1) that much of what the
// rules look for: "rules" read and kept, "fired" the consequences of all the
// events (the same figure wherever every pattern is kept and answers as
// searched alone), "event_us" the mean pass.
void BM_OrdinaryRules(benchmark::State& state) {
    const auto set = state.range(0);
    const bool long_values = state.range(1) != 0;
    const Bench::ScopedNullLogging errors_only(LoggingMode::ERROR_LOG, false);
    Testing::OrdinaryRules generator(11);
    std::vector<Testing::OrdinaryRules::Matcher> matchers;
    const char* label = "";
    if (set <= 2) {
        const size_t counts[] = {100, 500, 2000};
        matchers = generator.Rules(counts[set]);
        label = set == 0 ? "100 ordinary rules" : set == 1 ? "500 ordinary rules" : "2,000 ordinary rules";
    } else {
        Testing::OrdinaryRules::Matcher list{"contextdata.page", set == 3 ? "co" : "nc", {}};
        for (int i = 0; i < 1000; ++i) {
            list.candidates.push_back(generator.Word(5, 12));
        }
        if (set == 5) {
            matchers = generator.Rules(500);
        }
        matchers.push_back(list);
        label = set == 3 ? "one co of 1,000 keywords" : set == 4 ? "one nc of 1,000 keywords" : "500 ordinary rules and a co of 1,000 keywords";
    }
    state.SetLabel(label);
    LoadedRules loaded("OrdinaryRulesHub", Testing::OrdinaryRules::RulesFile(matchers));
    std::vector<std::string> values = generator.Values(matchers, 200);
    std::vector<std::shared_ptr<Event>> events;
    for (size_t i = 0; i + 3 < values.size(); i += 4) {
        auto data = std::make_shared<EventData>();
        std::string action = values[i];
        std::string url = values[i + 3];
        if (long_values) {
            while (url.size() < kShapeValueBytes) {
                url += "/" + values[(url.size() / 7) % values.size()];
            }
        }
        data->PutString("action", action);
        data->PutString("state", values[i + 1]);
        data->PutVariantMap("contextdata",
                            {{"page", Variant::FromString(values[i + 2])}, {"url", Variant::FromString(url)}});
        events.push_back(
            EventBuilder("Track", EventType::GENERIC_TRACK, EventSource::REQUEST_CONTENT).SetData(data).Build());
    }
    size_t fired = 0;
    double worst = 0;
    for (auto _ : state) {
        fired = 0;
        for (const auto& event : events) {
            const auto start = std::chrono::steady_clock::now();
            fired += loaded.engine->ProcessRules(event).size();
            worst = std::max(worst, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
    }
    state.counters["rules"] = static_cast<double>(loaded.rules.size());
    state.counters["of_rules"] = static_cast<double>(matchers.size());
    state.counters["fired"] = static_cast<double>(fired);
    state.counters["load_ms"] = loaded.load_ms;
    state.counters["worst_event_us"] = worst * 1e6;
    state.counters["event_us"] = benchmark::Counter(static_cast<double>(events.size()),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}
BENCHMARK(BM_OrdinaryRules)
    ->ArgNames({"set", "long"})
    ->ArgsProduct({{0, 1, 2, 3, 4, 5}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// Events of the ordinary mix (seed 11, as BM_OrdinaryRules) whose
// "contextdata.url" holds 10,000 characters made of the set's values.
std::vector<std::shared_ptr<Event>> LongUrlEvents(Testing::OrdinaryRules& generator,
                                                  const std::vector<Testing::OrdinaryRules::Matcher>& matchers,
                                                  size_t count) {
    const std::vector<std::string> values = generator.Values(matchers, count * 4);
    std::vector<std::shared_ptr<Event>> events;
    for (size_t i = 0; i + 3 < values.size(); i += 4) {
        std::string url = values[i + 3];
        while (url.size() < kShapeValueBytes) {
            url += "/" + values[(url.size() / 7) % values.size()];
        }
        auto data = std::make_shared<EventData>();
        data->PutString("action", values[i]);
        data->PutString("state", values[i + 1]);
        data->PutVariantMap("contextdata",
                            {{"page", Variant::FromString(values[i + 2])}, {"url", Variant::FromString(url)}});
        events.push_back(
            EventBuilder("Track", EventType::GENERIC_TRACK, EventSource::REQUEST_CONTENT).SetData(data).Build());
    }
    return events;
}

// The event's pass and, as the hub does, the passes of the consequence
// events it leads to, theirs included: the number of consequence events.
size_t PassWithConsequences(RulesEngine& engine, const std::shared_ptr<Event>& event) {
    std::vector<std::shared_ptr<Event>> pending = engine.ProcessRules(event);
    size_t sent = 0;
    while (!pending.empty()) {
        const std::shared_ptr<Event> next = std::move(pending.back());
        pending.pop_back();
        ++sent;
        for (auto& consequence : engine.ProcessRules(next)) {
            pending.push_back(std::move(consequence));
        }
    }
    return sent;
}

// The id of the rule of `matchers` (RulesFile numbers them "r<n>") whose
// consequence `sent` is.
size_t RuleNumberOf(const Event& sent) {
    std::map<std::string, std::shared_ptr<Variant>> consequence;
    sent.GetData()->GetVariantMap("triggeredconsequence", consequence);
    std::string id;
    consequence["id"]->GetString(id);
    return static_cast<size_t>(std::stoul(id.substr(1)));
}

// BM_ConsequencesOfOneEvent/<rules>: the ordinary mix of 4,000 rules on 10
// events whose URL holds 10,000 characters: every rule that holds sends its
// consequence, however many hold. "most" and "least" are the consequences
// of the event with the most and the fewest, "expected" what evaluating each
// rule alone on that event finds for it (each rule in an engine of its own),
// "event" the mean pass.
void BM_ConsequencesOfOneEvent(benchmark::State& state) {
    const auto rules = static_cast<size_t>(state.range(0));
    const Bench::ScopedNullLogging errors_only(LoggingMode::ERROR_LOG, false);
    Testing::OrdinaryRules generator(11);
    const std::vector<Testing::OrdinaryRules::Matcher> matchers = generator.Rules(rules);
    LoadedRules loaded("OneEventsConsequencesHub", Testing::OrdinaryRules::RulesFile(matchers));
    const std::vector<std::shared_ptr<Event>> events = LongUrlEvents(generator, matchers, 10);
    size_t most = 0;
    size_t least = SIZE_MAX;
    size_t most_at = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < events.size(); ++i) {
            const size_t sent = loaded.engine->ProcessRules(events[i]).size();
            most_at = sent > most ? i : most_at;
            most = std::max(most, sent);
            least = std::min(least, sent);
        }
    }
    // Each rule alone on the event with the most.
    size_t expected = 0;
    auto alone = std::make_shared<RulesEngine>(loaded.hub, loaded.services);
    for (const auto& rule : loaded.rules) {
        alone->RemoveRulesForModule(loaded.owner);
        alone->AddRule(loaded.owner, rule);
        expected += alone->ProcessRules(events[most_at]).size();
    }
    state.counters["rules"] = static_cast<double>(loaded.rules.size());
    state.counters["most"] = static_cast<double>(most);
    state.counters["least"] = static_cast<double>(least);
    state.counters["expected"] = static_cast<double>(expected);
    state.counters["event"] = benchmark::Counter(static_cast<double>(events.size()),
                                                 benchmark::Counter::kIsIterationInvariantRate |
                                                     benchmark::Counter::kInvert);
}
BENCHMARK(BM_ConsequencesOfOneEvent)->Arg(4000)->ArgName("rules")->Unit(benchmark::kMillisecond);

// BM_ConsequenceEventsCost/<only>: 2,000 rules of the ordinary mix, an event
// whose URL holds 10,000 characters, and the passes of the consequence
// events it leads to (as the hub runs each through the rules). /0 with all
// 2,000 rules loaded, /1 with only the rules that hold on that event, /2
// with all of them, the event's pass alone (its consequences built, their
// events not run through the rules). "held" is the rules that hold on the
// event, "consequences" the consequence events.
void BM_ConsequenceEventsCost(benchmark::State& state) {
    const bool only_holding = state.range(0) == 1;
    const Bench::ScopedNullLogging errors_only(LoggingMode::ERROR_LOG, false);
    Testing::OrdinaryRules generator(11);
    std::vector<Testing::OrdinaryRules::Matcher> matchers = generator.Rules(2000);
    const std::vector<std::shared_ptr<Event>> events = LongUrlEvents(generator, matchers, 1);
    const std::shared_ptr<Event>& event = events.front();
    size_t held = 0;
    {
        LoadedRules all("ConsequenceEventsAllHub", Testing::OrdinaryRules::RulesFile(matchers));
        const auto sent = all.engine->ProcessRules(event);
        held = sent.size();
        if (only_holding) {
            std::vector<Testing::OrdinaryRules::Matcher> holding;
            for (const auto& consequence : sent) {
                holding.push_back(matchers[RuleNumberOf(*consequence)]);
            }
            matchers = holding;
        }
    }
    LoadedRules loaded("ConsequenceEventsHub", Testing::OrdinaryRules::RulesFile(matchers));
    size_t consequences = 0;
    // /2: the event's pass alone, the event and a copy of it in turn so that
    // each pass reads it anew (as when consequence events come between).
    const std::shared_ptr<Event> copy =
        EventBuilder(event->GetName(), event->GetEventType(), event->GetEventSource()).SetData(event->GetData()).Build();
    size_t turn = 0;
    for (auto _ : state) {
        if (state.range(0) == 2) {
            consequences = loaded.engine->ProcessRules(turn++ % 2 == 0 ? event : copy).size();
        } else {
            consequences = PassWithConsequences(*loaded.engine, event);
        }
    }
    state.counters["rules"] = static_cast<double>(loaded.rules.size());
    state.counters["held"] = static_cast<double>(held);
    state.counters["consequences"] = static_cast<double>(consequences);
}
BENCHMARK(BM_ConsequenceEventsCost)->DenseRange(0, 2)->ArgName("shape")->Unit(benchmark::kMillisecond);

// BM_OwnersFileOfTwentyKeys: 10,000 rules of the ordinary mix spread over
// 20 keys ("contextdata.k0" to "k19"), read by the configuration module's
// own load, then 8 events that carry all 20 keys, the first <n> with values
// of the mix (under 80 characters, holding much of what the rules look for),
// the others with words of 20 to 60 letters; each event with the passes of
// the consequence events it leads to. "consequences" is the mean an event, "first_event_ms" the first
// event with its consequences, "worst_later_ms" the slowest from the fourth.
void BM_OwnersFileOfTwentyKeys(benchmark::State& state) {
    const Bench::ScopedNullLogging errors_only(LoggingMode::ERROR_LOG, false);
    Testing::OrdinaryRules generator(11);
    std::vector<Testing::OrdinaryRules::Matcher> matchers = generator.Rules(10000);
    for (size_t i = 0; i < matchers.size(); ++i) {
        matchers[i].key = "contextdata.k" + std::to_string(i % 20);
    }
    LoadedRules loaded("OwnersFileHub", Testing::OrdinaryRules::RulesFile(matchers));
    const std::vector<std::string> values = generator.Values(matchers, 8 * 20);
    const auto keys_of_the_mix = static_cast<size_t>(state.range(0));
    std::vector<double> event_ms;
    size_t consequences = 0;
    for (auto _ : state) {
        for (size_t e = 0; e < 8; ++e) {
            EventData::VariantMap context;
            for (size_t k = 0; k < 20; ++k) {
                context.emplace("k" + std::to_string(k),
                                Variant::FromString(k < keys_of_the_mix ? values[e * 20 + k] : generator.Word(20, 60)));
            }
            auto data = std::make_shared<EventData>();
            data->PutVariantMap("contextdata", context);
            const auto event =
                EventBuilder("Track", EventType::GENERIC_TRACK, EventSource::REQUEST_CONTENT).SetData(data).Build();
            const auto start = std::chrono::steady_clock::now();
            consequences += PassWithConsequences(*loaded.engine, event);
            event_ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        state.SetIterationTime(std::accumulate(event_ms.begin(), event_ms.end(), 0.0) / 1e3);
    }
    state.counters["rules"] = static_cast<double>(loaded.rules.size());
    state.counters["consequences"] = static_cast<double>(consequences) / static_cast<double>(event_ms.size());
    state.counters["first_event_ms"] = event_ms.front();
    state.counters["worst_later_ms"] = *std::max_element(event_ms.begin() + 3, event_ms.end());
}
BENCHMARK(BM_OwnersFileOfTwentyKeys)->Arg(2)->Arg(20)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Hears the consequence events on the hub, and lets a waiting thread know
// when `expected` of them have come since Expect.
class ConsequenceCounter : public Module {
public:
    ConsequenceCounter() : Module("com.bench.consequences") {}
    std::string GetSharedStateName() override { return "com.bench.consequences"; }

    void Expect(size_t count) {
        std::lock_guard<std::mutex> lock(mutex_);
        expected_ = count;
        heard_ = 0;
    }
    void Wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        heard_all_.wait(lock, [this] { return heard_ >= expected_; });
    }

protected:
    void OnRegistered() override { RegisterWildCardListener<Listener>(); }

private:
    class Listener : public ModuleEventListener<ConsequenceCounter> {
    public:
        void Hear(const std::shared_ptr<Event>& event) override {
            if (event->GetEventType() != EventType::RULES_ENGINE) {
                return;
            }
            if (auto module = GetParentModule()) {
                std::lock_guard<std::mutex> lock(module->mutex_);
                if (++module->heard_ >= module->expected_) {
                    module->heard_all_.notify_all();
                }
            }
        }
    };

    std::mutex mutex_;
    std::condition_variable heard_all_;
    size_t expected_ = 0;
    size_t heard_ = 0;
};

// BM_HubConsequenceEvents/<only_holding>: BM_ConsequenceEventsCost through
// the hub: the event dispatched (a new one each time, of the same data), and
// the time until a module has heard all its consequences, each of which the
// hub has run through the rules too. /0 with the 2,000 rules registered on
// the hub, /1 with only the rules that hold on the event.
void BM_HubConsequenceEvents(benchmark::State& state) {
    const bool only_holding = state.range(0) == 1;
    const Bench::ScopedNullLogging errors_only(LoggingMode::ERROR_LOG, false);
    Testing::OrdinaryRules generator(11);
    const std::vector<Testing::OrdinaryRules::Matcher> matchers = generator.Rules(2000);
    const std::vector<std::shared_ptr<Event>> events = LongUrlEvents(generator, matchers, 1);
    LoadedRules loaded("HubConsequenceEventsHub", Testing::OrdinaryRules::RulesFile(matchers));
    const auto sent = loaded.engine->ProcessRules(events.front());
    std::vector<bool> holds(loaded.rules.size(), false);
    for (const auto& consequence : sent) {
        holds[RuleNumberOf(*consequence)] = true;
    }
    auto counter = std::make_shared<ConsequenceCounter>();
    loaded.hub->RegisterModule(counter);
    std::mutex mutex;
    std::condition_variable started_cv;
    bool started = false;
    loaded.hub->FinishModulesRegistration([&] {
        std::lock_guard<std::mutex> lock(mutex);
        started = true;
        started_cv.notify_all();
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        started_cv.wait(lock, [&] { return started; });
    }
    size_t registered = 0;
    for (size_t i = 0; i < loaded.rules.size(); ++i) {
        if (!only_holding || holds[i]) {
            counter->RegisterRule(loaded.rules[i]);
            ++registered;
        }
    }
    for (auto _ : state) {
        counter->Expect(sent.size());
        loaded.hub->Dispatch(EventBuilder("Track", EventType::GENERIC_TRACK, EventSource::REQUEST_CONTENT)
                                 .SetData(events.front()->GetData())
                                 .Build());
        counter->Wait();
    }
    state.counters["rules"] = static_cast<double>(registered);
    state.counters["consequences"] = static_cast<double>(sent.size());
}
BENCHMARK(BM_HubConsequenceEvents)->DenseRange(0, 1)->ArgName("only_holding")->UseRealTime()->Unit(benchmark::kMillisecond);

// BM_OwnerRuleSets/<set>: the shapes owners write beside the team's mix
// (tests/support/OwnerRuleSets.h) at their full sizes, read by the
// configuration module's own load, then 8 events whose "contextdata.search"
// and "contextdata.url" are new values of 10,000 characters each (as an
// attacker's would be). "kept" counts the rules kept; "first_event_ms" is the
// event that builds the states, "worst_later_ms" the slowest after it.
std::vector<Testing::OwnerRuleSets::Set> OwnerSets() {
    Testing::OwnerRuleSets generator(5);
    std::vector<Testing::OwnerRuleSets::Set> sets;
    for (const Testing::OwnerRuleSets::Script& script :
         {Testing::OwnerRuleSets::CHINESE, Testing::OwnerRuleSets::CYRILLIC, Testing::OwnerRuleSets::KATAKANA}) {
        for (const size_t count : {300, 1000, 5000}) {
            sets.push_back(generator.KeywordLists(script, count));
        }
    }
    sets.push_back(generator.RuleAKeyword(Testing::OwnerRuleSets::CHINESE, 600));
    const std::vector<Testing::OwnerRuleSets::Set> shapes = generator.All(300, 1000);
    sets.insert(sets.end(), shapes.begin() + 4, shapes.end());
    return sets;
}

void BM_OwnerRuleSets(benchmark::State& state) {
    static const std::vector<Testing::OwnerRuleSets::Set> sets = OwnerSets();
    const Testing::OwnerRuleSets::Set& set = sets[static_cast<size_t>(state.range(0))];
    state.SetLabel(set.label);
    const Bench::ScopedNullLogging errors_only(LoggingMode::ERROR_LOG, false);
    LoadedRules loaded("OwnerRulesHub", Testing::OrdinaryRules::RulesFile(Testing::OwnerRuleSets::OneMatcherEach(set)));
    Testing::OwnerRuleSets values(9);
    std::vector<double> event_ms;
    for (auto _ : state) {
        for (int i = 0; i < 8; ++i) {
            auto data = std::make_shared<EventData>();
            data->PutVariantMap("contextdata",
                                {{"search", Variant::FromString(values.Values(set, 1, kShapeValueBytes).front())},
                                 {"url", Variant::FromString(values.Values(set, 1, kShapeValueBytes).front())}});
            const auto event =
                EventBuilder("Track", EventType::GENERIC_TRACK, EventSource::REQUEST_CONTENT).SetData(data).Build();
            const auto start = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(loaded.engine->ProcessRules(event));
            event_ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        state.SetIterationTime(std::accumulate(event_ms.begin(), event_ms.end(), 0.0) / 1e3);
    }
    state.counters["load_ms"] = loaded.load_ms;
    state.counters["of_rules"] = static_cast<double>(set.rules.size());
    state.counters["kept"] = static_cast<double>(loaded.rules.size());
    state.counters["first_event_ms"] = event_ms.front();
    state.counters["worst_later_ms"] = *std::max_element(event_ms.begin() + 1, event_ms.end());
}
BENCHMARK(BM_OwnerRuleSets)
    ->DenseRange(0, 16)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Two "ew" patterns on a value of 100 kB that ends with neither: RE2 reads
// only as much of the value's end as their matches span.
void BM_EndAnchoredOnALongValue(benchmark::State& state) {
    auto services = std::make_shared<Testing::FakePlatformServices>();
    auto engine = std::make_shared<RulesEngine>(nullptr, services);
    auto owner = std::make_shared<BenchModule>();
    engine->AddRule(owner, MakeMatcherRule(R"({"type":"group","definition":{"logic":"and","conditions":[)"
                                           R"({"type":"matcher","definition":{"key":"u","matcher":"ew","values":["x", "\\.pdf"]}}]}})"));
    auto data = std::make_shared<EventData>();
    data->PutString("u", std::string(100000, 'a'));
    const auto event = EventBuilder("Track", EventType::GENERIC_TRACK, EventSource::REQUEST_CONTENT).SetData(data).Build();
    const auto other = EventBuilder("Track", EventType::GENERIC_TRACK, EventSource::REQUEST_CONTENT).SetData(data).Build();
    size_t turn = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(engine->ProcessRules(turn++ % 2 == 0 ? event : other));
    }
}
BENCHMARK(BM_EndAnchoredOnALongValue)->Unit(benchmark::kMicrosecond);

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

// BM_OrdinaryNoRuleHolds/rules:<n>: the team's ordinary mix (seed 11) of n
// rules, its "nc" matchers read as "co" so that none holds on a value
// without its text, read by the configuration module's own load; then 64
// events whose four keys hold words, dashes and dots of 40 to 79 characters
// that none of the rules looks for: the pass where no rule holds.
// "fired" (the consequences of all 64 events) is 0; the time is one pass.
void BM_OrdinaryNoRuleHolds(benchmark::State& state) {
    const auto count = static_cast<size_t>(state.range(0));
    const Bench::ScopedNullLogging errors_only(LoggingMode::ERROR_LOG, false);
    Testing::OrdinaryRules generator(11);
    std::vector<Testing::OrdinaryRules::Matcher> matchers = generator.Rules(count);
    for (auto& matcher : matchers) {
        if (matcher.op == "nc") {
            matcher.op = "co";
        }
    }
    LoadedRules loaded("NoRuleHoldsHub", Testing::OrdinaryRules::RulesFile(matchers));
    Testing::OrdinaryRules words(97);
    const auto value = [&words]() {
        static const char* const separators[] = {"/", "-", "_", "."};
        std::string text = words.Word(4, 9);
        const size_t target = 40 + words.Word(0, 39).size();
        while (text.size() < target) {
            text += separators[words.Word(1, 4).size() - 1] + words.Word(4, 9);
        }
        return text.substr(0, 79);
    };
    std::vector<std::shared_ptr<Event>> events;
    for (int i = 0; i < 64; ++i) {
        auto data = std::make_shared<EventData>();
        data->PutString("action", value());
        data->PutString("state", value());
        data->PutVariantMap("contextdata", {{"page", Variant::FromString(value())}, {"url", Variant::FromString(value())}});
        events.push_back(
            EventBuilder("Track", EventType::GENERIC_TRACK, EventSource::REQUEST_CONTENT).SetData(data).Build());
    }
    size_t fired = 0;
    for (const auto& event : events) {
        fired += loaded.engine->ProcessRules(event).size();
    }
    size_t turn = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(loaded.engine->ProcessRules(events[turn++ % events.size()]));
    }
    state.counters["rules"] = static_cast<double>(loaded.rules.size());
    state.counters["fired"] = static_cast<double>(fired);
}
BENCHMARK(BM_OrdinaryNoRuleHolds)->ArgName("rules")->Arg(100)->Arg(500)->Arg(1000)->Arg(2000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
