/*
 * Checks the way from a rule consequence's JSON to the forms made from it: the parsed object, the
 * event data and the consequence map. The tests convert JSON, mostly from literal text, and
 * compare the resulting keys and values, and in the refusal and error cases also the warnings.
 * Those tests open the log capture before the conversion, since the lines are read back from it
 * afterwards. Two JSON subclasses with a failing string read bring about errors in the middle of a
 * conversion.
 */
#include "mobilecore/rulesengine/RuleConsequence.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mobilecore/core/CoreConstants.h"
#include "mobilecore/core/Event.h"
#include "mobilecore/core/EventBuilder.h"
#include "mobilecore/core/EventData.h"
#include "mobilecore/util/SdkError.h"
#include "mobilecore/util/Variant.h"
#include "platform/services/json/NativeJsonArray.h"
#include "platform/services/json/NativeJsonObject.h"
#include "support/ScopedLogCapture.h"

namespace QuorvaneRarodezirMobile {
namespace {

using VariantMap = RuleConsequence::VariantMap;

// Returns the keys in the map's own iteration order. The expectations list them sorted, not in
// JSON order, and comparing whole vectors catches missing and extra keys alike.
std::vector<std::string> KeysOf(const VariantMap& map) {
    std::vector<std::string> keys;
    for (const auto& entry : map) {
        keys.push_back(entry.first);
    }
    return keys;
}

// Keeps the lines tagged RuleConsequence, so that what other code logs during the same capture
// can't change the counts the tests assert.
std::vector<Testing::FakeLoggingService::Line> Lines(const Testing::ScopedLogCapture& log) {
    std::vector<Testing::FakeLoggingService::Line> lines;
    for (const auto& line : log.Lines()) {
        if (line.tag == "RuleConsequence") {
            lines.push_back(line);
        }
    }
    return lines;
}

TEST(RuleConsequenceTest, ReadsIdTypeAndDetail) {
    auto consequence = RuleConsequence::ConsequenceFromJson(std::make_shared<NativeJsonObject>(R"({
        "id": "c1", "type": "pb", "assetsPath": "ignored",
        "detail": {"n": 5, "f": true, "s": "x", "nul": null,
                   "list": [{"a": 1}, {"b": "y"}], "gaps": [1, null, "z"], "m": {"k": 2.5}}})"));

    ASSERT_NE(nullptr, consequence);
    EXPECT_EQ("c1", consequence->GetConsequenceId());
    VariantMap detail = consequence->GetConsequenceDetail();
    // The JSON null under "nul" leaves no entry at all, rather than an entry holding a null
    // variant.
    EXPECT_EQ((std::vector<std::string>{"f", "gaps", "list", "m", "n", "s"}), KeysOf(detail));
    // The integer literal 5 arrives as a double, so code that reads numbers from a detail has to
    // expect that kind.
    EXPECT_EQ(VariantKind::DOUBLE, detail.at("n")->GetKind());
    double number = 0;
    detail.at("n")->GetDouble(number);
    EXPECT_EQ(5.0, number);
    EXPECT_EQ(VariantKind::BOOLEAN, detail.at("f")->GetKind());
    EXPECT_EQ(VariantKind::STRING, detail.at("s")->GetKind());

    std::vector<std::shared_ptr<Variant>> list;
    // The asserts end the test here if the list didn't convert, before the indexing below could
    // reach past its end.
    ASSERT_TRUE(detail.at("list")->GetVariantVector(list));
    ASSERT_EQ(2u, list.size());
    VariantMap first;
    ASSERT_TRUE(list[0]->GetVariantMap(first));
    EXPECT_EQ((std::vector<std::string>{"a"}), KeysOf(first));
    VariantMap second;
    ASSERT_TRUE(list[1]->GetVariantMap(second));
    EXPECT_EQ((std::vector<std::string>{"b"}), KeysOf(second));

    // A null element is left out and the later ones move up.
    std::vector<std::shared_ptr<Variant>> gaps;
    ASSERT_TRUE(detail.at("gaps")->GetVariantVector(gaps));
    ASSERT_EQ(2u, gaps.size());
    EXPECT_EQ(VariantKind::DOUBLE, gaps[0]->GetKind());
    std::string text;
    EXPECT_TRUE(gaps[1]->GetString(text));
    EXPECT_EQ("z", text);
}

// The fields are checked in the order id, type, detail, and the first one missing ends the
// conversion: the case holding just a detail lacks both id and type, yet expects the id warning
// alone. A value of the wrong type counts as missing, and so do an empty id and an empty detail.
TEST(RuleConsequenceTest, RefusesConsequencesWithoutTheirRequiredFields) {
    const std::string id_warning = "Unable to find field \"id\" in rules consequence.  This a required field.";
    const std::string type_warning = "Unable to find field \"type\" in rules consequence.  This a required field.";
    const std::string detail_warning = "Unable to find field \"detail\" in rules consequence.  This a required field.";
    struct Case {
        std::string json;
        std::string warning;
    };
    // In the last case the null values are left out, so the detail converts to an empty map and
    // gets the same warning as {}.
    const std::vector<Case> cases = {
        {"", "Consequence data is empty"},
        {R"({"type": "t", "detail": {"a": 1}})", id_warning},
        {R"({"id": 7, "type": "t", "detail": {"a": 1}})", id_warning},
        {R"({"id": "", "type": "t", "detail": {"a": 1}})", id_warning},
        {R"({"detail": {"a": 1}})", id_warning},
        {R"({"id": "i", "detail": {"a": 1}})", type_warning},
        {R"({"id": "i", "type": ["t"], "detail": {"a": 1}})", type_warning},
        {R"({"id": "i", "type": "t"})", detail_warning},
        {R"({"id": "i", "type": "t", "detail": "a=1"})", detail_warning},
        {R"({"id": "i", "type": "t", "detail": {}})", detail_warning},
        {R"({"id": "i", "type": "t", "detail": {"a": null, "b": null}})", detail_warning},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        // A new capture for each case keeps the warnings of earlier cases out of the comparison.
        Testing::ScopedLogCapture log;
        // The case with empty text passes a null pointer, not an empty JSON object.
        auto json = c.json.empty() ? nullptr : std::make_shared<NativeJsonObject>(c.json);
        EXPECT_EQ(nullptr, RuleConsequence::ConsequenceFromJson(json));
        // Comparing whole vectors fixes level, text and count together, so a second warning for
        // the same consequence would fail here.
        EXPECT_EQ((std::vector<Testing::FakeLoggingService::Line>{{"warning", "RuleConsequence", c.warning}}),
                  Lines(log));
    }
}

// Both converters take a null pointer as empty input and return an empty container.
TEST(RuleConsequenceTest, EmptyJsonConvertsToNothing) {
    EXPECT_TRUE(RuleConsequence::ParseJsonObjectIntoMap(nullptr).empty());
    EXPECT_TRUE(RuleConsequence::ParseJsonArrayIntoList(nullptr).empty());
}

// JSON whose string reads fail for one key or index, as a broken document would.
class FailingJsonObject : public NativeJsonObject {
public:
    using NativeJsonObject::NativeJsonObject;
    // Fails for one key and leaves the rest to the base class, so the other entries still convert
    // as usual.
    std::string GetString(const std::string& key) const override {
        if (key == "b") {
            QRM_THROW("json.value_not_string_type", "key: b");
        }
        return NativeJsonObject::GetString(key);
    }
};

// The array counterpart fails in the middle of a three-element array, so the elements on both
// sides show what survives.
class FailingJsonArray : public NativeJsonArray {
public:
    using NativeJsonArray::NativeJsonArray;
    std::string GetString(uint32_t index) const override {
        if (index == 1) {
            QRM_THROW("json.value_not_string_type", "index: 1");
        }
        return NativeJsonArray::GetString(index);
    }
};

TEST(RuleConsequenceTest, AReadErrorEndsAnObjectButDropsOnlyOneArrayElement) {
    Testing::ScopedLogCapture log;
    // The conversion catches the error and returns what it had so far, so the caller gets a
    // partial map and no exception.
    VariantMap map = RuleConsequence::ParseJsonObjectIntoMap(
        std::make_shared<FailingJsonObject>(R"({"a": "x", "b": "y", "c": "z"})"));
    // Keys are read in order: "a" converts, "b" fails, "c" is never read.
    EXPECT_EQ((std::vector<std::string>{"a"}), KeysOf(map));

    // Here the loop goes on after the error: index 1 is dropped and "z" moves from index 2 to
    // index 1.
    auto list = RuleConsequence::ParseJsonArrayIntoList(std::make_shared<FailingJsonArray>(R"(["x", "y", "z"])"));
    ASSERT_EQ(2u, list.size());
    std::string text;
    EXPECT_TRUE(list[1]->GetString(text));
    EXPECT_EQ("z", text);

    auto lines = Lines(log);
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ("warning", lines[0].level);
    // Finding the text at position 0 makes this a prefix check. What follows the parenthesis comes
    // from the caught exception, which is why the "key: b" given to the throw turns up in the
    // line.
    EXPECT_EQ(0u, lines[0].message.find("Could not read json object for key ("));
    EXPECT_NE(std::string::npos, lines[0].message.find("key: b"));
    EXPECT_EQ(0u, lines[1].message.find("Could not read json array for index 1 ("));
    EXPECT_NE(std::string::npos, lines[1].message.find("index: 1"));
}

// Wraps the number 1 in the given number of arrays: 3 levels give [[[1]]]. With 0 levels the
// result is a bare 1, which is no array.
std::string NestedArrays(size_t levels) {
    return std::string(levels, '[') + "1" + std::string(levels, ']');
}

TEST(RuleConsequenceTest, NestingBelowTheLimitIsLeftOutWithAWarning) {
    Testing::ScopedLogCapture log;
    auto deepest = std::make_shared<NativeJsonArray>(NestedArrays(RuleConsequence::MAX_DEPTH));
    // The size speaks for the outermost array alone; the empty log is what shows that nothing was
    // left out further in.
    EXPECT_EQ(1u, RuleConsequence::ParseJsonArrayIntoList(deepest).size());
    EXPECT_TRUE(Lines(log).empty());

    // The deepest array loses its one element; every level above stays. The
    // parser refuses text nested this deep, so the extra level is put on.
    auto too_deep = std::make_shared<NativeJsonArray>(NativeJsonArray::VariantVector());
    // Wrapping the array parsed above gives MAX_DEPTH + 1 levels.
    too_deep->PutJsonArray(deepest);
    auto list = RuleConsequence::ParseJsonArrayIntoList(too_deep);
    ASSERT_EQ(1u, list.size());
    auto lines = Lines(log);
    // A single line and a kept outer element mean that the error is caught at the level where it
    // arises and isn't passed outwards.
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(0u, lines[0].message.find("Could not read json array for index 0 ("));
    EXPECT_NE(std::string::npos, lines[0].message.find("json.nesting_too_deep"));
}

TEST(RuleConsequenceTest, TheTriggeredConsequenceHoldsExactlyIdTypeAndDetail) {
    auto consequence = RuleConsequence::ConsequenceFromJson(std::make_shared<NativeJsonObject>(
        R"({"id": "c1", "type": "pb", "assetsPath": "/assets", "detail": {"url": "https://x/{%a%}", "n": 5}})"));
    ASSERT_NE(nullptr, consequence);

    // As the rules loader builds the template.
    auto event = EventBuilder("Rules Event", EventType::RULES_ENGINE, EventSource::RESPONSE_CONTENT)
                     .SetData(consequence->GenerateEventData())
                     .Build();

    const auto& data = event->GetData();
    // The whole consequence sits under one key of the event data, with id, type and detail inside
    // that map. The assetsPath of the source JSON doesn't get there.
    EXPECT_EQ(1u, data->Size());
    VariantMap triggered;
    ASSERT_TRUE(data->GetVariantMap(CoreConstants::EventDataKeys::RulesEngine::CONSEQUENCE_TRIGGERED, triggered));
    EXPECT_EQ((std::vector<std::string>{"detail", "id", "type"}), KeysOf(triggered));
    std::string text;
    EXPECT_TRUE(triggered.at("id")->GetString(text));
    EXPECT_EQ("c1", text);
    EXPECT_TRUE(triggered.at("type")->GetString(text));
    EXPECT_EQ("pb", text);
    VariantMap detail;
    ASSERT_TRUE(triggered.at("detail")->GetVariantMap(detail));
    EXPECT_EQ((std::vector<std::string>{"n", "url"}), KeysOf(detail));
    // This compares shared pointers, so it asks for the same variant object and not just for equal
    // text.
    EXPECT_EQ(consequence->GetConsequenceDetail().at("url"), detail.at("url"));  // shared
}

// The path comes from the argument, as the JSON here has none. The other three keys are those the
// event data carries.
TEST(RuleConsequenceTest, TheConsequenceMapAddsTheAssetsPath) {
    auto consequence = RuleConsequence::ConsequenceFromJson(
        std::make_shared<NativeJsonObject>(R"({"id": "c1", "type": "pb", "detail": {"k": "v"}})"));
    ASSERT_NE(nullptr, consequence);
    VariantMap map = consequence->GenerateConsequenceMap("x");
    EXPECT_EQ((std::vector<std::string>{"assetsPath", "detail", "id", "type"}), KeysOf(map));
    std::string text;
    EXPECT_TRUE(map.at("assetsPath")->GetString(text));
    EXPECT_EQ("x", text);
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile
