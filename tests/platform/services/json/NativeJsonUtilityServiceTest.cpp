#include "platform/services/json/NativeJsonUtilityService.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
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
