// Rules read as a rules load reads them, for the tests and benchmarks of the
// rules' patterns: each rule's matchers built from its JSON between
// PatternRules' BeginRule and EndRule, then Finish, as the configuration's
// rules load does for a rules file; and the rule the rules engine is given
// for one of them.
//
// Used on one thread.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "mobilecore/core/Event.h"
#include "mobilecore/core/EventBuilder.h"
#include "mobilecore/core/EventSource.h"
#include "mobilecore/core/EventType.h"
#include "mobilecore/rulesengine/Matcher.h"
#include "mobilecore/rulesengine/Rule.h"
#include "mobilecore/rulesengine/RuleConditions.h"
#include "mobilecore/rulesengine/pattern/PatternPool.h"
#include "mobilecore/rulesengine/pattern/PatternRules.h"
#include "platform/services/json/NativeJsonObject.h"
#include "support/OrdinaryRules.h"

namespace QuorvaneRarodezirMobile {
namespace Testing {

struct LoadedRule {
    // The rule's matchers, in the order of its JSON (null for one that does
    // not read).
    std::vector<std::shared_ptr<Matcher>> matchers;
    // Its patterns' record, when the load kept it as it was read.
    std::shared_ptr<PatternRule> record;
    // Whether the load kept it: read whole, and not left out while the sets
    // were built.
    bool kept = false;

    // Whether it is kept still: the sets may leave a kept rule out at an
    // event. A rule without patterns has no record and stays.
    bool KeptNow() const { return kept && (record == nullptr || !record->left_out); }
};

// `rules` read under `patterns`: rule i (from 0) at place i + 1 in the file,
// its consequence id `id_prefix` and that place.
inline std::vector<LoadedRule> LoadPatternRules(PatternRules& patterns,
                                                const std::vector<std::vector<OrdinaryRules::Matcher>>& rules,
                                                const std::string& id_prefix) {
    std::vector<LoadedRule> loaded(rules.size());
    for (size_t i = 0; i < rules.size(); ++i) {
        patterns.BeginRule();
        for (const OrdinaryRules::Matcher& spec : rules[i]) {
            loaded[i].matchers.push_back(Matcher::MatcherWithJsonObject(
                std::make_shared<NativeJsonObject>(OrdinaryRules::DefinitionJson(spec))));
        }
        const bool built =
            std::find(loaded[i].matchers.begin(), loaded[i].matchers.end(), nullptr) == loaded[i].matchers.end();
        const size_t position = i + 1;
        loaded[i].kept =
            patterns.EndRule(built, position, {id_prefix + std::to_string(position)}, loaded[i].record);
    }
    for (const size_t position : patterns.Finish()) {
        loaded[position - 1].kept = false;
    }
    return loaded;
}

// The rule of `loaded`'s matchers, as an "and" group holds them, with one
// consequence named `consequence`.
inline std::shared_ptr<Rule> RuleOf(const LoadedRule& loaded, const std::string& consequence) {
    std::vector<std::shared_ptr<RuleCondition>> conditions;
    for (const std::shared_ptr<Matcher>& matcher : loaded.matchers) {
        conditions.push_back(std::make_shared<RuleConditionMatcher>(matcher));
    }
    auto rule = std::make_shared<Rule>(
        std::make_shared<RuleConditionAndGroup>(conditions),
        std::vector<std::shared_ptr<Event>>{
            EventBuilder(consequence, EventType::RULES_ENGINE, EventSource::RESPONSE_CONTENT).Build()});
    rule->SetPatternRule(loaded.record);
    return rule;
}

}  // namespace Testing
}  // namespace QuorvaneRarodezirMobile
