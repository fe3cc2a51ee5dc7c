/*
 * Checks reading JSON text into variants and writing them back, mostly at the edges: nesting
 * depth, the length of quoted input and the kind given to a number. Two helpers build deep input,
 * one as text for the parser and one as variants for the writer, so both directions are tried on
 * either side of the same 256-level limit. Failures arrive as thrown errors, which the tests catch
 * and compare by code and message.
 */
#include "platform/services/json/JsonText.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "mobilecore/util/Variant.h"
#include "support/ThrownSdkError.h"

namespace QuorvaneRarodezirMobile {
namespace {

using Testing::ThrownSdkError;

std::string Repeat(const std::string& part, size_t times) {
    std::string text;
    for (size_t i = 0; i < times; ++i) {
        text += part;
    }
    return text;
}

// A vector variant holding `levels` nested vectors (itself included), the
// innermost holding the number 1.
std::shared_ptr<Variant> NestedVectors(size_t levels) {
    // This innermost vector is already the first level, so the loop adds levels - 1 around it.
    std::shared_ptr<Variant> value = Variant::FromVariantVector({Variant::FromInteger(1)});
    for (size_t i = 1; i < levels; ++i) {
        value = Variant::FromVariantVector({value});
    }
    return value;
}

TEST(JsonTextTest, NestingUpTo256LevelsReadsAndDeeperFails) {
    // The parser returns the elements of the outermost array, so 256 nested brackets give a size
    // of 1.
    EXPECT_EQ(1u, JsonText::ParseArray(Repeat("[", 256) + Repeat("]", 256)).size());
    // The 255 wrappers and the innermost {} make 256 levels together.
    EXPECT_EQ(1u, JsonText::ParseObject(Repeat("{\"a\":", 255) + "{}" + Repeat("}", 255)).size());

    // The unclosed inputs are broken JSON too, yet the depth error is expected. The limit must
    // therefore act while reading, before the missing brackets are noticed.
    const struct {
        const char* name;
        std::string text;
        bool object;
    } cases[] = {
        {"257 arrays", Repeat("[", 257) + Repeat("]", 257), false},
        {"257 objects", Repeat("{\"a\":", 256) + "{}" + Repeat("}", 256), true},
        {"100000 unclosed arrays", Repeat("[", 100000), false},
        {"100000 unclosed arrays in an object", "{\"a\":" + Repeat("[", 100000), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The casts to void give both branches of the conditional the same type, whatever the two
        // parsers return.
        const SdkError error =
            ThrownSdkError([&] { c.object ? (void)JsonText::ParseObject(c.text) : (void)JsonText::ParseArray(c.text); });
        EXPECT_EQ("json.serialization_error", error.GetCode());
        const std::string quoted = c.text.size() > 256 ? c.text.substr(0, 256) + "..." : c.text;
        EXPECT_EQ("Failed to create json object for string: " + quoted + " error: JSON nested deeper than 256 levels",
                  error.GetMessage());
    }
}

TEST(JsonTextTest, ErrorMessagesQuoteAtMost256BytesOfTheInput) {
    // An unterminated string: the reader's reason repeats what it read last.
    const std::string secret = "{\"id\": \"" + Repeat("0123456789", 1000);
    const SdkError error = ThrownSdkError([&] { JsonText::ParseObject(secret); });
    EXPECT_EQ("json.serialization_error", error.GetCode());
    const std::string prefix = "Failed to create json object for string: " + secret.substr(0, 256) + "... error: ";
    EXPECT_EQ(prefix, error.GetMessage().substr(0, prefix.size()));
    // The reason is limited as well: at most 256 bytes and the three dots may follow the prefix,
    // though the input has 10008 bytes.
    EXPECT_LE(error.GetMessage().size(), prefix.size() + 256 + 3);
}

TEST(JsonTextTest, ExcerptNeverSplitsAUtf8Sequence) {
    const std::string e_acute = "\xc3\xa9";
    const std::string euro = "\xe2\x82\xac";
    // The limit is 8 bytes. Seven letters and a two-byte character make 9, and a cut at 8 would
    // split the character, so the excerpt backs up to 7. For stray continuation bytes it backs up
    // three at most, from 8 to 5, and does not search on to the start.
    const struct {
        const char* name;
        std::string text;
        std::string expected;
    } cases[] = {
        {"short", "abc", "abc"},
        {"exactly the limit", Repeat("a", 8), Repeat("a", 8)},
        {"ascii cut", Repeat("a", 9), Repeat("a", 8) + "..."},
        {"two-byte sequence across the cut", Repeat("a", 7) + e_acute, Repeat("a", 7) + "..."},
        {"three-byte sequence across the cut", Repeat("a", 6) + euro, Repeat("a", 6) + "..."},
        {"sequence ends at the cut", Repeat("a", 6) + e_acute + "b", Repeat("a", 6) + e_acute + "..."},
        {"stray continuation bytes", Repeat("\x80", 12), Repeat("\x80", 5) + "..."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected, JsonText::Excerpt(c.text, 8));
    }
}

TEST(JsonTextTest, WritingNestingUpTo256LevelsWorksAndDeeperFails) {
    JsonText::VariantVector levels_256;
    // The vector passed to WriteArray counts as a level itself, so handing over the elements of
    // the outermost vector still writes 256 levels.
    NestedVectors(256)->GetVariantVector(levels_256);
    const std::string text = JsonText::WriteArray(levels_256, "prefix:");
    EXPECT_EQ(1u, JsonText::ParseArray(text).size());

    JsonText::VariantVector levels_257;
    NestedVectors(257)->GetVariantVector(levels_257);
    const SdkError error = ThrownSdkError([&] { JsonText::WriteArray(levels_257, "prefix:"); });
    EXPECT_EQ("json.serialization_error", error.GetCode());
    EXPECT_EQ("prefix:JSON nested deeper than 256 levels", error.GetMessage());
}

TEST(JsonTextTest, NumbersBecomeTheNarrowestKindThatHoldsThem) {
    const auto values = JsonText::ParseArray(
        "[0, -2147483648, 2147483647, 2147483648, -2147483649, 9007199254740991, 1.0, 1e2, -0.0]");
    // A fraction or an exponent makes a number a double even when its value is whole, as with 1.0
    // and 1e2. Otherwise the 32-bit range decides: 2147483647 is an integer and 2147483648 a long.
    const VariantKind expected[] = {VariantKind::INTEGER, VariantKind::INTEGER, VariantKind::INTEGER,
                                    VariantKind::LONG,    VariantKind::LONG,    VariantKind::LONG,
                                    VariantKind::DOUBLE,  VariantKind::DOUBLE,  VariantKind::DOUBLE};
    // Has to stop the test on a mismatch, because the loop uses the indexes of values to read
    // expected.
    ASSERT_EQ(9u, values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(expected[i], values[i]->GetKind());
    }
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile
