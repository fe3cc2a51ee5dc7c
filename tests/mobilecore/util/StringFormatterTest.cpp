/*
 * Pins down the formatter's directive language, which looks like printf but lets the argument's
 * own type decide its text. Tables pair a deferred call with the exact text expected, and one
 * runner evaluates them. The cases go from copying literals, through choosing arguments by counter
 * or position, to passing options and the directive on to the argument's renderer.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "mobilecore/util/StringUtils.h"

namespace QuorvaneRarodezirMobile {
namespace {

struct Case {
    const char* name;
    // Held as a callable so that formatting happens inside the runner, after the case name has
    // been put on the trace.
    std::function<std::string()> format;
    std::string expected;
};

void RunCases(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected, c.format());
    }
}

// Writes the directive it was rendered for.
struct ShowsSpec {};
// The formatter reaches this overload for a ShowsSpec argument. The options carry the directive
// without its percent sign and position, so "%2$-#+ 0,(12.34x" arrives as "-#+ 0,(12.34x".
void ToStringImpl(std::ostream& out, const ShowsSpec&, const ToStringOptions& options) {
    out << "<" << options.formatSpec << ">";
}

ToStringOptions Quoting() {
    ToStringOptions options;
    options.quoteStrings = true;
    return options;
}

TEST(StringFormatterTest, LiteralsAndStrayPercentSigns) {
    // A percent sign that starts no valid directive ends processing: it and the whole rest are
    // copied, so a later %s stays as written. A blank counts as a flag, so in "%s % %s" the middle
    // "% %" is a percent conversion, the s after it is a literal, and the result is "1 %s". The
    // zero byte case passes its length of 6 explicitly; otherwise the string would end at that
    // byte before reaching the formatter.
    RunCases({
        {"empty format", [] { return StringUtils::FormatString(""); }, ""},
        {"empty text format", [] { return StringUtils::FormatString(std::string()); }, ""},
        {"no directive", [] { return StringUtils::FormatString("plain text"); }, "plain text"},
        {"lone percent at the end", [] { return StringUtils::FormatString("100%"); }, "100%"},
        {"lone percent at the end with args", [] { return StringUtils::FormatString("%s 100%", 1); }, "1 100%"},
        {"only a percent", [] { return StringUtils::FormatString("%"); }, "%"},
        {"percent and exclamation mark stops processing",
         [] { return StringUtils::FormatString("a %! %s", "x"); }, "a %! %s"},
        {"stray percent after a directive", [] { return StringUtils::FormatString("%s %! %s", 1, 2); },
         "1 %! %s"},
        {"a blank is a flag", [] { return StringUtils::FormatString("%s % %s", 1, 2); }, "1 %s"},
        {"position without conversion", [] { return StringUtils::FormatString("x%1$", 1); }, "x%1$"},
        {"precision without digits", [] { return StringUtils::FormatString("%.f|%s", 1, 2); }, "%.f|%s"},
        {"no arguments: percent conversions still apply",
         [] { return StringUtils::FormatString("50%% done%n"); }, "50% done\n"},
        {"text format ends at its first zero byte",
         [] { return StringUtils::FormatString(std::string("a%s\0%s", 6), 1, 2); }, "a1"},
    });
}

TEST(StringFormatterTest, ArgumentsAndPositions) {
    // Positions count from 0, unlike printf. Each directive that takes an argument moves the
    // counter on by one, whichever position it names: in "%1$s%s" the first takes b by position,
    // the counter goes from 0 to 1, and the second takes b again. An argument that does not exist
    // writes nothing. A conversion is one letter, or t and a letter, so "%ld" prints the argument
    // for the l and then a literal d.
    RunCases({
        {"d given text", [] { return StringUtils::FormatString("%d", "five"); }, "five"},
        {"s given a number", [] { return StringUtils::FormatString("%s", 42); }, "42"},
        {"explicit positions count from 0",
         [] { return StringUtils::FormatString("%1$s%0$s", "a", "b"); }, "ba"},
        {"counter after explicit positions stands at 2",
         [] { return StringUtils::FormatString("%1$s%0$s[%s]", "a", "b"); }, "ba[]"},
        {"explicit position advances the counter",
         [] { return StringUtils::FormatString("%1$s%s", "a", "b", "c"); }, "bb"},
        {"position beyond the list", [] { return StringUtils::FormatString("[%7$s]%s", "a", "b"); }, "[]b"},
        {"position too large falls back to the counter",
         [] { return StringUtils::FormatString("%99999999999999999999999$s|%s", "a", "b"); }, "a|b"},
        {"percent and n take no argument", [] { return StringUtils::FormatString("%s%%%s", 1, 2); }, "1%2"},
        {"n writes a line feed", [] { return StringUtils::FormatString("%s%n%s", 1, 2); }, "1\n2"},
        {"width and precision change nothing", [] { return StringUtils::FormatString("%5.2f", 1.5); },
         "1.500000"},
        {"flags change nothing", [] { return StringUtils::FormatString("%-#+ 0,(10.3s|", "x"); }, "x|"},
        {"missing argument writes nothing", [] { return StringUtils::FormatString("[%s] and [%s]", 1); },
         "[1] and []"},
        {"extra arguments are ignored", [] { return StringUtils::FormatString("%s", 1, 2, 3); }, "1"},
        {"length modifier is the conversion", [] { return StringUtils::FormatString("%ld", 5); }, "5d"},
        {"t with a letter takes an argument", [] { return StringUtils::FormatString("%tY-%TH", 7, 8); }, "7-8"},
        {"t with a digit is stray", [] { return StringUtils::FormatString("%t1 %s", 7); }, "%t1 %s"},
        {"t at the end is stray", [] { return StringUtils::FormatString("x%t", 7); }, "x%t"},
        {"text unquoted at the top level", [] { return StringUtils::FormatString("<%s>", std::string("t")); },
         "<t>"},
        {"text quoted inside a collection",
         [] { return StringUtils::FormatString("<%s>", std::vector<std::string>{"t"}); }, "<[ \"t\" ]>"},
        {"text format with arguments", [] { return StringUtils::FormatString(std::string("%s-%s"), 'a', true); },
         "a-true"},
    });
}

TEST(StringFormatterTest, OptionsAndTheQConversion) {
    // With quoting on, %s quotes text and %q does not, which suits text that is already rendered.
    // The exemption covers the argument itself only: strings inside a collection keep their
    // quotes.
    RunCases({
        {"quoting on quotes s", [] { return StringUtils::FormatString(Quoting(), "%s %q", "a", "b"); },
         "\"a\" b"},
        {"q leaves unquoted text alone", [] { return StringUtils::FormatString("%q", "a\"b"); }, "a\"b"},
        {"options without arguments", [] { return StringUtils::FormatString(Quoting(), "50%%"); }, "50%"},
        {"options with a text format",
         [] { return StringUtils::FormatString(Quoting(), std::string("%s"), std::string("x")); }, "\"x\""},
        {"q inside a collection still quotes the elements",
         [] { return StringUtils::FormatString(Quoting(), "%q", std::vector<std::string>{"e"}); }, "[ \"e\" ]"},
    });
}

TEST(StringFormatterTest, FormatSpecReachesTheRenderer) {
    RunCases({
        {"plain", [] { return StringUtils::FormatString("%s", ShowsSpec()); }, "<s>"},
        {"everything", [] { return StringUtils::FormatString("%2$-#+ 0,(12.34x", 0, 1, ShowsSpec()); },
         "<-#+ 0,(12.34x>"},
        {"two-letter conversion", [] { return StringUtils::FormatString("%tY", ShowsSpec()); }, "<tY>"},
        {"q", [] { return StringUtils::FormatString("%05q", ShowsSpec()); }, "<05q>"},
    });
}

TEST(StringFormatterTest, LongFormatsAreHandled) {
    std::string format;
    for (int i = 0; i < 20000; ++i) {
        format += "ab %s ";
    }
    format += std::string(200000, 'z');
    const std::string text = StringUtils::FormatString(format, 1);
    EXPECT_EQ(0u, text.find("ab 1 ab  ab "));
    // Only the first directive finds an argument. Each "ab %s " shrinks to the four characters
    // "ab" and two blanks, the one argument adds a single character and the tail 200000, which
    // makes 280001.
    EXPECT_EQ(20000u * 4 + 1 + 200000, text.size());

    // Processing stops in the middle of a very long text, and the half after the stray percent
    // must be copied without loss, although an argument is still unused.
    const std::string stray = std::string(300000, 'q') + "%!" + std::string(300000, 'r');
    EXPECT_EQ(stray, StringUtils::FormatString(stray, 1));
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile
