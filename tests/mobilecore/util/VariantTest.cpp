#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "mobilecore/util/StringUtils.h"
#include "mobilecore/util/Variant.h"
#include "support/ScopedLogCapture.h"
#include "support/TextTag.h"

namespace QuorvaneRarodezirMobile {

// A small type with a serializer, to exercise the typed readers and writers.
using Tag = Testing::TextTag;
using TagSerializer = Testing::TextTagSerializer;

namespace {

using VariantPtr = std::shared_ptr<Variant>;
using VariantVector = std::vector<VariantPtr>;
using VariantMap = std::map<std::string, VariantPtr>;

// What each getter and conversion of one variant answers; nullopt = false.
struct GridRow {
    const char* name;
    VariantPtr variant;
    VariantKind kind;
    std::optional<std::string> string;
    std::optional<int32_t> integer;
    std::optional<int64_t> long_value;
    std::optional<double> double_value;
    std::optional<bool> boolean;
    bool vector;
    bool map;
    std::optional<double> converted_double;
    std::optional<std::string> converted_string;
};

// Checks one getter: the value and true, or false with the out-parameter
// left as it was.
template <class T, class Getter>
void ExpectGetter(const char* getter_name, const std::optional<T>& expected, const T& sentinel,
                  Getter getter) {
    SCOPED_TRACE(getter_name);
    T out = sentinel;
    const bool answered = getter(out);
    EXPECT_EQ(expected.has_value(), answered);
    if (expected.has_value()) {
        EXPECT_EQ(*expected, out);
    } else {
        EXPECT_EQ(sentinel, out);
    }
}

TEST(VariantTest, GettersAndConversionsByKind) {
    const auto none = std::nullopt;
    const GridRow rows[] = {
        {"null", Variant::FromNull(), VariantKind::VARIANT_NULL, none, none, none, none, none, false, false,
         none, none},
        {"string", Variant::FromString("x"), VariantKind::STRING, "x", none, none, none, none, false, false,
         none, "x"},
        {"numeric string", Variant::FromString(" 42.5abc"), VariantKind::STRING, " 42.5abc", none, none, none,
         none, false, false, 42.5, " 42.5abc"},
        {"integer", Variant::FromInteger(7), VariantKind::INTEGER, none, 7, 7, 7.0, true, false, false, none,
         "7"},
        {"integer 0", Variant::FromInteger(0), VariantKind::INTEGER, none, 0, 0, 0.0, false, false, false,
         none, "0"},
        {"negative integer", Variant::FromInteger(-2147483647 - 1), VariantKind::INTEGER, none,
         -2147483647 - 1, -2147483648LL, -2147483648.0, true, false, false, none, "-2147483648"},
        {"long", Variant::FromLong(-5), VariantKind::LONG, none, -5, -5, -5.0, true, false, false, none,
         "-5"},
        {"long beyond 32 bits", Variant::FromLong(4294967296LL), VariantKind::LONG, none, none, 4294967296LL,
         4294967296.0, true, false, false, none, "4294967296"},
        {"long 0", Variant::FromLong(0), VariantKind::LONG, none, 0, 0, 0.0, false, false, false, none, "0"},
        {"double 1.5", Variant::FromDouble(1.5), VariantKind::DOUBLE, none, 2, 2, 1.5, true, false, false,
         none, "1.500000"},
        {"double 2.5", Variant::FromDouble(2.5), VariantKind::DOUBLE, none, 2, 2, 2.5, true, false, false,
         none, "2.500000"},
        {"double 3.5", Variant::FromDouble(3.5), VariantKind::DOUBLE, none, 4, 4, 3.5, true, false, false,
         none, "3.500000"},
        {"double -2.5", Variant::FromDouble(-2.5), VariantKind::DOUBLE, none, -2, -2, -2.5, true, false,
         false, none, "-2.500000"},
        {"double 3e9", Variant::FromDouble(3000000000.0), VariantKind::DOUBLE, none, none, 3000000000LL, 3e9,
         true, false, false, none, "3000000000.000000"},
        {"double 0", Variant::FromDouble(0.0), VariantKind::DOUBLE, none, 0, 0, 0.0, false, false, false,
         none, "0.000000"},
        {"double -0", Variant::FromDouble(-0.0), VariantKind::DOUBLE, none, 0, 0, -0.0, false, false, false,
         none, "-0.000000"},
        {"double 1e19", Variant::FromDouble(1e19), VariantKind::DOUBLE, none, none, none, 1e19, true, false,
         false, none, "10000000000000000000.000000"},
        {"double 2^63", Variant::FromDouble(9223372036854775808.0), VariantKind::DOUBLE, none, none, none,
         9223372036854775808.0, true, false, false, none, "9223372036854775808.000000"},
        {"double -2^63", Variant::FromDouble(-9223372036854775808.0), VariantKind::DOUBLE, none, none,
         std::numeric_limits<int64_t>::min(), -9223372036854775808.0, true, false, false, none,
         "-9223372036854775808.000000"},
        {"double infinity", Variant::FromDouble(std::numeric_limits<double>::infinity()), VariantKind::DOUBLE,
         none, none, none, std::numeric_limits<double>::infinity(), true, false, false, none, "inf"},
        {"boolean true", Variant::FromBoolean(true), VariantKind::BOOLEAN, none, none, none, none, true,
         false, false, 1.0, "1"},
        {"boolean false", Variant::FromBoolean(false), VariantKind::BOOLEAN, none, none, none, none, false,
         false, false, 0.0, "0"},
        {"vector", Variant::FromVariantVector({Variant::FromInteger(1)}), VariantKind::VARIANT_VECTOR, none,
         none, none, none, none, true, false, none, none},
        {"map", Variant::FromVariantMap({{"a", Variant::FromInteger(1)}}), VariantKind::VARIANT_MAP, none,
         none, none, none, none, false, true, none, none},
    };
    for (const GridRow& row : rows) {
        SCOPED_TRACE(row.name);
        const Variant& v = *row.variant;
        EXPECT_EQ(row.kind, v.GetKind());
        ExpectGetter<std::string>("GetString", row.string, "sentinel",
                                  [&](std::string& o) { return v.GetString(o); });
        ExpectGetter<int32_t>("GetInteger", row.integer, 12345, [&](int32_t& o) { return v.GetInteger(o); });
        ExpectGetter<int64_t>("GetLong", row.long_value, 12345, [&](int64_t& o) { return v.GetLong(o); });
        ExpectGetter<double>("GetDouble", row.double_value, 12345.0,
                             [&](double& o) { return v.GetDouble(o); });
        ExpectGetter<bool>("GetBoolean", row.boolean, true, [&](bool& o) { return v.GetBoolean(o); });
        ExpectGetter<double>("ConvertToDouble", row.converted_double, 12345.0,
                             [&](double& o) { return v.ConvertToDouble(o); });
        ExpectGetter<std::string>("ConvertToString", row.converted_string, "sentinel",
                                  [&](std::string& o) { return v.ConvertToString(o); });
        VariantVector vector{Variant::FromNull()};
        EXPECT_EQ(row.vector, v.GetVariantVector(vector));
        EXPECT_EQ(1u, vector.size());
        VariantMap map{{"sentinel", nullptr}};
        EXPECT_EQ(row.map, v.GetVariantMap(map));
        EXPECT_EQ(1u, map.size());
        EXPECT_EQ(row.map ? "a" : "sentinel", map.begin()->first);
        EXPECT_EQ(Variant::IsNumericKind(row.kind), row.kind == VariantKind::INTEGER ||
                                                        row.kind == VariantKind::LONG ||
                                                        row.kind == VariantKind::DOUBLE);
    }
}

TEST(VariantTest, NanIsNoIntegerButTrue) {
    const VariantPtr nan = Variant::FromDouble(std::nan(""));
    int32_t integer = 9;
    int64_t long_value = 9;
    bool boolean = false;
    EXPECT_FALSE(nan->GetInteger(integer));
    EXPECT_FALSE(nan->GetLong(long_value));
    EXPECT_EQ(9, integer);
    EXPECT_EQ(9, long_value);
    EXPECT_TRUE(nan->GetBoolean(boolean));
    EXPECT_TRUE(boolean);
    EXPECT_FALSE(IsEqual(nan, nan->Copy()));
}

TEST(VariantTest, LongIsLimitedToExactDoubles) {
    int64_t out = 0;
    EXPECT_TRUE(Variant::FromLong(9007199254740991LL)->GetLong(out));
    EXPECT_EQ(9007199254740991LL, out);
    EXPECT_TRUE(Variant::FromLong(-9007199254740991LL)->GetLong(out));
    EXPECT_EQ(-9007199254740991LL, out);
    for (const int64_t outside : {int64_t{9007199254740992}, int64_t{-9007199254740992}, INT64_MAX}) {
        SCOPED_TRACE(outside);
        try {
            Variant::FromLong(outside);
            FAIL() << "no error";
        } catch (const SdkError& error) {
            EXPECT_EQ("std.logic_error.out_of_range", error.GetCode());
            EXPECT_EQ("Integer cannot be stored accurately in a double", error.GetMessage());
            EXPECT_FALSE(error.GetDebugInfo().file.empty());
        }
    }
}

TEST(VariantTest, StringToNumberConversion) {
    struct Case {
        const char* text;
        std::optional<double> expected;
    };
    const Case cases[] = {
        {"12abc", 12.0}, {" 42.5abc", 42.5}, {"\t\n-3", -3.0}, {"+7", 7.0}, {"1e3", 1000.0},
        {".5", 0.5},     {"abc", {}},        {"", {}},         {"   ", {}}, {"+-1", {}},
        {"1e400", {}},   {"-1e400", {}},     {"0x10", 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        double out = -1.0;
        EXPECT_EQ(c.expected.has_value(), Variant::FromString(c.text)->ConvertToDouble(out));
        EXPECT_EQ(c.expected.value_or(-1.0), out);
    }
}

TEST(VariantTest, EqualityByKindAndPayload) {
    struct Case {
        const char* name;
        VariantPtr left;
        VariantPtr right;
        bool equal;
    };
    const Case cases[] = {
        {"null", Variant::FromNull(), Variant::FromNull(), true},
        {"integer and long", Variant::FromInteger(1), Variant::FromLong(1), false},
        {"integer and double", Variant::FromInteger(1), Variant::FromDouble(1.0), false},
        {"same integer", Variant::FromInteger(1), Variant::FromInteger(1), true},
        {"other integer", Variant::FromInteger(1), Variant::FromInteger(2), false},
        {"same string", Variant::FromString("a"), Variant::FromString("a"), true},
        {"other string", Variant::FromString("a"), Variant::FromString("A"), false},
        {"zero and minus zero", Variant::FromDouble(0.0), Variant::FromDouble(-0.0), true},
        {"booleans", Variant::FromBoolean(true), Variant::FromBoolean(true), true},
        {"string and null", Variant::FromString(""), Variant::FromNull(), false},
        {"empty vectors", Variant::FromVariantVector({}), Variant::FromVariantVector({}), true},
        {"vector and map", Variant::FromVariantVector({}), Variant::FromVariantMap({}), false},
        {"vectors of equal elements", Variant::FromStringVector({"a", "b"}),
         Variant::FromVariantVector({Variant::FromString("a"), Variant::FromString("b")}), true},
        {"vectors in other order", Variant::FromStringVector({"a", "b"}),
         Variant::FromStringVector({"b", "a"}), false},
        {"vectors of other length", Variant::FromStringVector({"a"}), Variant::FromStringVector({"a", "a"}),
         false},
        {"vectors with null elements", Variant::FromVariantVector({nullptr}),
         Variant::FromVariantVector({nullptr}), true},
        {"null element and value", Variant::FromVariantVector({nullptr}),
         Variant::FromVariantVector({Variant::FromNull()}), false},
        {"maps", Variant::FromStringMap({{"a", "1"}, {"b", "2"}}),
         Variant::FromVariantMap({{"b", Variant::FromString("2")}, {"a", Variant::FromString("1")}}), true},
        {"maps with other values", Variant::FromStringMap({{"a", "1"}}), Variant::FromStringMap({{"a", "2"}}),
         false},
        {"maps with other keys", Variant::FromStringMap({{"a", "1"}}), Variant::FromStringMap({{"b", "1"}}),
         false},
        {"nested", Variant::FromVariantMap({{"v", Variant::FromStringVector({"x"})}}),
         Variant::FromVariantMap({{"v", Variant::FromStringVector({"x"})}}), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.equal, IsEqual(c.left, c.right));
        EXPECT_EQ(c.equal, IsEqual(c.right, c.left));
    }
}

TEST(VariantTest, CopyKeepsKindAndPayloadAndSharesElements) {
    const VariantPtr element = Variant::FromString("e");
    const VariantPtr originals[] = {
        Variant::FromNull(),
        Variant::FromString("s"),
        Variant::FromInteger(3),
        Variant::FromLong(1LL << 40),
        Variant::FromDouble(0.25),
        Variant::FromBoolean(false),
        Variant::FromVariantVector({element}),
        Variant::FromVariantMap({{"k", element}}),
    };
    for (const VariantPtr& original : originals) {
        SCOPED_TRACE(static_cast<int>(original->GetKind()));
        const VariantPtr copy = original->Copy();
        EXPECT_NE(original.get(), copy.get());
        EXPECT_EQ(original->GetKind(), copy->GetKind());
        EXPECT_TRUE(IsEqual(original, copy));
    }
    VariantVector elements;
    ASSERT_TRUE(originals[6]->Copy()->GetVariantVector(elements));
    EXPECT_EQ(element.get(), elements[0].get());
}

TEST(VariantTest, GetStringMapKeepsConvertibleEntries) {
    const VariantPtr map = Variant::FromVariantMap({
        {"a", Variant::FromString("x")},
        {"b", Variant::FromInteger(7)},
        {"c", Variant::FromVariantMap({})},
        {"d", Variant::FromNull()},
        {"e", Variant::FromBoolean(true)},
        {"f", Variant::FromDouble(0.5)},
        {"g", Variant::FromVariantVector({})},
        {"h", nullptr},
    });
    std::map<std::string, std::string> out{{"stale", "entry"}};
    ASSERT_TRUE(map->GetStringMap(out));
    const std::map<std::string, std::string> expected{{"a", "x"}, {"b", "7"}, {"e", "1"}, {"f", "0.500000"}};
    EXPECT_EQ(expected, out);

    std::map<std::string, std::string> untouched{{"stale", "entry"}};
    EXPECT_FALSE(Variant::FromString("x")->GetStringMap(untouched));
    EXPECT_EQ(1u, untouched.count("stale"));
}

TEST(VariantTest, FactoriesOfStringContainers) {
    std::string text;
    VariantVector elements;
    ASSERT_TRUE(Variant::FromStringVector({"a", "b"})->GetVariantVector(elements));
    ASSERT_EQ(2u, elements.size());
    ASSERT_TRUE(elements[1]->GetString(text));
    EXPECT_EQ("b", text);

    std::map<std::string, std::string> strings;
    ASSERT_TRUE(Variant::FromStringMap({{"k", "v"}})->GetStringMap(strings));
    EXPECT_EQ((std::map<std::string, std::string>{{"k", "v"}}), strings);
}

TEST(VariantTest, TypedVectorReadsEveryElement) {
    const auto read = Variant::FromStringVector({"a", "b"})->GetTypedVector<Tag>();
    ASSERT_TRUE(read.HasValue());
    ASSERT_EQ(2u, read.ConstValue().size());
    EXPECT_EQ("a", read.ConstValue()[0]->name);
    EXPECT_EQ("b", read.ConstValue()[1]->name);

    const auto empty = Variant::FromVariantVector({})->GetTypedVector<Tag>();
    ASSERT_TRUE(empty.HasValue());
    EXPECT_TRUE(empty.ConstValue().empty());
}

TEST(VariantTest, TypedVectorErrors) {
    const auto not_vector = Variant::FromString("a")->GetTypedVector<Tag>();
    ASSERT_TRUE(not_vector.HasError());
    EXPECT_EQ("variant.not_vector", not_vector.Error().GetCode());
    EXPECT_EQ("type conversion error", not_vector.Error().GetMessage());
    EXPECT_EQ(-1, not_vector.Error().GetDebugInfo().line_number);

    // The second element fails: its error comes back unchanged.
    TagSerializer serializer;
    const auto bad_element =
        Variant::FromVariantVector({Variant::FromString("a"), Variant::FromInteger(2), Variant::FromNull()})
            ->GetTypedVector<Tag>(serializer);
    ASSERT_TRUE(bad_element.HasError());
    EXPECT_EQ("variant.not_type", bad_element.Error().GetCode());
    EXPECT_EQ("type error", bad_element.Error().GetMessage());

    const auto null_element = Variant::FromVariantVector({nullptr})->GetTypedVector<Tag>();
    ASSERT_TRUE(null_element.HasError());
    EXPECT_EQ("variant.not_type", null_element.Error().GetCode());
}

TEST(VariantTest, TypedObjectAndTypedVectorWriting) {
    const auto tag = Variant::FromString("t")->GetTypedObject<Tag>();
    ASSERT_TRUE(tag.HasValue());
    EXPECT_EQ("t", tag.ConstValue()->name);
    EXPECT_TRUE(Variant::FromInteger(1)->GetTypedObject<Tag>().HasError());

    const VariantPtr written = Variant::FromTypedVector<Tag>(
        {std::make_shared<Tag>(Tag{"a"}), nullptr, std::make_shared<Tag>(Tag{"c"})});
    const VariantPtr expected =
        Variant::FromVariantVector({Variant::FromString("a"), Variant::FromNull(), Variant::FromString("c")});
    EXPECT_TRUE(IsEqual(expected, written));
}

TEST(VariantTest, PrettyTextShowsOnlyTheValue) {
    const ToStringOptions pretty = ToStringOptions::Pretty();
    EXPECT_EQ("\"a\\\"b\"", Variant::FromString("a\"b")->ToString(pretty));
    EXPECT_EQ("7", Variant::FromInteger(7)->ToString(pretty));
    EXPECT_EQ("-9", Variant::FromLong(-9)->ToString(pretty));
    EXPECT_EQ("1.500000", Variant::FromDouble(1.5)->ToString(pretty));
    EXPECT_EQ("true", Variant::FromBoolean(true)->ToString(pretty));
    EXPECT_EQ(
        "[ 1, \"a\" ]",
        Variant::FromVariantVector({Variant::FromInteger(1), Variant::FromString("a")})->ToString(pretty));
    EXPECT_EQ("[ [ \"k\", \"v\" ], [ \"n\", 2 ] ]",
              Variant::FromVariantMap({{"k", Variant::FromString("v")}, {"n", Variant::FromInteger(2)}})
                  ->ToString(pretty));
    EXPECT_EQ("[]", Variant::FromVariantVector({})->ToString(pretty));
}

bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.rfind(prefix, 0) == 0;
}

TEST(VariantTest, RecordTextNamesClassValueAndBase) {
    const std::string base_prefix = "super: { class: \"Variant\",  super: { class: \"Object\", this: ";
    struct Case {
        VariantPtr variant;
        std::string prefix;
    };
    const Case cases[] = {
        {Variant::FromString("a"), "{ class: \"StringVariant\",  value: \"a\", " + base_prefix},
        {Variant::FromInteger(7), "{ class: \"IntegerVariant\",  value: 7, " + base_prefix},
        {Variant::FromLong(8), "{ class: \"LongVariant\",  value: 8, " + base_prefix},
        {Variant::FromDouble(0.5), "{ class: \"DoubleVariant\",  value: 0.500000, " + base_prefix},
        {Variant::FromBoolean(false), "{ class: \"BooleanVariant\",  value: false, " + base_prefix},
        {Variant::FromStringVector({"x"}),
         "{ class: \"VectorVariant\",  value: [ { class: \"StringVariant\",  value: \"x\", " + base_prefix},
        {Variant::FromStringMap({{"k", "v"}}),
         "{ class: \"VariantMapVariant\",  value: [ [ \"k\", { class: \"StringVariant\",  value: \"v\", " +
             base_prefix},
        {Variant::FromNull(), "{ class: \"NullVariant\",  " + base_prefix},
    };
    for (const Case& c : cases) {
        const std::string text = c.variant->ToString();
        SCOPED_TRACE(text);
        EXPECT_TRUE(StartsWith(text, c.prefix));
        EXPECT_EQ(" } } }", text.substr(text.size() - 6));
    }
    // The null variant has no value to show, so pretty text is its record too.
    EXPECT_TRUE(StartsWith(Variant::FromNull()->ToString(ToStringOptions::Pretty()),
                           "{ class: \"NullVariant\",  " + base_prefix));
}

TEST(VariantTest, KindText) {
    const std::pair<VariantKind, const char*> cases[] = {
        {VariantKind::VARIANT_NULL, "\"VARIANT_NULL\""},
        {VariantKind::STRING, "\"STRING\""},
        {VariantKind::INTEGER, "\"INTEGER\""},
        {VariantKind::LONG, "\"LONG\""},
        {VariantKind::DOUBLE, "\"DOUBLE\""},
        {VariantKind::BOOLEAN, "\"BOOLEAN\""},
        {VariantKind::VARIANT_VECTOR, "\"VARIANT_VECTOR\""},
        {VariantKind::VARIANT_MAP, "\"VARIANT_MAP\""},
        {static_cast<VariantKind>(8), "8"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.second, StringUtils::ToString(c.first));
    }
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile

namespace QuorvaneRarodezirMobile {
namespace {

using Line = Testing::FakeLoggingService::Line;

TEST(VariantLogTest, NarrowingFailuresAreLogged) {
    Testing::ScopedLogCapture log;
    int32_t integer = 0;
    int64_t long_value = 0;
    EXPECT_FALSE(Variant::FromLong(4294967296LL)->GetInteger(integer));
    EXPECT_FALSE(Variant::FromDouble(3000000000.0)->GetInteger(integer));
    EXPECT_FALSE(Variant::FromDouble(1e19)->GetLong(long_value));
    EXPECT_THROW(Variant::FromLong(9007199254740992LL), SdkError);
    const std::vector<Line> expected{
        {"error", "LongVariant", "4294967296 is outside the bounds of a 32-bit integer"},
        {"error", "DoubleVariant",
         "Rounded value 3000000000.000000 is outside the bounds of a 32-bit integer"},
        {"error", "DoubleVariant",
         "Rounded value 10000000000000000000.000000 is outside the bounds of a 64-bit integer"},
        {"error", "LongVariant",
         "9007199254740992 is outside the bounds of a double and may cause interop problems"},
    };
    EXPECT_EQ(expected, log.Lines());
}

TEST(VariantLogTest, FailedStringConversionIsLoggedAtDebugLevel) {
    Testing::ScopedLogCapture log;
    double out = 0.0;
    EXPECT_FALSE(Variant::FromString("abc")->ConvertToDouble(out));
    // A long text (event values may be) shows its first 256 bytes.
    const std::string long_text = std::string(300, 'x') + "tail";
    EXPECT_FALSE(Variant::FromString(long_text)->ConvertToDouble(out));
    const auto lines = log.Lines();
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ("debug", lines[0].level);
    EXPECT_EQ("StringVariant", lines[0].tag);
    EXPECT_EQ(
        "Cannot convert abc to double, Code: std.logic_error.invalid_argument\n"
        "Message: The text does not start with a number.",
        lines[0].message);
    EXPECT_EQ("Cannot convert " + std::string(256, 'x') +
                  "... to double, Code: std.logic_error.invalid_argument\n"
                  "Message: The text does not start with a number.",
              lines[1].message);
}

TEST(VariantTextTest, NestedMapVariantStopsAtTheDepthLimit) {
    // Argument, outer entry, outer value, inner map and inner entry take the
    // five levels: the inner entry's key and value show as "...".
    const std::map<std::string, std::shared_ptr<Variant>> argument{
        {"outer", Variant::FromVariantMap({{"inner", Variant::FromInteger(1)}})}};
    const std::string text = StringUtils::FormatString("%s", argument);
    EXPECT_NE(std::string::npos, text.find("value: [ [ ..., ... ] ]")) << text;
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile
