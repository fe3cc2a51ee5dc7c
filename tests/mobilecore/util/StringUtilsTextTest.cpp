#include <gtest/gtest.h>

#include <locale>
#include <stdexcept>
#include <string>
#include <vector>

#include "mobilecore/util/StringUtils.h"
#include "support/ScopedLogCapture.h"

namespace QuorvaneRarodezirMobile {
namespace {

using Strings = std::vector<std::string>;

struct SplitCase {
    const char* text;
    const char* delimiter;
    Strings expected;
};

TEST(StringUtilsTextTest, SplitByTable) {
    const SplitCase cases[] = {
        {"", ",", {""}},
        {"a,b", "", {"a,b"}},
        {"a,b,c", ",", {"a", "b", "c"}},
        {"a,b,", ",", {"a", "b"}},
        {",a", ",", {"", "a"}},
        {"a,,b", ",", {"a", "", "b"}},
        {",", ",", {""}},
        {"abc", ",", {"abc"}},
        {"a::b::c", "::", {"a", "b", "c"}},
        {"a=b=c", "=", {"a", "b", "c"}},
        // delimiters that are regular expressions
        {"a1b22c", "[0-9]+", {"a", "b", "c"}},
        {"a, b,c", ",\\s*", {"a", "b", "c"}},
        {"a.b", ".", {"", "", ""}},  // every byte is a delimiter
        {"a.b", "\\.", {"a", "b"}},
        {"a|b", "\\|", {"a", "b"}},
        {"aXbYc", "X|Y", {"a", "b", "c"}},
        {"abc", "x*", {"", "a", "b", "c"}},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " on " + c.delimiter);
        EXPECT_EQ(c.expected, StringUtils::Split(c.text, c.delimiter));
    }
}

struct SplitWithLimitCase {
    const char* text;
    const char* delimiter;
    uint64_t limit;
    Strings expected;
};

TEST(StringUtilsTextTest, SplitWithLimitByTable) {
    const SplitWithLimitCase cases[] = {
        {"a&b&c", "&", 2, {"a", "b&c"}},
        {"a&b&c", "&", 1, {"a&b&c"}},
        {"a&b&c", "&", 0, {"a", "b", "c"}},
        {"a&b&c", "&", 5, {"a", "b", "c"}},
        {"a&b&c", "&", 3, {"a", "b", "c"}},
        {"a=b=c", "=", 2, {"a", "b=c"}},
        {"a=", "=", 2, {"a"}},
        {"=2", "=", 2, {"", "2"}},
        {"a&&b", "&", 2, {"a", "&b"}},
        {"a&b&", "&", 2, {"a", "b&"}},
        {"", "&", 2, {""}},
        {"a&b", "", 2, {"a&b"}},
        {"a1b22c", "[0-9]+", 2, {"a", "b22c"}},
    };
    for (const SplitWithLimitCase& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " on " + c.delimiter + " limit " + std::to_string(c.limit));
        EXPECT_EQ(c.expected, StringUtils::SplitWithLimit(c.text, c.delimiter, c.limit));
    }
}

TEST(StringUtilsTextTest, InvalidDelimiterGivesWholeTextAndOneTraceLine) {
    Testing::ScopedLogCapture log;
    EXPECT_EQ(Strings{"a(b"}, StringUtils::Split("a(b", "("));
    EXPECT_EQ(Strings{"a(b"}, StringUtils::SplitWithLimit("a(b", "(", 3));
    const auto lines = log.Lines();
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ("debug", lines[0].level);
    EXPECT_EQ("StringUtils", lines[0].tag);
    EXPECT_EQ("Failed to split string 'a(b' using regex delimiter '('", lines[0].message);
    EXPECT_EQ("Failed to split string 'a(b' using regex delimiter '(' with limit=3", lines[1].message);
}

TEST(StringUtilsTextTest, SplitHandlesLongInput) {
    const std::string text = std::string(200000, 'a') + "," + std::string(200000, 'b');
    const Strings pieces = StringUtils::Split(text, ",\\s*");
    ASSERT_EQ(2u, pieces.size());
    EXPECT_EQ(200000u, pieces[1].size());
}

struct ReplaceCase {
    const char* text;
    const char* what;
    const char* replacement;
    const char* expected;
};

TEST(StringUtilsTextTest, ReplaceByTable) {
    const ReplaceCase cases[] = {
        {"aaaa", "aa", "b", "bb"},
        {"aaa", "aa", "b", "ba"},
        {"abc", "", "x", "abc"},
        {"abc", "x", "y", "abc"},
        {"abab", "a", "aa", "aabaab"},  // the replacement is not rescanned
        {"a.b.c", ".", "", "abc"},
        {"", "a", "b", ""},
        {"hello world", "world", "there", "hello there"},
    };
    for (const ReplaceCase& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.what);
        EXPECT_EQ(c.expected, StringUtils::Replace(c.text, c.what, c.replacement));
    }
}

TEST(StringUtilsTextTest, EndsWith) {
    EXPECT_TRUE(StringUtils::EndsWith("abc", ""));
    EXPECT_TRUE(StringUtils::EndsWith("", ""));
    EXPECT_TRUE(StringUtils::EndsWith("abc", "bc"));
    EXPECT_TRUE(StringUtils::EndsWith("abc", "abc"));
    EXPECT_FALSE(StringUtils::EndsWith("bc", "abc"));
    EXPECT_FALSE(StringUtils::EndsWith("abc", "ab"));
    EXPECT_FALSE(StringUtils::EndsWith("abc", "BC"));
}

TEST(StringUtilsTextTest, GetLocaleIsUsableAndStable) {
    const std::locale first = StringUtils::GetLocale();
    const std::locale second = StringUtils::GetLocale();
    EXPECT_EQ(first.name(), second.name());
    EXPECT_TRUE(std::has_facet<std::ctype<wchar_t>>(first));
}

// Whether the case-conversion locale knows letters beyond ASCII (any UTF-8
// locale does; the classic fallback does not).
bool CaseLocaleKnowsUnicode() {
    return std::use_facet<std::ctype<wchar_t>>(StringUtils::GetLocale()).tolower(L'\u00C4') == L'\u00E4';
}

TEST(StringUtilsTextTest, CaseConversionOfAscii) {
    EXPECT_EQ("example.com/path-1", StringUtils::ToLower("Example.COM/Path-1"));
    EXPECT_EQ("EXAMPLE.COM/PATH-1", StringUtils::ToUpper("Example.com/path-1"));
    EXPECT_EQ("", StringUtils::ToLower(""));
    EXPECT_EQ("abc", StringUtils::ToLower("ABC", std::locale::classic()));
    EXPECT_EQ(L"ABC", StringUtils::ToUpper(std::wstring(L"abc"), std::locale::classic()));
}

TEST(StringUtilsTextTest, LowerCaseAsciiIsItsOwnLowerCase) {
    const struct {
        const char* text;
        bool lower_case_ascii;
    } cases[] = {
        {"", true},
        {"com.quorvane.module.analytics", true},
        {"a-1_/?~", true},
        {"com.Quorvane", false},
        {"Z", false},
        {"\xC3\xA4", false},  // lower-case, but not ASCII
        {"ab\xFF", false},     // not UTF-8: ToLower still raises for it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(StringUtils::IsLowerCaseAscii(c.text), c.lower_case_ascii);
        if (c.lower_case_ascii) {
            EXPECT_EQ(StringUtils::ToLower(c.text), c.text);
        }
    }
    EXPECT_THROW(StringUtils::ToLower("ab\xFF"), std::range_error);
}

TEST(StringUtilsTextTest, LenientLowerCaseTakesTextThatIsNotUtf8) {
    EXPECT_THROW(StringUtils::ToLower("AB\xFF"), std::range_error);
    EXPECT_EQ("ab\xFF", StringUtils::ToLowerLenient("AB\xFF"));
    EXPECT_EQ("abc", StringUtils::ToLowerLenient("ABC"));
}

TEST(StringUtilsTextTest, CaseConversionOfUtf8) {
    if (!CaseLocaleKnowsUnicode()) {
        GTEST_SKIP() << "no UTF-8 locale installed";
    }
    EXPECT_EQ("\xC3\xA4\xC3\xB6\xC3\xBC", StringUtils::ToLower("\xC3\x84\xC3\x96\xC3\x9C"));  // ÄÖÜ
    EXPECT_EQ("\xC3\x84\xC3\x96\xC3\x9C", StringUtils::ToUpper("\xC3\xA4\xC3\xB6\xC3\xBC"));
    EXPECT_EQ("\xCE\xB1\xCE\xB2", StringUtils::ToLower("\xCE\x91\xCE\x92"));  // Greek
    // Case mapping is per UTF-16 unit: a character outside the basic plane
    // passes through unchanged (U+10400 DESERET CAPITAL LONG I).
    EXPECT_EQ("\xF0\x90\x90\x80x", StringUtils::ToLower("\xF0\x90\x90\x80X"));
    // No length-changing mappings: sharp s stays one letter.
    EXPECT_EQ("\xC3\x9F", StringUtils::ToUpper("\xC3\x9F"));
    EXPECT_EQ(std::wstring(L"\u00E4b"),
              StringUtils::ToLower(std::wstring(L"\u00C4B"), StringUtils::GetLocale()));
}

TEST(StringUtilsTextTest, CaseConversionOfInvalidUtf8Throws) {
    const char* const invalid[] = {
        "\x80",              // continuation byte without lead
        "a\xC3",             // cut two-byte sequence
        "\xE2\x82",          // cut three-byte sequence
        "\xC0\x80",          // overlong encoding
        "\xE0\x80\x80",      // overlong three-byte encoding
        "\xED\xA0\x80",      // UTF-16 surrogate
        "\xF4\x90\x80\x80",  // above U+10FFFF
        "\xF5\x80\x80\x80",  // invalid lead byte
        "\xC3\x28",          // bad continuation byte
    };
    for (const char* text : invalid) {
        SCOPED_TRACE(testing::PrintToString(std::string(text)));
        EXPECT_THROW(StringUtils::ToLower(text), std::range_error);
        EXPECT_THROW(StringUtils::ToUpper(text, std::locale::classic()), std::range_error);
    }
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile
