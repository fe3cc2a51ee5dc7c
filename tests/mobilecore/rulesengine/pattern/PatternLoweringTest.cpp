/*
 * Runs a table of patterns through the lowering and checks that literal letters change case while
 * escapes, group names and flags stay as written, since turning \D into \d would invert its
 * meaning.
 */
#include <gtest/gtest.h>

#include <string>

#include "mobilecore/rulesengine/pattern/PatternLowering.h"

namespace QuorvaneRarodezirMobile {
namespace {

TEST(PatternLoweringTest, LowersLiteralsAndKeepsTheSyntaxAsWritten) {
    struct Case {
        const char* pattern;
        const char* lowered;
    };
    // A bracket right after [ or [^ is a literal, so A in []A] is still inside the class. The last
    // rows are malformed: a byte that is not UTF-8, a trailing backslash, an unclosed class.
    const Case cases[] = {
        {"ABC", "abc"},
        {R"(\D\W\S\B\A\z\C)", R"(\D\W\S\B\A\z\C)"},
        {R"(A\pLB\p{Greek}C\PN\P{^Lu})", R"(a\pLb\p{Greek}c\PN\P{^Lu})"},
        {R"(\x{4A}X\x4Ax\101)", R"(\x{4A}x\x4Ax\101)"},
        {R"(\QA.B\EC\QD)", R"(\Qa.b\Ec\Qd)"},
        {"(?U)A(?P<Name>B)(?i:C)(?-i)D", "(?U)a(?P<Name>b)(?i:c)(?-i)d"},
        {R"([A-Z\D\pL[:^Alpha:]][^\WÉ])", R"([a-z\D\pL[:^Alpha:]][^\Wé])"},
        {"[]A][^]B]", "[]a][^]b]"},
        {"ÄÖÜ İ Σ", "äöü i σ"},
        {"AB\xff\\D", "ab\xff\\D"},
        {R"(A\)", R"(a\)"},
        {"[A", "[a"},
    };
    // A failing row doesn't stop the later ones; the trace tells which pattern failed.
    for (const Case& test_case : cases) {
        SCOPED_TRACE(test_case.pattern);
        EXPECT_EQ(PatternLowering::LowerLiterals(test_case.pattern), test_case.lowered);
    }
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile
