#include "mobilecore/rulesengine/Rule.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "mobilecore/core/Event.h"
#include "mobilecore/core/EventBuilder.h"
#include "mobilecore/core/EventData.h"
#include "mobilecore/rulesengine/RuleConditions.h"
#include "mobilecore/rulesengine/RuleTokenParser.h"
#include "mobilecore/rulesengine/pattern/PatternPool.h"
#include "mobilecore/util/Variant.h"
#include "platform/services/json/NativeJsonObject.h"

namespace QuorvaneRarodezirMobile {
namespace {

std::shared_ptr<Event> NamedConsequence(const std::string& name) {
    return EventBuilder(name, EventType::RULES_ENGINE, EventSource::RESPONSE_CONTENT).Build();
}

std::shared_ptr<Event> WithAction(const std::string& action) {
    auto data = std::make_shared<EventData>();
    data->PutString("action", action);
    return EventBuilder("Track", EventType::GENERIC_TRACK, EventSource::REQUEST_CONTENT).SetData(data).Build();
}

TEST(RuleTest, EvaluatesItsConditionWithTheParser) {
    auto condition = RuleCondition::RuleConditionFromJson(std::make_shared<NativeJsonObject>(
        R"({"type": "matcher", "definition": {"key": "action", "matcher": "eq", "values": ["buy"]}})"));
    auto parser = std::make_shared<RuleTokenParser>(nullptr, nullptr);
    Rule rule(condition, {NamedConsequence("c")});

    EXPECT_TRUE(rule.EvaluateCondition(parser, WithAction("buy")));
    EXPECT_FALSE(rule.EvaluateCondition(parser, WithAction("view")));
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
        EXPECT_EQ(Rule(nullptr, {EventBuilder("c", EventType::RULES_ENGINE, EventSource::RESPONSE_CONTENT)
                                     .SetData(data)
                                     .Build()})
                      .GetConsequenceStateNames(),
                  c.names);
    }
    // Nested in maps and vectors, over two consequences, each name once.
    auto nested = std::make_shared<EventData>();
    nested->PutVariantMap(
        "detail", {{"list", Variant::FromVariantVector({Variant::FromString("{%~state.a/x%}"), Variant::FromInteger(5)})},
                   {"url", Variant::FromString("{%~state.b/y%}")}});
    auto second = std::make_shared<EventData>();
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
    EXPECT_EQ((std::vector<std::shared_ptr<Event>>{first, second}), rule.GetConsequenceEvents());
}

TEST(RuleTest, TextNamesTheConditionAndTheConsequences) {
    auto consequence = NamedConsequence("c");
    auto rule = std::make_shared<Rule>(nullptr, std::vector<std::shared_ptr<Event>>{consequence});
    const std::string text = rule->ToString();
    const std::string head = "{ class: \"Rule\", condition: null, consequences events: [ { class: \"Event\", name: \"c\"";
    EXPECT_EQ(head, text.substr(0, head.size()));
    EXPECT_NE(std::string::npos, text.find("} ], super: { class: \"Object\""));
    EXPECT_NE(std::string::npos, text.find("typeid: \"N23QuorvaneRarodezirMobile4RuleE\" } }"));
}

// A rule is left out once its patterns say so, from then on.
TEST(RuleTest, IsLeftOutOnceItsPatternsLeaveItOut) {
    Rule rule(nullptr, {NamedConsequence("c")});
    EXPECT_FALSE(rule.IsLeftOut());
    auto pattern_rule = std::make_shared<PatternRule>();
    rule.SetPatternRule(pattern_rule);
    EXPECT_FALSE(rule.IsLeftOut());
    pattern_rule->left_out.store(true);
    EXPECT_TRUE(rule.IsLeftOut());
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile
