// RulesEngine: keeps the rules that modules register and, for every event the
// hub processes, hands back the consequence events of the rules that hold,
// every text in their data expanded against that event.
//
// The hub owns exactly one engine for its whole life. Rules are kept per
// module (the registry holds each module by shared pointer) and, within one
// module, in the order they were added. The engine knows nothing of JSON,
// matchers or tokens: it asks each rule's condition, with its one
// RuleTokenParser, and expands with that same parser.
//
// Threads and locks: ProcessRules runs on the hub's main event thread and
// holds the pass lock for the whole pass, because the token parser keeps the
// event it works on; token expansion of a shared-state key reads the state
// through the hub, so the hub's lock is taken inside the pass lock. AddRule
// and RemoveRulesForModule come from other threads (a module's task thread,
// the hub's unregistration step). They take only the registry lock, a leaf
// lock held for one change (or a copy) and never while anything else runs, so they
// never wait for a pass and may be called with the hub's lock held. A pass
// works on the registry as it stood when the pass began: a change made during
// a pass takes effect from the next event on.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "mobilecore/util/Object.h"

namespace QuorvaneRarodezirMobile {

class Event;
class EventHub;
class Module;
class PlatformServicesInterface;
class Rule;
class RuleTokenParser;
class Variant;

class RulesEngine : public Object {
public:
    using VariantMap = std::map<std::string, std::shared_ptr<Variant>>;
    using VariantVector = std::vector<std::shared_ptr<Variant>>;

    // Makes the token parser from the hub and the platform services; the
    // engine keeps neither itself, and the parser holds both weakly.
    RulesEngine(const std::shared_ptr<EventHub>& hub,
                const std::shared_ptr<PlatformServicesInterface>& platform_services);

    // Appends the rule to the module's rules; a rule added twice triggers
    // twice. Throws SdkError "general.invalid_argument" "attempted to register
    // null rule" for an empty rule and "attempted to register rule with no
    // consequences" for a rule without consequence events; the registry is
    // then unchanged.
    virtual void AddRule(const std::shared_ptr<Module>& module, const std::shared_ptr<Rule>& rule);

    // Forgets every rule of the module; a module without rules is ignored.
    virtual void RemoveRulesForModule(const std::shared_ptr<Module>& module);
    // Puts `rules` in place of all of the module's rules in one step, so that
    // no pass sees the module with none or with part of them. Null rules and
    // rules without consequences are left out; returns how many were.
    virtual size_t ReplaceRulesForModule(const std::shared_ptr<Module>& module,
                                         const std::vector<std::shared_ptr<Rule>>& rules);

    // Evaluates every rule (modules in the order of their identities, each
    // module's rules in the order added) against `event` and returns, in that
    // order, one new event per consequence of each rule that holds: the
    // template's name, type and source, data expanded by GetTokenExpandedMap,
    // an empty pair id and a response pair id of its own. Catches nothing: an
    // exception from a condition or an expansion leaves the call without a
    // result.
    virtual std::vector<std::shared_ptr<Event>> ProcessRules(const std::shared_ptr<Event>& event);

    // The map under the same keys (keys are never expanded) with each text
    // expanded against `event`, vectors and maps rebuilt with their texts
    // expanded to any depth, and every other value shared unchanged.
    virtual VariantMap GetTokenExpandedMap(const VariantMap& map, const std::shared_ptr<Event>& event);
    // The same for each element of a vector; same length and order.
    virtual VariantVector GetTokenExpandedList(VariantVector list, std::shared_ptr<Event> event);

private:
    using Registry = std::map<std::shared_ptr<Module>, std::vector<std::shared_ptr<Rule>>>;

    // The value with its texts expanded, by kind.
    std::shared_ptr<Variant> ExpandValue(const std::shared_ptr<Variant>& value, const std::shared_ptr<Event>& event);

    const std::shared_ptr<RuleTokenParser> token_parser_;  // used only under pass_mutex_

    // Serialises passes, which share the token parser.
    std::mutex pass_mutex_;

    // Marks the registry as a running pass's snapshot until the pass ends.
    class PassSnapshot;

    // A pass reads its snapshot without holding registry_mutex_, so a change
    // made while a pass reads the registry goes to a copy, which replaces it;
    // any other change is made in place. Registering many rules thus costs one
    // copy per pass at most, not one per rule.
    std::mutex registry_mutex_;
    std::shared_ptr<Registry> registry_;  // guarded by registry_mutex_
    bool registry_in_pass_ = false;       // guarded by registry_mutex_
};

}  // namespace QuorvaneRarodezirMobile
