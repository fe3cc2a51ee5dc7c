// Cost of the rules pass per event as the number of rules grows (1, 10, 100,
// 1000) with none, one in ten, or all of them firing, and the cost of
// expanding a text with 10 tokens. Rules are read from rules-bundle JSON
// through the native JSON service, as the configuration module reads them.
// The "per_rule" counter is the pass time divided by the number of rules: it
// should stay flat as the rules grow. Last, the cost of reading a hostile
// rules file: about 85 kB holding 2000 patterns that compile to large
// programs, held for the rules' life; "heap_MB" is the heap the read rules
// hold, "file_kB" the size of the file.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <memory>
#include <string>
#include <vector>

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

}  // namespace

BENCHMARK_MAIN();
