#include <gtest/gtest.h>
#include <re2/re2.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "mobilecore/rulesengine/pattern/PatternShape.h"

namespace QuorvaneRarodezirMobile {
namespace {

constexpr size_t kMaxPositions = 4096;

// Characters past ASCII whose lead bytes a position must hold when RE2 reads
// them: two, three and four bytes long, and those that fold with "k" and "s".
const char* const kPastAscii[] = {"é", "σ", "Ж", "\u212a", "ſ", "中", "😀"};

RE2::Options CaseInsensitive() {
    RE2::Options options;
    options.set_case_sensitive(false);
    options.set_log_errors(false);
    return options;
}

TEST(PatternShapeTest, EscapesAndClassesReadTheBytesRe2ReadsIgnoringCase) {
    // Each pattern reads one character. Its position holds exactly the ASCII
    // characters RE2 reads, the lead byte of each character past ASCII RE2
    // reads, and, when `ascii_only`, nothing past ASCII.
    struct Case {
        const char* pattern;
        bool ascii_only;
    };
    const Case cases[] = {
        {R"(\d)", true},          {R"(\D)", false},         {R"(\w)", false},        {R"(\W)", false},
        {R"(\s)", true},          {R"(\S)", false},         {R"([\D])", false},      {R"([^\D])", true},
        {R"([^\W])", false},      {R"([^\S\d])", true},     {R"([\w\s])", false},    {"[[:^alpha:]]", false},
        {"[[:upper:]]", false},   {".", false},             {"(?s).", false},         {"K", false},
        {R"(\x{41})", false},     {"(?-i)A", true},         {R"((?-i:\W))", false},   {R"(\QA\E)", false},
        {"(?P<Name>x)", false},   {"(?U)[A-C]", true},      {R"(\.)", true},          {"é", false},
    };
    for (const Case& test_case : cases) {
        SCOPED_TRACE(test_case.pattern);
        const PatternShape shape = PatternShape::Read(test_case.pattern, kMaxPositions);
        ASSERT_TRUE(shape.Understood());
        ASSERT_EQ(shape.Positions().size(), 1u);
        const PatternShape::ByteSet& bytes = shape.Positions().front().bytes;
        const RE2 program(test_case.pattern, CaseInsensitive());
        ASSERT_TRUE(program.ok());
        for (int c = 0; c < 0x80; ++c) {
            EXPECT_EQ(bytes.test(static_cast<size_t>(c)),
                      RE2::FullMatch(std::string(1, static_cast<char>(c)), program))
                << "byte " << c;
        }
        for (const char* character : kPastAscii) {
            if (RE2::FullMatch(character, program)) {
                EXPECT_TRUE(bytes.test(static_cast<unsigned char>(character[0]))) << character;
            }
        }
        bool past_ascii = false;
        for (size_t c = 0x80; c < 256; ++c) {
            past_ascii = past_ascii || bytes.test(c);
        }
        if (test_case.ascii_only) {
            EXPECT_FALSE(past_ascii);
        }
    }
}

TEST(PatternShapeTest, ReadsAnchorsRepeatsQuotesFlagsAndGroupNames) {
    struct Case {
        const char* pattern;
        bool understood;
        bool acyclic;
        bool start_anchored;
        int64_t end_window_bytes;
        int64_t max_match_bytes;
        std::vector<std::string> lead_keys;
    };
    const Case cases[] = {
        {"abc", true, true, false, -1, 3, {"a", "b", "c"}},
        {"ABC", true, true, false, -1, 3, {"a", "b", "c"}},
        {"^ab", true, true, true, -1, 2, {"a", "b"}},
        {R"(\Aab)", true, true, true, -1, 2, {"a", "b"}},
        {R"((?m)\Aab)", true, true, true, -1, 2, {"a", "b"}},
        {"(?m)^ab", true, true, false, -1, 2, {"a", "b"}},
        {"ab$", true, true, false, 2, 2, {"a", "b"}},
        {R"(ab\z)", true, true, false, 2, 2, {"a", "b"}},
        {R"(\Bab$)", true, true, false, -1, 2, {}},
        {R"(a\B)", true, true, false, -1, 1, {"a"}},
        {R"(\W{2}x$)", true, true, false, 9, 9, {R"(\W{2})", "x"}},
        {R"(\d+$)", true, false, false, -1, -1, {}},
        {"(?U)a+b", true, false, false, -1, -1, {}},
        {"(?P<Name>ab)c", true, true, false, -1, 3, {}},
        {R"(\QA.B\E)", true, true, false, -1, 3, {"a", R"(\.)", "b"}},
        {R"(a\.b)", true, true, false, -1, 3, {"a", R"(\.)", "b"}},
        {R"(\Qa|b)", true, true, false, -1, 3, {"a", R"(\|)", "b"}},
        {R"(\Qab\E*c)", true, false, false, -1, -1, {"a"}},
        {R"(\x41b|ac)", true, true, false, -1, 2, {"a"}},
        {R"(a\Cb)", true, true, false, -1, 3, {"a", R"(\C)", "b"}},
        // A count with a leading zero is literal text, as RE2 reads it.
        {"a{01}", true, true, false, -1, 5, {"a", R"(\{)", "0", "1", R"(\})"}},
        // Not understood: what RE2 refuses, repeats of what reads nothing,
        // and Unicode classes (which run alone).
        {R"(\pL)", false, true, false, -1, -1, {}},
        {R"(a[^\P{Greek}]b)", false, true, false, -1, -1, {}},
        {R"(a\Q\E*)", false, true, false, -1, -1, {}},
        {R"(\p{Nope})", false, true, false, -1, -1, {}},
        {"(?p<n>x)", false, true, false, -1, -1, {}},
        {"(?<n>x)", false, true, false, -1, -1, {}},
        {"(?I)x", false, true, false, -1, -1, {}},
        {R"(\8)", false, true, false, -1, -1, {}},
        {"[[:Alpha:]]", false, true, false, -1, -1, {}},
        {R"([\Q])", false, true, false, -1, -1, {}},
    };
    for (const Case& test_case : cases) {
        SCOPED_TRACE(test_case.pattern);
        const PatternShape shape = PatternShape::Read(test_case.pattern, kMaxPositions);
        ASSERT_EQ(shape.Understood(), test_case.understood);
        if (!test_case.understood) {
            continue;
        }
        EXPECT_EQ(shape.Acyclic(), test_case.acyclic);
        EXPECT_EQ(shape.StartAnchored(), test_case.start_anchored);
        EXPECT_EQ(shape.EndWindowBytes(), test_case.end_window_bytes);
        EXPECT_EQ(shape.MaxMatchBytes(), test_case.max_match_bytes);
        EXPECT_EQ(shape.LeadKeys(), test_case.lead_keys);
    }
}

TEST(PatternShapeTest, PositionsFollowOneAnotherAsThePatternReads) {
    // "\Qa*\E+" reads "a", then "*" once or more: the quote's "*" is a
    // character, and the repeat after it repeats that character.
    const PatternShape shape = PatternShape::Read(R"(\Qa*\E+)", kMaxPositions);
    ASSERT_TRUE(shape.Understood());
    ASSERT_EQ(shape.Positions().size(), 2u);
    EXPECT_EQ(shape.First(), std::vector<int32_t>({0}));
    EXPECT_EQ(shape.Positions()[0].follow, std::vector<int32_t>({1}));
    EXPECT_EQ(shape.Positions()[1].follow, std::vector<int32_t>({1}));
    EXPECT_TRUE(shape.Positions()[1].bytes.test('*'));
    EXPECT_FALSE(shape.Acyclic());
    // A pattern past the positions it is given is not understood.
    EXPECT_FALSE(PatternShape::Read("a{100}", 50).Understood());
    EXPECT_TRUE(PatternShape::Read("a{100}", 100).Understood());
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile
