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
//   - the firings of cheap rules missed, and the firings of any rule that
//     its patterns alone would not make;
//   - the time of each event, of the load, and what the patterns' pool gave
//     out.
// Which rules are cheap is the set's to say (GeneratedRuleSets::Set::costly):
// a costly rule may be left out, and its firings are not reckoned but when
// it fires.
//
// Used on one thread; installs its own logging service, at the debug level,
// while it runs, then puts back the one before.
#pragma once

#include <re2/re2.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "mobilecore/core/Event.h"
#include "mobilecore/core/EventBuilder.h"
#include "mobilecore/core/EventData.h"
#include "mobilecore/core/EventSource.h"
#include "mobilecore/core/EventType.h"
#include "mobilecore/platformShim/LoggingServiceInterface.h"
#include "mobilecore/rulesengine/Matcher.h"
#include "mobilecore/rulesengine/Rule.h"
#include "mobilecore/rulesengine/RuleConditions.h"
#include "mobilecore/rulesengine/RulesEngine.h"
#include "mobilecore/rulesengine/pattern/PatternPool.h"
#include "mobilecore/rulesengine/pattern/PatternReference.h"
#include "mobilecore/rulesengine/pattern/PatternRules.h"
#include "mobilecore/util/Log.h"
#include "mobilecore/util/StringUtils.h"
#include "mobilecore/util/Variant.h"
#include "platform/services/json/NativeJsonObject.h"
#include "platform/services/json/NativeJsonUtilityService.h"
#include "support/FakePlatformServices.h"
#include "support/GeneratedRuleSets.h"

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
        // Firings of cheap rules its patterns alone make, and those of them
        // the run did not; firings the patterns alone would not make.
        size_t cheap_firings = 0;
        size_t missed = 0;
        size_t wrong = 0;
        // The first few missed or wrong, "event <e>: rule <n> <missed|wrong>".
        std::vector<std::string> faults;
        std::vector<double> event_ms;
        double load_s = 0.0;
        double pool_mib = 0.0;

        double MostEventMs() const {
            return event_ms.empty() ? 0.0 : *std::max_element(event_ms.begin(), event_ms.end());
        }
        // The slowest event from the fourth on.
        double MostLaterEventMs() const {
            return event_ms.size() <= 3 ? 0.0 : *std::max_element(event_ms.begin() + 3, event_ms.end());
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
        const auto lines = std::make_shared<Lines>();
        const LoggingMode level = Log::GetLogLevel();
        const std::shared_ptr<LoggingServiceInterface> service = Log::GetLoggingService();
        Log::SetLogLevel(LoggingMode::DEBUG_LOG);
        Log::SetLoggingService(lines);
        Report report;
        std::vector<std::shared_ptr<PatternRule>> records(set.rules.size());
        std::vector<bool> loaded(set.rules.size(), false);
        auto services = std::make_shared<FakePlatformServices>();
        services->SetJsonUtilityService(CreateNativeJsonUtilityService());
        auto engine = std::make_shared<RulesEngine>(nullptr, services);
        std::shared_ptr<PatternPool> pool;
        const auto load_start = std::chrono::steady_clock::now();
        {
            PatternRules patterns("rules bundle generated", nullptr, PatternPool::RULE_SET_MEMORY, load_time_ms);
            pool = patterns.Pool();
            std::vector<std::shared_ptr<Rule>> rules(set.rules.size());
            for (size_t r = 0; r < set.rules.size(); ++r) {
                patterns.BeginRule();
                std::vector<std::shared_ptr<RuleCondition>> conditions;
                bool built = true;
                for (const GeneratedRuleSets::Matcher& spec : set.rules[r]) {
                    auto matcher = Matcher::MatcherWithJsonObject(
                        std::make_shared<NativeJsonObject>(OrdinaryRules::DefinitionJson(spec)));
                    built = built && matcher != nullptr;
                    conditions.push_back(std::make_shared<RuleConditionMatcher>(matcher));
                }
                const std::string id = "r" + std::to_string(r + 1);
                auto rule = std::make_shared<Rule>(
                    std::make_shared<RuleConditionAndGroup>(conditions),
                    std::vector<std::shared_ptr<Event>>{
                        EventBuilder(id, EventType::RULES_ENGINE, EventSource::RESPONSE_CONTENT).Build()});
                std::shared_ptr<PatternRule> record;
                if (patterns.EndRule(built, r + 1, {id}, record)) {
                    rule->SetPatternRule(record);
                    rules[r] = rule;
                    records[r] = record;
                }
            }
            const std::vector<size_t> past = patterns.Finish();
            for (size_t r = 0; r < set.rules.size(); ++r) {
                if (rules[r] && !std::binary_search(past.begin(), past.end(), r + 1)) {
                    engine->AddRule(nullptr, rules[r]);
                    loaded[r] = true;
                }
            }
        }
        report.load_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - load_start).count();
        int64_t most_used = pool->Used();
        for (size_t e = 0; e < events.size(); ++e) {
            std::map<std::string, std::shared_ptr<Variant>> data;
            for (const auto& value : events[e]) {
                data[value.first] = Variant::FromString(value.second);
            }
            const auto event = EventBuilder("Track", EventType::GENERIC_TRACK, EventSource::REQUEST_CONTENT)
                                   .SetData(std::make_shared<EventData>(data))
                                   .Build();
            const auto start = std::chrono::steady_clock::now();
            const std::vector<std::shared_ptr<Event>> consequences = engine->ProcessRules(event);
            report.event_ms.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            most_used = std::max(most_used, pool->Used());
            std::vector<bool> fired(set.rules.size(), false);
            for (const auto& consequence : consequences) {
                const size_t position = std::strtoul(consequence->GetName().c_str() + 1, nullptr, 10);
                if (position >= 1 && position <= fired.size()) {
                    fired[position - 1] = true;
                }
            }
            Reckon(set, events[e], reference.fires[e], fired, e, report);
        }
        report.pool_mib = static_cast<double>(most_used) / (1 << 20);
        for (size_t r = 0; r < set.rules.size(); ++r) {
            if (!loaded[r] || (records[r] && records[r]->left_out)) {
                report.left_out.push_back(r + 1);
                (set.costly[r] ? report.costly_left_out : report.cheap_left_out) += 1;
            }
        }
        report.lines = lines->ByRule();
        Log::SetLoggingService(service);
        Log::SetLogLevel(level);
        return report;
    }

private:
    // The lines that name a rule left out, by its position.
    class Lines : public Object, public virtual LoggingServiceInterface {
    public:
        void Debug(const std::string&, const std::string& message) const override { Keep(message); }
        void Warning(const std::string&, const std::string& message) const override { Keep(message); }
        void Error(const std::string&, const std::string& message) const override { Keep(message); }
        std::map<size_t, std::string> ByRule() const {
            std::lock_guard<std::mutex> lock(mutex_);
            return by_rule_;
        }

    private:
        void Keep(const std::string& message) const {
            static const std::string kRule = "Rule ";
            if (message.compare(0, kRule.size(), kRule) != 0 ||
                message.find(" of the rules file") == std::string::npos) {
                return;
            }
            const size_t position = std::strtoul(message.c_str() + kRule.size(), nullptr, 10);
            std::lock_guard<std::mutex> lock(mutex_);
            by_rule_.emplace(position, message);
        }
        mutable std::mutex mutex_;
        mutable std::map<size_t, std::string> by_rule_;
    };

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
