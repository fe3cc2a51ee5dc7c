/*
 * Runs one table of inputs through the Base64 decoder of the native encoding service; a refused
 * input shows only as an empty result, the same as decoding nothing.
 */
#include "platform/services/encoding/NativeEncodingService.h"

#include <gtest/gtest.h>

#include <string>

namespace QuorvaneRarodezirMobile {
namespace {

TEST(NativeEncodingServiceTest, DecodesOnlyStrictBase64OfUtf8Text) {
    struct Case {
        const char* name;
        std::string input;
        std::string expected;
    };
    // Four characters carry 24 bits, and each padding sign takes 8 away: "YWI=" leaves 16 bits,
    // the two bytes of "ab".
    const Case cases[] = {
        {"a word", "aGVsbG8=", "hello"},
        {"no padding", "aGVsbG8h", "hello!"},
        {"two padding", "YQ==", "a"},
        {"one padding", "YWI=", "ab"},
        {"multibyte", "w6k=", "\xC3\xA9"},
        // Refused: the empty string results.
        {"empty", "", ""},
        {"line break after", "aGVsbG8=\n", ""},
        {"blank inside", "aGVs bG8=", ""},
        {"percent signs", "%%%", ""},
        {"length not a multiple of 4", "YWI", ""},
        {"padding in the middle", "YQ==YQ==", ""},
        {"three padding", "Y===", ""},
        {"URL-safe alphabet", "-_8=", ""},
        {"not UTF-8 (0xC3 0x28)", "wyg=", ""},
    };
    const auto service = CreateNativeEncodingService();
    for (const Case& c : cases) {
        // The rows share one expectation, so this names the row that failed.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected, service->Base64Decode(c.input));
    }
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile
