// One run of a generated rule set (GeneratedRuleSets) as an application
// would see it: the rules read as a rules load reads them (each rule's
// matchers built from its JSON between PatternRules' BeginRule and EndRule,
// then Finish), registered with a rules engine, then events of the set's
// values processed one after the other, each rule's consequence named by its
// position. What the run reports, against each pattern searched alone by
// RE2 (as written with its operator's anchor, ignoring case, in the value
// lowered, within what one pattern may take):
//   - the rules left out, at the load or by the events, with the line that
//     named each (a rule named only in the count of a warning has none);
//   - the firings of cheap rules missed, those of any rule kept missed from
//     the fourth event on (a costly rule's then searched alone, once the
//     run is over), and the firings of any rule that its patterns alone
//     would not make;
//   - the time of each event (wall and the thread's CPU time), of the load,
//     how long after the first event the work the events left about their
//     patterns was done (the rules engine's weigher, waited for once the
//     events are over: what is reported is what it decided), and what the
//     patterns' pool gave out.
// Which rules are cheap is the set's to say (GeneratedRuleSets::Set::costly):
// a costly rule may be left out, and its firings in the first events are
// not reckoned but when it fires.
//
// Used on one thread; captures the kit's lines at the debug level while it
// runs (ScopedLogCapture), which leaves none installed after it.
#pragma once

#include <re2/re2.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "mobilecore/core/Event.h"
#include "mobilecore/core/EventBuilder.h"
#include "mobilecore/core/EventData.h"
#include "mobilecore/core/EventSource.h"
#include "mobilecore/core/EventType.h"
#include "mobilecore/rulesengine/RulesEngine.h"
#include "mobilecore/rulesengine/pattern/PatternPass.h"
#include "mobilecore/rulesengine/pattern/PatternPool.h"
#include "mobilecore/rulesengine/pattern/PatternReference.h"
#include "mobilecore/rulesengine/pattern/PatternRules.h"
#include "mobilecore/rulesengine/pattern/PatternSettling.h"
#include "mobilecore/util/StringUtils.h"
#include "mobilecore/util/Variant.h"
#include "platform/services/json/NativeJsonUtilityService.h"
#include "support/FakePlatformServices.h"
#include "support/GeneratedRuleSets.h"
#include "support/PatternRulesLoad.h"
#include "support/ScopedLogCapture.h"

namespace QuorvaneRarodezirMobile {
namespace Testing {

class GeneratedSetRun {
public:
    using Set = GeneratedRuleSets::Set;
    using Values = std::map<std::string, std::string>;

    // What each rule's patterns alone answer for each event: 1 fires, 0 not,
    // -1 not reckoned (a costly rule, reckoned only when it fires).
    struct Reference {
        std::vector<std::vector<int8_t>> fires;
        // The most rules that fire in one event.
        size_t most_firings = 0;
    };

    struct Report {
        // Positions (from 1) of the rules left out, ascending, and the line
        // that named each.
        std::vector<size_t> left_out;
        std::map<size_t, std::string> lines;
        size_t cheap_left_out = 0;
        size_t costly_left_out = 0;
        // Of the cheap rules left out, those left out for what their own
        // patterns took, and those the later rules of the file gave way for.
        size_t cheap_judged = 0;
        size_t cheap_later = 0;
        // Firings of cheap rules its patterns alone make, and those of them
        // the run did not; firings the patterns alone would not make.
        size_t cheap_firings = 0;
        size_t missed = 0;
        size_t wrong = 0;
        // Firings of rules kept, cheap or costly, missed from the fourth
        // event on.
        size_t later_missed = 0;
        // The first few missed or wrong, "event <e>: rule <n> <missed|wrong>",
        // and the first few firings rules kept missed from the fourth event.
        std::vector<std::string> faults;
        std::vector<std::string> later_faults;
        // Each event's wall time, and the hub thread's CPU time it took.
        std::vector<double> event_ms;
        std::vector<double> event_cpu_ms;
        double load_s = 0.0;
        // From the first event until the patterns' work was done.
        double settled_s = 0.0;
        double pool_mib = 0.0;

        double MostEventMs() const {
            return event_ms.empty() ? 0.0 : *std::max_element(event_ms.begin(), event_ms.end());
        }
        // The slowest event from the fourth on.
        double MostLaterEventMs() const {
            return event_ms.size() <= 3 ? 0.0 : *std::max_element(event_ms.begin() + 3, event_ms.end());
        }
        double MostCpuMs() const {
            return event_cpu_ms.empty() ? 0.0 : *std::max_element(event_cpu_ms.begin(), event_cpu_ms.end());
        }
        double MostLaterCpuMs() const {
            return event_cpu_ms.size() <= 3 ? 0.0
                                            : *std::max_element(event_cpu_ms.begin() + 3, event_cpu_ms.end());
        }
        // The rules left out that are cheap, with their lines.
        std::vector<std::string> CheapLeftOut(const Set& set, size_t most = 5) const {
            std::vector<std::string> named;
            for (const size_t position : left_out) {
                if (!set.costly[position - 1] && named.size() < most) {
                    const auto line = lines.find(position);
                    named.push_back(
                        "rule " + std::to_string(position) + ": " +
                        (line == lines.end() ? std::string("(named in a count only)") : line->second));
                }
            }
            return named;
        }
    };

    // What the patterns of `set` alone answer for `events`.
    static Reference ReferenceOf(const Set& set, const std::vector<Values>& events) {
        Reference reference;
        reference.fires.assign(events.size(), std::vector<int8_t>(set.rules.size(), -1));
        std::vector<std::map<std::string, std::string>> lowered(events.size());
        for (size_t e = 0; e < events.size(); ++e) {
            for (const auto& value : events[e]) {
                lowered[e][value.first] = StringUtils::ToLowerLenient(value.second);
            }
        }
        for (size_t r = 0; r < set.rules.size(); ++r) {
            if (set.costly[r]) {
                continue;
            }
            std::vector<std::vector<std::unique_ptr<RE2>>> programs;
            for (const GeneratedRuleSets::Matcher& matcher : set.rules[r]) {
                programs.emplace_back();
                for (const std::string& candidate : matcher.candidates) {
                    programs.back().push_back(
                        std::make_unique<RE2>(Anchored(matcher.op, candidate), ReferenceOptions()));
                }
            }
            for (size_t e = 0; e < events.size(); ++e) {
                bool holds = true;
                for (size_t m = 0; m < set.rules[r].size() && holds; ++m) {
                    holds = Holds(set.rules[r][m].op, programs[m], lowered[e].at(set.rules[r][m].key));
                }
                reference.fires[e][r] = holds ? 1 : 0;
            }
        }
        for (const auto& fires : reference.fires) {
            reference.most_firings = std::max(reference.most_firings,
                                              static_cast<size_t>(std::count(fires.begin(), fires.end(), 1)));
        }
        return reference;
    }

    // Loads `set` and runs `events` through it; the load may take
    // `load_time_ms` of its thread's CPU time.
    static Report Run(const Set& set, const std::vector<Values>& events, const Reference& reference,
                      int64_t load_time_ms = PatternRules::LOAD_TIME_MS) {
        ScopedLogCapture log(LoggingMode::DEBUG_LOG);
        log.Service().Filter([](const FakeLoggingService::Line& line) { return RulePosition(line.message) > 0; });
        Report report;
        auto services = std::make_shared<FakePlatformServices>();
        services->SetJsonUtilityService(CreateNativeJsonUtilityService());
        auto engine = std::make_shared<RulesEngine>(nullptr, services);
        std::shared_ptr<PatternPool> pool;
        std::vector<LoadedRule> loaded;
        const auto load_start = std::chrono::steady_clock::now();
        {
            PatternRules patterns("rules bundle generated", nullptr, PatternPool::RULE_SET_MEMORY, load_time_ms);
            pool = patterns.Pool();
            loaded = LoadPatternRules(patterns, set.rules, "r");
            for (size_t r = 0; r < set.rules.size(); ++r) {
                if (loaded[r].kept) {
                    engine->AddRule(nullptr, RuleOf(loaded[r], "r" + std::to_string(r + 1)));
                }
            }
        }
        report.load_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - load_start).count();
        int64_t most_used = pool->Used();
        std::vector<std::vector<bool>> fired(events.size(), std::vector<bool>(set.rules.size(), false));
        const auto first_event = std::chrono::steady_clock::now();
        for (size_t e = 0; e < events.size(); ++e) {
            std::map<std::string, std::shared_ptr<Variant>> data;
            for (const auto& value : events[e]) {
                data[value.first] = Variant::FromString(value.second);
            }
            const auto event = EventBuilder("Track", EventType::GENERIC_TRACK, EventSource::REQUEST_CONTENT)
                                   .SetData(std::make_shared<EventData>(data))
                                   .Build();
            const auto start = std::chrono::steady_clock::now();
            const int64_t cpu_start = PatternPass::ThreadCpuNanoseconds();
            const std::vector<std::shared_ptr<Event>> consequences = engine->ProcessRules(event);
            report.event_cpu_ms.push_back(static_cast<double>(PatternPass::ThreadCpuNanoseconds() - cpu_start) / 1e6);
            report.event_ms.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            most_used = std::max(most_used, pool->Used());
            for (const auto& consequence : consequences) {
                const size_t position = std::strtoul(consequence->GetName().c_str() + 1, nullptr, 10);
                if (position >= 1 && position <= set.rules.size()) {
                    fired[e][position - 1] = true;
                }
            }
            Reckon(set, events[e], reference.fires[e], fired[e], e, report);
        }
        engine->WaitForPatternWork(std::chrono::minutes(10));
        report.settled_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - first_event).count();
        most_used = std::max(most_used, pool->Used());
        report.pool_mib = static_cast<double>(most_used) / (1 << 20);
        for (const auto& line : log.Lines()) {
            report.lines.emplace(RulePosition(line.message), line.message);
        }
        for (size_t r = 0; r < set.rules.size(); ++r) {
            const bool kept = loaded[r].KeptNow();
            if (kept) {
                ReckonLater(set, events, reference, fired, r, report);
                continue;
            }
            report.left_out.push_back(r + 1);
            (set.costly[r] ? report.costly_left_out : report.cheap_left_out) += 1;
            const auto line = report.lines.find(r + 1);
            if (!set.costly[r] && line != report.lines.end()) {
                report.cheap_judged += line->second.find(" searched alone in a value of ") != std::string::npos;
                report.cheap_later += line->second.find(PatternSettling::LaterRuleReason()) != std::string::npos;
            }
        }
        return report;
    }

private:
    // The place in the file of the rule a line names as left out ("Rule <n>
    // of the rules file ..."), or 0.
    static size_t RulePosition(const std::string& message) {
        static const std::string kRule = "Rule ";
        if (message.compare(0, kRule.size(), kRule) != 0 || message.find(" of the rules file") == std::string::npos) {
            return 0;
        }
        return std::strtoul(message.c_str() + kRule.size(), nullptr, 10);
    }

    // The firings of rule `r`, kept, missed from the fourth event on; a
    // costly rule's reckoned here, its patterns searched alone.
    static void ReckonLater(const Set& set, const std::vector<Values>& events, const Reference& reference,
                            const std::vector<std::vector<bool>>& fired, size_t r, Report& report) {
        std::vector<std::vector<std::unique_ptr<RE2>>> programs;
        for (const GeneratedRuleSets::Matcher& matcher : set.rules[r]) {
            programs.emplace_back();
            for (const std::string& candidate : matcher.candidates) {
                programs.back().push_back(std::make_unique<RE2>(Anchored(matcher.op, candidate), ReferenceOptions()));
            }
        }
        for (size_t e = 3; e < events.size(); ++e) {
            bool holds = reference.fires[e][r] == 1;
            if (reference.fires[e][r] < 0) {
                holds = true;
                for (size_t m = 0; m < set.rules[r].size() && holds; ++m) {
                    holds = Holds(set.rules[r][m].op, programs[m],
                                  StringUtils::ToLowerLenient(events[e].at(set.rules[r][m].key)));
                }
            }
            if (holds && !fired[e][r]) {
                ++report.later_missed;
                if (report.later_faults.size() < 5) {
                    report.later_faults.push_back("event " + std::to_string(e + 1) + ": rule " +
                                                  std::to_string(r + 1) + " missed");
                }
            }
        }
    }

    static std::string Anchored(const std::string& op, const std::string& candidate) {
        return (op == "sw" ? "^" : "") + GeneratedRuleSets::Regex(candidate) + (op == "ew" ? "$" : "");
    }

    static bool Holds(const std::string& op, const std::vector<std::unique_ptr<RE2>>& programs,
                      const std::string& lowered) {
        bool found = false;
        for (const auto& program : programs) {
            found = found || (program->ok() && RE2::PartialMatch(lowered, *program));
        }
        return op == "nc" ? !found : found;
    }

    // Counts the event's firings against the reference; a costly rule's
    // firing is checked here, alone.
    static void Reckon(const Set& set, const Values& values, const std::vector<int8_t>& expected,
                       const std::vector<bool>& fired, size_t event, Report& report) {
        for (size_t r = 0; r < set.rules.size(); ++r) {
            int8_t fires = expected[r];
            if (fires < 0 && fired[r]) {
                fires = 1;
                for (const GeneratedRuleSets::Matcher& matcher : set.rules[r]) {
                    std::vector<std::unique_ptr<RE2>> programs;
                    for (const std::string& candidate : matcher.candidates) {
                        programs.push_back(
                            std::make_unique<RE2>(Anchored(matcher.op, candidate), ReferenceOptions()));
                    }
                    if (!Holds(matcher.op, programs, StringUtils::ToLowerLenient(values.at(matcher.key)))) {
                        fires = 0;
                    }
                }
            }
            const char* fault = nullptr;
            if (fires == 1 && !set.costly[r]) {
                ++report.cheap_firings;
                if (!fired[r]) {
                    ++report.missed;
                    fault = "missed";
                }
            }
            if (fires == 0 && fired[r]) {
                ++report.wrong;
                fault = "wrong";
            }
            if (fault != nullptr && report.faults.size() < 5) {
                report.faults.push_back("event " + std::to_string(event + 1) + ": rule " +
                                        std::to_string(r + 1) + " " + fault);
            }
        }
    }
};

}  // namespace Testing
}  // namespace QuorvaneRarodezirMobile
