/*
 * Checks how PlatformValue compares, converts and stores values. Kind and number type take part in
 * equality, and dictionary lookup follows the same rule for its keys. The empty value,
 * PlatformValue(), is distinct from Null: containers drop the first and keep the second.
 */
#include "platform/os/PlatformValue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace QuorvaneRarodezirMobile {
namespace {

PlatformValue ValueText(const std::string& text) {
    return PlatformValue::Text(text);
}

TEST(PlatformValueTest, BooleansNumbersAndTextsStayDistinct) {
    EXPECT_NE(PlatformValue::Boolean(true), PlatformValue::Number(int32_t{1}));
    EXPECT_NE(PlatformValue::Number(int32_t{1}), PlatformValue::Number(int64_t{1}));  // type codes differ
    EXPECT_EQ(PlatformValue::Number(int64_t{1}).NumberTypeCode(), 4);
    EXPECT_EQ(PlatformValue::Number(2.0).NumberTypeCode(), 6);
    EXPECT_TRUE(PlatformValue::Number(2.0).HasFloatingPayload());
    EXPECT_EQ(PlatformValue::Boolean(true).NumberTypeCode(), 0);
    // The explicit length keeps the zero byte and what follows it; a plain literal would end at
    // "a".
    EXPECT_EQ(ValueText(std::string("a\0b", 3)).TextBytes().size(), 3u);
    EXPECT_NE(ValueText(""), PlatformValue());
    EXPECT_NE(PlatformValue::Null(), PlatformValue());
    EXPECT_EQ(PlatformValue::Date(12.5).DateSeconds(), 12.5);
    EXPECT_EQ(PlatformValue::Number(int64_t{std::numeric_limits<int64_t>::min()}).AsInt64(),
              std::numeric_limits<int64_t>::min());
    // A double beyond the int64_t range is clamped to the nearest limit.
    EXPECT_EQ(PlatformValue::Number(1e300).AsInt64(), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(PlatformValue::Number(-1e300).AsInt64(), std::numeric_limits<int64_t>::min());
    // Narrowing keeps the low 32 bits: 0x100000002 is 2^32 + 2, which leaves 2.
    EXPECT_EQ(PlatformValue::Number(int64_t{0x100000002}).AsInt32(), 2);
}

TEST(PlatformValueTest, DictionariesKeepInsertionOrderAndTakeAnyKey) {
    PlatformValue dictionary = PlatformValue::Dictionary();
    dictionary.Set(ValueText("z"), ValueText("1"));
    dictionary.Set(PlatformValue::Number(int32_t{7}), ValueText("number key"));
    dictionary.Set(ValueText("a"), ValueText("2"));
    dictionary.Set(ValueText("z"), ValueText("replaced"));  // keeps its place
    dictionary.Set(PlatformValue(), ValueText("ignored"));
    EXPECT_EQ(dictionary.DebugText(), "{\"z\": \"replaced\", 7 (type 3): \"number key\", \"a\": \"2\"}");
    ASSERT_NE(dictionary.Find(PlatformValue::Number(int32_t{7})), nullptr);
    // The key was stored as a 32-bit 7 (type 3), so a 64-bit 7 (type 4) does not find it.
    EXPECT_EQ(dictionary.Find(PlatformValue::Number(int64_t{7})), nullptr);
    EXPECT_EQ(*dictionary.Find("a"), ValueText("2"));

    dictionary.Set(ValueText("a"), PlatformValue());  // NOTHING removes
    EXPECT_EQ(dictionary.Find("a"), nullptr);
    EXPECT_TRUE(dictionary.Remove(ValueText("z")));
    EXPECT_FALSE(dictionary.Remove(ValueText("z")));
    // With "a" and "z" gone, the number key 7 remains.
    EXPECT_EQ(dictionary.Count(), 1u);

    PlatformValue array = PlatformValue::Array({ValueText("x"), PlatformValue(), PlatformValue::Null()});
    array.Append(PlatformValue());
    // Of four items given, the two empty ones are dropped, by the constructor and by Append alike.
    EXPECT_EQ(array.DebugText(), "[\"x\", <null>]");
    EXPECT_EQ(PlatformValue::Dictionary({{ValueText("k"), array}}), PlatformValue::Dictionary({{ValueText("k"), array}}));
    // Insertion order counts in equality, so the same pairs in another order differ.
    EXPECT_NE(PlatformValue::Dictionary({{ValueText("a"), ValueText("1")}, {ValueText("b"), ValueText("2")}}),
              PlatformValue::Dictionary({{ValueText("b"), ValueText("2")}, {ValueText("a"), ValueText("1")}}));
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile
