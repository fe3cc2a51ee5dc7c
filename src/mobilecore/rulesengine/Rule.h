// Rule: a condition plus the consequence events to send when it holds. The
// consequence events are templates: the rules engine sends a token-expanded
// copy of each, never the template itself.
//
// The rules loader builds rules; the rules engine keeps them per module.
// Immutable once built, but for being left out: a rule whose pattern costs
// more than the rule set's patterns may take is left out (PatternRule), and
// the engine no longer evaluates it. The engine evaluates rules under its
// pass lock because the token parser it hands in is not safe to share.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "mobilecore/util/Object.h"

namespace QuorvaneRarodezirMobile {

class Event;
struct PatternRule;
class RuleCondition;
class RuleTokenParser;

class Rule : public Object {
public:
    // `condition` may be empty: such a rule never holds.
    Rule(const std::shared_ptr<RuleCondition>& condition,
         const std::vector<std::shared_ptr<Event>>& consequence_events);

    // Whether the condition holds for `event`; false without a condition.
    virtual bool EvaluateCondition(const std::shared_ptr<RuleTokenParser>& token_parser,
                                   const std::shared_ptr<Event>& event) const;

    // The consequence event templates, in the order given.
    virtual const std::vector<std::shared_ptr<Event>>& GetConsequenceEvents() const;

    // The names of the shared states that the tokens of the consequence
    // templates read ("~state.<name>/<key>"), each once, in the order first
    // written; found when the rule is built.
    const std::vector<std::string>& GetConsequenceStateNames() const { return consequence_state_names_; }

    // The keys of the event's data of which an event must carry one for the
    // condition to hold (RuleCondition::KeysNeeded); empty when it may hold
    // on any event, and for a rule without a condition. Found when the rule
    // is built.
    const std::vector<std::string>& GetKeysNeeded() const { return keys_needed_; }

    // What the rules engine knows this rule by along a chain of consequences
    // (a rule never holds on an event that descends from its own
    // consequence): the same for every rule read with the same condition and
    // consequences, so a rules file loaded again, while a chain runs, holds
    // the same rules; another for any other rule, but with odds of 2^-64. A
    // rule of a class derived from Rule, or whose condition is of a class of
    // its own (neither a group nor a matcher), is known by itself alone.
    // Identical rules of one rule set share it: the engine tells them apart
    // by their order.
    uint64_t GetIdentity() const;

    std::string ToStringImpl(const ToStringOptions& options) const override;

    // The rule as its patterns know it: set once by the rules load, before
    // the rule is registered, for a rule that holds patterns.
    void SetPatternRule(std::shared_ptr<const PatternRule> pattern_rule);
    // Whether its patterns have left it out: it never fires. They may leave
    // it out at any time, from any thread (the rules load's, or the hub's
    // while the rule is evaluated).
    bool IsLeftOut() const { return left_out_ != nullptr && left_out_->load(); }

private:
    const std::shared_ptr<RuleCondition> condition_;
    // The flag of pattern_rule_ that IsLeftOut reads, beside the condition
    // that a pass reads with it; null without one.
    const std::atomic<bool>* left_out_ = nullptr;
    const std::vector<std::shared_ptr<Event>> consequence_events_;
    std::vector<std::string> consequence_state_names_;
    std::vector<std::string> keys_needed_;
    // A number of this rule's own, never given to another rule of the
    // process; the digest of its condition and consequences, when they can be
    // read (`described_`).
    const uint64_t serial_;
    uint64_t content_digest_ = 0;
    bool described_ = false;
    std::shared_ptr<const PatternRule> pattern_rule_;
};

}  // namespace QuorvaneRarodezirMobile
