/*
 * Checks how a Rule joins a condition with an ordered list of consequence events: when it matches,
 * which shared states its consequences read, how it prints, how it is told apart from other rules
 * and when it is left out. Small helpers build the events, and RuleOfJson goes the longer way from
 * JSON through condition and consequence parsing to a finished rule. Tests that concern neither
 * matching nor identity pass a null condition. State names are found at construction, so event
 * data has to be filled in before the rule is made.
 */
#include "mobilecore/rulesengine/Rule.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "mobilecore/core/Event.h"
#include "mobilecore/core/EventBuilder.h"
#include "mobilecore/core/EventData.h"
#include "mobilecore/rulesengine/RuleConditions.h"
#include "mobilecore/rulesengine/RuleConsequence.h"
#include "mobilecore/rulesengine/RuleTokenParser.h"
#include "mobilecore/rulesengine/pattern/PatternPool.h"
#include "mobilecore/util/Variant.h"
#include "platform/services/json/NativeJsonObject.h"

namespace QuorvaneRarodezirMobile {
namespace {

// Builds a consequence event without data, for tests where nothing but its name or its address
// matters.
std::shared_ptr<Event> NamedConsequence(const std::string& name) {
    return EventBuilder(name, EventType::RULES_ENGINE, EventSource::RESPONSE_CONTENT).Build();
}

// Puts the value under "action", the key that the condition under test looks up.
std::shared_ptr<Event> WithAction(const std::string& action) {
    auto data = std::make_shared<EventData>();
    data->PutString("action", action);
    return EventBuilder("Track", EventType::GENERIC_TRACK, EventSource::REQUEST_CONTENT).SetData(data).Build();
}

TEST(RuleTest, EvaluatesItsConditionWithTheParser) {
    auto condition = RuleCondition::RuleConditionFromJson(std::make_shared<NativeJsonObject>(
        R"({"type": "matcher", "definition": {"key": "action", "matcher": "eq", "values": ["buy"]}})"));
    // Both constructor arguments are null, which is enough here because the condition's key is a
    // plain name found in the event's own data.
    auto parser = std::make_shared<RuleTokenParser>(nullptr, nullptr);
    Rule rule(condition, {NamedConsequence("c")});

    EXPECT_TRUE(rule.EvaluateCondition(parser, WithAction("buy")));
    EXPECT_FALSE(rule.EvaluateCondition(parser, WithAction("view")));
    // A missing event answers false, and so does a missing condition on the next line, even with
    // an event that matched above.
    EXPECT_FALSE(rule.EvaluateCondition(parser, nullptr));
    EXPECT_FALSE(Rule(nullptr, {NamedConsequence("c")}).EvaluateCondition(parser, WithAction("buy")));
}

// The states a rule's consequences read are found once, when the rule is
// built: every "~state." key of their tokens at any depth that names a state
// and a key, each state once.
TEST(RuleTest, FindsTheSharedStatesItsConsequencesRead) {
    struct Case {
        const char* text;
        std::vector<std::string> names;
    };
    // The state name runs from after "~state." to the "/", so dots stay in it: "~state.com.b/x.y"
    // gives com.b. A function around the key, such as urlenc, doesn't hide it. Names come in the
    // order they are first met, which is why com.b stands before a.
    const Case cases[] = {
        {"{%~state.a/x%}", {"a"}},
        {"{%urlenc(~state.com.b/x.y)%} {%~state.a/z%}", {"com.b", "a"}},
        // Not a state read: no "/", no name, no key, or not a token.
        {"{%~state.a%} {%~state./x%} {%~state.a/%} ~state.a/x {%action%}", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto data = std::make_shared<EventData>();
        data->PutString("text", c.text);
        // The condition is null, so a name found here can come from the consequence alone.
        EXPECT_EQ(Rule(nullptr, {EventBuilder("c", EventType::RULES_ENGINE, EventSource::RESPONSE_CONTENT)
                                     .SetData(data)
                                     .Build()})
                      .GetConsequenceStateNames(),
                  c.names);
    }
    // Nested in maps and vectors, over two consequences, each name once.
    auto nested = std::make_shared<EventData>();
    // Both tokens lie below the top level, one of them inside a vector within the map. The integer
    // next to it holds no token and adds nothing.
    nested->PutVariantMap(
        "detail", {{"list", Variant::FromVariantVector({Variant::FromString("{%~state.a/x%}"), Variant::FromInteger(5)})},
                   {"url", Variant::FromString("{%~state.b/y%}")}});
    auto second = std::make_shared<EventData>();
    // Reads another key of state a, which the first consequence already names, so the result gains
    // no second a.
    second->PutString("again", "{%~state.a/w%}");
    EXPECT_EQ(Rule(nullptr, {EventBuilder("c1", EventType::RULES_ENGINE, EventSource::RESPONSE_CONTENT)
                                 .SetData(nested)
                                 .Build(),
                             EventBuilder("c2", EventType::RULES_ENGINE, EventSource::RESPONSE_CONTENT)
                                 .SetData(second)
                                 .Build()})
                  .GetConsequenceStateNames(),
              (std::vector<std::string>{"a", "b"}));
}

TEST(RuleTest, KeepsItsConsequencesInOrder) {
    auto first = NamedConsequence("first");
    auto second = NamedConsequence("second");
    Rule rule(nullptr, {first, second});
    // The elements are shared pointers, so this asks for the very same event objects in the order
    // given, not for equal copies.
    EXPECT_EQ((std::vector<std::shared_ptr<Event>>{first, second}), rule.GetConsequenceEvents());
}

TEST(RuleTest, TextNamesTheConditionAndTheConsequences) {
    auto consequence = NamedConsequence("c");
    // The vector type is spelled out because make_shared can't deduce a type from a bare braced
    // list.
    auto rule = std::make_shared<Rule>(nullptr, std::vector<std::shared_ptr<Event>>{consequence});
    const std::string text = rule->ToString();
    const std::string head = "{ class: \"Rule\", condition: null, consequences events: [ { class: \"Event\", name: \"c\"";
    // Just the start is compared, since the event's own text goes on after its name with parts
    // this test doesn't fix.
    EXPECT_EQ(head, text.substr(0, head.size()));
    EXPECT_NE(std::string::npos, text.find("} ], super: { class: \"Object\""));
    // This is the type name as the Itanium C++ ABI mangles it: 23 and 4 are the lengths of the
    // namespace and class names. Renaming either changes the expected text, numbers included.
    EXPECT_NE(std::string::npos, text.find("typeid: \"N23QuorvaneRarodezirMobile4RuleE\" } }"));
}

// A rule as a rules load reads it from the JSON of its condition and of its
// consequences: a new rule at each call.
std::shared_ptr<Rule> RuleOfJson(const std::string& condition, const std::vector<std::string>& consequences) {
    std::vector<std::shared_ptr<Event>> events;
    for (const std::string& consequence : consequences) {
        // The parsed consequence is used without a null check, so the JSON passed in must hold an
        // id, a type and a detail with at least one value that isn't null.
        events.push_back(EventBuilder("Rules Event", EventType::RULES_ENGINE, EventSource::RESPONSE_CONTENT)
                             .SetData(RuleConsequence::ConsequenceFromJson(
                                          std::make_shared<NativeJsonObject>(consequence))
                                          ->GenerateEventData())
                             .Build());
    }
    return std::make_shared<Rule>(RuleCondition::RuleConditionFromJson(std::make_shared<NativeJsonObject>(condition)),
                                  events);
}

// A rule is known by what it reads as: read again, it is the same rule;
// anything it reads differently makes another.
TEST(RuleTest, ItsIdentityIsWhatItReadsAs) {
    // The values are pasted in as raw JSON, so the caller writes the quotes: "buy", 1 becomes the
    // array ["buy", 1], with one string and one number.
    const auto matcher = [](const std::string& key, const std::string& op, const std::string& values) {
        return R"({"type": "matcher", "definition": {"key": ")" + key + R"(", "matcher": ")" + op +
               R"(", "values": [)" + values + "]}}";
    };
    // Takes the child as finished JSON, so the result of the matcher lambda can be put straight
    // inside.
    const auto group = [](const std::string& logic, const std::string& child) {
        return R"({"type": "group", "definition": {"logic": ")" + logic + R"(", "conditions": [)" + child + "]}}";
    };
    // Gives a consequence that differs from another in just its id or its url, whichever the case
    // varies.
    const auto postback = [](const std::string& id, const std::string& url) {
        return R"({"id": ")" + id + R"(", "type": "pb", "detail": {"templateurl": ")" + url + R"("}})";
    };
    // This is the baseline for the comparisons. Its two values differ in kind, so a case can
    // change a value, its kind or the order one at a time.
    const std::string condition = group("and", matcher("action", "eq", R"("buy", 1)"));
    const std::vector<std::string> consequences{postback("a", "https://x/1"), postback("b", "https://x/2")};
    // Each call parses the JSON again and builds a new rule, so comparing two calls compares
    // separate objects with the same content.
    const auto identity = [&condition, &consequences] { return RuleOfJson(condition, consequences)->GetIdentity(); };
    EXPECT_EQ(identity(), identity());
    // Each entry departs from the baseline in the one thing its label names. In "a value's kind"
    // the number 1 becomes the string "1". In "no group" the same matcher stands without its group
    // of one: such a group asks nothing more of an event, yet the identity differs, because it
    // follows the structure and not the logical meaning.
    const struct {
        const char* label;
        std::string condition;
        std::vector<std::string> consequences;
    } others[] = {
        {"a value", group("and", matcher("action", "eq", R"("Buy", 1)")), consequences},
        {"a value's kind", group("and", matcher("action", "eq", R"("buy", "1")")), consequences},
        {"the values' order", group("and", matcher("action", "eq", R"(1, "buy")")), consequences},
        {"the key", group("and", matcher("event", "eq", R"("buy", 1)")), consequences},
        {"the operator", group("and", matcher("action", "ne", R"("buy", 1)")), consequences},
        {"the logic", group("or", matcher("action", "eq", R"("buy", 1)")), consequences},
        {"no group", matcher("action", "eq", R"("buy", 1)"), consequences},
        {"a consequence's id", condition, {postback("c", "https://x/1"), postback("b", "https://x/2")}},
        {"a consequence's detail", condition, {postback("a", "https://x/3"), postback("b", "https://x/2")}},
        {"the consequences' order", condition, {postback("b", "https://x/2"), postback("a", "https://x/1")}},
        {"a consequence fewer", condition, {postback("a", "https://x/1")}},
    };
    for (const auto& other : others) {
        SCOPED_TRACE(other.label);
        EXPECT_NE(identity(), RuleOfJson(other.condition, other.consequences)->GetIdentity());
    }
}

// A rule whose answers its class decides, or the class of its condition, is
// known by itself alone.
TEST(RuleTest, ARuleOfAClassOfItsOwnIsKnownByItselfAlone) {
    // Adds no behaviour, so its class is all that sets it apart from a Rule built from the same
    // parts.
    class OwnRule : public Rule {
    public:
        using Rule::Rule;
    };
    class OwnCondition : public RuleCondition {
    public:
        // Ignores both arguments and matches every event, an answer that no JSON definition
        // describes.
        bool Evaluate(const std::shared_ptr<RuleTokenParserInterface>&, const std::shared_ptr<Event>&) const override {
            return true;
        }
    };
    const auto condition = RuleCondition::RuleConditionFromJson(std::make_shared<NativeJsonObject>(
        R"({"type": "matcher", "definition": {"key": "action", "matcher": "eq", "values": ["buy"]}})"));
    const std::vector<std::shared_ptr<Event>> consequences{NamedConsequence("c")};
    const Rule rule(condition, consequences);
    const OwnRule own(condition, consequences);
    // Two plain rules over the same parts share an identity, which sets the ground for the
    // differences below.
    EXPECT_EQ(rule.GetIdentity(), Rule(condition, consequences).GetIdentity());
    EXPECT_NE(rule.GetIdentity(), own.GetIdentity());
    // Even two rules of this class made from the same parts differ, so the identity belongs to the
    // object. The next line shows that it stays the same from call to call.
    EXPECT_NE(own.GetIdentity(), OwnRule(condition, consequences).GetIdentity());
    EXPECT_EQ(own.GetIdentity(), own.GetIdentity());
    const auto own_condition = std::make_shared<OwnCondition>();
    // This rule is a plain Rule again. Both rules compared below hold the same condition object,
    // so the difference can't come from the condition's address.
    const Rule with_own_condition(own_condition, consequences);
    EXPECT_NE(with_own_condition.GetIdentity(), Rule(own_condition, consequences).GetIdentity());
}

// A rule is left out once its patterns say so, from then on.
TEST(RuleTest, IsLeftOutOnceItsPatternsLeaveItOut) {
    Rule rule(nullptr, {NamedConsequence("c")});
    // Without a pattern rule set, the rule counts as being in use.
    EXPECT_FALSE(rule.IsLeftOut());
    auto pattern_rule = std::make_shared<PatternRule>();
    rule.SetPatternRule(pattern_rule);
    EXPECT_FALSE(rule.IsLeftOut());
    // The flag is set after the pattern rule was handed over. The rule sees the change because it
    // shares the object and reads the flag at each call, not once in SetPatternRule.
    pattern_rule->left_out.store(true);
    EXPECT_TRUE(rule.IsLeftOut());
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile
