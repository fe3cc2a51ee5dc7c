// Rule conditions: the tree that decides whether a rule holds for an event.
// Inner nodes are groups that combine their children with "and" or "or"
// (RuleConditionAndGroup, RuleConditionOrGroup); leaves test one value of the
// event with a Matcher (RuleConditionMatcher). RuleCondition::RuleConditionFromJson
// builds a tree from the "condition" of a rule in the downloaded rules bundle.
//
// Building raises SdkError for a condition it cannot read; inside a group a
// child that cannot be read is left out and the group keeps the others. The
// tree is at most MAX_DEPTH levels deep: a condition below that is invalid
// like any other unreadable child, so hostile nesting cannot exhaust the
// stack while building, evaluating or printing.
//
// Conditions are immutable once built, shared by the rules that hold them,
// and keep no state while evaluating, so any thread may evaluate them; the
// rules engine evaluates them under its own lock because the token parser it
// passes is not safe to share. Evaluation never raises.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mobilecore/util/Object.h"

namespace QuorvaneRarodezirMobile {

class Event;
class JsonObject;
class Matcher;
class RuleTokenParserInterface;

class RuleCondition : public Object {
public:
    static const std::string& RULE_CONDITION_TYPE_KEY_JSON;        // "type"
    static const std::string& RULE_CONDITION_TYPE_GROUP_JSON;      // "group"
    static const std::string& RULE_CONDITION_TYPE_MATCHER_JSON;    // "matcher"
    static const std::string& RULE_CONDITION_DEFINITION_KEY_JSON;  // "definition"

    // Most levels of a condition tree; the top condition is level 1. A
    // condition below it raises "json.nesting_too_deep", so its group leaves
    // it out.
    static constexpr size_t MAX_DEPTH = 64;

    // The condition that `json` describes; never an empty pointer. Raises
    // SdkError "json.jsonobject_is_null" "Json Object cannot be nullptr." for
    // an empty pointer; "json.key_not_found" "Json Object did not contaion a
    // valid Rule Condition type." when "type" is neither "group" nor "matcher"
    // or a group's "logic" is neither "and" nor "or"; the JSON accessor's
    // error when "type" or "definition" (or a group's "logic" or "conditions")
    // is missing or of another kind; and the errors of
    // RuleConditionMatcher::RuleConditionMatcherFromJson.
    static std::shared_ptr<RuleCondition> RuleConditionFromJson(const std::shared_ptr<JsonObject>& json);

    // Whether the condition holds for `event`, with values found through
    // `token_parser`. Never raises.
    virtual bool Evaluate(const std::shared_ptr<RuleTokenParserInterface>& token_parser,
                          const std::shared_ptr<Event>& event) const = 0;

    // The heap the condition holds with everything below it, as a rules load
    // counts it against its memory budget (MemoryBudget); the base answers
    // for its own object.
    virtual int64_t HeldBytes() const;

    // Keys of the event's data (flattened, as rule keys name them) of which
    // an event must carry at least one for the condition to hold: false for
    // every event that carries none. Empty when the condition may hold
    // whatever keys the event carries; the base answers so. The rules engine
    // evaluates a rule only on the events that carry one of its keys.
    virtual std::vector<std::string> KeysNeeded() const;
};

class RuleConditionGroup : public RuleCondition {
public:
    static const std::string& RULE_CONDITION_JSON_DEFINITION_LOGIC;      // "logic"
    static const std::string& RULE_CONDITION_JSON_DEFINITION_LOGIC_AND;  // "and"
    static const std::string& RULE_CONDITION_JSON_DEFINITION_LOGIC_OR;   // "or"
    static const std::string& RULE_CONDITIONS_JSON_KEY;                  // "conditions"

    explicit RuleConditionGroup(const std::vector<std::shared_ptr<RuleCondition>>& conditions);

    // The group of a group condition's "definition": an and-group or an
    // or-group over the children that could be read, in their order, or an
    // empty pointer when "logic" is neither "and" nor "or" (the children are
    // read all the same). Raises "json.jsonobject_is_null" "Json Object cannot
    // be nullptr." for an empty pointer and the JSON accessor's error when
    // "logic" or "conditions" is missing or of another kind.
    static std::shared_ptr<RuleConditionGroup> RuleConditionGroupFromJson(const std::shared_ptr<JsonObject>& definition);

    const std::vector<std::shared_ptr<RuleCondition>>& GetConditions() const { return conditions_; }
    int64_t HeldBytes() const override;

protected:
    // The children's pretty texts joined by `separator`, in parentheses; the
    // empty text for a group without children.
    std::string PrettyText(const ToStringOptions& options, const char* separator) const;

private:
    const std::vector<std::shared_ptr<RuleCondition>> conditions_;
};

// True when every child is true, evaluated in order up to the first false one;
// an empty group is false.
class RuleConditionAndGroup : public RuleConditionGroup {
public:
    explicit RuleConditionAndGroup(const std::vector<std::shared_ptr<RuleCondition>>& conditions);

    bool Evaluate(const std::shared_ptr<RuleTokenParserInterface>& token_parser,
                  const std::shared_ptr<Event>& event) const override;
    std::string ToStringImpl(const ToStringOptions& options) const override;
    // What any one child needs: the fewest keys among them.
    std::vector<std::string> KeysNeeded() const override;
};

// True at the first true child, evaluated in order; an empty group is false.
class RuleConditionOrGroup : public RuleConditionGroup {
public:
    explicit RuleConditionOrGroup(const std::vector<std::shared_ptr<RuleCondition>>& conditions);

    bool Evaluate(const std::shared_ptr<RuleTokenParserInterface>& token_parser,
                  const std::shared_ptr<Event>& event) const override;
    std::string ToStringImpl(const ToStringOptions& options) const override;
    // Every key its children need, or none when a child needs none.
    std::vector<std::string> KeysNeeded() const override;
};

// The matcher's answer for the value that the token parser finds under the
// matcher's key; false without a parser or an event.
class RuleConditionMatcher : public RuleCondition {
public:
    explicit RuleConditionMatcher(const std::shared_ptr<Matcher>& matcher);

    // The condition of a matcher condition's "definition". Raises
    // "json.jsonobject_is_null" "Json Object cannot be nullptr." for an empty
    // pointer or an object without keys, and "json.key_not_found" "Failed to
    // parse RuleConditionMatcher from Json Object." when no matcher can be
    // built from it.
    static std::shared_ptr<RuleConditionMatcher> RuleConditionMatcherFromJson(
        const std::shared_ptr<JsonObject>& definition);

    const std::shared_ptr<Matcher>& GetMatcher() const { return matcher_; }
    int64_t HeldBytes() const override;

    bool Evaluate(const std::shared_ptr<RuleTokenParserInterface>& token_parser,
                  const std::shared_ptr<Event>& event) const override;
    std::string ToStringImpl(const ToStringOptions& options) const override;
    // The matcher's key when it is an entry of the event's data (not a "~"
    // key, whose value the parser finds elsewhere) and the matcher is false
    // for a missing value (every operator but nx); else none.
    std::vector<std::string> KeysNeeded() const override;

private:
    const std::shared_ptr<Matcher> matcher_;
};

}  // namespace QuorvaneRarodezirMobile
