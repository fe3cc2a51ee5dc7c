/*
 * Checks the conversion between PlatformValue trees and JSON text. Values that JSON can hold are
 * written, compared with the exact text and read back to an equal value; the others must fail with
 * the serializer's own domain and code. Reading accepts a dictionary or an array at the top level
 * and reports anything else as a read error. IsValidJsonObject must agree with WriteText on every
 * row of the table.
 */
#include "platform/os/JsonSerialization.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace QuorvaneRarodezirMobile {
namespace {

PlatformValue SerializedText(const std::string& text) {
    return PlatformValue::Text(text);
}

// Builds from the inside out: Nested(1) is one empty dictionary, and each pass of the loop wraps
// the value once more, so the result has exactly the given number of levels.
PlatformValue Nested(int levels) {
    PlatformValue value = PlatformValue::Dictionary();
    for (int i = 1; i < levels; ++i) {
        value = PlatformValue::Dictionary({{SerializedText("k"), value}});
    }
    return value;
}

TEST(JsonSerializationTest, WritesOnlyWhatJsonCanHold) {
    struct Case {
        const char* name;
        PlatformValue value;
        const char* compact;  // null: not JSON
    };
    // Dictionary entries are expected in insertion order, not sorted, as the first row's text
    // shows.
    const Case cases[] = {
        {"every JSON kind",
         PlatformValue::Dictionary({{SerializedText("s"), SerializedText("a\"b")},
                                    {SerializedText("i"), PlatformValue::Number(int64_t{-3})},
                                    {SerializedText("d"), PlatformValue::Number(1.5)},
                                    {SerializedText("b"), PlatformValue::Boolean(true)},
                                    {SerializedText("n"), PlatformValue::Null()},
                                    {SerializedText("a"), PlatformValue::Array({SerializedText("x"), PlatformValue::Dictionary()})}}),
         "{\"s\":\"a\\\"b\",\"i\":-3,\"d\":1.5,\"b\":true,\"n\":null,\"a\":[\"x\",{}]}"},
        {"top-level array", PlatformValue::Array({PlatformValue::Number(int64_t{1})}), "[1]"},
        // Not JSON.
        {"top-level text", SerializedText("x"), nullptr},
        {"nothing", PlatformValue(), nullptr},
        {"date", PlatformValue::Array({PlatformValue::Date(1)}), nullptr},
        {"data", PlatformValue::Dictionary({{SerializedText("d"), PlatformValue::Data({1})}}), nullptr},
        {"number key", PlatformValue::Dictionary({{PlatformValue::Number(int32_t{1}), SerializedText("v")}}), nullptr},
        {"text not UTF-8", PlatformValue::Array({SerializedText("\xff")}), nullptr},
        {"infinite number", PlatformValue::Array({PlatformValue::Number(std::numeric_limits<double>::infinity())}),
         nullptr},
        {"nested too deeply", Nested(257), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Seeded with a marker domain, so the success branch can tell that a successful write
        // leaves the caller's error alone.
        PlatformError error{"untouched", 42, ""};
        const auto text = JsonSerialization::WriteText(c.value, false, &error);
        EXPECT_EQ(JsonSerialization::IsValidJsonObject(c.value), c.compact != nullptr);
        if (c.compact != nullptr) {
            ASSERT_TRUE(text.has_value());
            EXPECT_EQ(*text, c.compact);
            EXPECT_EQ(error.domain, "untouched");
            // Equality includes the number's type code, so -3 must come back as a 64-bit integer
            // and 1.5 as a double. Passing null for the error is allowed.
            EXPECT_EQ(JsonSerialization::ReadText(*text, nullptr), c.value);
        } else {
            EXPECT_FALSE(text.has_value());
            EXPECT_EQ(error.domain, JsonSerialization::ERROR_DOMAIN);
            EXPECT_EQ(error.code, JsonSerialization::WRITE_ERROR);
        }
    }
    // The depth limit is inclusive: 256 levels pass here, while the table's 257 are refused.
    EXPECT_TRUE(JsonSerialization::IsValidJsonObject(Nested(256)));
}

TEST(JsonSerializationTest, PrettyTextReadsBackTheSameValue) {
    const PlatformValue value = PlatformValue::Dictionary({{SerializedText("k"), PlatformValue::Array({SerializedText("v")})}});
    const auto text = JsonSerialization::WriteText(value, true, nullptr);
    ASSERT_TRUE(text.has_value());
    EXPECT_NE(text->find('\n'), std::string::npos);
    EXPECT_EQ(JsonSerialization::ReadText(*text, nullptr), value);
}

TEST(JsonSerializationTest, ReadsContainersAndRefusesTheRest) {
    // For a repeated key the last value wins. 18446744073709551615 is above the int64_t maximum of
    // 9223372036854775807, so it is read as a double instead of wrapping to a negative number.
    EXPECT_EQ(JsonSerialization::ReadText("{\"a\":1,\"a\":2,\"big\":18446744073709551615}", nullptr),
              PlatformValue::Dictionary({{SerializedText("a"), PlatformValue::Number(int64_t{2})},
                                         {SerializedText("big"), PlatformValue::Number(18446744073709551615.0)}}));

    // 100000 open brackets: the reader must return an error for such depth, not exhaust the stack.
    std::string deep;
    for (int i = 0; i < 100000; ++i) {
        deep += "[";
    }
    for (const std::string& bad : {std::string(""), std::string("\"text\""), std::string("{\"a\":"),
                                   std::string("[1] 2"), deep}) {
        // Cuts the trace to 20 characters, because the deep text would flood the output.
        SCOPED_TRACE(bad.substr(0, 20));
        PlatformError error;
        EXPECT_TRUE(JsonSerialization::ReadText(bad, &error).IsNothing());
        EXPECT_EQ(error.domain, JsonSerialization::ERROR_DOMAIN);
        EXPECT_EQ(error.code, JsonSerialization::READ_ERROR);
        EXPECT_FALSE(error.description.empty());
    }
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile
