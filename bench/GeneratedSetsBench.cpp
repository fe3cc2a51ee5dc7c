// Rule sets generated apart from the team's (GeneratedRuleSets), at full
// size, each run as an application would see it (GeneratedSetRun: a rules
// load, a rules engine, kEvents events), checked against each pattern
// searched alone by RE2.
//
// BM_GeneratedSets/<set>: kRuns runs of the set, each a load then kEvents
// events (the same values on every run). Counters, the worst of the runs:
// "left_out", the rules left out at the load or by the events, of which
// "cheap_left_out" are not made to cost, "cheap_later" left out as later
// rules of the file (which give way when the patterns before them take the
// time) and "cheap_judged" for what their own patterns took; "missed", the
// firings of cheap rules ("firings") that did not happen, and
// "later_missed" those of any rule kept from the fourth event on; "wrong",
// firings that each pattern alone would not make; "max_cpu_ms", the
// slowest event on the thread's CPU clock, and "later_cpu_ms" the slowest
// from the fourth on ("max_event_ms" and "later_ms", the same on the wall
// clock); "load_s"; "pool_MiB", what the patterns' pool gave out at most.
// "runs_differ": the runs whose rules left out are not the first run's.
// "/busy": the same with a thread that spins beside the runs (pinned to one
// core, it takes half of it).
//
// BM_GeneratedMixes/<seed>/<mix>: mixes of owners' families over many keys,
// of 100 to 10,000 rules and values of 100 to 20,000 bytes, with a share of
// costly rules, each beside its twin, the same file without its costly
// rules (run just before it, same values): the four classes of costly
// patterns half first in the file, the rest among the cheap ones; and
// costly patterns of those and of nested and overlapping alternations, at
// the start, in the middle, at the end, or spread. GENERATED_SEEDS (seeds
// apart by commas) runs other seeds than 5 and 6, to check seeds nothing
// was tuned on. "twin_ms": the twin's slowest run's median event from the
// fourth on, CPU; "over_100": the events from the fourth over 100 ms (CPU)
// in the worst run.
//
// BM_GeneratedFamilies/<family>: the same for 10,000 rules of one family of
// cheap matchers over 20 keys, to tell which shapes a mix's figures come
// from.
//
// What fails a set (its first lines then go to the standard error, and the
// program exits with 1): a wrong firing, an event over 1 s of the thread's
// CPU time, a load over 5 s; and, for a set whose twin takes under 100 ms
// an event (a named set counts as its own twin when it has no costly rule,
// else as one of 0 ms), a cheap rule left out for time, for its own
// pattern or for the rules kept together, a rule kept that misses a firing
// from the fourth event on, runs that keep different rules, an event from
// the fourth over 200 ms, or a median event from the fourth over 100 ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "mobilecore/rulesengine/RulesEngine.h"
#include "support/GeneratedRuleSets.h"
#include "support/GeneratedSetRun.h"

namespace {

using namespace QuorvaneRarodezirMobile;
using Testing::GeneratedRuleSets;
using Testing::GeneratedSetRun;
using Row = GeneratedRuleSets::Row;

constexpr int kRuns = 3;
constexpr size_t kEvents = 30;
constexpr size_t kValueBytes = 10000;
constexpr double kEventMostMs = 1000;
constexpr double kLaterEventMostMs = 100;
constexpr double kLoadMostS = 5;
bool failed = false;

struct Case {
    std::string prefix;
    GeneratedRuleSets::Set set;
    std::vector<GeneratedSetRun::Values> events;
    bool busy = false;
    // For a twin: the label of the set it is the twin of.
    std::string twin_of;
};

// The twins' figures (their slowest run's median event from the fourth on,
// CPU), by the label of the set they are the twins of.
std::map<std::string, double>& TwinMs() {
    static std::map<std::string, double> twin_ms;
    return twin_ms;
}

// The median event from the fourth on, CPU.
double LaterMedianMs(const GeneratedSetRun::Report& report) {
    if (report.event_cpu_ms.size() <= 3) {
        return 0.0;
    }
    std::vector<double> later(report.event_cpu_ms.begin() + 3, report.event_cpu_ms.end());
    std::sort(later.begin(), later.end());
    return later[later.size() / 2];
}

std::vector<uint32_t> Seeds() {
    std::vector<uint32_t> seeds;
    if (const char* listed = std::getenv("GENERATED_SEEDS")) {
        std::stringstream list(listed);
        std::string seed;
        while (std::getline(list, seed, ',')) {
            seeds.push_back(static_cast<uint32_t>(std::stoul(seed)));
        }
    }
    return seeds.empty() ? std::vector<uint32_t>{5u, 6u} : seeds;
}

std::vector<Case> Cases() {
    std::vector<Case> cases;
    GeneratedRuleSets generator(20261217);
    const auto add = [&](GeneratedRuleSets::Set set, bool busy) {
        auto events = generator.Events(set, kEvents, kValueBytes);
        cases.push_back({"BM_GeneratedSets/", std::move(set), std::move(events), busy});
    };
    for (const Row row : GeneratedRuleSets::ROWS) {
        add(generator.MakeRow(row), false);
    }
    for (const Row row : {Row::COSTLY_12_THEN_HELLO, Row::COSTLY_40_THEN_20_CHEAP, Row::BRAND_ALTERNATION_400,
                          Row::KEYS_30_AB15Z, Row::GREEK_60, Row::FLAGS_BESIDE_ONE_COSTLY}) {
        add(generator.MakeRow(row), true);
    }
    // Mixes of any seed, of owners' families, each with its costly rules
    // placed as the placement says, beside its twin.
    struct Mix {
        size_t rules;
        size_t keys;
        double costly;
        size_t bytes;
    };
    static const Mix mixes[] = {
        {100, 4, 0.05, 100},      {1000, 8, 0.01, 20000},  {3000, 12, 0.02, 10000},
        {10000, 20, 0.05, 1000},  {10000, 20, 0.01, 10000},
    };
    using Placement = GeneratedRuleSets::Placement;
    for (const uint32_t seed : Seeds()) {
        for (const Mix& mix : mixes) {
            for (const Placement placement :
                 {Placement::HALF_FIRST, Placement::START, Placement::MIDDLE, Placement::END, Placement::SPREAD}) {
                GeneratedRuleSets families(seed);
                auto set = families.Mix(mix.rules, mix.keys, mix.costly, -1, placement,
                                        placement != Placement::HALF_FIRST);
                set.label = std::to_string(seed) + "/" + set.label + ", values of " + std::to_string(mix.bytes) +
                            " bytes";
                auto events = families.Events(set, kEvents, mix.bytes);
                auto twin = GeneratedRuleSets::WithoutCostly(set);
                cases.push_back({"BM_GeneratedMixes/", std::move(twin), events, false, set.label});
                cases.push_back({"BM_GeneratedMixes/", std::move(set), std::move(events), false, ""});
            }
        }
    }
    {
        GeneratedRuleSets families(Seeds().front());
        auto set = families.Mix(3000, 12, 0.02);
        set.label = std::to_string(Seeds().front()) + "/" + set.label + ", values of 10000 bytes";
        auto events = families.Events(set, kEvents, kValueBytes);
        cases.push_back({"BM_GeneratedMixes/", std::move(set), std::move(events), true});
    }
    return cases;
}

// Each family of cheap matchers alone: 10,000 rules of it over 20 keys.
std::vector<Case> FamilyCases() {
    std::vector<Case> cases;
    for (uint32_t family = 0; family < GeneratedRuleSets::FAMILIES; ++family) {
        if (family == 2) {
            continue;  // the same family as 1
        }
        GeneratedRuleSets generator(100 + family);
        auto set = generator.Mix(10000, 20, 0.0, static_cast<int>(family));
        set.label = "10,000 " + GeneratedRuleSets::FamilyName(family) + " over 20 keys";
        auto events = generator.Events(set, kEvents, kValueBytes);
        cases.push_back({"BM_GeneratedFamilies/", std::move(set), std::move(events), false});
    }
    return cases;
}

void BM_GeneratedSets(benchmark::State& state, const Case& c) {
    const GeneratedSetRun::Reference reference = GeneratedSetRun::ReferenceOf(c.set, c.events);
    // More firings in one event than the engine dispatches would count as
    // missed: the set's values must not ask for them.
    if (reference.most_firings >= static_cast<size_t>(RulesEngine::MAX_CASCADE_EVENTS)) {
        std::fprintf(stderr, "%s: %zu rules fire in one event, past what one event dispatches\n",
                     c.set.label.c_str(), reference.most_firings);
        failed = true;
    }
    const bool any_costly = std::find(c.set.costly.begin(), c.set.costly.end(), true) != c.set.costly.end();
    std::atomic<bool> stop{false};
    std::thread busy;
    if (c.busy) {
        busy = std::thread([&stop] {
            while (!stop.load(std::memory_order_relaxed)) {
            }
        });
    }
    for (auto _ : state) {
        std::vector<GeneratedSetRun::Report> reports;
        for (int run = 0; run < kRuns; ++run) {
            reports.push_back(GeneratedSetRun::Run(c.set, c.events, reference));
        }
        const auto most = [&reports](const std::function<double(const GeneratedSetRun::Report&)>& figure) {
            double value = 0;
            for (const auto& report : reports) {
                value = std::max(value, figure(report));
            }
            return value;
        };
        int differ = 0;
        for (const auto& report : reports) {
            differ += report.left_out != reports.front().left_out ? 1 : 0;
        }
        state.counters["left_out"] =
            most([](const auto& r) { return static_cast<double>(r.left_out.size()); });
        state.counters["cheap_left_out"] =
            most([](const auto& r) { return static_cast<double>(r.cheap_left_out); });
        state.counters["cheap_later"] = most([](const auto& r) { return static_cast<double>(r.cheap_later); });
        state.counters["cheap_judged"] = most([](const auto& r) { return static_cast<double>(r.cheap_judged); });
        state.counters["firings"] = most([](const auto& r) { return static_cast<double>(r.cheap_firings); });
        state.counters["missed"] = most([](const auto& r) { return static_cast<double>(r.missed); });
        state.counters["later_missed"] = most([](const auto& r) { return static_cast<double>(r.later_missed); });
        state.counters["wrong"] = most([](const auto& r) { return static_cast<double>(r.wrong); });
        state.counters["max_event_ms"] = most([](const auto& r) { return r.MostEventMs(); });
        state.counters["later_ms"] = most([](const auto& r) { return r.MostLaterEventMs(); });
        state.counters["max_cpu_ms"] = most([](const auto& r) { return r.MostCpuMs(); });
        state.counters["later_cpu_ms"] = most([](const auto& r) { return r.MostLaterCpuMs(); });
        state.counters["load_s"] = most([](const auto& r) { return r.load_s; });
        state.counters["settled_s"] = most([](const auto& r) { return r.settled_s; });
        state.counters["pool_MiB"] = most([](const auto& r) { return r.pool_mib; });
        state.counters["runs_differ"] = differ;
        state.SetIterationTime(most([](const auto& r) { return r.load_s; }));
        state.counters["later_median_ms"] = most(LaterMedianMs);
        state.counters["over_100"] = most([](const auto& r) {
            return static_cast<double>(std::count_if(r.event_cpu_ms.begin() + std::min<size_t>(3, r.event_cpu_ms.size()),
                                                     r.event_cpu_ms.end(), [](double ms) { return ms > 100; }));
        });
        if (!c.twin_of.empty()) {
            TwinMs()[c.twin_of] = state.counters["later_median_ms"];
        }
        // A set's twin: measured just before it, or the set itself when it
        // has no costly rule; none (0 ms) for a named set of costly ones.
        const auto twin = TwinMs().find(c.set.label);
        const double twin_ms = twin != TwinMs().end() ? twin->second
                               : any_costly            ? 0.0
                                                       : static_cast<double>(state.counters["later_median_ms"]);
        state.counters["twin_ms"] = twin_ms;
        const bool goals = twin_ms < kLaterEventMostMs;
        // Where the rules kept take between half and twice the bound
        // together, the machine's pace may decide which: runs may differ.
        const bool near_bound = state.counters["later_median_ms"] >= kLaterEventMostMs / 2;
        const bool fails = state.counters["wrong"] > 0 || state.counters["max_cpu_ms"] > kEventMostMs ||
                           state.counters["load_s"] > kLoadMostS ||
                           (goals && (state.counters["cheap_judged"] > 0 || state.counters["cheap_later"] > 0 ||
                                      state.counters["later_missed"] > 0 || (differ > 0 && !near_bound) ||
                                      state.counters["later_cpu_ms"] > 2 * kLaterEventMostMs ||
                                      state.counters["later_median_ms"] > kLaterEventMostMs));
        if (fails) {
            failed = true;
            std::fprintf(stderr, "%s%s:\n", c.set.label.c_str(), c.busy ? " (busy)" : "");
            for (size_t run = 0; run < reports.size(); ++run) {
                const auto& report = reports[run];
                std::fprintf(stderr,
                             "  run %zu: %zu left out (%zu cheap), %zu of %zu firings missed, %zu from the fourth "
                             "event, %zu wrong; settled in %.1f s; CPU ms:",
                             run + 1, report.left_out.size(), report.cheap_left_out, report.missed,
                             report.cheap_firings, report.later_missed, report.wrong, report.settled_s);
                for (const double ms : report.event_cpu_ms) {
                    std::fprintf(stderr, " %.1f", ms);
                }
                std::fprintf(stderr, "\n");
                for (const std::string& line : report.CheapLeftOut(c.set, run == 0 ? 3 : 1)) {
                    std::fprintf(stderr, "    %s\n", line.substr(0, 400).c_str());
                }
                for (size_t i = 0; i < report.faults.size() && i < 2; ++i) {
                    std::fprintf(stderr, "    %s\n", report.faults[i].c_str());
                }
                for (size_t i = 0; i < report.later_faults.size() && i < 3; ++i) {
                    std::fprintf(stderr, "    %s\n", report.later_faults[i].c_str());
                }
            }
        }
    }
    stop = true;
    if (busy.joinable()) {
        busy.join();
    }
}

}  // namespace

int main(int argc, char** argv) {
    static const std::vector<Case> cases = Cases();
    static const std::vector<Case> families = FamilyCases();
    for (const std::vector<Case>* list : {&cases, &families}) {
        for (const Case& c : *list) {
            benchmark::RegisterBenchmark((c.prefix + c.set.label + (c.busy ? "/busy" : "")).c_str(),
                                         BM_GeneratedSets, c)
                ->Iterations(1)
                ->UseManualTime()
                ->Unit(benchmark::kSecond);
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return failed ? 1 : 0;
}
