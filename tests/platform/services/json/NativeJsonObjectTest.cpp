/*
 * Takes a JSON object through its whole life: text is parsed into entries, getters and their
 * fallback twins read them, puts and removals change them, and ToString writes them as text that
 * is parsed again. The tests work through the JsonObject interface and go to the concrete class
 * where they need the stored variant kind or a hand-built entry map. Failures are checked by error
 * code and message text, so changing either breaks callers here. Each test builds its own objects,
 * so the tests do not depend on their order.
 */
#include "platform/services/json/NativeJsonObject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mobilecore/util/Variant.h"
#include "platform/services/json/NativeJsonArray.h"
#include "support/ThrownSdkError.h"

namespace QuorvaneRarodezirMobile {
namespace {

using Testing::ThrownSdkError;

// The object is owned by a shared pointer from the start because the puts hand back a shared
// pointer to the object itself.
std::shared_ptr<JsonObject> ParseJsonObjectText(const std::string& text) {
    return std::make_shared<NativeJsonObject>(text);
}

// GetType reports NUMBER for integers, longs and doubles alike, so the exact kind has to be read
// from the stored variant. at() throws for a missing key, and the entry must hold a variant, since
// the pointer is dereferenced without a check.
VariantKind KindOf(const std::shared_ptr<JsonObject>& object, const std::string& key) {
    return dynamic_cast<const NativeJsonObject&>(*object).GetEntries().at(key)->GetKind();
}

// Compares the whole message, not a part of it, and also requires the error to carry the file and
// line where it was raised. The checks are EXPECTs, so after a mismatch the remaining ones still
// run and report.
void ExpectJsonObjectError(const std::function<void()>& call, const std::string& code, const std::string& message) {
    const SdkError error = ThrownSdkError(call);
    EXPECT_EQ(code, error.GetCode());
    EXPECT_EQ(message, error.GetMessage());
    EXPECT_FALSE(error.GetDebugInfo().file.empty());
    EXPECT_GT(error.GetDebugInfo().line_number, 0);
}

TEST(NativeJsonObjectTest, EmptyObject) {
    const auto object = ParseJsonObjectText("{}");
    EXPECT_EQ(0u, object->Length());
    // The vector starts with an element to show that Keys appends and does not clear what the
    // caller already collected.
    std::vector<std::string> keys{"before"};
    object->Keys(keys);
    EXPECT_EQ(std::vector<std::string>{"before"}, keys);
    EXPECT_EQ("{}", object->ToString());
}

TEST(NativeJsonObjectTest, TextThatIsNoJsonObjectFails) {
    // Two kinds of refusal are covered: text the parser cannot read, where the message carries the
    // parser's own exception id, and valid JSON whose top level is something other than an object.
    // The row with two objects shows that text left over after a complete object is an error too.
    const struct {
        std::string text;
        std::string reason;  // the start of the reason after " error: "
    } cases[] = {
        {"", "[json.exception.parse_error.101]"},
        {"5", "top level is not a JSON object"},
        {"\"text\"", "top level is not a JSON object"},
        {"true", "top level is not a JSON object"},
        {"false", "top level is not a JSON object"},
        {"null", "top level is not a JSON object"},
        {"[]", "top level is not a JSON object"},
        {"[1, 2]", "top level is not a JSON object"},
        {"{", "[json.exception.parse_error.101]"},
        {"{\"a\":}", "[json.exception.parse_error.101]"},
        {"{} {}", "[json.exception.parse_error.101]"},
        {"{'a': 1}", "[json.exception.parse_error.101]"},
        {"{\"a\": \"\xff\"}", "[json.exception.parse_error.101]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const SdkError error = ThrownSdkError([&] { ParseJsonObjectText(c.text); });
        EXPECT_EQ("json.serialization_error", error.GetCode());
        // Only the first prefix.size() characters are compared, because the parser adds its own
        // details after the id. For the text 5 the prefix reads "Failed to create json object for
        // string: 5 error: top level is not a JSON object".
        const std::string prefix = "Failed to create json object for string: " + c.text + " error: " + c.reason;
        EXPECT_EQ(prefix, error.GetMessage().substr(0, prefix.size()));
    }
}

TEST(NativeJsonObjectTest, BooleansAreNeverNumbersAndNumbersKeepTheirKind) {
    // The kind of a number follows from its size and from how it is written. 4294967296 is 2 to
    // the power 32, too large for a 32-bit int, so it becomes a LONG. 1e2 and 0.0 are whole
    // values, but their exponent or decimal point makes them DOUBLE.
    const auto object = ParseJsonObjectText(
        R"({"t": true, "one": 1, "i": -7, "l": 4294967296, "d": 2.5, "e": 1e2, "z": 0.0,
            "s": "x", "n": null, "a": [], "o": {}})");
    const struct {
        const char* key;
        JsonType type;
    } types[] = {{"t", JsonType::BOOLEAN}, {"one", JsonType::NUMBER}, {"l", JsonType::NUMBER},
                 {"d", JsonType::NUMBER},  {"s", JsonType::STRING},   {"n", JsonType::NULL_OR_UNKNOWN},
                 {"a", JsonType::ARRAY},   {"o", JsonType::OBJECT}};
    for (const auto& t : types) {
        SCOPED_TRACE(t.key);
        EXPECT_EQ(t.type, object->GetType(t.key));
    }
    EXPECT_EQ(VariantKind::BOOLEAN, KindOf(object, "t"));
    EXPECT_EQ(VariantKind::INTEGER, KindOf(object, "one"));
    EXPECT_EQ(VariantKind::INTEGER, KindOf(object, "i"));
    EXPECT_EQ(VariantKind::LONG, KindOf(object, "l"));
    EXPECT_EQ(VariantKind::DOUBLE, KindOf(object, "d"));
    EXPECT_EQ(VariantKind::DOUBLE, KindOf(object, "e"));
    EXPECT_EQ(VariantKind::DOUBLE, KindOf(object, "z"));
    EXPECT_EQ(VariantKind::VARIANT_NULL, KindOf(object, "n"));

    // There is no conversion between booleans and numbers in either direction: 1 is not true, and
    // true is not 1.
    ExpectJsonObjectError([&] { object->GetBoolean("one"); }, "json.value_not_boolean_type", "key: one");
    EXPECT_TRUE(object->OptBoolean("one", true));
    // The fallback is the opposite of the stored value, so true can only have come from the entry.
    EXPECT_TRUE(object->OptBoolean("t", false));
    ExpectJsonObjectError([&] { object->GetInt("t"); }, "json.value_not_numeric_type", "key: t");
    EXPECT_EQ(-1, object->OptInt("t", -1));
    EXPECT_EQ(4294967296LL, object->GetLong("l"));
    EXPECT_EQ(100.0, object->GetDouble("e"));
}

TEST(NativeJsonObjectTest, WholeNumbersBeyondADoublesPrecisionFailTheParse) {
    // 9007199254740991 is 2 to the power 53 minus 1. The next number still has an exact double,
    // but so does the one after it only by rounding onto the same value, so the limit lies just
    // below 2 to the power 53, and likewise on the negative side.
    EXPECT_EQ(9007199254740991LL, ParseJsonObjectText(R"({"x": 9007199254740991})")->GetLong("x"));
    EXPECT_EQ(-9007199254740991LL, ParseJsonObjectText(R"({"x": -9007199254740991})")->GetLong("x"));
    for (const char* text :
         {R"({"x": 9007199254740992})", R"({"x": -9007199254740992})", R"({"x": 18446744073709551615})"}) {
        SCOPED_TRACE(text);
        // This failure keeps its own code and a bare message. It is not wrapped in
        // json.serialization_error as a syntax error is.
        const SdkError error = ThrownSdkError([&] { ParseJsonObjectText(text); });
        EXPECT_EQ("std.logic_error.out_of_range", error.GetCode());
        EXPECT_EQ("Integer cannot be stored accurately in a double", error.GetMessage());
    }
    // Too large for a double at all: the reader refuses it.
    EXPECT_EQ("json.serialization_error", ThrownSdkError([] { ParseJsonObjectText(R"({"x": 1e400})"); }).GetCode());
    // Written with an exponent, a large number is a double and loads.
    EXPECT_EQ(1e20, ParseJsonObjectText(R"({"x": 1e20})")->GetDouble("x"));
}

TEST(NativeJsonObjectTest, NumericGettersConvertBetweenKinds) {
    const auto object = ParseJsonObjectText(R"({"a": 2.5, "b": 3.5, "c": -2.5, "i": 7, "big": 4294967296, "huge": 1e300})");
    // Fractions round to the nearest whole number and ties go to the even one: 2.5 gives 2, 3.5
    // gives 4 and -2.5 gives -2. Cutting off the fraction would give 3 for 3.5, and rounding ties
    // away from zero would give 3 for 2.5.
    EXPECT_EQ(2, object->GetInt("a"));
    EXPECT_EQ(4, object->GetInt("b"));
    EXPECT_EQ(-2, object->GetInt("c"));
    EXPECT_EQ(2, object->GetLong("a"));
    EXPECT_EQ(4, object->GetLong("b"));
    EXPECT_EQ(7.0, object->GetDouble("i"));
    EXPECT_EQ(7, object->GetLong("i"));
    // A number that does not fit the result is refused, never made up.
    ExpectJsonObjectError([&] { object->GetInt("big"); }, "std.logic_error.out_of_range", "key: big");
    // 1e300 is far beyond a 64-bit integer. The code is the same as for an inexact integer in the
    // text, but here the message names the key.
    ExpectJsonObjectError([&] { object->GetLong("huge"); }, "std.logic_error.out_of_range", "key: huge");
    // The opts turn a range error into the fallback as well, not just a missing key or a wrong
    // type.
    EXPECT_EQ(-1, object->OptInt("big", -1));
    EXPECT_EQ(-1, object->OptLong("huge", -1));
    EXPECT_EQ(4294967296LL, object->OptLong("big", -1));
}

TEST(NativeJsonObjectTest, GettersRaiseTheirKindErrorAndOptsGiveTheFallback) {
    const auto object = ParseJsonObjectText(R"({"n": null, "num": 1, "s": "x", "b": false, "a": [1], "o": {"k": 1}})");
    // Each row pairs a getter with its opt twin, the code raised for a wrong type, and the keys of
    // the object above that hold a wrong type. The fallbacks differ from the stored values, 42
    // against 1, "fb" against "x" and true against false, so a fallback cannot be mistaken for an
    // entry. The container opts take no fallback and give nullptr.
    const struct {
        const char* name;
        std::function<void(const std::string&)> get;
        std::function<bool(const std::string&)> opt_gives_fallback;
        const char* code;
        std::vector<const char*> wrong_keys;
    } getters[] = {
        {"GetJsonObject", [&](const std::string& k) { object->GetJsonObject(k); },
         [&](const std::string& k) { return object->OptJsonObject(k) == nullptr; }, "json.value_not_object_type",
         {"n", "num", "s", "b", "a"}},
        {"GetJsonArray", [&](const std::string& k) { object->GetJsonArray(k); },
         [&](const std::string& k) { return object->OptJsonArray(k) == nullptr; }, "json.value_not_array_type",
         {"n", "num", "s", "b", "o"}},
        {"GetInt", [&](const std::string& k) { object->GetInt(k); },
         [&](const std::string& k) { return object->OptInt(k, 42) == 42; }, "json.value_not_numeric_type",
         {"n", "s", "b", "a", "o"}},
        {"GetLong", [&](const std::string& k) { object->GetLong(k); },
         [&](const std::string& k) { return object->OptLong(k, 42) == 42; }, "json.value_not_numeric_type",
         {"n", "s", "b", "a", "o"}},
        {"GetDouble", [&](const std::string& k) { object->GetDouble(k); },
         [&](const std::string& k) { return object->OptDouble(k, 4.5) == 4.5; }, "json.value_not_numeric_type",
         {"n", "s", "b", "a", "o"}},
        {"GetString", [&](const std::string& k) { object->GetString(k); },
         [&](const std::string& k) { return object->OptString(k, "fb") == "fb"; }, "json.value_not_string_type",
         {"n", "num", "b", "a", "o"}},
        {"GetBoolean", [&](const std::string& k) { object->GetBoolean(k); },
         [&](const std::string& k) { return object->OptBoolean(k, true); }, "json.value_not_boolean_type",
         {"n", "num", "s", "a", "o"}},
    };
    for (const auto& getter : getters) {
        SCOPED_TRACE(getter.name);
        // A missing key has one code shared by all the getters, while a wrong type has a code for
        // the type that was asked for.
        ExpectJsonObjectError([&] { getter.get("missing"); }, "json.key_not_found", "key: missing");
        EXPECT_TRUE(getter.opt_gives_fallback("missing"));
        for (const char* key : getter.wrong_keys) {
            SCOPED_TRACE(key);
            // The key n is in every row's list: a JSON null counts as a wrong type, not as a
            // missing key.
            ExpectJsonObjectError([&] { getter.get(key); }, getter.code, std::string("key: ") + key);
            EXPECT_TRUE(getter.opt_gives_fallback(key));
        }
    }
    ExpectJsonObjectError([&] { object->GetType("missing"); }, "json.key_not_found", "key: missing");
    // The loop alone would also pass for opts that give the fallback every time, so stored values
    // are read through them here.
    EXPECT_EQ(1, object->OptJsonObject("o")->GetInt("k"));
    EXPECT_EQ(1, object->OptJsonArray("a")->GetInt(0));
    EXPECT_EQ("x", object->OptString("s", "fb"));
    EXPECT_EQ(1, object->OptInt("num", 42));
}

TEST(NativeJsonObjectTest, EntriesWithoutAValue) {
    // A null pointer as an entry is not the same as a JSON null. The parser stores a null variant,
    // which GetType reports as NULL_OR_UNKNOWN, whereas for a null pointer GetType raises an error
    // and the two container getters have codes of their own. The scalar getters treat it as a
    // wrong type.
    const auto object = std::make_shared<NativeJsonObject>(
        NativeJsonObject::VariantMap{{"none", nullptr}, {"s", Variant::FromString("x")}});
    ExpectJsonObjectError([&] { object->GetType("none"); }, "json.object_unknown", "key: none");
    ExpectJsonObjectError([&] { object->GetJsonObject("none"); }, "json.jsonobject_is_null", "key: none");
    ExpectJsonObjectError([&] { object->GetJsonArray("none"); }, "json.jsonarray_is_null", "key: none");
    ExpectJsonObjectError([&] { object->GetInt("none"); }, "json.value_not_numeric_type", "key: none");
    ExpectJsonObjectError([&] { object->GetDouble("none"); }, "json.value_not_numeric_type", "key: none");
    ExpectJsonObjectError([&] { object->GetString("none"); }, "json.value_not_string_type", "key: none");
    ExpectJsonObjectError([&] { object->GetBoolean("none"); }, "json.value_not_boolean_type", "key: none");
    EXPECT_EQ(nullptr, object->OptJsonObject("none"));
    EXPECT_EQ(3, object->OptInt("none", 3));
    // The entry still counts in Length and Contains even though ToString leaves it out, so the
    // text can hold fewer members than Length says.
    EXPECT_EQ(2u, object->Length());
    EXPECT_TRUE(object->Contains("none"));
    EXPECT_EQ("{\n  \"s\": \"x\"\n}", object->ToString());
}

TEST(NativeJsonObjectTest, NestedObjectsAreSnapshots) {
    const auto parent = ParseJsonObjectText(R"({"child": {"a": 1}})");
    const auto child = parent->GetJsonObject("child");
    // The getter handed out a copy, so this change reaches the parent only once the child is put
    // back under its key.
    child->PutString("b", "new");
    EXPECT_EQ("fb", parent->GetJsonObject("child")->OptString("b", "fb"));
    parent->PutJsonObject("child", child);
    EXPECT_EQ("new", parent->GetJsonObject("child")->GetString("b"));

    // Changing an object after putting it leaves the stored copy alone.
    child->PutInt("a", 2);
    EXPECT_EQ(1, parent->GetJsonObject("child")->GetInt("a"));

    // Putting an object into itself stores its entries as they were: no cycle.
    parent->PutJsonObject("self", parent);
    std::vector<std::string> keys;
    parent->GetJsonObject("self")->Keys(keys);
    // The stored copy was taken before the key self was added, so it holds child and nothing more.
    EXPECT_EQ(std::vector<std::string>{"child"}, keys);
    // Writing ends after one level because the inner copy has no self of its own.
    EXPECT_EQ("new", ParseJsonObjectText(parent->ToString())->GetJsonObject("self")->GetJsonObject("child")->GetString("b"));

    // Arrays follow the same rule: the third element is added after the put, so the stored list
    // still has two.
    const auto array = std::make_shared<NativeJsonArray>("[1, 2]");
    parent->PutJsonArray("list", array);
    array->PutInt(3);
    EXPECT_EQ(2u, parent->GetJsonArray("list")->Length());
}

TEST(NativeJsonObjectTest, PutsReplaceAndReturnTheObject) {
    const auto object = ParseJsonObjectText(R"({"k": "text", "keep": {"x": 1}})");
    // Shared pointers compare by address, so this proves that the put returns the very same
    // object, which is what lets the calls below be chained. The new value may also have another
    // type than the one it replaces.
    EXPECT_EQ(object, object->PutInt("k", 5));
    EXPECT_EQ(JsonType::NUMBER, object->GetType("k"));
    EXPECT_EQ(VariantKind::INTEGER, KindOf(object, "k"));

    // An empty container pointer changes nothing: the old value stays, no key is made.
    EXPECT_EQ(object, object->PutJsonObject("keep", nullptr));
    EXPECT_EQ(object, object->PutJsonArray("absent", nullptr));
    EXPECT_EQ(1, object->GetJsonObject("keep")->GetInt("x"));
    // Only k and keep are there; the put of a null array did not create the key absent.
    EXPECT_EQ(2u, object->Length());

    object->PutLong("l", 9007199254740991LL)->PutDouble("d", 0.5)->PutBoolean("b", true);
    EXPECT_EQ(VariantKind::LONG, KindOf(object, "l"));
    EXPECT_EQ(0.5, object->GetDouble("d"));
    EXPECT_TRUE(object->GetBoolean("b"));

    // PutLong keeps the same limit as the parser. It refuses the value before touching the entry,
    // so k still holds 5 afterwards.
    const SdkError error = ThrownSdkError([&] { object->PutLong("k", 9007199254740992LL); });
    EXPECT_EQ("std.logic_error.out_of_range", error.GetCode());
    EXPECT_EQ(5, object->GetInt("k"));
}

TEST(NativeJsonObjectTest, KeysAppendInByteOrderAndRemoveIsSilent) {
    const auto object = std::make_shared<NativeJsonObject>(R"({"b": 1, "a": 2, "B": 3, "_": 4})");
    std::vector<std::string> keys{"x"};
    object->Keys(keys);
    // Keys come out in byte order, not in the order of the text: B is 0x42, the underscore 0x5F, a
    // is 0x61 and b is 0x62. The element already in the vector stays in front and is not sorted
    // in.
    EXPECT_EQ((std::vector<std::string>{"x", "B", "_", "a", "b"}), keys);

    object->Remove("absent");
    EXPECT_EQ(4u, object->Length());
    object->Remove("a");
    EXPECT_EQ(3u, object->Length());
    EXPECT_FALSE(object->Contains("a"));
}

TEST(NativeJsonObjectTest, RepeatedKeyKeepsTheLastValue) {
    // A repeated key is accepted, not refused, and the object reads as if the earlier member had
    // not been written.
    EXPECT_EQ(2, ParseJsonObjectText(R"({"a": 1, "a": 2})")->GetInt("a"));
}

TEST(NativeJsonObjectTest, ToStringLeavesOutNullsEmptyStringsAndTheEmptyKey) {
    // Writing loses information on purpose, at every depth. The list of null, "", 1 and [null] is
    // written as 1 and an empty array, so 1 moves from index 2 to 0 and the inner array from 3 to
    // 1. Code that relies on list positions cannot count on them after a round trip.
    const auto object = ParseJsonObjectText(R"({"empty": "", "null": null, "": 1, "s": "x",
                                  "list": [null, "", 1, [null]], "o": {"n": null}})");
    // The empty string is an ordinary value in memory; only the writer drops it.
    EXPECT_EQ("", object->GetString("empty"));
    const auto back = ParseJsonObjectText(object->ToString());
    std::vector<std::string> keys;
    back->Keys(keys);
    // The member o stays although its only entry is dropped: empty containers are written, unlike
    // nulls and empty strings.
    EXPECT_EQ((std::vector<std::string>{"list", "o", "s"}), keys);
    const auto list = back->GetJsonArray("list");
    // An ASSERT, so that a shorter list ends the test here and the indexes below are not read.
    ASSERT_EQ(2u, list->Length());
    EXPECT_EQ(1, list->GetInt(0));
    EXPECT_EQ(0u, list->GetJsonArray(1)->Length());
    EXPECT_EQ(0u, back->GetJsonObject("o")->Length());
}

TEST(NativeJsonObjectTest, ToStringWritesPrettyJsonThatReadsBack) {
    const auto object = ParseJsonObjectText("{}");
    object->PutInt("i", 5)->PutDouble("d", 0.1)->PutBoolean("b", false)->PutString("s", "a\"b\\c\n\xc3\xa9");
    object->PutLong("l", -9007199254740991LL);
    // The members are sorted by key, not by the order of the puts, and indented by two spaces.
    // Quotes, backslashes and line breaks are escaped, but the two UTF-8 bytes of the accented
    // letter are written as they are. 0.1 appears in its short form and still reads back as the
    // same double.
    EXPECT_EQ("{\n  \"b\": false,\n  \"d\": 0.1,\n  \"i\": 5,\n  \"l\": -9007199254740991,\n"
              "  \"s\": \"a\\\"b\\\\c\\n\xc3\xa9\"\n}",
              object->ToString());
    const auto back = ParseJsonObjectText(object->ToString());
    EXPECT_EQ(0.1, back->GetDouble("d"));
    EXPECT_EQ("a\"b\\c\n\xc3\xa9", back->GetString("s"));
    EXPECT_EQ(-9007199254740991LL, back->GetLong("l"));
    EXPECT_FALSE(back->GetBoolean("b"));
}

TEST(NativeJsonObjectTest, ToStringFailsOnWhatJsonCannotHold) {
    // The puts accept all of these values, so the failure appears only when the text is written.
    // 0xFF can never occur in UTF-8, whereas 0xC3 opens a two-byte character whose second byte is
    // absent, hence the two different reasons.
    const struct {
        const char* name;
        std::function<void(JsonObject&)> put;
        std::string reason;
    } cases[] = {
        {"nan", [](JsonObject& o) { o.PutDouble("x", std::nan("")); }, "number nan has no JSON form"},
        {"inf", [](JsonObject& o) { o.PutDouble("x", std::numeric_limits<double>::infinity()); },
         "number inf has no JSON form"},
        {"-inf in a nested array",
         [](JsonObject& o) {
             // The bad number sits inside an array, yet the error expected below carries the
             // object's prefix, because it is the object that is being written.
             o.PutJsonArray("a", std::make_shared<NativeJsonArray>("[1]")->PutDouble(
                                     -std::numeric_limits<double>::infinity()));
         },
         "number -inf has no JSON form"},
        {"bad UTF-8 value", [](JsonObject& o) { o.PutString("x", "\xff"); },
         "[json.exception.type_error.316] invalid UTF-8 byte at index 0: 0xFF"},
        {"bad UTF-8 key", [](JsonObject& o) { o.PutInt("\xc3", 1); },
         "[json.exception.type_error.316] incomplete UTF-8 string; last byte: 0xC3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The object also holds a good entry, so one bad member fails the whole text and is not
        // skipped.
        const auto object = ParseJsonObjectText(R"({"keep": 1})");
        c.put(*object);
        ExpectJsonObjectError([&] { object->ToString(); }, "json.serialization_error",
                    "Failed to convert JSON Object into a string:" + c.reason);
    }
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile
