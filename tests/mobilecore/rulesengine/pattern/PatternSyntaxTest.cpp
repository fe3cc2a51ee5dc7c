#include "mobilecore/rulesengine/pattern/PatternSyntax.h"

#include <gtest/gtest.h>
#include <re2/re2.h>
#include <re2/set.h>

#include <string>
#include <vector>

#include "mobilecore/rulesengine/pattern/PatternReference.h"

namespace QuorvaneRarodezirMobile {
namespace {

// Patterns of every construct the reader steps over, as RE2 is given them
// (with an operator's anchor where one is shown), and values that hold them
// and miss them.
const std::vector<std::string> kPatterns = {
    "x+", "x*", "x?", "x{2,}", "x{2,5}", "x{2}", "x+?", "x*?", "x??", "x{2,}?", "x{0,}", "ab(cd)+", "a(?:b|c)*",
    "\\d+", "[0-9]+", "\\pL+", "\\p{Greek}+", "\\PL*", "\\QA+\\E", "\\Qab+", "\\QA\\E+", "[+]", "\\+", "[]+]",
    "[[:alpha:]]+", "x{01,}", "x{1,02}", "x{,3}", "x{1001,}", "a|b+", ".*", "foo.*", "x+$", "x+\\b", "(x+)",
    "(?i)x+", "(?U)x+", "(?i)+", "\\x{41}+", "\\x41+", "\\101+", "é+", "[a-z]+/[0-9]*", "^x+", "^x*", "x{2,1}",
    "x**", "(?P<name>ab)+", "a\\C+", "[^a]+", "x{", "x{2", "x{2,", "{2}", "a{1000}", "a{0}",
    // Counts RE2 does not read (past nine digits: the brace is text), repeats
    // of what reads nothing, a range that ends with "[".
    "x{2,1000000000}", "x{1000000000}", "x{1000000000,}", "x(?i)+", "x\\Q\\E+", "x\\Q\\E*", "[!-[:]x:]*",
    "[!-[:]|x:]+",
};

const std::vector<std::string> kValues = {
    "",     "x",     "xx",   "xxx",    "xxxxxx", "ab",  "abcd", "abcdcd", "ac",      "5",  "55",     "ά",
    "αβ",   "ab+",   "a+",   "A+",     "+",      "]",   "x{01,}", "x{1,02}", "x{,3}", "foo", "foobar", "x ",
    "xy",   "AAA",   "aé",   "ééé",    "a/1",    "q/",  "x{",   "x{2",    "x{2,",    "{2}", "b",      "bb",
    "a\xff", "\xff", "x{2,1000000000}", "x{1000000000}", "~x:]", "[!-[:]x:", "~",
};

// Each pattern RE2 reads is found in exactly the values its searched text is
// found in; one RE2 does not read is searched as written.
TEST(PatternSyntaxTest, TheSearchedTextIsFoundWhereThePatternIs) {
    int found = 0;
    int missed = 0;
    for (const std::string& pattern : kPatterns) {
        SCOPED_TRACE(pattern);
        const PatternSyntax::Reading reading = PatternSyntax::Read(pattern);
        const RE2 written(pattern, Testing::ReferenceOptions());
        if (!written.ok()) {
            continue;
        }
        const RE2 searched(reading.searched, Testing::ReferenceOptions());
        ASSERT_TRUE(searched.ok()) << reading.searched << ": " << searched.error();
        for (const std::string& value : kValues) {
            const bool expected = RE2::PartialMatch(value, written);
            EXPECT_EQ(expected, RE2::PartialMatch(value, searched)) << reading.searched << " in " << value;
            (expected ? found : missed) += 1;
        }
    }
    EXPECT_GT(found, 200);
    EXPECT_GT(missed, 200);
}

TEST(PatternSyntaxTest, ARepeatThatEndsAPatternIsSearchedOnceAtMost) {
    const struct {
        const char* pattern;
        const char* searched;
    } cases[] = {
        {"x+", "x"},           {"x*", "x{0}"},         {"x?", "x{0}"},       {"x{2,}", "x{2}"},
        {"x{2,5}", "x{2}"},    {"x+?", "x"},           {"x{2,}?", "x{2}"},   {"ab(cd)+", "ab(cd)"},
        {"\\pL+", "\\pL"},     {"\\QA\\E+", "\\QA\\E"}, {"a|b+", "a|b"},      {"foo.*", "foo.{0}"},
        // Kept as written: a repeat that does not end the pattern, a fixed
        // count, one inside a quote or class, and braces RE2 reads as
        // literals (a leading zero, no count).
        {"x+$", "x+$"},        {"x+\\b", "x+\\b"},     {"(x+)", "(x+)"},     {"x{2}", "x{2}"},
        {"\\Qab+", "\\Qab+"},  {"[]+]", "[]+]"},       {"x{01,}", "x{01,}"}, {"x{,3}", "x{,3}"},
        {"(?i)+", "(?i)+"},    {"^*", "^*"},
        // Past nine digits RE2 reads no count: the brace is text.
        {"x{2,1000000000}", "x{2,1000000000}"}, {"x{1000000000,}", "x{1000000000,}"},
        {"x{2,999999999}", "x{2}"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.searched, PatternSyntax::Read(c.pattern).searched) << c.pattern;
    }
}

// A pattern read as anchored at the start finds, anchored there, what it
// finds searched anywhere; the others are not read so.
TEST(PatternSyntaxTest, APatternReadAsAnchoredAtTheStartMatchesOnlyThere) {
    const struct {
        const char* pattern;
        bool anchored;
    } cases[] = {
        {"^abc", true},  {"^a+b", true},   {"\\Aab", true},  {"^(a|b)c", true}, {"^", true},      {"^x$", true},
        {"^a|b", false}, {"a|^b", false},  {"(?m)^a", false}, {"^*a", false},   {"(^a)", false},  {"a^", false},
        {"x^y", false},  {"\\^a", false},  {"[\\^]a", false}, {"abc", false},
        // A repeat after flags or an empty quote repeats the "^".
        {"^(?i)?a", false}, {"^\\Q\\E*a", false}, {"^(?i)\\Q\\E{0}a", false}, {"^\\Q", true},
        {"^(?i)a", true},   {"^\\Q\\Ea", true},   {"^(?:)*a", true},
        // "[!-[:]" is a class ("!" to "["), then ":]": the "|" is outermost.
        // A class has no range after "\d": "[:alpha:]" is a member and
        // "|" too.
        {"^[!-[:]|x:]", false}, {"^[!-[:]x:]", true}, {"^[\\d-[:alpha:]|x]", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        const PatternSyntax::Reading reading = PatternSyntax::Read(c.pattern);
        EXPECT_EQ(c.anchored, reading.start_anchored);
        if (!reading.start_anchored) {
            continue;
        }
        RE2::Set at_start(Testing::ReferenceOptions(), RE2::ANCHOR_START);
        ASSERT_EQ(0, at_start.Add(reading.searched, nullptr));
        ASSERT_TRUE(at_start.Compile());
        const RE2 anywhere(c.pattern, Testing::ReferenceOptions());
        for (const char* value :
             {"abc", "xabc", "ab", "b", "bc", "ac", "", "x", "\nab", "aab", "ba", "[x:]", "~x:]", "~|", "|"}) {
            EXPECT_EQ(RE2::PartialMatch(value, anywhere), at_start.Match(value, nullptr)) << value;
        }
    }
}

// The lead is the first piece when RE2 merges it with the first pieces
// alike of the patterns beside it: a character (lowered), a class, an escape
// of one, a dot, alone or repeated a fixed number of times.
TEST(PatternSyntaxTest, TheLeadIsAFirstPieceRE2Merges) {
    const struct {
        const char* pattern;
        const char* lead;
    } cases[] = {
        {"abc", "a"},          {"Abc", "a"},           {"[0-9]x", "[0-9]"},  {".{100}x", ".{100}"},
        {"\\dx", "\\d"},       {"\\pLx", "\\pL"},      {"\\p{Greek}x", "\\p{Greek}"}, {"éx", "é"},
        {"^ab", "a"},          {"[ab]{9}z", "[ab]{9}"}, {"\\.com", "\\."},   {"x", "x"},
        // None: a group, a piece with a loop or an optional one, a range of
        // counts, an alternation, an anchor, flags, a quote.
        {"(a)b", ""},          {"(?:a)b", ""},         {"a*b", ""},          {"a?b", ""},
        {"[0-9]+x", ""},       {"x{2,3}y", ""},        {"a|b", ""},          {"^a|b", ""},
        {"\\bx", ""},          {"(?i)x", ""},          {"\\Qx\\E", ""},      {"", ""},
        // A loop before the end: what follows it is a start of its own.
        {"shop\\.com/.*x", ""}, {"a+b", ""},          {"ab{2,}c", ""},      {"ab*", "a"},
        {"ab?c", "a"},          {"a.{3}b", "a"},
        // Read from the searched text: patterns searched alike read alike.
        {"x+", "x"},            {"x{2,}", "x{2}"},     {"[0-9]+", "[0-9]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.lead, PatternSyntax::Read(c.pattern).lead) << c.pattern;
    }
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile
