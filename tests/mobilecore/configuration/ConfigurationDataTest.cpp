/*
 * Exercises ConfigurationData with the real JSON service while log lines are captured. Tests feed
 * an object JSON text, a variant map or another configuration through Put, then read it back as
 * event data through MapOf or as text through GetJsonString. ExpectSame compares kinds as well as
 * values, because a number read from text becomes a double while one put in a map stays an
 * integer. The fixture's capture lasts for a whole test, so the tests that loop over several
 * inputs clear it before each one.
 */
#include "mobilecore/configuration/ConfigurationData.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mobilecore/core/EventData.h"
#include "mobilecore/platformShim/JsonUtilityServiceInterface.h"
#include "mobilecore/util/Variant.h"
#include "platform/services/json/NativeJsonUtilityService.h"
#include "support/ScopedLogCapture.h"
#include "support/ThrownSdkError.h"

namespace QuorvaneRarodezirMobile {
namespace {

using Line = Testing::FakeLoggingService::Line;
using VariantMap = std::map<std::string, std::shared_ptr<Variant>>;

const char* const kTag = "com.quorvane.module.configuration";

class ConfigurationDataTest : public ::testing::Test {
protected:
    // Objects share the fixture's JSON service but start with no entries, so one case cannot see
    // what another stored.
    std::shared_ptr<ConfigurationData> Make() { return std::make_shared<ConfigurationData>(json_); }

    // The stored map, read through the event data.
    static VariantMap MapOf(const ConfigurationData& data) { return data.GetEventData()->AsMapCopy(); }

    // Equal sizes plus each expected key being found rule out extra keys. The kind has its own
    // check, so integer 7 against double 7.0 fails whatever IsEqual makes of them. Values are
    // dereferenced, so neither map may hold a null one. A failed ASSERT leaves only this helper;
    // the calling test runs on.
    static void ExpectSame(const VariantMap& actual, const VariantMap& expected) {
        ASSERT_EQ(actual.size(), expected.size());
        for (const auto& entry : expected) {
            SCOPED_TRACE("key: " + entry.first);
            const auto found = actual.find(entry.first);
            ASSERT_NE(found, actual.end());
            EXPECT_EQ(found->second->GetKind(), entry.second->GetKind());
            EXPECT_TRUE(IsEqual(*found->second, *entry.second))
                << found->second->ToString() << " vs " << entry.second->ToString();
        }
    }

    // Declared before json_, so it is built first and destroyed last, and the capture covers the
    // service's whole life.
    Testing::ScopedLogCapture log_;
    std::shared_ptr<JsonUtilityServiceInterface> json_ = CreateNativeJsonUtilityService();
};

TEST_F(ConfigurationDataTest, PutOfTextStoresEachJsonKindAsItsVariant) {
    const struct {
        const char* label;
        std::string text;
        VariantMap expected;
        bool unsupported_logged;
    } cases[] = {
            // Dotted keys stay whole; every number becomes a double.
            {"number", R"({"a.b": 5})", {{"a.b", Variant::FromDouble(5.0)}}, false},
            {"text and boolean",
             R"({"s": "x", "t": true})",
             {{"s", Variant::FromString("x")}, {"t", Variant::FromBoolean(true)}},
             false},
            {"array",
             R"({"arr": [1, "x"]})",
             {{"arr", Variant::FromVariantVector({Variant::FromDouble(1.0), Variant::FromString("x")})}},
             false},
            {"nested object",
             R"({"obj": {"k": "v", "n": {"m": 2}}})",
             {{"obj", Variant::FromVariantMap({{"k", Variant::FromString("v")},
                                               {"n", Variant::FromVariantMap({{"m", Variant::FromDouble(2.0)}})}})}},
             false},
            {"top-level null", R"({"n": null, "k": "v"})", {{"k", Variant::FromString("v")}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        log_.Service().Clear();
        const auto data = Make();
        data->Put(c.text);
        ExpectSame(MapOf(*data), c.expected);
        EXPECT_FALSE(data->IsEmpty());
        // Checked both ways: the line must also be absent for the supported kinds. In the null
        // row, "n" is dropped with this error and only "k" is stored.
        EXPECT_EQ(log_.Has(Line{"error", kTag, "Unsupported JsonType"}), c.unsupported_logged);
    }
}

TEST_F(ConfigurationDataTest, TextThatIsNoJsonObjectLeavesTheMapAndLogsTheParserError) {
    // Three ways to fail: no JSON at all, valid JSON whose top level is an array, and an object
    // cut short.
    for (const std::string text : {"not json", "[1, 2]", R"({"a": )"}) {
        SCOPED_TRACE(text);
        log_.Service().Clear();
        const auto data = Make();
        // An entry stored beforehand shows that a failed parse neither clears nor replaces the
        // map.
        data->Put(R"({"kept": "yes"})");
        data->Put(text);
        ExpectSame(MapOf(*data), {{"kept", Variant::FromString("yes")}});
        // Parsing the same text directly yields the expected code and message, so the parser's
        // wording is not fixed here.
        const SdkError error = Testing::ThrownSdkError([&] { json_->CreateJsonObject(text); });
        EXPECT_TRUE(log_.Has(Line{"debug", kTag,
                                  "Unable to create JSON object from:\n" + text + "\nError - " + error.GetCode() + " " +
                                          error.GetMessage()}));
    }
}

TEST_F(ConfigurationDataTest, EmptyTextDoesNothingAndLogsNothing) {
    const auto data = Make();
    data->Put(std::string());
    EXPECT_TRUE(data->IsEmpty());
    // Holds for every level, unlike malformed text, which leaves a debug line.
    EXPECT_TRUE(log_.Lines().empty());
}

TEST_F(ConfigurationDataTest, MergeLetsTheOtherConfigurationWin) {
    const auto data = Make();
    data->Put(R"({"a": "mine", "b": "only mine"})");
    data->Put(R"({"a": "second"})");  // the same key twice keeps the second value
    const auto other = Make();
    other->Put(R"({"a": "theirs", "c": 3})");
    data->Put(other);
    // A null configuration merges nothing. By now "a" has gone from "mine" to "second" to
    // "theirs", and "b" was never overwritten.
    data->Put(std::shared_ptr<ConfigurationData>());
    ExpectSame(MapOf(*data), {{"a", Variant::FromString("theirs")},
                              {"b", Variant::FromString("only mine")},
                              {"c", Variant::FromDouble(3.0)}});
    // The merged values are copies: the other configuration's objects are not shared.
    EXPECT_NE(MapOf(*data).at("a").get(), MapOf(*other).at("a").get());
}

TEST_F(ConfigurationDataTest, MapKeepsIntegersUntilItsJsonIsReadBack) {
    const auto data = Make();
    data->Put(VariantMap{{"n", Variant::FromInteger(7)}, {"s", Variant::FromString("x")}});
    ExpectSame(MapOf(*data), {{"n", Variant::FromInteger(7)}, {"s", Variant::FromString("x")}});

    const std::string text = data->GetJsonString();
    // Putting empty text does nothing, so without this check a failed print would only show up
    // below as a missing entry.
    ASSERT_FALSE(text.empty());
    const auto read_back = Make();
    read_back->Put(text);
    ExpectSame(MapOf(*read_back), {{"n", Variant::FromDouble(7.0)}, {"s", Variant::FromString("x")}});
}

TEST_F(ConfigurationDataTest, MapEntryWithoutValueIsSkipped) {
    const auto data = Make();
    data->Put(VariantMap{{"empty", nullptr}, {"k", Variant::FromString("v")}});
    ExpectSame(MapOf(*data), {{"k", Variant::FromString("v")}});
    // The skipped entry is named by its key in the log.
    EXPECT_TRUE(log_.Service().Contains("empty"));
}

TEST_F(ConfigurationDataTest, WithoutJsonServiceNothingIsParsedOrPrinted) {
    const auto data = std::make_shared<ConfigurationData>(nullptr);
    data->Put(R"({"a": 1})");
    EXPECT_TRUE(data->IsEmpty());
    // Gives the object an entry, so that the empty text below is not simply that of an empty
    // configuration.
    data->Put(VariantMap{{"a", Variant::FromString("x")}});
    EXPECT_EQ(data->GetJsonString(), "");
    EXPECT_TRUE(log_.Has(Line{"debug", kTag, "JSON utility service not available"}));
}

TEST_F(ConfigurationDataTest, EventDataOfEmptyConfigurationIsEmptyAndNotNull) {
    const auto event_data = Make()->GetEventData();
    // Stops the test before the pointer is used; callers get an object even when nothing was ever
    // put.
    ASSERT_NE(event_data, nullptr);
    EXPECT_TRUE(event_data->IsEmpty());
    EXPECT_FALSE(event_data->IsFrozen());
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile
