/*
 * Checks the bridge functions that build an event from plain strings and turn an event's type,
 * source and data back into strings. JSON text passes through a service given as an argument, so
 * tests can hand over a null service to see which paths need it. Failures show up as a null event
 * or empty text, and the captured log tells a parse failure from a missing service.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "mobilecore/core/Event.h"
#include "mobilecore/core/EventBuilder.h"
#include "mobilecore/core/EventData.h"
#include "mobilecore/core/EventSource.h"
#include "mobilecore/core/EventType.h"
#include "mobilecore/externalModule/ExternalModuleBridge.h"
#include "mobilecore/platformShim/JsonObject.h"
#include "mobilecore/platformShim/JsonUtilityServiceInterface.h"
#include "mobilecore/util/StringUtils.h"
#include "platform/services/json/NativeJsonUtilityService.h"
#include "support/ScopedLogCapture.h"

namespace QuorvaneRarodezirMobile {
namespace {

using Testing::ScopedLogCapture;

// GoogleTest builds a new fixture for each test, so captured lines and the service are not shared
// between tests.
class ExternalModuleBridgeTest : public ::testing::Test {
protected:
    // Debug: the guards' own verbose lines would add to the bridge's.
    ScopedLogCapture log_{LoggingMode::DEBUG_LOG};
    std::shared_ptr<JsonUtilityServiceInterface> json_ = CreateNativeJsonUtilityService();
};

TEST_F(ExternalModuleBridgeTest, EmptyDataTextGivesAnEventWithoutDataEvenWithoutService) {
    auto event = CreateBroadcastEvent(nullptr, "name", "com.example.type", "com.example.source", "");

    ASSERT_NE(nullptr, event);
    EXPECT_EQ("name", event->GetName());
    EXPECT_EQ(EventType::Get("com.example.type"), event->GetEventType());
    EXPECT_EQ(EventSource::Get("com.example.source"), event->GetEventSource());
    // The data object itself exists and is merely empty, so it can be read without a null check
    // here.
    EXPECT_TRUE(event->GetData()->IsEmpty());
    EXPECT_EQ("", GetEventDataAsString(event, nullptr));
}

TEST_F(ExternalModuleBridgeTest, DataTextThatIsNoJsonObjectGivesNoEventAndOneDebugLine) {
    // The first text is malformed, while the other two are valid JSON whose top level is an array
    // or a string instead of an object.
    const char* texts[] = {"{not json", "[1, 2]", "\"text\""};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        // Drops the lines of the previous text; otherwise the count of one would fail from the
        // second round on.
        log_.Service().Clear();
        EXPECT_EQ(nullptr, CreateBroadcastEvent(json_, "name", "t", "s", text));
        const auto lines = log_.Lines();
        ASSERT_EQ(1u, lines.size());
        EXPECT_EQ("debug", lines[0].level);
        EXPECT_EQ("ExternalModuleBridge", lines[0].tag);
        EXPECT_EQ(0u,
                  lines[0].message.rfind(
                      "Error preparing event. JsonUtility service failed to parse event_data string.\n", 0));
        EXPECT_NE(std::string::npos, lines[0].message.find("json.serialization_error"));
    }
}

TEST_F(ExternalModuleBridgeTest, DataTextWithoutServiceGivesNoEvent) {
    // The text is a valid object, so the null result comes from the absent service alone, and
    // unlike a parse failure it logs nothing at this level.
    EXPECT_EQ(nullptr, CreateBroadcastEvent(nullptr, "name", "t", "s", "{\"a\": 1}"));
    EXPECT_TRUE(log_.Lines().empty());
}

TEST_F(ExternalModuleBridgeTest, NamesDifferingOnlyInCaseUseTheBuiltInType) {
    const std::string type_name = StringUtils::ToUpper(EventType::HUB->GetName());
    const std::string source_name = StringUtils::ToUpper(EventSource::BOOTED->GetName());
    // If upper-casing changed nothing, the test would pass without exercising case at all.
    ASSERT_NE(type_name, EventType::HUB->GetName());

    auto event = CreateBroadcastEvent(json_, "name", type_name, source_name, "{}");

    ASSERT_NE(nullptr, event);
    EXPECT_EQ(EventType::HUB, event->GetEventType());
    // The name read back has the built-in spelling, not the upper-case one passed in.
    EXPECT_EQ(EventType::HUB->GetName(), GetEventTypeAsString(event));
    EXPECT_EQ(EventSource::BOOTED->GetName(), GetEventSourceAsString(event));
}

TEST_F(ExternalModuleBridgeTest, RoundTripTurnsIntegersIntoDoublesAndKeepsNesting) {
    auto data = std::make_shared<EventData>();
    data->PutInteger("count", 5).PutString("name", "x").PutStringMap("nested", {{"k", "v"}});
    auto original = EventBuilder("original", EventType::CUSTOM, EventSource::NONE).SetData(data).Build();

    const std::string text = GetEventDataAsString(original, json_);
    // Parsing the text again shows that the nested map was written as a real JSON object, not as a
    // quoted string.
    auto object = json_->CreateJsonObject(text);
    EXPECT_EQ("v", object->GetJsonObject("nested")->GetString("k"));

    auto rebuilt = CreateBroadcastEvent(json_, "rebuilt", GetEventTypeAsString(original),
                                        GetEventSourceAsString(original), text);
    ASSERT_NE(nullptr, rebuilt);
    EXPECT_EQ(EventType::CUSTOM, rebuilt->GetEventType());
    EXPECT_EQ(EventSource::NONE, rebuilt->GetEventSource());
    const auto& rebuilt_data = rebuilt->GetData();
    // JSON has a single number type, so the integer 5 is written as a number and comes back as the
    // double 5.0.
    EXPECT_EQ(VariantKind::DOUBLE, rebuilt_data->GetKind("count").Value());
    EXPECT_EQ(5.0, rebuilt_data->OptDouble("count", 0));
    EXPECT_EQ("x", rebuilt_data->OptString("name", ""));
    std::map<std::string, std::string> nested;
    ASSERT_TRUE(rebuilt_data->GetStringMap("nested", nested));
    EXPECT_EQ((std::map<std::string, std::string>{{"k", "v"}}), nested);
    // Data of a rebuilt event arrives frozen.
    EXPECT_TRUE(rebuilt_data->IsFrozen());
}

TEST_F(ExternalModuleBridgeTest, ReadersOfAnEmptyEventGiveEmptyText) {
    EXPECT_EQ("", GetEventTypeAsString(nullptr));
    EXPECT_EQ("", GetEventSourceAsString(nullptr));
    // A working service is passed, so the empty text is due to the null event.
    EXPECT_EQ("", GetEventDataAsString(nullptr, json_));
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile
