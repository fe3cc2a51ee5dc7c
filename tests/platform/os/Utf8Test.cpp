/*
 * Runs IsValidUtf8 over a table of byte strings, well-formed rows first and malformed ones after,
 * and compares each answer with the row's flag.
 */
#include "platform/os/Utf8.h"

#include <gtest/gtest.h>

namespace QuorvaneRarodezirMobile {
namespace {

TEST(Utf8Test, AcceptsWellFormedTextOnly) {
    const struct {
        const char* name;
        // A std::string carries its own length, so the row with the embedded NUL keeps all 3
        // bytes; built from a bare literal it would end after the first one.
        std::string text;
        bool valid;
    } cases[] = {
        {"empty", "", true},
        {"ascii", "plain {}", true},
        {"two bytes", "\xC3\xA9", true},
        {"three bytes", "\xE2\x82\xAC", true},
        {"four bytes", "\xF0\x9F\x98\x80", true},
        {"highest code point", "\xF4\x8F\xBF\xBF", true},
        {"embedded nul", std::string("a\0b", 3), true},
        {"latin-1", "caf\xE9", false},
        {"stray continuation", "\x80", false},
        {"truncated", "\xE2\x82", false},
        {"overlong two bytes", "\xC0\xAF", false},
        {"overlong three bytes", "\xE0\x80\xAF", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"above U+10FFFF", "\xF4\x90\x80\x80", false},
        {"bad continuation", "\xE2\x28\xA1", false},
        {"invalid lead", "\xFF", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.valid, IsValidUtf8(c.text));
    }
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile
