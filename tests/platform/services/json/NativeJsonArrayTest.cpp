/*
 * Exercises the JSON array through its interface: reading by index, inserting, and writing back to
 * text. Arrays are mostly parsed from literals, and one is built from variants to get an element
 * that text cannot produce. The strict getters must throw with a code and the index, while the Opt
 * readers must return a fallback in the same situations. Containers are expected to go in and come
 * out as copies, so changing one never alters the other.
 */
#include "platform/services/json/NativeJsonArray.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "mobilecore/util/Variant.h"
#include "platform/services/json/NativeJsonObject.h"
#include "support/ThrownSdkError.h"

namespace QuorvaneRarodezirMobile {
namespace {

using Testing::ThrownSdkError;

// Parsing happens in the constructor, so bad text throws from here and no array is returned.
std::shared_ptr<JsonArray> Parse(const std::string& text) {
    return std::make_shared<NativeJsonArray>(text);
}

void ExpectError(const std::function<void()>& call, const std::string& code, const std::string& message) {
    const SdkError error = ThrownSdkError(call);
    EXPECT_EQ(code, error.GetCode());
    EXPECT_EQ(message, error.GetMessage());
}

// The elements of an array of numbers, read with GetInt.
std::vector<int32_t> Ints(const JsonArray& array) {
    // Suits arrays of numbers only, since GetInt throws on an element of another kind.
    std::vector<int32_t> values;
    for (uint32_t i = 0; i < array.Length(); ++i) {
        values.push_back(array.GetInt(i));
    }
    return values;
}

TEST(NativeJsonArrayTest, EmptyArrayGettersRaiseAndOptsFallBack) {
    const auto array = Parse("[]");
    EXPECT_EQ(0u, array->Length());
    EXPECT_EQ("[]", array->ToString());
    // Wrapped as functions so that each call runs inside ExpectError, where its exception is
    // caught.
    const std::vector<std::function<void()>> getters = {
        [&] { array->GetType(0); },   [&] { array->GetJsonObject(0); }, [&] { array->GetJsonArray(0); },
        [&] { array->GetInt(0); },    [&] { array->GetLong(0); },       [&] { array->GetDouble(0); },
        [&] { array->GetString(0); }, [&] { array->GetBoolean(0); },
    };
    for (size_t i = 0; i < getters.size(); ++i) {
        SCOPED_TRACE(i);
        ExpectError(getters[i], "json.index_not_found", "index: 0");
    }
    // The container readers take no fallback and return a null pointer, which the caller must
    // check.
    EXPECT_EQ(nullptr, array->OptJsonObject(0));
    EXPECT_EQ(nullptr, array->OptJsonArray(0));
    EXPECT_EQ(1, array->OptInt(0, 1));
    EXPECT_EQ(2, array->OptLong(0, 2));
    EXPECT_EQ(2.5, array->OptDouble(0, 2.5));
    EXPECT_EQ("fb", array->OptString(0, "fb"));
    EXPECT_TRUE(array->OptBoolean(0, true));
}

TEST(NativeJsonArrayTest, TextThatIsNoJsonArrayFails) {
    // These fail for different reasons: "{}" is valid JSON with the wrong top level, "[1,]" has a
    // trailing comma, and "[1] 2" has content after the array.
    for (const std::string text : {"", "{}", "{\"a\": 1}", "1", "null", "[1,]", "[1] 2"}) {
        SCOPED_TRACE(text);
        const SdkError error = ThrownSdkError([&] { Parse(text); });
        EXPECT_EQ("json.serialization_error", error.GetCode());
        // Only the start of the message is compared, because the reason after it differs from one
        // input to the next.
        const std::string prefix = "Failed to create json object for string: " + text + " error: ";
        EXPECT_EQ(prefix, error.GetMessage().substr(0, prefix.size()));
    }
    ExpectError([] { Parse("{}"); }, "json.serialization_error",
                "Failed to create json object for string: {} error: top level is not a JSON array");
}

TEST(NativeJsonArrayTest, ArrayOfOneNull) {
    // A null counts as an element with a type of its own, but ToString leaves it out. Writing and
    // parsing again therefore turns an array of length 1 into an empty one.
    const auto array = Parse("[null]");
    EXPECT_EQ(1u, array->Length());
    EXPECT_EQ(JsonType::NULL_OR_UNKNOWN, array->GetType(0));
    ExpectError([&] { array->GetString(0); }, "json.value_not_string_type", "index: 0");
    ExpectError([&] { array->GetJsonObject(0); }, "json.value_not_object_type", "index: 0");
    EXPECT_EQ("[]", array->ToString());
}

TEST(NativeJsonArrayTest, IndexedPutsInsertAppendOrDoNothing) {
    const auto array = Parse("[10, 20, 30]");
    // An index equal to the length appends, and the put returns the same array so that calls can
    // be chained.
    EXPECT_EQ(array, array->PutInt(3, 40));
    EXPECT_EQ((std::vector<int32_t>{10, 20, 30, 40}), Ints(*array));
    array->PutInt(1, 15);
    EXPECT_EQ((std::vector<int32_t>{10, 15, 20, 30, 40}), Ints(*array));
    // Index 9 is past the length of 5, so the put is ignored without an error. A caller can notice
    // this only from the length.
    EXPECT_EQ(array, array->PutInt(9, 99));
    EXPECT_EQ(5u, array->Length());
    // Past the end the value is not even built, so an out-of-range long is no error.
    EXPECT_EQ(array, array->PutLong(9, 9007199254740992LL));
    // At a valid index the same long, 2^53, is built and refused. The length stays 5, so the
    // failed put leaves no element behind.
    EXPECT_EQ("std.logic_error.out_of_range", ThrownSdkError([&] { array->PutLong(0, 9007199254740992LL); }).GetCode());
    EXPECT_EQ(5u, array->Length());

    // From [10, 15, 20, 30, 40] the chain gives ["first", 0.5, 7, 10, 15, 20, 30, 40, true]. Each
    // indexed put moves the later elements up, and the put without an index adds at the end, so
    // true stays last.
    array->PutString(0, "first")->PutBoolean(true)->PutDouble(1, 0.5)->PutLong(2, 7);
    EXPECT_EQ("first", array->GetString(0));
    EXPECT_EQ(0.5, array->GetDouble(1));
    EXPECT_EQ(7, array->GetLong(2));
    EXPECT_TRUE(array->GetBoolean(array->Length() - 1));
}

TEST(NativeJsonArrayTest, ContainerPuts) {
    const auto array = Parse("[1]");
    // Null containers are skipped with or without an index. They do not become JSON nulls, so the
    // length stays 1.
    EXPECT_EQ(array, array->PutJsonObject(nullptr));
    EXPECT_EQ(array, array->PutJsonObject(0, nullptr));
    EXPECT_EQ(array, array->PutJsonArray(nullptr));
    EXPECT_EQ(1u, array->Length());

    const auto object = std::make_shared<NativeJsonObject>(R"({"k": 1})");
    array->PutJsonObject(0, object);
    // The array took a copy at the put, so this later change to the object must not show in it.
    object->PutInt("k", 2);
    EXPECT_EQ(1, array->GetJsonObject(0)->GetInt("k"));

    // Putting an array into itself appends its elements as they were.
    array->PutJsonArray(array);
    // The array is now [{"k": 1}, 1, [{"k": 1}, 1]]. The inner one is a snapshot from before the
    // append, so it has 2 elements and does not contain itself.
    ASSERT_EQ(3u, array->Length());
    const auto inner = array->GetJsonArray(2);
    ASSERT_EQ(2u, inner->Length());
    EXPECT_EQ(JsonType::OBJECT, inner->GetType(0));
    EXPECT_EQ(1, inner->GetInt(1));

    array->PutJsonArray(1, Parse("[5]"));
    EXPECT_EQ(5, array->GetJsonArray(1)->GetInt(0));

    // A nested array taken out and changed leaves the element alone.
    array->GetJsonArray(1)->PutInt(6);
    EXPECT_EQ(1u, array->GetJsonArray(1)->Length());
    // The same holds for objects: the getter returns a copy, so "new" never reaches the array. To
    // change a nested value it has to be put back.
    array->GetJsonObject(0)->PutInt("new", 1);
    EXPECT_EQ(1u, array->GetJsonObject(0)->Length());
}

TEST(NativeJsonArrayTest, GettersRaiseTheirKindErrorAndOptsGiveTheFallback) {
    const auto array = Parse(R"([1, "two", true, [3], {"k": 4}, 2.5])");
    EXPECT_EQ(JsonType::NUMBER, array->GetType(0));
    EXPECT_EQ(JsonType::STRING, array->GetType(1));
    EXPECT_EQ(JsonType::BOOLEAN, array->GetType(2));
    EXPECT_EQ(JsonType::ARRAY, array->GetType(3));
    EXPECT_EQ(JsonType::OBJECT, array->GetType(4));
    // A wrong kind and a missing index have different codes, so a caller can tell a mistyped
    // element from a short array.
    ExpectError([&] { array->GetInt(1); }, "json.value_not_numeric_type", "index: 1");
    ExpectError([&] { array->GetString(0); }, "json.value_not_string_type", "index: 0");
    ExpectError([&] { array->GetBoolean(0); }, "json.value_not_boolean_type", "index: 0");
    ExpectError([&] { array->GetJsonArray(4); }, "json.value_not_array_type", "index: 4");
    ExpectError([&] { array->GetJsonObject(3); }, "json.value_not_object_type", "index: 3");
    ExpectError([&] { array->GetInt(6); }, "json.index_not_found", "index: 6");
    EXPECT_EQ(-1, array->OptInt(1, -1));
    EXPECT_EQ(-1, array->OptInt(6, -1));
    EXPECT_EQ(1, array->OptInt(0, -1));
    // The element is 2.5. A fraction does not count as a wrong kind, so the result is 2 and not
    // the fallback.
    EXPECT_EQ(2, array->OptInt(5, -1));
    EXPECT_EQ("two", array->OptString(1, ""));
    EXPECT_TRUE(array->OptBoolean(2, false));
    EXPECT_EQ(3, array->OptJsonArray(3)->GetInt(0));
    EXPECT_EQ(4, array->OptJsonObject(4)->GetInt("k"));
    EXPECT_EQ(nullptr, array->OptJsonObject(3));
    EXPECT_EQ(2.5, array->OptDouble(5, 0));
}

TEST(NativeJsonArrayTest, ElementsWithoutAValue) {
    // A null pointer in the vector is not the same as a JSON null: GetType gives NULL_OR_UNKNOWN
    // for the latter and throws for this one.
    const auto array = std::make_shared<NativeJsonArray>(NativeJsonArray::VariantVector{nullptr, Variant::FromInteger(1)});
    ExpectError([&] { array->GetType(0); }, "json.object_unknown", "index: 0");
    // The container getters have their own code for a missing value, while the scalar getters
    // below report it as a wrong kind.
    ExpectError([&] { array->GetJsonObject(0); }, "json.jsonobject_is_null", "index: 0");
    ExpectError([&] { array->GetJsonArray(0); }, "json.jsonobject_is_null", "index: 0");
    ExpectError([&] { array->GetInt(0); }, "json.value_not_numeric_type", "index: 0");
    ExpectError([&] { array->GetString(0); }, "json.value_not_string_type", "index: 0");
    ExpectError([&] { array->GetBoolean(0); }, "json.value_not_boolean_type", "index: 0");
    EXPECT_EQ(7, array->OptInt(0, 7));
    EXPECT_EQ(2u, array->Length());
    // The element without a value counts in Length but is skipped in the text.
    EXPECT_EQ("[\n  1\n]", array->ToString());
}

TEST(NativeJsonArrayTest, ToStringKeepsOrderAndLeavesOutNullsAndEmptyStrings) {
    const auto array = Parse(R"([3, null, "", "x", 1.5, false, {"n": null}, []])");
    EXPECT_EQ(8u, array->Length());
    const auto back = Parse(array->ToString());
    // Of eight elements the null and the empty string are dropped, so "x" moves from index 3 to 1.
    // Empty containers stay, and {"n": null} comes back as an object without entries.
    ASSERT_EQ(6u, back->Length());
    EXPECT_EQ(3, back->GetInt(0));
    EXPECT_EQ("x", back->GetString(1));
    EXPECT_EQ(1.5, back->GetDouble(2));
    EXPECT_FALSE(back->GetBoolean(3));
    EXPECT_EQ(0u, back->GetJsonObject(4)->Length());
    EXPECT_EQ(0u, back->GetJsonArray(5)->Length());

    // The put accepts NaN, and the error appears only once the array is written, possibly far from
    // the code that added it.
    array->PutDouble(std::numeric_limits<double>::quiet_NaN());
    ExpectError([&] { array->ToString(); }, "json.serialization_error",
                "Failed to convert JSON array into a string:number nan has no JSON form");
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile
