// The kit's estimate of its patterns' work against the time RE2 takes, over
// hostile families and owners' shapes.
//
// BM_EstimateAgainstMeasured/<case>: the case's rules read by a PatternBudget
// as a rules load reads them, then events of values of 10,000 characters
// (21 of them at once for the key that reads the whole event), each value
// new, as an attacker's would be. Counters: "each_event_ms" and "once_ms",
// the estimate of the rules kept; "first_ms", the first event (which builds
// the states RE2 keeps); "later_ms", the median of the events after it;
// "left_out", the rules the budgets left out. The benchmark fails (an error
// in its row) when the first event takes more than kFactor times the
// estimate of each event and of the states built once, plus kSlackMs, or a
// later event more than kFactor times the estimate of each event plus
// kSlackMs; the program then exits with 1.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "BenchNullLogging.h"
#include "mobilecore/rulesengine/Matcher.h"
#include "mobilecore/rulesengine/MatcherValue.h"
#include "mobilecore/rulesengine/pattern/PatternBudget.h"
#include "mobilecore/util/Variant.h"
#include "platform/services/json/NativeJsonObject.h"
#include "support/OrdinaryRules.h"
#include "support/OwnerRuleSets.h"

namespace {

using namespace QuorvaneRarodezirMobile;
using MatcherSpec = Testing::OrdinaryRules::Matcher;
using Owners = Testing::OwnerRuleSets;

// How far the time measured may pass the estimate.
constexpr double kFactor = 8;
constexpr double kSlackMs = 40;
constexpr int kEvents = 5;
// Whether a case failed: the program then exits with 1.
bool failed = false;

struct Case {
    std::string label;
    std::vector<MatcherSpec> rules;
    // The values' letters (random among them), or a space for the owners'
    // values; and how many values of 10,000 a key reads at once.
    std::string letters;
    size_t values_read = 1;
};

std::vector<MatcherSpec> Own(const std::string& key, const std::string& op, int count,
                             const std::function<std::string(int)>& pattern) {
    std::vector<MatcherSpec> rules;
    for (int i = 0; i < count; ++i) {
        rules.push_back(MatcherSpec{key, op, {pattern(i)}});
    }
    return rules;
}

std::vector<Case> Cases() {
    std::vector<Case> cases;
    cases.push_back({"20 ew [ab]{0,30}a[ab]{12}c<i>(?:)*$|x",
                     Own("k", "ew", 20, [](int i) { return "[ab]{0,30}a[ab]{12}c" + std::to_string(i) + "(?:)*$|x"; }),
                     "ab"});
    cases.push_back(
        {"5 ew [ab]{0,300}<i>(?:)*", Own("k", "ew", 5, [](int i) { return "[ab]{0,300}" + std::to_string(i) + "(?:)*"; }),
         "ab"});
    cases.push_back(
        {"20 co a[ab]{9}z", Own("k", "co", 20, [](int i) { return "a[ab]{9}z" + std::to_string(i); }), "ab"});
    cases.push_back({"3 co (a|b)*a(a|b){12}z",
                     Own("k", "co", 3, [](int i) { return "(a|b)*a(a|b){12}z" + std::to_string(i); }), "ab"});
    cases.push_back({"3 co (?:a|b){0,300}c",
                     Own("k", "co", 3, [](int i) { return "(?:a|b){0,300}c" + std::to_string(i); }), "ab"});
    cases.push_back({"300 co (?:a|b){0,300}c, in sets",
                     Own("k", "co", 300, [](int i) { return "(?:a|b){0,300}c" + std::to_string(i); }), "ab"});
    cases.push_back({"~all_json read by 10 [ab]{0,100}[ab]{0,100}X over 21 values",
                     Own("~all_json", "co", 10, [](int i) { return "[ab]{0,100}[ab]{0,100}x" + std::to_string(i); }),
                     "ab", 21});
    Owners owners(3);
    for (const size_t count : {300, 1000}) {
        cases.push_back({"one co and one nc of " + std::to_string(count) + " Chinese keywords",
                         Owners::OneMatcherEach(owners.KeywordLists(Owners::CHINESE, count)), " "});
    }
    cases.push_back(
        {"200 co (www\\.)?X\\.com", Owners::OneMatcherEach(owners.RuleAWord(Owners::DOMAIN_NAME, 200)), " "});
    cases.push_back({"1000 co (www\\.)?X\\.com", Owners::OneMatcherEach(owners.RuleAWord(Owners::DOMAIN_NAME, 1000)),
                     " "});
    cases.push_back(
        {"300 nc (bot|crawler|spider|X)", Owners::OneMatcherEach(owners.RuleAWord(Owners::USER_AGENT, 300)), " "});
    return cases;
}

void BM_EstimateAgainstMeasured(benchmark::State& state, const Case& c) {
    const Bench::ScopedNullLogging quiet(LoggingMode::ERROR_LOG, true);
    Owners owners(3);
    std::mt19937 random(17);
    for (auto _ : state) {
        PatternBudget budget;
        std::vector<std::shared_ptr<Matcher>> matchers;
        for (size_t i = 0; i < c.rules.size(); ++i) {
            budget.BeginRule();
            matchers.push_back(Matcher::MatcherWithJsonObject(
                std::make_shared<NativeJsonObject>(Testing::OrdinaryRules::DefinitionJson(c.rules[i]))));
            budget.EndRule(matchers.back() != nullptr, i + 1, {});
        }
        const size_t left_out = budget.Finish().size();
        const PatternCost::Work work = budget.WorkUsed();
        Owners::Set set;
        for (const MatcherSpec& rule : c.rules) {
            set.rules.push_back({rule});
        }
        std::vector<double> event_ms;
        for (int event = 0; event < kEvents; ++event) {
            std::string text;
            if (c.letters == " ") {
                text = owners.Values(set, 1, 10000).front();
            }
            while (text.size() < 10000 * c.values_read) {
                text += c.letters[random() % c.letters.size()];
            }
            const auto start = std::chrono::steady_clock::now();
            const MatcherValue value(Variant::FromString(text));
            for (const auto& matcher : matchers) {
                if (matcher) {
                    matcher->MatchesValue(value);
                }
            }
            event_ms.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        const double each_ms = static_cast<double>(work.each_event_picoseconds) / 1e9;
        const double once_ms = static_cast<double>(work.once_picoseconds) / 1e9;
        const double first_ms = event_ms.front();
        std::sort(event_ms.begin() + 1, event_ms.end());
        const double later_ms = event_ms[event_ms.size() / 2 + 1];
        state.SetIterationTime(first_ms / 1000);
        state.counters["each_event_ms"] = each_ms;
        state.counters["once_ms"] = once_ms;
        state.counters["first_ms"] = first_ms;
        state.counters["later_ms"] = later_ms;
        state.counters["left_out"] = static_cast<double>(left_out);
        if (first_ms > kFactor * (each_ms + once_ms) + kSlackMs || later_ms > kFactor * each_ms + kSlackMs) {
            state.SkipWithError("the time measured passes the estimate by more than its factor");
            failed = true;
            break;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    static const std::vector<Case> cases = Cases();
    for (const Case& c : cases) {
        benchmark::RegisterBenchmark(("BM_EstimateAgainstMeasured/" + c.label).c_str(), BM_EstimateAgainstMeasured, c)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return failed ? 1 : 0;
}
