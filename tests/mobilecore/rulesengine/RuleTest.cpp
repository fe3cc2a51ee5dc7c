#include "mobilecore/rulesengine/Rule.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "mobilecore/core/Event.h"
#include "mobilecore/core/EventBuilder.h"
#include "mobilecore/rulesengine/RuleConditions.h"
#include "mobilecore/rulesengine/RuleTokenParser.h"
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

}  // namespace
}  // namespace QuorvaneRarodezirMobile
