// The core's JSON conversions (JsonObjectSerializer, JsonArraySerializer and
// the EventData conversions of JsonUtilityServiceInterface), run over the real
// JSON service of this library.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mobilecore/core/EventData.h"
#include "mobilecore/platformShim/JsonArraySerializer.h"
#include "mobilecore/platformShim/JsonObjectSerializer.h"
#include "mobilecore/util/Variant.h"
#include "platform/services/json/NativeJsonObject.h"
#include "platform/services/json/NativeJsonUtilityService.h"
#include "support/ScopedLogCapture.h"
#include "support/ThrownSdkError.h"

namespace QuorvaneRarodezirMobile {
namespace {

using Testing::ThrownSdkError;

// GoogleTest builds a new fixture object for each test, so every test starts with its own service
// and an empty capture, and a warning from one test cannot show up in the lines another compares.
class JsonConversionTest : public ::testing::Test {
protected:
    // An object nested `levels` deep (itself included), built through the Puts.
    std::shared_ptr<JsonObject> NestedObject(size_t levels) {
        // The innermost object counts as the first level, so the loop starts at 1 and adds levels
        // - 1 wrappers: NestedObject(3) gives {"a": {"a": {"leaf": 1}}}.
        auto object = service_->CreateJsonObject(R"({"leaf": 1})");
        for (size_t i = 1; i < levels; ++i) {
            // Keeps what the put returns, so this relies on PutJsonObject handing back the outer
            // object it was called on and not the one put in.
            object = service_->CreateEmptyJsonObject()->PutJsonObject("a", object);
        }
        return object;
    }

    std::shared_ptr<JsonUtilityServiceInterface> service_ = CreateNativeJsonUtilityService();
    Testing::ScopedLogCapture log_{LoggingMode::WARNING_LOG};
};

// The text 1 has no fraction, yet the map must hold the double 1.0. The null entry does not become
// a null variant: its key is missing from the map, and the warning is the sole trace of it.
TEST_F(JsonConversionTest, ObjectNumbersBecomeDoublesAndNullsAreLeftOutWithAWarning) {
    const auto variant = JsonObjectSerializer(service_).Serialize(*service_->CreateJsonObject(R"({"a": 1, "b": null})"));
    std::map<std::string, std::shared_ptr<Variant>> map;
    ASSERT_TRUE(variant->GetVariantMap(map));
    ASSERT_EQ(1u, map.size());
    EXPECT_TRUE(IsEqual(Variant::FromDouble(1.0), map.at("a")));
    // The whole capture is compared, so a second warning fails the test just as a missing one
    // does.
    EXPECT_EQ((std::vector<Testing::FakeLoggingService::Line>{
                  {"warning", "JsonObjectSerializer", "Unrecognized json type 5"}}),
              log_.Lines());
}

TEST_F(JsonConversionTest, ArrayNullsAreLeftOutAndLaterElementsMoveUp) {
    const auto variant =
        JsonArraySerializer(service_).Serialize(*service_->CreateJsonArray(R"(["a", null, true, 2, [3], {"k": "v"}])"));
    // Six elements go in and five come out. The null at index 1 is dropped, so true moves from
    // index 2 to 1, and an index into the JSON array cannot be used on the vector. The numbers
    // turn into doubles inside the nested array as well.
    const auto expected = Variant::FromVariantVector({
        Variant::FromString("a"),
        Variant::FromBoolean(true),
        Variant::FromDouble(2),
        Variant::FromVariantVector({Variant::FromDouble(3)}),
        Variant::FromVariantMap({{"k", Variant::FromString("v")}}),
    });
    EXPECT_TRUE(IsEqual(expected, variant)) << variant->ToString();
    EXPECT_EQ((std::vector<Testing::FakeLoggingService::Line>{
                  {"warning", "JsonArraySerializer", "Unrecognized json type 5"}}),
              log_.Lines());
    // An empty vector would also be seen if the read had failed, so the ASSERT_TRUE below is what
    // proves that an empty array gives a vector variant.
    std::vector<std::shared_ptr<Variant>> empty;
    ASSERT_TRUE(JsonArraySerializer(service_).Serialize(*service_->CreateEmptyJsonArray())->GetVariantVector(empty));
    EXPECT_TRUE(empty.empty());
}

TEST_F(JsonConversionTest, DeserializeTakesMapsVectorsAndNullOnly) {
    JsonObjectSerializer objects(service_);
    JsonArraySerializer arrays(service_);

    // A null variant is a successful conversion whose value is a null pointer. A caller therefore
    // has to check the pointer as well as HasValue before using it.
    const auto null_object = objects.Deserialize(*Variant::FromNull());
    ASSERT_TRUE(null_object.HasValue());
    EXPECT_EQ(nullptr, null_object.ConstValue());
    const auto null_array = arrays.Deserialize(*Variant::FromNull());
    ASSERT_TRUE(null_array.HasValue());
    EXPECT_EQ(nullptr, null_array.ConstValue());

    const auto object = objects.Deserialize(*Variant::FromVariantMap({{"k", Variant::FromInteger(3)}}));
    ASSERT_TRUE(object.HasValue());
    EXPECT_EQ(3, object.ConstValue()->GetInt("k"));
    const auto array = arrays.Deserialize(*Variant::FromStringVector({"x"}));
    ASSERT_TRUE(array.HasValue());
    EXPECT_EQ("x", array.ConstValue()->GetString(0));

    // A string, a number and a vector are all refused by the object serializer. The vector has no
    // elements, so the kind alone decides and not the content.
    const std::shared_ptr<Variant> wrong[] = {Variant::FromString("s"), Variant::FromInteger(1),
                                              Variant::FromStringVector({})};
    for (const auto& variant : wrong) {
        SCOPED_TRACE(variant->ToString());
        const auto result = objects.Deserialize(*variant);
        ASSERT_TRUE(result.HasError());
        EXPECT_EQ("variant.not_type", result.Error().GetCode());
        EXPECT_EQ("type error", result.Error().GetMessage());
        // The debug info belongs to the expected result, so raising this error with a real line
        // number or file name would fail here.
        EXPECT_EQ(-1, result.Error().GetDebugInfo().line_number);
        EXPECT_EQ("", result.Error().GetDebugInfo().file);
    }
    // The opposite mix-up: a map is no array, even with no entries in it.
    const auto not_vector = arrays.Deserialize(*Variant::FromVariantMap({}));
    ASSERT_TRUE(not_vector.HasError());
    EXPECT_EQ("variant.not_type", not_vector.Error().GetCode());
    EXPECT_EQ("type error", not_vector.Error().GetMessage());
}

TEST_F(JsonConversionTest, EventDataGoesOutWithItsKindsAndComesBackWithDoubles) {
    // One entry for each of six kinds. The long is too large for 32 bits, so it cannot pass
    // through an int unnoticed.
    auto data = std::make_shared<EventData>();
    data->PutInteger("i", 5).PutLong("l", 1234567890123LL).PutString("s", "text").PutBoolean("b", true);
    data->PutVariantMap("m", {{"n", Variant::FromInteger(1)}});
    data->PutVariantVector("v", {Variant::FromString("x"), Variant::FromInteger(2)});

    const auto object = service_->EventDataToJsonObject(data);
    ASSERT_TRUE(object.HasValue());
    // The entries are read from the concrete class to see that integer and long are still told
    // apart on the way out. The cast throws std::bad_cast if the service returns another class,
    // and the reference is used only while object is alive.
    const auto& entries = dynamic_cast<const NativeJsonObject&>(*object.ConstValue()).GetEntries();
    EXPECT_EQ(VariantKind::INTEGER, entries.at("i")->GetKind());
    EXPECT_EQ(VariantKind::LONG, entries.at("l")->GetKind());
    EXPECT_EQ(1, object.ConstValue()->GetJsonObject("m")->GetInt("n"));

    // Through the text and back, as extension events and shared states travel.
    const std::string text = object.ConstValue()->ToString();
    // The comma right after 5 shows that no fraction was written, since 5.0 would not match. It
    // needs another entry to follow "i" in the text.
    EXPECT_NE(std::string::npos, text.find("\"i\": 5,")) << text;
    const auto back = service_->JsonObjectToEventData(service_->CreateJsonObject(text));
    ASSERT_TRUE(back.HasValue());
    const EventData& result = *back.ConstValue();
    EXPECT_EQ(6u, result.Size());
    // The way back loses the integer kind: what left as INTEGER returns as DOUBLE, so code reading
    // such data cannot rely on the kind that was put in.
    EXPECT_EQ(VariantKind::DOUBLE, result.GetKind("i").ConstValue());
    EXPECT_EQ(5.0, result.OptDouble("i", 0));
    // The value lies well below 2^53, so a double holds it exactly and comparing with == is sound.
    EXPECT_EQ(1234567890123.0, result.OptDouble("l", 0));
    EXPECT_EQ("text", result.OptString("s", ""));
    EXPECT_TRUE(result.OptBoolean("b", false));
    std::shared_ptr<Variant> nested;
    ASSERT_TRUE(result.GetVariant("m", nested));
    // The change to doubles reaches into nested containers: n goes out as the integer 1 and
    // returns as 1.0.
    EXPECT_TRUE(IsEqual(Variant::FromVariantMap({{"n", Variant::FromDouble(1)}}), nested));
    ASSERT_TRUE(result.GetVariant("v", nested));
    EXPECT_TRUE(IsEqual(Variant::FromVariantVector({Variant::FromString("x"), Variant::FromDouble(2)}), nested));
}

TEST_F(JsonConversionTest, EmptyObjectGivesEmptyEventData) {
    // Empty input is valid in both directions and gives an empty result, unlike the null pointers
    // in the next test.
    const auto data = service_->JsonObjectToEventData(service_->CreateJsonObject("{}"));
    ASSERT_TRUE(data.HasValue());
    EXPECT_TRUE(data.ConstValue()->IsEmpty());
    const auto object = service_->EventDataToJsonObject(std::make_shared<EventData>());
    ASSERT_TRUE(object.HasValue());
    EXPECT_EQ(0u, object.ConstValue()->Length());
}

TEST_F(JsonConversionTest, EmptyPointersAreRefused) {
    // The service reports a null pointer as an error result and does not throw, so no
    // ThrownSdkError is needed here.
    const auto object = service_->EventDataToJsonObject(nullptr);
    ASSERT_TRUE(object.HasError());
    EXPECT_EQ("general.invalid_argument", object.Error().GetCode());
    EXPECT_EQ("Event data was null", object.Error().GetMessage());
    const auto data = service_->JsonObjectToEventData(nullptr);
    ASSERT_TRUE(data.HasError());
    EXPECT_EQ("general.invalid_argument", data.Error().GetCode());
    EXPECT_EQ("JSON object was null", data.Error().GetMessage());
}

TEST_F(JsonConversionTest, NestingDeeperThan256LevelsFailsTheConversion) {
    // The limit is inclusive: 256 levels, counting the outermost object, still convert.
    const auto deepest_allowed = service_->JsonObjectToEventData(NestedObject(256));
    ASSERT_TRUE(deepest_allowed.HasValue());

    // Building 257 levels through the puts succeeds. Depth is checked when the object is converted
    // or written, which is where the failures below arise.
    const auto too_deep = NestedObject(257);
    const auto data = service_->JsonObjectToEventData(too_deep);
    ASSERT_TRUE(data.HasError());
    EXPECT_EQ("json.serialization_error", data.Error().GetCode());
    EXPECT_EQ("JSON nested deeper than 256 levels", data.Error().GetMessage());
    // Called directly, the serializer throws, while the service above returned the same code as an
    // error result.
    EXPECT_EQ("json.serialization_error",
              ThrownSdkError([&] { JsonObjectSerializer(service_).Serialize(*too_deep); }).GetCode());
    EXPECT_EQ("Failed to convert JSON Object into a string:JSON nested deeper than 256 levels",
              ThrownSdkError([&] { too_deep->ToString(); }).GetMessage());
}

TEST_F(JsonConversionTest, EntriesWithoutAValue) {
    // At the top level the entry's type cannot be read: the conversion fails.
    const auto top = service_->CreateJsonObject(std::map<std::string, std::shared_ptr<Variant>>{{"none", nullptr}});
    // The entry holds a null pointer, which differs from a JSON null: a null is skipped with a
    // warning, but this fails the whole conversion and names the key.
    const auto failed = service_->JsonObjectToEventData(top);
    ASSERT_TRUE(failed.HasError());
    EXPECT_EQ("json.object_unknown", failed.Error().GetCode());
    EXPECT_EQ("key: none", failed.Error().GetMessage());

    // Inside a nested container the unreadable container is left out silently.
    const auto nested = service_->CreateJsonObject(std::map<std::string, std::shared_ptr<Variant>>{
        {"bad", Variant::FromVariantMap({{"none", nullptr}})}, {"good", Variant::FromString("x")}});
    // Here the null pointer sits one level down, so the conversion succeeds with "good" alone. The
    // caller gets no sign that "bad" was lost, not even the warning that a JSON null leaves.
    const auto data = service_->JsonObjectToEventData(nested);
    ASSERT_TRUE(data.HasValue());
    EXPECT_FALSE(data.ConstValue()->ContainsKey("bad"));
    EXPECT_EQ("x", data.ConstValue()->OptString("good", ""));
    EXPECT_TRUE(log_.Lines().empty());
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile
