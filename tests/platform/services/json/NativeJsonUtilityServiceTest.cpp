#include "platform/services/json/NativeJsonUtilityService.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <locale>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "mobilecore/core/EventData.h"
#include "mobilecore/util/Variant.h"
#include "platform/services/json/NativeJsonObject.h"
#include "support/ThrownSdkError.h"

namespace QuorvaneRarodezirMobile {
namespace {

using Testing::ThrownSdkError;

class NativeJsonUtilityServiceTest : public ::testing::Test {
protected:
    std::shared_ptr<JsonUtilityServiceInterface> service_ = CreateNativeJsonUtilityService();
};

TEST_F(NativeJsonUtilityServiceTest, EmptyContainersAreIndependent) {
    const auto first = service_->CreateEmptyJsonObject();
    const auto second = service_->CreateEmptyJsonObject();
    EXPECT_EQ(0u, first->Length());
    first->PutInt("a", 1);
    EXPECT_EQ(0u, second->Length());

    const auto array = service_->CreateEmptyJsonArray();
    const auto other = service_->CreateEmptyJsonArray();
    EXPECT_EQ(0u, array->Length());
    array->PutInt(1);
    EXPECT_EQ(0u, other->Length());
    // The Puts need an owning shared pointer; every container made here has one.
    EXPECT_EQ(first, first->PutInt("b", 2));
    EXPECT_EQ(array, array->PutInt(2));
}

TEST_F(NativeJsonUtilityServiceTest, CreateFromTextRaisesTheParseError) {
    const SdkError error = ThrownSdkError([&] { service_->CreateJsonObject(std::string()); });
    EXPECT_EQ("json.serialization_error", error.GetCode());
    EXPECT_EQ(0u, error.GetMessage().find("Failed to create json object for string:  error: "));
    EXPECT_EQ("json.serialization_error", ThrownSdkError([&] { service_->CreateJsonArray("{}"); }).GetCode());
    EXPECT_EQ(2, service_->CreateJsonArray("[1, 2]")->GetInt(1));
    EXPECT_EQ("v", service_->CreateJsonObject(R"({"k": "v"})")->GetString("k"));
}

TEST_F(NativeJsonUtilityServiceTest, AStreamedArrayHandsOverEachElementAndKeepsNullsInItsPlace) {
    // What the handler saw of each element: its index and the element's text,
    // or the error GetJsonObject raises for it.
    struct Case {
        const char* label;
        std::string json;
        std::vector<std::string> seen;
        std::string kept;  // the object's text afterwards
    };
    const Case cases[] = {
        {"objects in order", R"({"v": 1, "rules": [{"a": 1}, {"b": [2]}]})", {"0 {\n  \"a\": 1\n}", "1 {\n  \"b\": [\n    2\n  ]\n}"},
         "{\n  \"rules\": [],\n  \"v\": 1\n}"},
        {"elements that are no objects", R"({"rules": [5, [1], null, {}]})",
         {"0 json.value_not_object_type index: 0", "1 json.value_not_object_type index: 1",
          "2 json.value_not_object_type index: 2", "3 {}"},
         "{\n  \"rules\": []\n}"},
        {"a repeated key: each array from 0, the last kept", R"({"rules": [{"a": 1}], "rules": []})",
         {"0 {\n  \"a\": 1\n}"}, "{\n  \"rules\": []\n}"},
        {"only the top level", R"({"x": {"rules": [{"a": 1}]}, "y": [{"rules": [1]}]})", {},
         "{\n  \"x\": {\n    \"rules\": [\n      {\n        \"a\": 1\n      }\n    ]\n  },\n  \"y\": [\n    {\n      \"rules\": [\n        1\n      ]\n    }\n  ]\n}"},
        {"the key on no array", R"({"rules": {"a": 1}})", {}, "{\n  \"rules\": {\n    \"a\": 1\n  }\n}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<std::string> seen;
        const auto object = service_->CreateJsonObjectStreamingArray(
            c.json, "rules", [&](uint32_t index, const Expected<std::shared_ptr<JsonObject>>& element) {
                seen.push_back(std::to_string(index) + " " +
                               (element.HasValue() ? element.ConstValue()->ToString()
                                                   : element.Error().GetCode() + " " + element.Error().GetMessage()));
            });
        EXPECT_EQ(c.seen, seen);
        EXPECT_EQ(c.kept, object->ToString());
    }

    const auto kept = service_->CreateJsonObjectStreamingArray(R"({"rules": [{}, 1]})", "rules",
                                                               [](uint32_t, const Expected<std::shared_ptr<JsonObject>>&) {});
    EXPECT_EQ(2u, kept->GetJsonArray("rules")->Length());
    EXPECT_EQ(JsonType::NULL_OR_UNKNOWN, kept->GetJsonArray("rules")->GetType(1));
}

TEST_F(NativeJsonUtilityServiceTest, AStreamedArrayFailsAsTheWholeObjectWould) {
    const auto ignore = [](uint32_t, const Expected<std::shared_ptr<JsonObject>>&) {};
    for (const std::string json : {R"({"rules": [{}, {)", "[1]", R"({"rules": [{"a": 9007199254740993}]})"}) {
        SCOPED_TRACE(json);
        const SdkError whole = ThrownSdkError([&] { service_->CreateJsonObject(json); });
        const SdkError streamed = ThrownSdkError([&] { service_->CreateJsonObjectStreamingArray(json, "rules", ignore); });
        EXPECT_EQ(whole.GetCode(), streamed.GetCode());
        EXPECT_EQ(whole.GetMessage(), streamed.GetMessage());
    }
    // An error the handler raises ends the reading.
    int calls = 0;
    const SdkError raised = ThrownSdkError([&] {
        service_->CreateJsonObjectStreamingArray(R"({"rules": [{}, {}, {}]})", "rules",
                                                 [&](uint32_t, const Expected<std::shared_ptr<JsonObject>>&) {
                                                     if (++calls == 2) {
                                                         QRM_THROW("general.unsupported", "stop");
                                                     }
                                                 });
    });
    EXPECT_EQ("stop", raised.GetMessage());
    EXPECT_EQ(2, calls);
}

TEST_F(NativeJsonUtilityServiceTest, StringMapValuesStayStrings) {
    const auto object = service_->CreateJsonObject(std::map<std::string, std::string>{{"n", "42"}, {"e", ""}});
    EXPECT_EQ(JsonType::STRING, object->GetType("n"));
    EXPECT_EQ("42", object->GetString("n"));
    const SdkError error = ThrownSdkError([&] { object->GetInt("n"); });
    EXPECT_EQ("json.value_not_numeric_type", error.GetCode());
    EXPECT_EQ("key: n", error.GetMessage());
    EXPECT_EQ("", object->GetString("e"));
}

TEST_F(NativeJsonUtilityServiceTest, VariantContainersAreCopiedAndTheirValuesShared) {
    std::map<std::string, std::shared_ptr<Variant>> map{{"a", Variant::FromInteger(1)}};
    const auto object = service_->CreateJsonObject(map);
    map["b"] = Variant::FromInteger(2);
    EXPECT_EQ(1u, object->Length());
    const auto& entries = dynamic_cast<const NativeJsonObject&>(*object).GetEntries();
    EXPECT_EQ(map.at("a").get(), entries.at("a").get());

    std::vector<std::shared_ptr<Variant>> vector{Variant::FromString("x")};
    const auto array = service_->CreateJsonArray(vector);
    vector.push_back(Variant::FromString("y"));
    EXPECT_EQ(1u, array->Length());
    EXPECT_EQ("x", array->GetString(0));
}

TEST_F(NativeJsonUtilityServiceTest, MapFromJsonObjectRendersEveryValueAsText) {
    const auto object = service_->CreateJsonObject(std::map<std::string, std::shared_ptr<Variant>>{
        {"true", Variant::FromBoolean(true)},
        {"false", Variant::FromBoolean(false)},
        {"int", Variant::FromInteger(7)},
        {"negative", Variant::FromInteger(-7)},
        {"long", Variant::FromLong(-9007199254740991LL)},
        {"double", Variant::FromDouble(7)},
        {"fraction", Variant::FromDouble(1.5)},
        {"rounded", Variant::FromDouble(0.0000009)},
        {"small", Variant::FromDouble(-0.25)},
        {"large", Variant::FromDouble(1e20)},
        {"null", Variant::FromNull()},
        {"string", Variant::FromString("text")},
        {"object", Variant::FromVariantMap({})},
        {"nested", Variant::FromVariantMap({{"k", Variant::FromString("v")}})},
        {"array", Variant::FromVariantVector({Variant::FromInteger(1), Variant::FromNull()})},
        {"none", nullptr},
    });
    const std::map<std::string, std::string> expected{
        {"true", "1"},
        {"false", "0"},
        {"int", "7"},
        {"negative", "-7"},
        {"long", "-9007199254740991"},
        {"double", "7.000000"},
        {"fraction", "1.500000"},
        {"rounded", "0.000001"},
        {"small", "-0.250000"},
        {"large", "100000000000000000000.000000"},
        {"null", ""},
        {"string", "text"},
        {"object", "{}"},
        {"nested", "{\n  \"k\": \"v\"\n}"},
        {"array", "[\n  1\n]"},
    };
    EXPECT_EQ(expected, service_->MapFromJsonObject(object));
    EXPECT_TRUE(service_->MapFromJsonObject(nullptr).empty());
}

// A decimal comma in the global locale must not reach the texts.
class CommaDecimalPoint : public std::numpunct<char> {
protected:
    char do_decimal_point() const override { return ','; }
};

TEST_F(NativeJsonUtilityServiceTest, MapFromJsonObjectIgnoresTheLocale) {
    const std::locale saved = std::locale::global(std::locale(std::locale::classic(), new CommaDecimalPoint));
    const auto object = service_->CreateJsonObject(R"({"d": 1.5, "nested": [2.5]})");
    const auto texts = service_->MapFromJsonObject(object);
    std::locale::global(saved);
    EXPECT_EQ("1.500000", texts.at("d"));
    EXPECT_EQ("[\n  2.5\n]", texts.at("nested"));
}

TEST_F(NativeJsonUtilityServiceTest, MapFromJsonObjectLetsAWriterFailureOut) {
    const auto object = service_->CreateJsonObject(std::map<std::string, std::shared_ptr<Variant>>{
        {"a", Variant::FromString("ok")},
        {"b", Variant::FromVariantVector({Variant::FromDouble(std::nan(""))})},
    });
    const SdkError error = ThrownSdkError([&] { service_->MapFromJsonObject(object); });
    EXPECT_EQ("json.serialization_error", error.GetCode());
    EXPECT_EQ("Failed to convert JSON array into a string:number nan has no JSON form", error.GetMessage());
}

TEST(NativeJsonUtilityServiceThreadsTest, OneServiceServesManyThreadsAtOnce) {
    const auto service = CreateNativeJsonUtilityService();
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                const auto object = service->CreateJsonObject(R"({"n": 1, "list": [true, "x"], "o": {"k": 2}})");
                object->PutInt("t", t);
                const auto data = service->JsonObjectToEventData(object);
                const auto texts = service->MapFromJsonObject(service->CreateJsonObject(object->ToString()));
                double n = 0;
                if (!data.HasValue() || !data.ConstValue()->GetDouble("t", n) || n != t ||
                    texts.at("t") != std::to_string(t)) {
                    ++failures;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(0, failures.load());
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile
