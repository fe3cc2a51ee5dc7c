/*
 * Checks how rule conditions are built from JSON, evaluated against an event and turned into text.
 * Small helpers write the JSON, the fixture parses it into a condition tree, and evaluation asks a
 * token parser for the value of each key a matcher needs. Most evaluation tests use a recording
 * parser, so they can check which matchers ran and in what order as well as the result. Captured
 * log lines stand in for behaviour the result does not show, such as children that were dropped or
 * values that failed to convert.
 */
#include "mobilecore/rulesengine/RuleConditions.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mobilecore/core/EventBuilder.h"
#include "mobilecore/core/EventSource.h"
#include "mobilecore/core/EventType.h"
#include "mobilecore/core/EventData.h"
#include "mobilecore/rulesengine/Matcher.h"
#include "mobilecore/rulesengine/RuleTokenParser.h"
#include "mobilecore/rulesengine/RuleTokenParserInterface.h"
#include "mobilecore/util/Log.h"
#include "mobilecore/util/SdkError.h"
#include "mobilecore/util/Variant.h"
#include "platform/services/json/NativeJsonArray.h"
#include "platform/services/json/NativeJsonObject.h"
#include "support/ScopedLogCapture.h"
#include "support/ThrownSdkError.h"

namespace QuorvaneRarodezirMobile {
namespace {

using Testing::ScopedLogCapture;
using Testing::ThrownSdkError;

// Answers keys from a fixed table (a null Variant for any other key) and
// records every key it is asked for, in order.
class CountingTokenParser : public Object, public virtual RuleTokenParserInterface {
public:
    explicit CountingTokenParser(std::map<std::string, std::shared_ptr<Variant>> values)
        : values_(std::move(values)) {}

    // The event is ignored, so an answer depends on the key alone and any non-null event will do
    // for tests that use this parser.
    std::shared_ptr<Variant> ExpandKey(const std::string& key, const std::shared_ptr<Event>& /*event*/) override {
        // Recorded before the lookup, so keys that are not in the table show up in the list too.
        asked.push_back(key);
        auto found = values_.find(key);
        return found == values_.end() ? Variant::FromNull() : found->second;
    }

    // Grows across evaluations and is not reset here; a test that evaluates more than once must
    // clear it or expect the combined list.
    std::vector<std::string> asked;

private:
    std::map<std::string, std::shared_ptr<Variant>> values_;
};

// A matcher condition in JSON: `key` equal to "yes".
std::string Leaf(const std::string& key) {
    // The key is pasted in without escaping, so it must not contain quotes or backslashes.
    return R"({"type": "matcher", "definition": {"key": ")" + key + R"(", "matcher": "eq", "values": ["yes"]}})";
}

// Both the logic word and the children go in as raw text. That lets tests pass an unknown word
// such as "xor", or children that are not conditions at all, such as null or a quoted string.
std::string Group(const std::string& logic, const std::vector<std::string>& children) {
    std::string text = R"({"type": "group", "definition": {"logic": ")" + logic + R"(", "conditions": [)";
    for (size_t i = 0; i < children.size(); ++i) {
        text += (i == 0 ? "" : ", ") + children[i];
    }
    return text + "]}}";
}

// `levels` conditions, each an and-group holding the next, the last a leaf.
std::string Chain(size_t levels, const std::string& leaf_key) {
    // Openings and closings are collected separately and put around the leaf at the end. With
    // levels = 3 the loop runs twice, giving two groups around one leaf; with levels = 1 it does
    // not run and the leaf stands alone.
    std::string prefix;
    std::string suffix;
    for (size_t i = 1; i < levels; ++i) {
        prefix += R"({"type": "group", "definition": {"logic": "and", "conditions": [)";
        suffix += "]}}";
    }
    return prefix + Leaf(leaf_key) + suffix;
}

// The same chain built by puts: JSON text this deep is refused by the parser.
std::shared_ptr<JsonObject> BuiltChain(size_t levels, const std::string& leaf_key) {
    // Works from the inside out: it starts with the leaf, and each pass wraps the current
    // condition in a new and-group that becomes the condition for the next pass. No recursion is
    // needed, whatever the depth.
    std::shared_ptr<JsonObject> condition = std::make_shared<NativeJsonObject>(Leaf(leaf_key));
    for (size_t i = 1; i < levels; ++i) {
        auto conditions = std::make_shared<NativeJsonArray>(NativeJsonArray::VariantVector());
        conditions->PutJsonObject(condition);
        auto definition = std::make_shared<NativeJsonObject>(R"({"logic": "and"})");
        definition->PutJsonArray("conditions", conditions);
        condition = std::make_shared<NativeJsonObject>(R"({"type": "group"})");
        condition->PutJsonObject("definition", definition);
    }
    return condition;
}

// GoogleTest creates a new fixture for each test, so the parser's record of keys starts empty
// every time.
class RuleConditionsTest : public ::testing::Test {
protected:
    static std::shared_ptr<RuleCondition> FromJson(const std::string& text) {
        return RuleCondition::RuleConditionFromJson(std::make_shared<NativeJsonObject>(text));
    }

    // The parsed condition is thrown away; only the error raised on the way matters, so this is
    // for JSON that is expected to fail.
    static SdkError ErrorOf(const std::string& text) {
        return ThrownSdkError([&] { FromJson(text); });
    }

    ScopedLogCapture log_{LoggingMode::WARNING_LOG};
    std::shared_ptr<Event> event_ = EventBuilder("Test", EventType::CUSTOM, EventSource::NONE).Build();
    // With the leaves made by Leaf, "a" and "b" match and "no" does not. Any other key, such as
    // "missing", gets a null Variant and so does not match either.
    std::shared_ptr<CountingTokenParser> parser_ = std::make_shared<CountingTokenParser>(
        std::map<std::string, std::shared_ptr<Variant>>{{"a", Variant::FromString("yes")},
                                                        {"b", Variant::FromString("yes")},
                                                        {"no", Variant::FromString("no")}});
};

// Code and message are both compared in full, so the expected strings must equal the raised text
// letter for letter.
TEST_F(RuleConditionsTest, FailuresRaiseTheirCodeAndMessage) {
    const std::string leaf = Leaf("a");
    struct Case {
        std::string json;
        const char* code;
        const char* message;
    };
    // The cases show that type, logic and matcher names are case-sensitive, and that an unknown
    // logic word gives the same error as an unknown type. A missing field and a field of the wrong
    // JSON type have different codes, while the message names the key in both.
    const Case cases[] = {
        {R"({"type": "Group", "definition": {"logic": "and", "conditions": []}})", "json.key_not_found",
         "Json Object did not contaion a valid Rule Condition type."},
        {R"({"type": "groups", "definition": {"logic": "and", "conditions": []}})", "json.key_not_found",
         "Json Object did not contaion a valid Rule Condition type."},
        {R"({"type": "Matcher", "definition": {"key": "a", "matcher": "ex"}})", "json.key_not_found",
         "Json Object did not contaion a valid Rule Condition type."},
        {Group("AND", {leaf}), "json.key_not_found", "Json Object did not contaion a valid Rule Condition type."},
        {Group("xor", {leaf}), "json.key_not_found", "Json Object did not contaion a valid Rule Condition type."},
        {R"({"definition": {}})", "json.key_not_found", "key: type"},
        {R"({"type": 1, "definition": {}})", "json.value_not_string_type", "key: type"},
        {R"({"type": "group"})", "json.key_not_found", "key: definition"},
        {R"({"type": "matcher", "definition": []})", "json.value_not_object_type", "key: definition"},
        {R"({"type": "group", "definition": {}})", "json.key_not_found", "key: logic"},
        {R"({"type": "group", "definition": {"logic": "and"}})", "json.key_not_found", "key: conditions"},
        {R"({"type": "group", "definition": {"logic": "and", "conditions": {}}})", "json.value_not_array_type",
         "key: conditions"},
        {R"({"type": "matcher", "definition": {}})", "json.jsonobject_is_null", "Json Object cannot be nullptr."},
        {R"({"type": "matcher", "definition": {"key": "a", "matcher": "EQ", "values": ["x"]}})",
         "json.key_not_found", "Failed to parse RuleConditionMatcher from Json Object."},
        {R"({"type": "matcher", "definition": {"key": "a", "matcher": "eq"}})", "json.key_not_found",
         "Failed to parse RuleConditionMatcher from Json Object."},
    };
    for (const auto& test_case : cases) {
        SCOPED_TRACE(test_case.json);
        const SdkError error = ErrorOf(test_case.json);
        EXPECT_EQ(error.GetCode(), test_case.code);
        EXPECT_EQ(error.GetMessage(), test_case.message);
    }
}

TEST_F(RuleConditionsTest, EmptyPointersRaiseJsonObjectIsNullWithTheRaiseSite) {
    const std::function<void()> calls[] = {
        [] { RuleCondition::RuleConditionFromJson(nullptr); },
        [] { RuleConditionGroup::RuleConditionGroupFromJson(nullptr); },
        [] { RuleConditionMatcher::RuleConditionMatcherFromJson(nullptr); },
    };
    for (const auto& call : calls) {
        const SdkError error = ThrownSdkError(call);
        EXPECT_EQ(error.GetCode(), "json.jsonobject_is_null");
        EXPECT_EQ(error.GetMessage(), "Json Object cannot be nullptr.");
        // Searches for the file name inside the recorded path, so the directory the build puts in
        // front of it does not matter.
        EXPECT_NE(error.GetDebugInfo().file.find("RuleConditions.cpp"), std::string::npos);
        EXPECT_GT(error.GetDebugInfo().line_number, 0);
    }
}

TEST_F(RuleConditionsTest, AnUnrecognisedLogicFailsOnlyAfterTheChildrenWereRead) {
    const std::string bad_child = R"({"type": "matcher", "definition": {"key": "a", "matcher": "XX", "values": []}})";
    EXPECT_EQ(ErrorOf(Group("Or", {bad_child})).GetCode(), "json.key_not_found");
    // The error code alone could not show the order, so the log line is the evidence: the child's
    // matcher name is reported even though the group is then rejected for its logic word.
    EXPECT_TRUE(log_.Service().Contains("Matcher type \"XX\" is invalid"));
}

TEST_F(RuleConditionsTest, AGroupKeepsTheChildrenItCanReadInOrder) {
    // The three middle children are a string, a null and an object of unknown type. At the top
    // level an unknown type raises an error, but inside a group such a child is skipped and its
    // siblings stay.
    auto condition = FromJson(Group("and", {Leaf("a"), R"("not an object")", "null", R"({"type": "x"})", Leaf("b")}));
    auto group = std::dynamic_pointer_cast<RuleConditionAndGroup>(condition);
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->GetConditions().size(), 2u);
    EXPECT_EQ(group->GetConditions()[0]->ToString(ToStringOptions::Pretty()), "(a EQUALS yes)");
    EXPECT_EQ(group->GetConditions()[1]->ToString(ToStringOptions::Pretty()), "(b EQUALS yes)");
    EXPECT_TRUE(group->Evaluate(parser_, event_));
    EXPECT_EQ(parser_->asked, (std::vector<std::string>{"a", "b"}));
}

TEST_F(RuleConditionsTest, GroupsCombineTheirChildrenAndStopAtTheFirstDecidingOne) {
    struct Case {
        std::string json;
        bool expected;
        std::vector<std::string> asked;
    };
    // An empty and-group is false, not vacuously true. In the nested case the inner or-group asks
    // "no", which fails, then its and-group asks "a" and "b", which decide it as true; the outer
    // group still needs its second child, hence the final "a".
    const Case cases[] = {
        {Group("and", {}), false, {}},
        {Group("or", {}), false, {}},
        {Group("and", {Leaf("a"), Leaf("b")}), true, {"a", "b"}},
        {Group("and", {Leaf("no"), Leaf("b")}), false, {"no"}},
        {Group("and", {Leaf("a"), Leaf("no"), Leaf("b")}), false, {"a", "no"}},
        {Group("or", {Leaf("a"), Leaf("b")}), true, {"a"}},
        {Group("or", {Leaf("no"), Leaf("missing")}), false, {"no", "missing"}},
        {Group("or", {Leaf("no"), Leaf("b"), Leaf("a")}), true, {"no", "b"}},
        {Group("and", {Group("or", {Leaf("no"), Group("and", {Leaf("a"), Leaf("b")})}), Leaf("a")}),
         true,
         {"no", "a", "b", "a"}},
        {Leaf("missing"), false, {"missing"}},
    };
    for (const auto& test_case : cases) {
        SCOPED_TRACE(test_case.json);
        // The parser is shared by all cases, so keys left from the previous one would spoil the
        // comparison.
        parser_->asked.clear();
        auto condition = FromJson(test_case.json);
        ASSERT_NE(condition, nullptr);
        EXPECT_EQ(condition->Evaluate(parser_, event_), test_case.expected);
        EXPECT_EQ(parser_->asked, test_case.asked);
    }
}

TEST_F(RuleConditionsTest, AMatcherNeedsATokenParserAndAnEvent) {
    auto condition = FromJson(Leaf("a"));
    // With either argument null the result is false and no key is looked up. The last check
    // evaluates the same condition with both present, which shows that the missing argument caused
    // the false.
    EXPECT_FALSE(condition->Evaluate(nullptr, event_));
    EXPECT_FALSE(condition->Evaluate(parser_, nullptr));
    EXPECT_TRUE(parser_->asked.empty());
    EXPECT_TRUE(condition->Evaluate(parser_, event_));
}

TEST_F(RuleConditionsTest, AMatcherWithoutAKeyTestsTheValueOfTheEmptyKey) {
    auto exists = FromJson(R"({"type": "matcher", "definition": {"key": "", "matcher": "ex"}})");
    auto not_exists = FromJson(R"({"type": "matcher", "definition": {"matcher": "nx"}})");
    // A null Variant fails "ex" and satisfies "nx". The recorded lookups show that the parser is
    // asked even when the definition names no key.
    EXPECT_FALSE(exists->Evaluate(parser_, event_));
    EXPECT_TRUE(not_exists->Evaluate(parser_, event_));
    EXPECT_EQ(parser_->asked, (std::vector<std::string>{"", ""}));
}

TEST_F(RuleConditionsTest, NestingIsFollowedUpToTheDepthLimit) {
    // At the limit the whole chain stands and its leaf decides.
    auto deepest = FromJson(Chain(RuleCondition::MAX_DEPTH, "a"));
    EXPECT_TRUE(deepest->Evaluate(parser_, event_));
    EXPECT_EQ(parser_->asked, std::vector<std::string>{"a"});

    // One level more: the leaf is left out, so its group is empty and false.
    parser_->asked.clear();
    // Must come before the parse, because the fixture's capture starts at warning level and the
    // nesting messages checked below are looked for in the same log.
    Log::SetLogLevel(LoggingMode::VERBOSE_LOG);
    auto too_deep = FromJson(Chain(RuleCondition::MAX_DEPTH + 1, "a"));
    // The innermost group has lost its only child and is false, and that false passes up through
    // every enclosing and-group.
    EXPECT_FALSE(too_deep->Evaluate(parser_, event_));
    EXPECT_TRUE(parser_->asked.empty());
    EXPECT_TRUE(log_.Service().Contains("json.nesting_too_deep"));
    EXPECT_TRUE(log_.Service().Contains("Rule condition nested deeper than 64 levels."));
}

TEST_F(RuleConditionsTest, AConditionNestedTenThousandDeepIsCutCleanly) {
    auto condition = RuleCondition::RuleConditionFromJson(BuiltChain(10000, "a"));
    ASSERT_NE(condition, nullptr);
    EXPECT_FALSE(condition->Evaluate(parser_, event_));
    EXPECT_TRUE(parser_->asked.empty());
    // Depth of the tree that was kept.
    size_t depth = 1;
    auto group = std::dynamic_pointer_cast<RuleConditionGroup>(condition);
    while (group && !group->GetConditions().empty()) {
        group = std::dynamic_pointer_cast<RuleConditionGroup>(group->GetConditions()[0]);
        ++depth;
    }
    EXPECT_EQ(depth, RuleCondition::MAX_DEPTH);
    // Its text stops at the rendering depth limit.
    EXPECT_NE(condition->ToString(ToStringOptions::Pretty()).find("..."), std::string::npos);
}

TEST_F(RuleConditionsTest, PrettyTextJoinsTheChildren) {
    struct Case {
        std::string json;
        const char* expected;
    };
    // Each group adds its own parentheses, so a group with one child shows a doubled pair and no
    // operator. A child with empty text is left out of the join, so no stray OR appears beside it,
    // although it still takes part in evaluation.
    const Case cases[] = {
        {Group("and", {Leaf("a"), Leaf("b")}), "((a EQUALS yes) AND (b EQUALS yes))"},
        {Group("or", {Leaf("a"), R"({"type": "matcher", "definition": {"key": "b", "matcher": "nx"}})"}),
         "((a EQUALS yes) OR (b NOT EXISTS))"},
        {Group("or", {Leaf("a"), Group("and", {Leaf("b")})}), "((a EQUALS yes) OR ((b EQUALS yes)))"},
        {Group("and", {}), ""},
        {Group("or", {Group("and", {}), Leaf("a")}), "((a EQUALS yes))"},
    };
    for (const auto& test_case : cases) {
        SCOPED_TRACE(test_case.json);
        EXPECT_EQ(FromJson(test_case.json)->ToString(ToStringOptions::Pretty()), test_case.expected);
    }
}

// Rules of many matchers on one key: the rules engine's parser hands them one
// reading of the value, so it is converted (and a failure logged) once for
// the event, not once for each matcher.
TEST_F(RuleConditionsTest, MatchersOnOneKeyReadItsValueOncePerEvent) {
    std::vector<std::string> leaves;
    for (int i = 0; i < 200; ++i) {
        // Even numbers give "gt" and odd ones "eq", so the matchers run as n > 0, n == 1, n > 2
        // and so on up to n == 199.
        leaves.push_back(R"({"type": "matcher", "definition": {"key": "n", "matcher": ")" +
                         std::string(i % 2 == 0 ? "gt" : "eq") + R"(", "values": [)" + std::to_string(i) + "]}}");
    }
    const auto condition = FromJson(Group("or", leaves));
    // Uses the real token parser, since the shared reading under test comes from it and not from
    // the recording one.
    auto parser = std::make_shared<RuleTokenParser>(nullptr, nullptr);
    const auto event_with = [](const std::string& n) {
        auto data = std::make_shared<EventData>();
        data->PutString("n", n);
        return EventBuilder("e", EventType::CUSTOM, EventSource::REQUEST_CONTENT).SetData(data).Build();
    };
    ScopedLogCapture debug(LoggingMode::DEBUG_LOG);
    // The text fails all 200 matchers, so the or-group tries every one; converting for each would
    // log many failures. "-5" converts but matches none, and "199" matches at once through n > 0.
    // The differing results also show that a reading is not carried over to the next event.
    EXPECT_FALSE(condition->Evaluate(parser, event_with("not a number")));
    EXPECT_FALSE(condition->Evaluate(parser, event_with("-5")));
    EXPECT_TRUE(condition->Evaluate(parser, event_with("199")));
    std::vector<std::string> conversions;
    for (const auto& line : debug.Lines()) {
        if (line.tag == "StringVariant") {
            conversions.push_back(line.message);
        }
    }
    ASSERT_EQ(1u, conversions.size());
    // Position 0 means the message must begin with this text; whatever follows the comma is left
    // open.
    EXPECT_EQ(0u, conversions[0].find("Cannot convert not a number to double, "));
}

TEST_F(RuleConditionsTest, RecordTextNamesTheClassAndItsParts) {
    auto leaf = FromJson(Leaf("a"));
    auto matcher = std::dynamic_pointer_cast<RuleConditionMatcher>(leaf);
    ASSERT_NE(matcher, nullptr);
    // The expected text is built from the matcher's own ToString, so this test fixes only the
    // wrapper around it and not the matcher's format.
    EXPECT_EQ(leaf->ToString(), "{ class: \"RuleConditionMatcher\", matcher: " + matcher->GetMatcher()->ToString() + " }");

    auto group = FromJson(Group("or", {}));
    EXPECT_EQ(group->ToString(), "{ class: \"RuleConditionOrGroup\", conditions: [] }");
    EXPECT_EQ(FromJson(Group("and", {}))->ToString(), "{ class: \"RuleConditionAndGroup\", conditions: [] }");
    // A condition holding no matcher can still be rendered: its pretty text is empty.
    EXPECT_EQ(RuleConditionMatcher(nullptr).ToString(ToStringOptions::Pretty()), "");
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile
